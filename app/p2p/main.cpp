// qzP2P.exe, the launcher's peer-to-peer downloader: fetches one patch over BitTorrent, with the
// patch servers as web seeds, and keeps to the launcher's contract (lock, window title, status
// file, codes 4/5/7). Started by the launcher in its folder as
//   qzP2P.exe FOLDER FOLDER TORRENTNAME BASEURL PORT CAP [--size BYTES] [--reserve BYTES]
// The torrent is fetched from BASEURL + TORRENTNAME; PORT is the listen port (TCP and uTP; the
// next free one when it is taken); CAP is a download cap in KiB/s (-1 or 0: none); --size is
// the list's size of the patch (a torrent of another size is handed back to HTTP), --reserve
// the free bytes it must leave on the disk (default: the launcher's reckoning from LumoDev.ini).
#include "WebSeed.h"
#include "base/Charset.h"
#include "base/Environment.h"
#include "config/IniFile.h"
#include "platform/Backend.h"
#include "platform/FileSystem.h"
#include "platform/NamedMutex.h"
#include "platform/Raster.h"
#include "platform/Window.h"
#include "update/FileDownload.h"
#include "update/HttpRules.h"
#include "update/ListRules.h"
#include "update/P2PContract.h"

#include <curl/curl.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <libtorrent/add_torrent_params.hpp>
#include <libtorrent/alert_types.hpp>
#include <libtorrent/extensions/smart_ban.hpp>
#include <libtorrent/extensions/ut_metadata.hpp>
#include <libtorrent/ip_filter.hpp>
#include <libtorrent/session.hpp>
#include <libtorrent/session_params.hpp>
#include <libtorrent/settings_pack.hpp>
#include <libtorrent/torrent_handle.hpp>
#include <libtorrent/torrent_info.hpp>
#include <libtorrent/torrent_status.hpp>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <thread>

namespace p2p {

void Log(const char* format, const std::string& detail)
{
    if (env::Flag(env::Setting::Trace)) {
        std::fprintf(stderr, "qzP2P: ");
        std::fprintf(stderr, format, detail.c_str());
        std::fprintf(stderr, "\n");
    }
}

} // namespace p2p

namespace {

using p2p::Log;
namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

// Status codes while working (any code but 4, 5 and 7 means "still working" to the launcher).
constexpr int32_t kFetchingTorrent = 1;
constexpr int32_t kChecking = 2;
constexpr int32_t kDownloading = 3;
// The largest torrent fetched, and how long nothing may arrive before HTTP takes over.
constexpr size_t kTorrentLimit = 16 * 1024 * 1024;
constexpr auto kStallLimit = std::chrono::seconds(60);
// How long the web seeds wait for peers, and for peers that a tracker named to connect.
constexpr auto kPeerWait = std::chrono::seconds(3);
constexpr auto kPeerConnectWait = std::chrono::seconds(1);
// How long an end asked for waits for the web seeds' range in flight (the launcher waits too).
constexpr auto kDrainLimit = std::chrono::milliseconds(1500);
constexpr uint32_t kTickMilliseconds = 200;
// How long web seeds that started before the session go on alone before it is made.
constexpr auto kSessionDelay = std::chrono::milliseconds(500);

// What [P2P] and [Download] of LumoDev.ini say.
struct Options {
    bool dht = true, lsd = true, pex = true, upnp = true, natpmp = true;
    int64_t downloadCap = 0; // bytes per second, 0: none
    int64_t uploadCap = 0;
    // Without a piece that passed its hash for this long, HTTP takes over ([P2P] StallSeconds).
    std::chrono::seconds stallLimit = kStallLimit;
};

Options ReadOptions(int64_t capKiB)
{
    Options options;
    config::IniFile dev;
    dev.Load("LumoDev.ini");
    dev.SelectSection(u"P2P");
    options.dht = dev.GetInt(u"DHT", 1) != 0;
    options.lsd = dev.GetInt(u"LSD", 1) != 0;
    options.pex = dev.GetInt(u"PEX", 1) != 0;
    options.upnp = dev.GetInt(u"UPnP", 1) != 0;
    options.natpmp = dev.GetInt(u"NATPMP", 1) != 0;
    options.uploadCap = std::max<int64_t>(dev.GetInt(u"MaxUploadKiB", 0), 0) * 1024;
    options.stallLimit = std::chrono::seconds(std::max<int32_t>(
        dev.GetInt(u"StallSeconds", static_cast<int32_t>(kStallLimit.count())), 1));
    int64_t configured = update::CFileDownLoad::ConfiguredSpeedLimit();
    int64_t cap = capKiB > 0 ? capKiB : 0;
    if (configured > 0 && (cap == 0 || configured < cap))
        cap = configured;
    options.downloadCap = cap * 1024;
    return options;
}

// The first port from `wanted` on that is free for TCP on every address.
int FreePort(int wanted)
{
    for (int port = std::max(wanted, 1); port < std::min(wanted + 100, 65536); ++port) {
        int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address {};
        address.sin_family = AF_INET;
        address.sin_port = htons(static_cast<uint16_t>(port));
        bool free
            = fd >= 0 && ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
        if (fd >= 0)
            ::close(fd);
        if (free)
            return port;
    }
    return 0; // any: the system chooses
}

size_t Collect(char* data, size_t size, size_t count, void* context)
{
    auto& body = *static_cast<std::string*>(context);
    if (body.size() + size * count > kTorrentLimit)
        return 0;
    body.append(data, size * count);
    return size * count;
}

pid_t g_launcher = 0;

// True once the launcher that started this downloader has ended: the downloader ends too, at
// any stage, and leaves the lock to the next launcher's downloader.
bool LauncherGone()
{
    return ::getppid() != g_launcher;
}

int AbortWhenLauncherGone(void*, curl_off_t, curl_off_t, curl_off_t, curl_off_t)
{
    return LauncherGone() ? 1 : 0;
}

// The torrent over http/https only, redirects checked, error pages refused, at most 16 MiB.
std::optional<std::string> FetchTorrent(const std::string& url)
{
    CURL* curl = curl_easy_init();
    if (!curl)
        return std::nullopt;
    std::string body;
    curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
    update::ApplyHttpRules(curl, "", 20);
    curl_easy_setopt(curl, CURLOPT_FAILONERROR, 1L);
    curl_easy_setopt(curl, CURLOPT_TIMEOUT, 60L);
    curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, &Collect);
    curl_easy_setopt(curl, CURLOPT_WRITEDATA, &body);
    curl_easy_setopt(curl, CURLOPT_XFERINFOFUNCTION, &AbortWhenLauncherGone);
    curl_easy_setopt(curl, CURLOPT_NOPROGRESS, 0L);
    CURLcode code = curl_easy_perform(curl);
    curl_easy_cleanup(curl);
    if (code != CURLE_OK) {
        Log("the torrent cannot be fetched: %s", curl_easy_strerror(code));
        return std::nullopt;
    }
    return body;
}

