#include "WebSeed.h"

#include "update/HttpRules.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <libtorrent/hasher.hpp>
#include <libtorrent/torrent_status.hpp>
#include <utility>

namespace p2p {

namespace {

// One range asks for a sixteenth of the patch, at most this much.
constexpr int64_t kRangeBytes = 16 * 1024 * 1024;

} // namespace

struct WebSeedFetcher::Transfer {
    WebSeedFetcher* self = nullptr;
    int piece = 0; // the piece now being filled
    int end = 0; // one past the last piece of the range
    int64_t skip = 0; // bytes to drop first (a 200 answer to a range)
    size_t filled = 0; // bytes of the piece received
    std::vector<char> buffer; // the piece, for libtorrent (v2-only torrents)
    long status = 0;
    bool checked = false;
};

WebSeedFetcher::WebSeedFetcher(lt::torrent_handle handle,
    std::shared_ptr<lt::torrent_info const> info, std::vector<std::string> urls, int64_t capBytes,
    std::string file, std::function<void()> wake)
    : m_handle(std::move(handle))
    , m_info(std::move(info))
    , m_urls(std::move(urls))
    , m_cap(capBytes)
    , m_file(std::move(file))
    , m_wake(std::move(wake))
    , m_direct(m_info->info_hashes().has_v1())
    , m_written(static_cast<size_t>(m_info->num_pieces()), false)
{
    m_attached.store(m_handle.is_valid());
}

WebSeedFetcher::~WebSeedFetcher()
{
    CloseFile();
    if (m_thread.joinable())
        m_thread.join();
}

void WebSeedFetcher::Start()
{
    if (m_urls.empty())
        return;
    if (m_direct) {
        // Never through a link put in the copy's place (its target would receive the patch).
        m_fd = ::open(m_file.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0644);
        if (m_fd < 0) {
            m_writeError.store(errno);
            return;
        }
        m_checker = std::thread([this] { CheckLoop(); });
    }
    m_thread = std::thread([this] { Run(); });
}

void WebSeedFetcher::CloseFile()
{
    {
        std::lock_guard guard(m_lock);
        m_stop.store(true);
    }
    m_queueChanged.notify_all();
    if (m_checker.joinable())
        m_checker.join();
    if (m_fd >= 0)
        ::close(m_fd);
    m_fd = -1;
}

void WebSeedFetcher::Drain(std::chrono::milliseconds limit)
{
    m_draining.store(true);
    if (m_thread.joinable()) {
        std::unique_lock guard(m_lock);
        m_queueChanged.wait_for(
            guard, limit, [&] { return !m_fetching && m_queue.empty() && !m_checking; });
    }
    CloseFile();
}

void WebSeedFetcher::HoldUntil(Clock::time_point until)
{
    Clock::rep wanted = until.time_since_epoch().count();
    Clock::rep held = m_holdUntil.load();
    while ((held == 0 || wanted < held) && !m_holdUntil.compare_exchange_weak(held, wanted)) { }
}

void WebSeedFetcher::HashFailed(int piece)
{
    std::lock_guard guard(m_lock);
    if (m_added.erase(piece) != 0)
        m_failedBy[piece].insert(m_sourceOf[piece]); // a server copy given to libtorrent
    else
        m_peerFailed.insert(piece); // a peer's: the servers may serve it though peers have it
}

std::vector<bool> WebSeedFetcher::WrittenPieces() const
{
    std::lock_guard guard(m_lock);
    return m_written;
}

void WebSeedFetcher::Run()
{
    FetchRuns();
    if (m_curl)
        curl_easy_cleanup(m_curl);
    m_curl = nullptr;
    {
        std::lock_guard guard(m_lock);
        m_fetching = false;
    }
    m_queueChanged.notify_all();
}

void WebSeedFetcher::FetchRuns()
{
    int failuresInARow = 0;
    while (!m_stop.load() && !m_draining.load()) {
        auto [first, count] = NextRun();
        if (first < 0)
            return; // complete: peers alone are served from now on
        if (count == 0) {
            // Short until libtorrent has set the torrent up: the first range starts at once.
            std::this_thread::sleep_for(std::chrono::milliseconds(m_started ? 100 : 20));
            continue;
        }
        if (Fetch(first, count)) {
            failuresInARow = 0;
            continue;
        }
        // The next server; after a round of failures, a pause.
        m_server = (m_server + 1) % m_urls.size();
        if (++failuresInARow >= static_cast<int>(m_urls.size())) {
            failuresInARow = 0;
            for (int i = 0; i < 20 && !m_stop.load() && !m_draining.load(); ++i)
                std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
    }
}

// The first run of pieces that nobody has or is fetching, up to a sixteenth of the patch;
// {-1, 0} once every piece is there, {0, 0} while there is nothing to fetch now.
std::pair<int, int> WebSeedFetcher::NextRun()
{
    // Before the session exists (an early start) nobody else has or fetches a piece.
    bool attached = m_attached.load();
    lt::torrent_status status;
    if (attached) {
        status = m_handle.status(lt::torrent_handle::query_pieces);
        if (status.is_seeding)
            return { -1, 0 };
    }
    if (Clock::now().time_since_epoch().count() < m_holdUntil.load())
        return { 0, 0 };
    if (attached && status.state != lt::torrent_status::downloading
        && status.state != lt::torrent_status::finished)
        return { 0, 0 };
    m_started = true;
    std::vector<int> availability;
    std::set<int> busy;
    if (attached) {
        m_handle.piece_availability(availability);
        for (const lt::partial_piece_info& partial : m_handle.get_download_queue())
            busy.insert(static_cast<int>(partial.piece_index));
    }
    int pieces = m_info->num_pieces();
    // Ranges of a sixteenth of the patch, at most 16 MiB and at most half a second at the
    // cap: a kill or a peer that turns up wastes little of what is in flight.
    int64_t rangeBytes = std::min<int64_t>(kRangeBytes, m_info->total_size() / 16);
    if (m_cap > 0)
        rangeBytes = std::min<int64_t>(rangeBytes, m_cap / 2);
    int most = static_cast<int>(std::max<int64_t>(rangeBytes / m_info->piece_length(), 1));
    std::lock_guard guard(m_lock);
    auto Had = [&](int piece) {
        return (status.pieces.size() > piece && status.pieces[lt::piece_index_t { piece }])
            || m_written[static_cast<size_t>(piece)];
    };
    // A piece that one server sent damaged is asked of the others; it is left to the peers
    // only once every server has failed it.
    auto Wanted = [&](int piece, size_t server) {
        if (Had(piece) || m_claimed.count(piece) != 0 || busy.count(piece) != 0)
            return false;
        if (piece < static_cast<int>(availability.size())
            && availability[static_cast<size_t>(piece)] > 0 && m_peerFailed.count(piece) == 0)
            return false; // a peer has it
        auto added = m_added.find(piece);
        if (added != m_added.end() && Clock::now() - added->second < std::chrono::seconds(10))
            return false;
        auto failed = m_failedBy.find(piece);
        return failed == m_failedBy.end() || failed->second.count(server) == 0;
    };
    bool complete = true;
    for (int piece = 0; piece < pieces && complete; ++piece)
        complete = Had(piece);
    if (complete)
        return { -1, 0 };
    for (size_t tried = 0; tried < m_urls.size(); ++tried) {
        size_t server = (m_server + tried) % m_urls.size();
        for (int first = 0; first < pieces; ++first) {
            if (!Wanted(first, server))
                continue;
            int count = 1;
            while (first + count < pieces && count < most && Wanted(first + count, server))
                ++count;
            m_server = server;
            for (int piece = first; piece < first + count; ++piece)
                m_sourceOf[piece] = server;
            return { first, count };
        }
    }
    return { 0, 0 };
}

// Keeps libtorrent off pieces the fetcher has in hand: it neither requests nor writes them.
void WebSeedFetcher::Claim(int first, int count)
{
    std::vector<std::pair<lt::piece_index_t, lt::download_priority_t>> priorities;
    std::lock_guard guard(m_lock);
    for (int piece = first; piece < first + count; ++piece) {
        m_claimed.insert(piece);
        priorities.emplace_back(lt::piece_index_t { piece }, lt::dont_download);
    }
    if (m_attached.load())
        m_handle.prioritize_pieces(priorities);
}

void WebSeedFetcher::Attach(lt::torrent_handle handle, std::function<void()> wake)
{
    std::lock_guard guard(m_lock);
    m_handle = std::move(handle);
    m_wake = std::move(wake);
    // Pieces in hand and pieces already written and checked: libtorrent learns of the latter
    // by the recheck at the end (see WrittenPieces).
    std::vector<std::pair<lt::piece_index_t, lt::download_priority_t>> priorities;
    for (int piece : m_claimed)
        priorities.emplace_back(lt::piece_index_t { piece }, lt::dont_download);
    for (size_t piece = 0; piece < m_written.size(); ++piece)
        if (m_written[piece])
            priorities.emplace_back(
                lt::piece_index_t { static_cast<int>(piece) }, lt::dont_download);
    if (!priorities.empty())
        m_handle.prioritize_pieces(priorities);
    m_attached.store(true);
}

std::vector<int> WebSeedFetcher::Claimed() const
{
    std::lock_guard guard(m_lock);
    std::vector<int> pieces(m_claimed.begin(), m_claimed.end());
    for (size_t piece = 0; piece < m_written.size(); ++piece)
        if (m_written[piece])
            pieces.push_back(static_cast<int>(piece));
    return pieces;
}

// Gives a piece back to the peers (called with the lock held).
void WebSeedFetcher::Release(int piece)
{
    if (m_claimed.erase(piece) != 0 && m_attached.load())
        m_handle.piece_priority(lt::piece_index_t { piece }, lt::default_priority);
}

bool WebSeedFetcher::Fetch(int first, int count)
{
    int64_t pieceLength = m_info->piece_length();
    int64_t from = static_cast<int64_t>(first) * pieceLength;
    int64_t to = std::min<int64_t>(
                     m_info->total_size(), (static_cast<int64_t>(first) + count) * pieceLength)
        - 1;
    Transfer transfer;
    transfer.self = this;
    transfer.piece = first;
    transfer.end = first + count;
    // One handle for every range: its connection to the server is kept between them.
    if (!m_curl)
        m_curl = curl_easy_init();
    else
        curl_easy_reset(m_curl);
    CURL* curl = m_curl;
    if (!curl)
        return false;
    if (m_direct)
        Claim(first, count);
    std::string range = std::to_string(from) + "-" + std::to_string(to);
    curl_easy_setopt(curl, CURLOPT_URL, m_urls[m_server].c_str());
    curl_easy_setopt(curl, CURLOPT_RANGE, range.c_str());
    update::ApplyHttpRules(curl, "", 20);
    curl_easy_setopt(curl, CURLOPT_LOW_SPEED_LIMIT, 1L);
    curl_easy_setopt(curl, CURLOPT_LOW_SPEED_TIME, 30L);
    // Operators see in their logs what the P2P downloader fetched.
    curl_easy_setopt(curl, CURLOPT_USERAGENT, "qzP2P web seed");
    // Capped, the default small reads are paced (see Pace); uncapped, larger reads are cheaper.
    if (m_cap <= 0)
        curl_easy_setopt(curl, CURLOPT_BUFFERSIZE, 512L * 1024);
    curl_easy_setopt(curl, CURLOPT_HEADERFUNCTION, &WebSeedFetcher::Header);
    curl_easy_setopt(curl, CURLOPT_HEADERDATA, &transfer);
    curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, &WebSeedFetcher::Write);
    curl_easy_setopt(curl, CURLOPT_WRITEDATA, &transfer);
    curl_easy_setopt(curl, CURLOPT_XFERINFOFUNCTION, &WebSeedFetcher::Progress);
    curl_easy_setopt(curl, CURLOPT_XFERINFODATA, &transfer);
    curl_easy_setopt(curl, CURLOPT_NOPROGRESS, 0L);
    CURLcode code = curl_easy_perform(curl);
    if (m_direct) {
        std::lock_guard guard(m_lock);
        for (int piece = transfer.piece; piece < transfer.end; ++piece)
            Release(piece); // never arrived
    }
    bool whole = transfer.piece == transfer.end;
    if (!whole && transfer.status != 200 && transfer.status != 206)
        Log("a web seed answered HTTP %s", std::to_string(transfer.status));
    else if (!whole && code != CURLE_OK)
        Log("a web seed failed: %s", curl_easy_strerror(code));
    return whole || transfer.piece > first; // some progress counts
}

size_t WebSeedFetcher::Write(char* data, size_t size, size_t count, void* context)
{
    auto& transfer = *static_cast<Transfer*>(context);
    WebSeedFetcher& self = *transfer.self;
    size_t bytes = size * count;
    self.Pace(bytes);
    self.m_received.fetch_add(static_cast<int64_t>(bytes));
    if (!transfer.checked) {
        transfer.checked = true;
        if (transfer.status != 206 && transfer.status != 200)
            return 0;
        if (transfer.status == 200)
            transfer.skip = static_cast<int64_t>(transfer.piece) * self.m_info->piece_length();
    }
    size_t used = 0;
    while (used < bytes && transfer.piece < transfer.end) {
        if (transfer.skip > 0) {
            size_t dropped = std::min<size_t>(bytes - used, static_cast<size_t>(transfer.skip));
            transfer.skip -= static_cast<int64_t>(dropped);
            used += dropped;
            continue;
        }
        size_t pieceSize
            = static_cast<size_t>(self.m_info->piece_size(lt::piece_index_t { transfer.piece }));
        size_t take = std::min(bytes - used, pieceSize - transfer.filled);
        if (!self.Store(transfer, data + used, take))
            return 0;
        used += take;
        transfer.filled += take;
        if (transfer.filled == pieceSize) {
            self.PieceArrived(transfer.piece, std::move(transfer.buffer));
            transfer.buffer = {};
            transfer.filled = 0;
            ++transfer.piece;
        }
    }
    if (self.m_stop.load())
        return 0;
    // Past the range (a 200 answer): enough.
    return transfer.piece < transfer.end ? bytes : 0;
}

// Received bytes of the transfer's piece: written in place into the private copy (no copy on
// the receiving thread; the checker reads the piece back), or gathered for libtorrent. False
// when the copy cannot be written.
bool WebSeedFetcher::Store(Transfer& transfer, const char* data, size_t size)
{
    if (!m_direct) {
        if (transfer.buffer.empty())
            transfer.buffer.reserve(
                static_cast<size_t>(m_info->piece_size(lt::piece_index_t { transfer.piece })));
        transfer.buffer.insert(transfer.buffer.end(), data, data + size);
        return true;
    }
    off_t offset = static_cast<off_t>(transfer.piece) * m_info->piece_length()
        + static_cast<off_t>(transfer.filled);
    size_t done = 0;
    while (done < size) {
        ssize_t wrote = ::pwrite(m_fd, data + done, size - done, offset + static_cast<off_t>(done));
        if (wrote < 0 && errno == EINTR)
            continue;
        if (wrote <= 0) {
            m_writeError.store(wrote < 0 ? errno : ENOSPC);
            std::lock_guard guard(m_lock);
            m_stop.store(true);
            m_queueChanged.notify_all();
            return false;
        }
        done += static_cast<size_t>(wrote);
    }
    return true;
}

void WebSeedFetcher::PieceArrived(int piece, std::vector<char> data)
{
    if (!m_direct) {
        {
            std::lock_guard guard(m_lock);
            m_added[piece] = Clock::now();
        }
        m_handle.add_piece(lt::piece_index_t { piece }, std::move(data));
        return;
    }
    {
        std::lock_guard guard(m_lock);
        m_queue.push_back(piece);
    }
    m_queueChanged.notify_all();
}

// Reads each written piece back (from the page cache) and checks it against its SHA-1; a
// piece counts only once its hash matched (a damaged one is written over by its next copy).
void WebSeedFetcher::CheckLoop()
{
    std::vector<char> data;
    for (;;) {
        int piece = 0;
        {
            std::unique_lock guard(m_lock);
            m_queueChanged.wait(guard, [&] { return !m_queue.empty() || m_stop.load(); });
            if (m_stop.load())
                return;
            piece = m_queue.front();
            m_queue.pop_front();
            m_checking = true;
        }
        data.resize(static_cast<size_t>(m_info->piece_size(lt::piece_index_t { piece })));
        off_t offset = static_cast<off_t>(piece) * m_info->piece_length();
        size_t done = 0;
        while (done < data.size()) {
            ssize_t read = ::pread(
                m_fd, data.data() + done, data.size() - done, offset + static_cast<off_t>(done));
            if (read < 0 && errno == EINTR)
                continue;
            if (read <= 0)
                break;
            done += static_cast<size_t>(read);
        }
        bool good = done == data.size()
            && lt::hasher(data).final() == m_info->hash_for_piece(lt::piece_index_t { piece });
        if (!good)
            Log("a piece from a web seed failed its hash: %s", std::to_string(piece));
        bool allChecked = false;
        {
            std::lock_guard guard(m_lock);
            if (good) {
                m_written[static_cast<size_t>(piece)] = true;
                m_claimed.erase(piece);
            } else {
                m_failedBy[piece].insert(m_sourceOf[piece]);
                Release(piece);
            }
            allChecked = m_claimed.empty();
            m_checking = false;
        }
        m_queueChanged.notify_all();
        std::function<void()> wake;
        {
            std::lock_guard guard(m_lock);
            wake = m_wake;
        }
        if (allChecked && wake)
            wake();
    }
}

// Keeps the web seeds under the cap across all ranges: sleeps while more has arrived than
// the cap allows since the first byte.
void WebSeedFetcher::Pace(size_t bytes)
{
    if (m_cap <= 0)
        return;
    if (m_paced == 0)
        m_paceStart = Clock::now();
    m_paced += static_cast<int64_t>(bytes);
    for (;;) {
        double allowed = std::chrono::duration<double>(Clock::now() - m_paceStart).count()
            * static_cast<double>(m_cap);
        if (static_cast<double>(m_paced) <= allowed || m_stop.load())
            return;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
}

size_t WebSeedFetcher::Header(char* data, size_t size, size_t count, void* context)
{
    auto& transfer = *static_cast<Transfer*>(context);
    std::string_view line(data, size * count);
    if (line.rfind("HTTP/", 0) == 0) {
        size_t space = line.find(' ');
        transfer.status = space == std::string_view::npos
            ? 0
            : std::strtol(std::string(line.substr(space + 1, 3)).c_str(), nullptr, 10);
        transfer.checked = false;
    }
    return size * count;
}

int WebSeedFetcher::Progress(void* context, curl_off_t, curl_off_t, curl_off_t, curl_off_t)
{
    return static_cast<Transfer*>(context)->self->m_stop.load() ? 1 : 0;
}

} // namespace p2p