class Downloader {
public:
    Downloader(std::string torrentName, std::string baseUrl, int port, int64_t capKiB,
        int64_t listedSize, int64_t reserveBytes)
        : m_torrentName(std::move(torrentName))
        , m_baseUrl(std::move(baseUrl))
        , m_port(port)
        , m_capKiB(capKiB)
        , m_listedSize(listedSize)
        , m_reserve(reserveBytes)
    {
        const std::string suffix = ".torrent";
        m_patchName = m_torrentName.size() > suffix.size()
                && m_torrentName.compare(
                       m_torrentName.size() - suffix.size(), suffix.size(), suffix)
                    == 0
            ? m_torrentName.substr(0, m_torrentName.size() - suffix.size())
            : std::string();
    }

    // Fetches the torrent and starts the session; false (status written) when HTTP must take over.
    bool Start()
    {
        WriteStatus(0, 0, kFetchingTorrent);
        if (m_patchName.empty() || !update::IsPlainFileName(base::FromUtf8(m_patchName))) {
            Log("%s is not a torrent name of a patch", m_torrentName);
            return HandBack();
        }
        std::optional<std::string> torrent
            = FetchTorrent(m_baseUrl + update::EncodeUrlPath(base::FromUtf8(m_torrentName)));
        if (!torrent)
            return HandBack();
        lt::error_code error;
        auto info = std::make_shared<lt::torrent_info>(
            lt::span<char const>(torrent->data(), static_cast<long>(torrent->size())), error,
            lt::from_span);
        if (error) {
            Log("the torrent cannot be read: %s", error.message());
            return HandBack();
        }
        // Exactly one file, named as the patch: names in the torrent never choose a path.
        const lt::file_storage& files = info->files();
        if (files.num_files() != 1 || files.file_path(lt::file_index_t { 0 }) != m_patchName) {
            Log("the torrent does not describe exactly the one file %s", m_patchName);
            return HandBack();
        }
        m_size = files.file_size(lt::file_index_t { 0 });
        if (m_listedSize >= 0 && m_size != m_listedSize) {
            Log("the torrent describes %s bytes, not the list's size: a stale or foreign torrent",
                std::to_string(m_size) + " of " + m_patchName);
            return HandBack();
        }
        // The private folder and the copy in it: never a link (its target outside the game
        // folder would receive the patch), and room for what is still to come beside the
        // reserve before a byte is written.
        m_privateFolder = "Download/p2p";
        if (LinkInTheWay("Download") || LinkInTheWay(m_privateFolder)) {
            Fail();
            return false;
        }
        std::error_code folderError;
        fs::create_directories(m_privateFolder, folderError);
        if (folderError) {
            Log("%s cannot be made", m_privateFolder);
            Fail();
            return false;
        }
        if (LinkInTheWay(CopyPath()) || !RoomForCopy()) {
            Fail();
            return false;
        }

        Options options = ReadOptions(m_capKiB);
        m_stallLimit = options.stallLimit;
        // The web seeds (the base address and the torrent's own) are fetched by our own HTTP
        // transfer, not by libtorrent.
        std::string encodedName = update::EncodeUrlPath(base::FromUtf8(m_patchName));
        std::vector<std::string> seeds;
        if (!m_baseUrl.empty())
            seeds.push_back(m_baseUrl + encodedName);
        for (const lt::web_seed_entry& seed : info->web_seeds()) {
            std::string url = seed.url;
            if (seed.type != lt::web_seed_entry::url_seed
                || (url.rfind("http://", 0) != 0 && url.rfind("https://", 0) != 0))
                continue;
            if (!url.empty() && url.back() == '/')
                url += encodedName;
            if (std::find(seeds.begin(), seeds.end(), url) == seeds.end())
                seeds.push_back(url);
        }
        info->set_web_seeds({});
        m_info = info;
        // Where peers may be found, the web seeds wait for them a little: a patch that other
        // players already have should not come from the patch servers. A tracker's answer
        // shortens the wait (see Tick).
        bool peersPossible = !info->trackers().empty() || options.dht || options.lsd;
        // Where none can be found, and nothing of an earlier start lies on disk, the web seeds
        // start at once, and the session (which costs as much as a range to make) follows a
        // moment later, for peers that connect by themselves, or to seed the finished copy.
        struct stat existing;
        m_sessionless = !peersPossible && !seeds.empty() && info->info_hashes().has_v1()
            && ::lstat(CopyPath().c_str(), &existing) != 0;
        m_options = options;
        std::string copy = (fs::path(m_privateFolder) / m_patchName).string();
        auto wake = [this] {
            if (lt::session* session = m_wakeSession.load()) {
                session->post_torrent_updates();
                return;
            }
            {
                std::lock_guard guard(m_wakeLock);
                m_woken = true;
            }
            m_wakeChanged.notify_all();
        };
        if (m_sessionless) {
            m_fetcher = std::make_unique<p2p::WebSeedFetcher>(
                lt::torrent_handle {}, info, seeds, options.downloadCap, copy, wake);
            m_sessionAt = Clock::now() + kSessionDelay;
        } else {
            if (!StartSession(false))
                return HandBack();
            m_fetcher = std::make_unique<p2p::WebSeedFetcher>(
                m_handle, info, seeds, options.downloadCap, copy, wake);
            if (peersPossible)
                m_fetcher->HoldUntil(Clock::now() + kPeerWait);
        }
        m_fetcher->Start();
        m_lastProgress = Clock::now();
        return true;
    }

    // Makes the session and adds the torrent, which checks what lies on disk; or, `joining`
    // web seeds that started early, which starts with nothing (what they wrote is theirs, not
    // an earlier download to check) and leaves their pieces alone. False when the torrent
    // cannot be added.
    bool StartSession(bool joining)
    {
        const Options& options = m_options;
        int port = FreePort(m_port);
        lt::settings_pack pack;
        std::string listen = "0.0.0.0:" + std::to_string(port) + ",[::]:" + std::to_string(port);
        pack.set_str(lt::settings_pack::listen_interfaces, listen);
        pack.set_bool(lt::settings_pack::enable_dht, options.dht);
        pack.set_bool(lt::settings_pack::enable_lsd, options.lsd);
        pack.set_bool(lt::settings_pack::enable_upnp, options.upnp);
        pack.set_bool(lt::settings_pack::enable_natpmp, options.natpmp);
        pack.set_int(lt::settings_pack::download_rate_limit,
            static_cast<int>(std::min<int64_t>(options.downloadCap, INT32_MAX)));
        pack.set_int(lt::settings_pack::upload_rate_limit,
            static_cast<int>(std::min<int64_t>(options.uploadCap, INT32_MAX)));
        // Pieces arrive fast from the web seed: hashed on more than one thread.
        pack.set_int(lt::settings_pack::hashing_threads, 2);
        pack.set_int(lt::settings_pack::aio_threads, 4);
        // Players behind one address (an internet café's NAT, a LAN party, one machine) are
        // peers of each other.
        pack.set_bool(lt::settings_pack::allow_multiple_connections_per_ip, true);
        pack.set_int(lt::settings_pack::alert_mask,
            static_cast<int>(lt::alert_category::error | lt::alert_category::storage
                | lt::alert_category::status | lt::alert_category::tracker
                | lt::alert_category::peer | lt::alert_category::connect));
        lt::session_params params(pack);
        // Without peer exchange the session has no extensions; the torrent gets the others.
        if (!options.pex)
            params.extensions.clear();
        m_session = std::make_unique<lt::session>(std::move(params));
        // Caps hold for peers on the local network too: every address is in the global class
        // only (by default local peers have an unlimited class of their own).
        lt::ip_filter classes;
        std::uint32_t global = 1u << static_cast<std::uint32_t>(lt::session::global_peer_class_id);
        classes.add_rule(lt::make_address("0.0.0.0"), lt::make_address("255.255.255.255"), global);
        classes.add_rule(lt::make_address("::"),
            lt::make_address("ffff:ffff:ffff:ffff:ffff:ffff:ffff:ffff"), global);
        m_session->set_peer_class_filter(classes);
        // The private folder: the patch appears under its name only when complete and checked.
        lt::add_torrent_params add;
        add.ti = m_info;
        add.save_path = m_privateFolder;
        if (joining) {
            add.have_pieces.resize(m_info->num_pieces(), false);
            add.piece_priorities.assign(
                static_cast<size_t>(m_info->num_pieces()), lt::default_priority);
            for (int piece : m_fetcher->Claimed())
                add.piece_priorities[static_cast<size_t>(piece)] = lt::dont_download;
        }
        lt::error_code error;
        m_handle = m_session->add_torrent(std::move(add), error);
        if (error) {
            Log("the torrent cannot be added: %s", error.message());
            return false;
        }
        if (!options.pex) {
            m_handle.add_extension(&lt::create_ut_metadata_plugin);
            m_handle.add_extension(&lt::create_smart_ban_plugin);
        }
        m_wakeSession.store(m_session.get());
        if (joining)
            m_fetcher->Attach(m_handle, [this] {
                if (lt::session* session = m_wakeSession.load())
                    session->post_torrent_updates();
            });
        return true;
    }

    enum class State { Working, Complete, Done };

    // One step of the loop: alerts, figures, the status file. Done once a final code is
    // written for a download that does not seed.
    // Before an end asked for: the web seeds' range in flight arrives and is kept.
    void Drain()
    {
        if (m_fetcher)
            m_fetcher->Drain(kDrainLimit);
    }

    State Tick()
    {
        if (m_final)
            return m_complete ? State::Complete : State::Done;
        if (!m_session && m_sessionless && Clock::now() >= m_sessionAt && !StartSession(true)) {
            HandBack();
            return State::Done;
        }
        std::vector<lt::alert*> alerts;
        if (m_session)
            m_session->pop_alerts(&alerts);
        for (lt::alert* alert : alerts) {
            if (auto* failed = lt::alert_cast<lt::hash_failed_alert>(alert)) {
                Log("piece %s failed its hash",
                    std::to_string(static_cast<int>(failed->piece_index)));
                if (m_fetcher)
                    m_fetcher->HashFailed(static_cast<int>(failed->piece_index));
            }
            if (auto* banned = lt::alert_cast<lt::peer_ban_alert>(alert))
                Log("a peer sent bad data and is banned: %s",
                    banned->endpoint.address().to_string());
            if (auto* reply = lt::alert_cast<lt::tracker_reply_alert>(alert)) {
                Log("the tracker named %s peers", std::to_string(reply->num_peers));
                if (m_fetcher)
                    m_fetcher->HoldUntil(
                        reply->num_peers == 0 ? Clock::now() : Clock::now() + kPeerConnectWait);
            }
            if (auto* peerError = lt::alert_cast<lt::peer_error_alert>(alert))
                Log("a peer failed: %s",
                    peerError->endpoint.address().to_string() + " (" + peerError->error.message()
                        + ")");
            if (auto* connecting = lt::alert_cast<lt::peer_connect_alert>(alert))
                Log("connecting to a peer: %s",
                    connecting->endpoint.address().to_string() + ":"
                        + std::to_string(connecting->endpoint.port()));
            if (auto* left = lt::alert_cast<lt::peer_disconnected_alert>(alert))
                Log("a peer left: %s",
                    left->endpoint.address().to_string() + ":"
                        + std::to_string(left->endpoint.port()) + " (" + left->error.message()
                        + ")");
            if (auto* trackerError = lt::alert_cast<lt::tracker_error_alert>(alert))
                Log("the tracker failed: %s", trackerError->message());
            if (auto* fileError = lt::alert_cast<lt::file_error_alert>(alert)) {
                Log("file error: %s", fileError->error.message());
                if (fileError->error == boost::system::errc::no_space_on_device
                    || fileError->error == boost::system::errc::permission_denied
                    || fileError->error == boost::system::errc::read_only_file_system
                    || fileError->error == boost::system::errc::file_too_large) {
                    Fail();
                    return State::Done;
                }
            }
        }
        if (int error = m_fetcher ? m_fetcher->WriteError() : 0) {
            Log("the patch cannot be written: %s", std::strerror(error));
            Fail();
            return State::Done;
        }
        // Others may fill the disk meanwhile: the reserve holds for them too.
        if (Clock::now() - m_lastSpaceCheck >= std::chrono::seconds(1)) {
            m_lastSpaceCheck = Clock::now();
            std::optional<uint64_t> free = platform::FreeDiskBytes(m_privateFolder);
            if (free && static_cast<int64_t>(*free) < Reserve()) {
                Log("the disk's free space fell under the reserve%s", "");
                Fail();
                return State::Done;
            }
        }
        lt::torrent_status status;
        if (m_handle.is_valid())
            status = m_handle.status(lt::torrent_handle::query_pieces);
        // Done: pieces that libtorrent has, and those the web seeds wrote themselves.
        std::vector<bool> written = m_fetcher ? m_fetcher->WrittenPieces() : std::vector<bool>();
        int64_t done = 0;
        // `unknownToLibtorrent`: some piece only the web seeds wrote; `allOurs`: they wrote all.
        bool all = true, unknownToLibtorrent = false, allOurs = !written.empty();
        for (int piece = 0; piece < m_info->num_pieces(); ++piece) {
            bool had = status.pieces.size() > piece && status.pieces[lt::piece_index_t { piece }];
            bool ours = written.size() > static_cast<size_t>(piece)
                && written[static_cast<size_t>(piece)];
            if (had || ours)
                done += m_info->piece_size(lt::piece_index_t { piece });
            else
                all = false;
            unknownToLibtorrent = unknownToLibtorrent || (ours && !had);
            allOurs = allOurs && ours;
        }
        int64_t received = m_fetcher ? m_fetcher->ReceivedBytes() : 0;
        // Progress is a piece whose hash matched: bytes that fail theirs (a stale torrent, a
        // damaging server) do not keep the downloader from handing back.
        if (done > m_lastDone) {
            m_lastDone = done;
            m_lastProgress = Clock::now();
        }
        bool checking = m_handle.is_valid()
            && (status.state == lt::torrent_status::checking_files
                || status.state == lt::torrent_status::checking_resume_data);
        if (checking)
            m_lastProgress = Clock::now();
        if (all || status.is_seeding) {
            if (m_fetcher)
                m_fetcher->CloseFile();
            if (!PlaceFile(allOurs)) {
                Fail();
                return State::Done;
            }
            m_complete = true;
            Finish(update::kP2PComplete);
            if (!m_session) {
                // Only now the session, to seed the finished copy (checked as it is added).
                m_fetcher.reset();
                if (!StartSession(false))
                    Log("the finished patch cannot be seeded%s", "");
            } else if (unknownToLibtorrent) {
                SeedWhatTheWebSeedsWrote();
            }
            return State::Complete;
        }
        if (Clock::now() - m_lastProgress > m_stallLimit) {
            Log("no piece arrived whole for %s s", std::to_string(m_stallLimit.count()));
            Finish(update::kP2PSwitchToHttp);
            return State::Done;
        }
        // The status file at most every 200 ms; final codes at once.
        if (Clock::now() - m_lastWrite >= std::chrono::milliseconds(kTickMilliseconds)) {
            int64_t percent = m_size > 0 ? done * 100 / m_size : 0;
            double seconds = std::chrono::duration<double>(Clock::now() - m_lastWrite).count();
            double webSeeds = m_lastWrite == Clock::time_point() || seconds <= 0
                ? 0
                : static_cast<double>(received - m_lastReceived) / seconds;
            WriteStatus(std::min<int64_t>(percent, 99), status.download_payload_rate + webSeeds,
                checking ? kChecking : kDownloading);
            m_lastWrite = Clock::now();
            m_lastReceived = received;
        }
        return State::Working;
    }

    // Waits for libtorrent's next alert, at most `milliseconds`: completion is seen at once.
    void WaitForAlert(int milliseconds)
    {
        if (m_session && !m_final) {
            m_session->wait_for_alert(lt::milliseconds(milliseconds));
        } else if (m_sessionless && !m_final) {
            // The web seeds wake the loop when their pieces are checked.
            std::unique_lock guard(m_wakeLock);
            m_wakeChanged.wait_for(
                guard, std::chrono::milliseconds(milliseconds), [this] { return m_woken; });
            m_woken = false;
        } else {
            std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds));
        }
    }

    int Percent() const
    {
        if (m_complete)
            return 100;
        return static_cast<int>(
            std::max<int64_t>(m_lastDone, 0) * 100 / std::max<int64_t>(m_size, 1));
    }

    std::string Title() const
    {
        std::string title = base::ToUtf8(update::kP2PWindowTitle) + " - " + m_patchName;
        if (m_complete)
            return title + " - seeding";
        return title + " - " + std::to_string(Percent()) + "%";
    }

    // The exit code: the final code of a failure or a hand-back (which the launcher reads
    // when the status file could not be written, on a full disk), else 0.
    int ExitCode() const { return m_exitCode; }

    // Ends the session and, unless `keepCopy` (a pause: the next start goes on from it),
    // removes the private copy: seeding has ended, the download failed or HTTP took over.
    void End(bool keepCopy)
    {
        m_fetcher.reset();
        m_handle = {};
        m_wakeSession.store(nullptr);
        m_session.reset();
        if (keepCopy || m_patchName.empty())
            return;
        std::error_code error;
        fs::remove(m_patchName + ".p2p-part", error);
        struct stat info;
        // Only the downloader's own file: a link in its place stays for the launcher to name.
        if (::lstat(CopyPath().c_str(), &info) == 0 && S_ISREG(info.st_mode)
            && ::unlink(CopyPath().c_str()) == 0)
            Log("removed the private copy %s", CopyPath());
    }

private:
    bool HandBack()
    {
        Finish(update::kP2PSwitchToHttp);
        return false;
    }

    void Fail() { Finish(update::kP2PFailed); }

    void Finish(int32_t code)
    {
        m_final = true;
        if (code != update::kP2PComplete)
            m_exitCode = code;
        WriteStatus(code == update::kP2PComplete ? 100 : 0, 0, code);
    }

    void WriteStatus(int64_t amount, double speed, int32_t code)
    {
        // Replaced whole: the launcher never reads half a file. Where no new file can be made
        // (a full disk), rewritten in place at a fixed size, which needs no new space.
        std::string text = update::FormatP2PStatus(amount, speed, code);
        if (platform::WriteFileAtomically(update::kP2PStatusFile, text))
            return;
        text.resize(std::max<size_t>(text.size(), 64), '\n');
        int fd = ::open(update::kP2PStatusFile, O_WRONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
        struct stat info;
        if (fd >= 0 && ::fstat(fd, &info) == 0 && S_ISREG(info.st_mode)
            && ::pwrite(fd, text.data(), text.size(), 0) == static_cast<ssize_t>(text.size()))
            Log("the status file was rewritten in place%s", "");
        if (fd >= 0)
            ::close(fd);
    }

    std::string CopyPath() const { return m_privateFolder + "/" + m_patchName; }

    // The free bytes to leave: as the launcher said, else its reckoning from LumoDev.ini.
    int64_t Reserve() const
    {
        return m_reserve >= 0
            ? m_reserve
            : update::CFileDownLoad().ReserveBytes(m_privateFolder.empty() ? "." : m_privateFolder);
    }

    // A link (or anything but a folder or file) where the downloader writes: refused.
    bool LinkInTheWay(const std::string& path) const
    {
        struct stat info;
        if (::lstat(path.c_str(), &info) != 0 || S_ISDIR(info.st_mode) || S_ISREG(info.st_mode))
            return false;
        Log("%s is a link or not a file: the downloader does not write through it", path);
        return true;
    }

    // Whether the rest of the patch fits beside the reserve; a copy that cannot be completed
    // is removed (End) rather than left to take space.
    bool RoomForCopy()
    {
        struct stat info;
        int64_t have = ::lstat(CopyPath().c_str(), &info) == 0
            ? std::min<int64_t>(static_cast<int64_t>(info.st_blocks) * 512, m_size)
            : 0;
        std::optional<uint64_t> free = platform::FreeDiskBytes(m_privateFolder);
        if (!free)
            return true;
        int64_t reserve = Reserve();
        if (static_cast<int64_t>(*free) - reserve >= m_size - have)
            return true;
        Log("not enough free space: %s",
            std::to_string(m_size - have) + " bytes to come, " + std::to_string(*free) + " free, "
                + std::to_string(reserve) + " must stay free");
        return false;
    }

    // libtorrent learns of the pieces the web seeds wrote by checking the finished copy, then
    // seeds it whole; until then it offers what it downloaded itself.
    void SeedWhatTheWebSeedsWrote()
    {
        m_fetcher.reset();
        m_handle.prioritize_pieces(std::vector<lt::download_priority_t>(
            static_cast<size_t>(m_info->num_pieces()), lt::default_priority));
        m_handle.force_recheck();
    }

    // The finished file into the working folder under its name, never partial. A copy, once
    // libtorrent has written any of it: libtorrent keeps its files open for writing while it
    // seeds, and a program file open for writing cannot be run (ETXTBSY). When the web seeds
    // wrote it all, a hard link to the private copy, which libtorrent only reads.
    bool PlaceFile(bool link)
    {
        if (!link)
            WaitForFlush();
        fs::path source = fs::path(m_privateFolder) / m_patchName;
        fs::path target = m_patchName;
        fs::path temporary = m_patchName + ".p2p-part";
        std::error_code error;
        fs::remove(temporary, error); // a link in its place goes, its target stays
        error.clear();
        if (link)
            fs::create_hard_link(source, temporary, error);
        if (!link || error) {
            error.clear();
            if (!CopyNew(source.string(), temporary.string()))
                error = std::make_error_code(std::errc::io_error);
        }
        if (!error)
            fs::rename(temporary, target, error);
        if (error) {
            Log("the patch cannot be put in place: %s", error.message());
            fs::remove(temporary, error);
            return false;
        }
        return true;
    }

    // Copies `from` into the new file `to`, made exclusively and never through a link.
    static bool CopyNew(const std::string& from, const std::string& to)
    {
        int in = ::open(from.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
        int out = ::open(to.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0644);
        bool ok = in >= 0 && out >= 0;
        std::vector<char> buffer(1 << 20);
        while (ok) {
            ssize_t got = ::read(in, buffer.data(), buffer.size());
            if (got < 0 && errno == EINTR)
                continue;
            if (got <= 0) {
                ok = got == 0;
                break;
            }
            for (ssize_t done = 0; ok && done < got;) {
                ssize_t wrote = ::write(out, buffer.data() + done, static_cast<size_t>(got - done));
                if (wrote < 0 && errno == EINTR)
                    continue;
                ok = wrote > 0;
                done += std::max<ssize_t>(wrote, 0);
            }
        }
        if (in >= 0)
            ::close(in);
        if (out >= 0 && ::close(out) != 0)
            ok = false;
        if (!ok && out >= 0)
            ::unlink(to.c_str());
        return ok;
    }

    // Until libtorrent has written out what it holds of the patch (at most 5 s).
    void WaitForFlush()
    {
        m_handle.flush_cache();
        auto until = Clock::now() + std::chrono::seconds(5);
        while (Clock::now() < until) {
            m_session->wait_for_alert(lt::milliseconds(100));
            std::vector<lt::alert*> alerts;
            m_session->pop_alerts(&alerts);
            for (lt::alert* alert : alerts)
                if (lt::alert_cast<lt::cache_flushed_alert>(alert))
                    return;
        }
    }

    std::string m_torrentName;
    std::string m_patchName;
    std::string m_baseUrl;
    int m_port;
    int64_t m_capKiB;
    int64_t m_listedSize; // the list's size (-1: none)
    int64_t m_reserve; // bytes to leave free (-1: reckoned here)
    int m_exitCode = 0;
    std::atomic<lt::session*> m_wakeSession { nullptr }; // set once the torrent is added
    // The web seeds alone deliver the patch; the session is made to seed it (see Start).
    bool m_sessionless = false;
    Clock::time_point m_sessionAt; // when a session-less start makes its session
    Options m_options;
    std::mutex m_wakeLock;
    std::condition_variable m_wakeChanged;
    bool m_woken = false; // guarded by m_wakeLock
    std::chrono::seconds m_stallLimit = kStallLimit;
    Clock::time_point m_lastSpaceCheck;
    int64_t m_size = 0;
    std::string m_privateFolder = "Download/p2p";
    std::unique_ptr<lt::session> m_session;
    lt::torrent_handle m_handle;
    std::shared_ptr<lt::torrent_info> m_info;
    std::unique_ptr<p2p::WebSeedFetcher> m_fetcher; // before the session goes
    Clock::time_point m_lastProgress;
    Clock::time_point m_lastWrite;
    int64_t m_lastDone = -1;
    int64_t m_lastReceived = 0; // web seeds' bytes at the last status
    bool m_final = false;
    bool m_complete = false;
};

Downloader* g_downloader = nullptr;
// Set by SIGTERM: the launcher pauses the download. The downloader lets the web seeds' range
// in flight arrive, then ends its session (what it has stays on disk for the next start)
// without a final status.
volatile std::sig_atomic_t g_ending = 0;

void AskToEnd(int)
{
    g_ending = 1;
}
std::unique_ptr<platform::NamedMutex> g_lock;

// The window's face: the patch and its progress as text, and a progress bar.
void PaintWindow(platform::HWND window)
{
    platform::PAINTSTRUCT paint;
    platform::HDC dc = platform::BeginPaint(window, &paint);
    platform::RECT client;
    platform::GetClientRect(window, &client);
    platform::FillRect(dc, client, platform::CreateSolidBrush(platform::RGB(245, 245, 245)));
    platform::SetBkMode(dc, platform::TRANSPARENT);
    platform::SetTextColor(dc, platform::RGB(0, 0, 0));
    platform::RECT text { 10, 6, client.right - 10, 26 };
    std::u16string title = base::FromUtf8(g_downloader->Title());
    platform::DrawText(dc, title.c_str(), -1, &text,
        platform::DT_SINGLELINE | platform::DT_VCENTER | platform::DT_NOPREFIX
            | platform::DT_END_ELLIPSIS);
    platform::RECT bar { 10, 32, client.right - 10, 46 };
    platform::FillRect(dc, bar, platform::CreateSolidBrush(platform::RGB(210, 210, 210)));
    bar.right = bar.left + (bar.right - bar.left) * g_downloader->Percent() / 100;
    platform::FillRect(dc, bar, platform::CreateSolidBrush(platform::RGB(40, 80, 140)));
    platform::EndPaint(window, &paint);
}

platform::LRESULT WindowProcedure(
    platform::HWND window, uint32_t message, platform::WPARAM wParam, platform::LPARAM lParam)
{
    if (message == platform::WM_PAINT) {
        PaintWindow(window);
        return 0;
    }
    if (message == platform::WM_TIMER) {
        if (g_ending) {
            g_downloader->Drain();
            platform::DestroyWindow(window);
            return 0;
        }
        if (LauncherGone()) {
            platform::DestroyWindow(window);
            return 0;
        }
        Downloader::State state = g_downloader->Tick();
        std::u16string title = base::FromUtf8(g_downloader->Title());
        if (title != platform::GetWindowText(window)) {
            platform::SetWindowText(window, title);
            platform::InvalidateRect(window, nullptr, false);
        }
        if (state == Downloader::State::Complete)
            g_lock.reset(); // the next patch's downloader may start
        if (state == Downloader::State::Done)
            platform::DestroyWindow(window);
        return 0;
    }
    if (message == platform::WM_CLOSE) {
        platform::DestroyWindow(window);
        return 0;
    }
    if (message == platform::WM_DESTROY) {
        platform::PostQuitMessage(0);
        return 0;
    }
    return platform::DefWindowProc(window, message, wParam, lParam);
}

int RunWithWindow(Downloader& downloader)
{
    platform::WNDCLASSEX windowClass;
    windowClass.lpfnWndProc = &WindowProcedure;
    windowClass.lpszClassName = u"qzP2PDownloader";
    platform::RegisterClassEx(windowClass);
    // A client area of 360 x 56: the text, then the bar.
    uint32_t style = platform::WS_OVERLAPPEDWINDOW | platform::WS_VISIBLE;
    platform::RECT frame { 0, 0, 360, 56 };
    platform::AdjustWindowRectEx(&frame, style, false, 0);
    platform::HWND window = platform::CreateWindowEx(0, windowClass.lpszClassName,
        base::FromUtf8(downloader.Title()), style, 40, 40, frame.right - frame.left,
        frame.bottom - frame.top, nullptr, 0, nullptr, nullptr);
    if (!window)
        return -1;
    platform::SetTimer(window, 1, kTickMilliseconds, nullptr);
    platform::MSG message;
    while (platform::GetMessage(&message)) {
        platform::TranslateMessage(&message);
        platform::DispatchMessage(&message);
    }
    return 0;
}

int RunHeadless(Downloader& downloader)
{
    for (;;) {
        if (g_ending) {
            downloader.Drain();
            return 0;
        }
        if (LauncherGone())
            return 0;
        Downloader::State state = downloader.Tick();
        if (state == Downloader::State::Done)
            return 0;
        if (state == Downloader::State::Complete)
            g_lock.reset();
        downloader.WaitForAlert(kTickMilliseconds);
    }
}

void Usage(std::FILE* out)
{
    std::fprintf(out,
        "usage: qzP2P.exe FOLDER FOLDER TORRENTNAME BASEURL PORT CAP [--size BYTES]\n"
        "                 [--reserve BYTES]\n"
        "\n"
        "The launcher's peer-to-peer downloader. It fetches BASEURL/TORRENTNAME (http or https),\n"
        "downloads its one file (the patch TORRENTNAME without \".torrent\") over BitTorrent with\n"
        "BASEURL as a web seed, into Download/p2p of the current folder, and puts it under its\n"
        "name in the current folder once complete. PORT is the listen port (the next free one\n"
        "when taken), CAP a download cap in KiB/s (-1: none). Progress goes to qzP2Pinfo.txt:\n"
        "percent, bytes per second, status (4 complete, 5 failed, 7 use HTTP); a failure or a\n"
        "hand-back is also its exit code (5 or 7), which needs no free space. Afterwards it\n"
        "seeds until the launcher ends, then removes its copy in Download/p2p; it ends at once,\n"
        "at any stage, when the launcher that started it is gone. SIGTERM ends it once the\n"
        "range it is fetching from a server has arrived (1.5 s at most), keeping what it has\n"
        "for the next start (the launcher's pause).\n"
        "\n"
        "  --size BYTES     the patch's size as the version list gives it: a torrent of\n"
        "                   another size is handed back to HTTP\n"
        "  --reserve BYTES  free space to leave on the disk: a patch that does not fit beside\n"
        "                   it fails before a byte is written (default: [Download] ReserveMiB,\n"
        "                   at least 5 %% of the file system)\n"
        "\n"
        "It hands back to HTTP when no piece passes its hash for 60 s ([P2P] StallSeconds).\n"
        "Links in place of Download, Download/p2p or the copy are refused. LumoDev.ini: [P2P]\n"
        "DHT, LSD, PEX, UPnP, NATPMP (0: off), MaxUploadKiB, StallSeconds; [Download]\n"
        "MaxSpeedKiB.\n");
}

} // namespace

int main(int argc, char** argv)
{
    if (argc == 2 && (std::strcmp(argv[1], "--help") == 0 || std::strcmp(argv[1], "-h") == 0)) {
        Usage(stdout);
        return 0;
    }
    int64_t listedSize = -1, reserve = -1;
    for (int i = 7; i < argc; i += 2) {
        bool known = (std::strcmp(argv[i], "--size") == 0 || std::strcmp(argv[i], "--reserve") == 0)
            && i + 1 < argc;
        char* end = nullptr;
        long long value = known ? std::strtoll(argv[i + 1], &end, 10) : -1;
        if (!known || *end != '\0' || value < 0) {
            Usage(stderr);
            return 2;
        }
        (argv[i][2] == 's' ? listedSize : reserve) = value;
    }
    if (argc < 7) {
        Usage(stderr);
        return 2;
    }
    // The contract's lock before anything else: a second instance ends at once.
    g_lock = std::make_unique<platform::NamedMutex>(update::kP2PRunningMutex);
    if (g_lock->AlreadyExisted())
        return 0;
    g_launcher = ::getppid();
    std::signal(SIGTERM, AskToEnd);
    curl_global_init(CURL_GLOBAL_ALL);
    char* end = nullptr;
    long port = std::strtol(argv[5], &end, 10);
    if (*end != '\0' || port <= 0 || port > 65535)
        port = 15000;
    long long cap = std::strtoll(argv[6], &end, 10);
    if (*end != '\0')
        cap = -1;
    Downloader downloader(argv[3], argv[4], static_cast<int>(port), cap, listedSize, reserve);
    g_downloader = &downloader;
    if (downloader.Start()) {
        bool headless = std::strcmp(platform::CurrentBackend().Name(), "headless") == 0;
        if (headless) {
            RunHeadless(downloader);
        } else {
            // The window at the launcher's scale: [Display] Scale, or what the desktop asks for.
            config::IniFile dev;
            dev.Load("LumoDev.ini");
            dev.SelectSection(u"Display");
            platform::SetDeviceScale(platform::ChooseDeviceScale(dev.GetText(u"Scale").ToUtf8()));
            RunWithWindow(downloader);
        }
    }
    // A pause keeps the copy for the next start; any other end gives its space back.
    downloader.End(g_ending != 0);
    return downloader.ExitCode();
}
