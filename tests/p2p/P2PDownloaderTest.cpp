// The real qzP2P.exe against nginx as web seed (and a BitTorrent peer of the test's own), on
// loopback without DHT, local discovery or port mapping.
#include "base/Charset.h"
#include "config/LauncherGlobals.h"
#include "config/UpdateSettings.h"
#include "platform/NamedMutex.h"
#include "support/HeadlessScreen.h"
#include "support/NginxServer.h"
#include "support/RecordingSink.h"
#include "support/TempFolder.h"
#include "update/P2PContract.h"
#include "update/P2PLink.h"
#include "update/UpdateRun.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <libtorrent/bencode.hpp>
#include <libtorrent/create_torrent.hpp>
#include <random>
#include <thread>

// Xlib's macros last.
#include "support/XvfbTest.h"

extern char** environ;

namespace {

using testing_support::NginxServer;
using testing_support::TempFolder;
using Clock = std::chrono::steady_clock;

std::string RandomBytes(size_t size, uint32_t seed)
{
    std::mt19937 random(seed);
    std::string bytes(size, '\0');
    for (char& c : bytes)
        c = static_cast<char>(random());
    return bytes;
}

pid_t Spawn(const std::vector<std::string>& arguments, const std::string& folder,
    const std::vector<std::string>& environment = {}, const std::string& errors = "")
{
    std::vector<char*> argv;
    for (const std::string& argument : arguments)
        argv.push_back(const_cast<char*>(argument.c_str()));
    argv.push_back(nullptr);
    std::vector<std::string> variables(environment);
    for (char** variable = environ; *variable; ++variable)
        variables.emplace_back(*variable);
    std::vector<char*> envp;
    for (std::string& variable : variables)
        envp.push_back(variable.data());
    envp.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addchdir_np(&actions, folder.c_str());
    if (!errors.empty())
        posix_spawn_file_actions_addopen(
            &actions, 2, errors.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    pid_t pid = 0;
    posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    return pid;
}

// Waits up to `seconds` for the process to end; its exit code, or -1 when it still runs.
int WaitFor(pid_t pid, double seconds)
{
    auto until = Clock::now() + std::chrono::duration<double>(seconds);
    int status = 0;
    while (Clock::now() < until) {
        if (::waitpid(pid, &status, WNOHANG) == pid)
            return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return -1;
}

// Serves the patch and a torrent of `torrentFiles` (name, bytes; by default the patch) beside
// it under files/p/; `renamed` gives the torrent's one file that name instead, as a hostile
// torrent would. Returns the torrent.
std::string PublishPatch(const NginxServer& server, const std::string& name,
    const std::string& bytes, std::vector<std::pair<std::string, std::string>> torrentFiles = {},
    const std::string& renamed = "", const std::vector<std::string>& webSeeds = {})
{
    server.Serve("p/" + name, bytes);
    if (torrentFiles.empty())
        torrentFiles = { { name, bytes } };
    TempFolder source;
    lt::file_storage files;
    std::string top = torrentFiles.size() == 1 ? "" : "bundle/";
    for (const auto& [file, content] : torrentFiles) {
        std::filesystem::create_directories(source / (top.empty() ? "." : top));
        source.Write(top + file, content);
    }
    lt::add_files(files, top.empty() ? source / torrentFiles[0].first : source / "bundle");
    lt::create_torrent torrent(
        files, 64 * 1024, renamed.empty() ? lt::create_flags_t {} : lt::create_torrent::v1_only);
    for (const std::string& seed : webSeeds)
        torrent.add_url_seed(seed);
    lt::set_piece_hashes(torrent, source.Path().string());
    std::string encoded;
    lt::bencode(std::back_inserter(encoded), torrent.generate());
    if (!renamed.empty()) {
        std::string from = "4:name" + std::to_string(name.size()) + ":" + name;
        std::string to = "4:name" + std::to_string(renamed.size()) + ":" + renamed;
        encoded.replace(encoded.find(from), from.size(), to);
    }
    server.Serve("p/" + name + ".torrent", encoded);
    return encoded;
}

class P2PDownloaderTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        std::filesystem::create_directories(m_server.Root() / "p");
        m_game.Write("LumoDev.ini", "[P2P]\r\nDHT=0\r\nLSD=0\r\nUPnP=0\r\nNATPMP=0\r\n");
    }
    void TearDown() override
    {
        for (pid_t pid : m_started) {
            ::kill(pid, SIGKILL);
            ::waitpid(pid, nullptr, 0);
        }
    }
    // Serves the patch and a torrent of `torrentFiles` (name, bytes) beside it.
    void Publish(const std::string& name, const std::string& bytes,
        std::vector<std::pair<std::string, std::string>> torrentFiles = {},
        const std::string& renamed = "")
    {
        m_torrent = PublishPatch(m_server, name, bytes, std::move(torrentFiles), renamed);
    }
    pid_t Start(const std::string& patch, const std::string& path = "files/p/",
        std::vector<std::string> environment = { "CLIENTUPDATE_DISPLAY=headless" },
        const std::string& errors = "")
    {
        std::string folder = m_game.Path().string() + "/";
        std::vector<std::string> arguments { QZP2P_BINARY, folder, folder, patch + ".torrent",
            m_server.Url(path), "15000", "-1" };
        arguments.insert(arguments.end(), m_extraArguments.begin(), m_extraArguments.end());
        pid_t pid = Spawn(arguments, m_game.Path().string(), environment, errors);
        m_started.push_back(pid);
        return pid;
    }
    // The status file's code once it is `code` (or another final one), within `seconds`.
    int WaitStatus(std::initializer_list<int> codes, double seconds)
    {
        auto until = Clock::now() + std::chrono::duration<double>(seconds);
        int last = -1;
        while (Clock::now() < until) {
            std::ifstream file(m_game / "qzP2Pinfo.txt");
            std::string amount, speed, status;
            std::getline(file, amount);
            std::getline(file, speed);
            std::getline(file, status);
            if (!status.empty())
                last = std::atoi(status.c_str());
            for (int code : codes)
                if (last == code)
                    return last;
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        return last;
    }
    int Percent()
    {
        std::ifstream file(m_game / "qzP2Pinfo.txt");
        std::string amount;
        std::getline(file, amount);
        return std::atoi(amount.c_str());
    }

    // As a launcher that exits after `seconds`: the downloader's parent is a shell that
    // starts it and ends then. Returns the downloader's process id.
    pid_t StartOrphan(const std::string& patch, const std::string& path, double seconds)
    {
        std::string folder = m_game.Path().string() + "/";
        std::filesystem::remove(m_game / "qzP2P.pid");
        pid_t shell
            = Spawn({ "/bin/sh", "-c",
                        "\"$0\" \"$@\" & echo $! > qzP2P.pid; sleep " + std::to_string(seconds),
                        QZP2P_BINARY, folder, folder, patch + ".torrent", m_server.Url(path),
                        "15000", "-1" },
                m_game.Path().string(), { "CLIENTUPDATE_DISPLAY=headless" });
        m_started.push_back(shell);
        for (int i = 0; i < 100 && m_game.Read("qzP2P.pid").empty(); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        return static_cast<pid_t>(std::atoi(m_game.Read("qzP2P.pid").c_str()));
    }
    static bool Alive(pid_t pid) { return pid > 0 && ::kill(pid, 0) == 0; }
    static bool EndsWithin(pid_t pid, double seconds)
    {
        auto until = Clock::now() + std::chrono::duration<double>(seconds);
        while (Alive(pid) && Clock::now() < until)
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        return !Alive(pid);
    }

    NginxServer m_server;
    TempFolder m_game;
    std::string m_torrent;
    std::vector<pid_t> m_started;
    std::vector<std::string> m_extraArguments;
};

TEST_F(P2PDownloaderTest, TheWebSeedAloneDeliversThePatchWhole)
{
    const std::string patch = RandomBytes(700 * 1024, 1);
    Publish("p1.bin", patch);
    pid_t pid = Start("p1.bin");
    ASSERT_EQ(WaitStatus({ 4, 5, 7 }, 60), 4);
    EXPECT_EQ(m_game.Read("p1.bin"), patch);
    EXPECT_EQ(Percent(), 100);
    // Done, it seeds on (its launcher, this test, still runs): a peer gets the patch from it,
    // the web seed's pieces included.
    EXPECT_EQ(WaitFor(pid, 0.5), -1);
    TempFolder leecher;
    leecher.Write("p1.bin.torrent", m_torrent);
    std::filesystem::remove(m_server.Root() / "p/p1.bin");
    m_started.push_back(
        Spawn({ P2P_SEEDER_BINARY, leecher / "p1.bin.torrent", leecher.Path().string() },
            leecher.Path().string()));
    auto until = Clock::now() + std::chrono::seconds(30);
    while (Clock::now() < until
        && !(std::filesystem::exists(leecher / "p1.bin") && leecher.Read("p1.bin") == patch))
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_EQ(leecher.Read("p1.bin"), patch) << "the finished downloader does not seed";
    // It seeds without the contract's lock: a second downloader for the next patch can start.
    const std::string next = RandomBytes(100 * 1024, 2);
    Publish("p2.bin", next);
    std::filesystem::remove(m_game / "qzP2Pinfo.txt");
    Start("p2.bin");
    ASSERT_EQ(WaitStatus({ 4, 5, 7 }, 60), 4);
    EXPECT_EQ(m_game.Read("p2.bin"), next);
}

TEST_F(P2PDownloaderTest, TorrentsThatDoNotDescribeThePatchHandBackToHttp)
{
    const std::string patch = RandomBytes(100 * 1024, 3);
    struct Case {
        const char* what;
        std::vector<std::pair<std::string, std::string>> files;
        bool torrent;
        std::string renamed;
    } cases[] = {
        { "no torrent (404)", {}, false, "" },
        { "another file", { { "other.bin", patch } }, true, "" },
        { "two files", { { "p1.bin", patch }, { "more.bin", "x" } }, true, "" },
        { "a name with a path", { { "p1.bin", patch } }, true, "../p2p-escape.bin" },
    };
    for (const Case& c : cases) {
        std::filesystem::remove(m_game / "qzP2Pinfo.txt");
        if (c.torrent) {
            Publish("p1.bin", patch, c.files, c.renamed);
        } else {
            m_server.Serve("p/p1.bin", patch);
            std::filesystem::remove(m_server.Root() / "p/p1.bin.torrent");
        }
        pid_t pid = Start("p1.bin");
        EXPECT_EQ(WaitStatus({ 4, 5, 7 }, 30), 7) << c.what;
        EXPECT_EQ(WaitFor(pid, 5), 7) << c.what << ": the exit code says it too";
        EXPECT_FALSE(std::filesystem::exists(m_game / "p1.bin")) << c.what;
        EXPECT_FALSE(std::filesystem::exists(m_game / "more.bin")) << c.what;
        EXPECT_FALSE(std::filesystem::exists(m_game.Path().parent_path() / "p2p-escape.bin"))
            << c.what;
    }
}

// Pieces that the web seed sends damaged fail their hashes and come from a peer instead.
TEST_F(P2PDownloaderTest, ADamagedWebSeedIsMendedByAPeer)
{
    const std::string patch = RandomBytes(1024 * 1024, 4);
    Publish("p1.bin", patch);
    std::string damaged = patch;
    for (size_t at = 100000; at < damaged.size(); at += 200000)
        damaged[at] ^= 0x5A;
    m_server.Serve("p/p1.bin", damaged);
    TempFolder seed;
    seed.Write("p1.bin", patch);
    seed.Write("p1.bin.torrent", m_torrent);
    pid_t seeder = Spawn(
        { P2P_SEEDER_BINARY, seed / "p1.bin.torrent", seed.Path().string() }, seed.Path().string());
    m_started.push_back(seeder);
    Start("p1.bin");
    ASSERT_EQ(WaitStatus({ 4, 5, 7 }, 90), 4);
    EXPECT_EQ(m_game.Read("p1.bin"), patch);
}

// A peer that sends damaged pieces: they fail their hashes, the web seed serves them although
// the peer claims them, and the patch is exact.
TEST_F(P2PDownloaderTest, ADishonestPeerIsBannedAndThePatchStaysExact)
{
    const std::string patch = RandomBytes(1024 * 1024, 8);
    Publish("p1.bin", patch);
    std::string damaged = patch;
    for (size_t at = 1000; at < damaged.size(); at += 64 * 1024)
        damaged[at] ^= 0x5A;
    TempFolder liar;
    liar.Write("p1.bin", damaged);
    liar.Write("p1.bin.torrent", m_torrent);
    m_started.push_back(
        Spawn({ P2P_SEEDER_BINARY, liar / "p1.bin.torrent", liar.Path().string(), "--dishonest" },
            liar.Path().string()));
    // Slow enough for the peer to connect and be asked first.
    m_game.Write("LumoDev.ini",
        "[P2P]\r\nDHT=0\r\nLSD=0\r\nUPnP=0\r\nNATPMP=0\r\n[Download]\r\nMaxSpeedKiB=256\r\n");
    TempFolder log;
    std::string logPath = log / "downloader.txt";
    pid_t pid = Start(
        "p1.bin", "files/p/", { "CLIENTUPDATE_DISPLAY=headless", "CLIENTUPDATE_TRACE=1" }, logPath);
    ASSERT_EQ(WaitStatus({ 4, 5, 7 }, 90), 4);
    EXPECT_EQ(m_game.Read("p1.bin"), patch);
    ::kill(pid, SIGKILL);
    ::waitpid(pid, nullptr, 0);
    std::string trace = log.Read("downloader.txt");
    EXPECT_NE(trace.find("failed its hash"), std::string::npos) << trace;
    EXPECT_NE(trace.find("sent bad data and is banned"), std::string::npos) << trace;
}

// Killed half way and started again, it goes on from what it has.
TEST_F(P2PDownloaderTest, KilledHalfWayItResumes)
{
    const std::string patch = RandomBytes(4 * 1024 * 1024, 5);
    Publish("p1.bin", patch);
    m_game.Write("LumoDev.ini",
        "[P2P]\r\nDHT=0\r\nLSD=0\r\nUPnP=0\r\nNATPMP=0\r\n[Download]\r\nMaxSpeedKiB=1024\r\n");
    pid_t first = Start("p1.bin", "logged/p/");
    auto until = Clock::now() + std::chrono::seconds(30);
    while (Percent() < 45 && Clock::now() < until)
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    ASSERT_GE(Percent(), 45);
    ASSERT_LT(Percent(), 90) << "the cap did not hold";
    ::kill(first, SIGKILL);
    ::waitpid(first, nullptr, 0);
    m_game.Write("LumoDev.ini", "[P2P]\r\nDHT=0\r\nLSD=0\r\nUPnP=0\r\nNATPMP=0\r\n");
    Start("p1.bin", "logged/p/");
    ASSERT_EQ(WaitStatus({ 4, 5, 7 }, 60), 4);
    EXPECT_EQ(m_game.Read("p1.bin"), patch);
    int64_t sent = m_server.LoggedBytes("/logged/p/p1.bin ");
    EXPECT_LT(sent, static_cast<int64_t>(patch.size() * 11 / 10)) << "fetched again: " << sent;
}

// The launcher's pause ends the downloader, which keeps what it has; resumed, it goes on from
// there, and the patch arrives whole. No event comes between.
TEST_F(P2PDownloaderTest, TheLaunchersPauseEndsItAndItGoesOnFromWhatItHas)
{
    const std::string patch = RandomBytes(16 * 1024 * 1024, 7);
    Publish("p1.bin", patch);
    m_game.Write("LumoDev.ini",
        "[P2P]\r\nDHT=0\r\nLSD=0\r\nUPnP=0\r\nNATPMP=0\r\n[Download]\r\nMaxSpeedKiB=4096\r\n");
    std::filesystem::copy_file(QZP2P_BINARY, m_game / "qzP2P.exe");
    testing_support::CurrentFolder inGame(m_game.Path());
    testing_support::UseHeadlessScreen(false);
    testing_support::RecordingSink sink;
    config::ModuleFolder = base::FromUtf8(m_game.Path().string() + "/");
    config::internal_Update settings;
    std::string list = "[Current Version]\r\nVersion=1.0.0.2.eu\r\n[Begin Version]\r\n"
                       "Version=1.0.0.1.eu\r\n[1.0.0.1.eu]\r\nDownloadPath=p\r\n"
                       "DownloadFile=p1.bin\r\nVersion=1.0.0.2.eu\r\n";
    settings.versionTxtStore.LoadFromMemory(list.data(), list.size());
    std::string installed = "[BOOT]\r\nCurrent_Version=1.0.0.1.eu\r\n";
    settings.versionStore.LoadFromMemory(installed.data(), installed.size());
    settings.downloadUrl = InternedString::FromUtf8(m_server.Url("logged/"));
    update::UpdateRun run(settings);
    auto pumpUntil = [](const std::function<bool()>& done, double seconds) {
        auto until = Clock::now() + std::chrono::duration<double>(seconds);
        while (!done() && Clock::now() < until) {
            platform::AnswerPendingSends();
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return done();
    };
    run.RunDownload();
    ASSERT_TRUE(run.P2PMode().load());
    ASSERT_TRUE(pumpUntil([&] { return run.P2PStatus().downloadedAmount.load() >= 30; }, 60));
    ASSERT_LT(run.P2PStatus().downloadedAmount.load(), 90) << "the cap did not hold";
    ASSERT_TRUE(run.PauseDownload());
    EXPECT_TRUE(run.DownloadPaused());
    // The downloader ends on its own, without the window waiting for it.
    EXPECT_TRUE(pumpUntil(
        [] {
            platform::NamedMutex probe(update::kP2PRunningMutex);
            return !probe.AlreadyExisted();
        },
        10))
        << "the downloader has ended";
    pumpUntil([] { return false; }, 0.5);
    std::vector<std::string> lines = sink.Lines();
    EXPECT_EQ(std::count_if(lines.begin(), lines.end(),
                  [](const std::string& line) { return line.rfind("event ", 0) == 0; }),
        0)
        << testing::PrintToString(lines);

    ASSERT_TRUE(run.ResumeDownload());
    EXPECT_FALSE(run.DownloadPaused());
    ASSERT_TRUE(pumpUntil(
        [&] {
            std::vector<std::string> now = sink.Lines();
            return std::find(now.begin(), now.end(), "event WM_DLOK") != now.end();
        },
        90));
    EXPECT_EQ(m_game.Read("p1.bin"), patch);
    // The range on its way when the pause came arrived before the downloader ended: what is
    // fetched twice is under 1 %.
    int64_t sent = m_server.LoggedBytes("/logged/p/p1.bin ");
    EXPECT_LT(sent - static_cast<int64_t>(patch.size()), static_cast<int64_t>(patch.size()) / 100)
        << "fetched twice: " << sent - static_cast<int64_t>(patch.size());
}

TEST_F(P2PDownloaderTest, ASecondInstanceEndsAtOnceAndAFullDiskFails)
{
    const std::string patch = RandomBytes(2 * 1024 * 1024, 6);
    Publish("p1.bin", patch);
    m_game.Write("LumoDev.ini",
        "[P2P]\r\nDHT=0\r\nLSD=0\r\nUPnP=0\r\nNATPMP=0\r\n[Download]\r\nMaxSpeedKiB=256\r\n");
    pid_t first = Start("p1.bin");
    ASSERT_EQ(WaitStatus({ 3 }, 30), 3);
    pid_t second = Start("p1.bin");
    EXPECT_EQ(WaitFor(second, 2), 0) << "the second instance ends at once";
    EXPECT_EQ(WaitFor(first, 0.2), -1) << "the first one goes on";
    ::kill(first, SIGKILL);
    ::waitpid(first, nullptr, 0);

    std::filesystem::create_directories(m_game / "Download/p2p");
    std::filesystem::remove_all(m_game / "Download/p2p");
    std::filesystem::create_directories(m_game / "Download/p2p");
    if (::mount("tmpfs", (m_game / "Download/p2p").c_str(), "tmpfs", 0, "size=512k") != 0)
        GTEST_SKIP() << "a tmpfs cannot be mounted here";
    m_game.Write("LumoDev.ini", "[P2P]\r\nDHT=0\r\nLSD=0\r\nUPnP=0\r\nNATPMP=0\r\n");
    std::filesystem::remove(m_game / "qzP2Pinfo.txt");
    pid_t full = Start("p1.bin");
    int status = WaitStatus({ 4, 5, 7 }, 60);
    // Failure is also the exit code (which needs no free space), and the space is given back.
    int code = WaitFor(full, 10);
    bool copyLeft = std::filesystem::exists(m_game / "Download/p2p/p1.bin");
    ::umount((m_game / "Download/p2p").c_str());
    EXPECT_EQ(status, 5);
    EXPECT_EQ(code, 5);
    EXPECT_FALSE(copyLeft);
    EXPECT_FALSE(std::filesystem::exists(m_game / "p1.bin"));
}

// The launcher's terms: a torrent of another size than the list's is handed back to HTTP; a
// patch that does not fit beside the reserve, or a link where the copy or its folder goes,
// fails before a byte is written, and what the link points at stays as it was.
TEST_F(P2PDownloaderTest, TheListsSizeTheReserveAndLinksAreKept)
{
    const std::string patch = RandomBytes(300 * 1024, 21);
    Publish("p1.bin", patch);
    TempFolder outside;
    outside.Write("target.bin", "not the game's");
    ::chmod((outside / "target.bin").c_str(), 0600);
    std::filesystem::create_directories(outside / "folder");
    struct Case {
        const char* what;
        std::vector<std::string> arguments;
        std::function<void()> prepare;
        int status;
    } cases[] = {
        { "a torrent of another size", { "--size", std::to_string(patch.size() + 1) }, [] {}, 7 },
        { "no room beside the reserve", { "--reserve", std::to_string(int64_t { 1 } << 60) }, [] {},
            5 },
        { "a link at the copy", { "--size", std::to_string(patch.size()) },
            [&] {
                std::filesystem::create_directories(m_game / "Download/p2p");
                std::filesystem::create_symlink(
                    outside / "target.bin", m_game / "Download/p2p/p1.bin");
            },
            5 },
        { "a link at the private folder", {},
            [&] {
                std::filesystem::create_directories(m_game / "Download");
                std::filesystem::create_directory_symlink(
                    outside / "folder", m_game / "Download/p2p");
            },
            5 },
    };
    for (const Case& c : cases) {
        std::filesystem::remove_all(m_game / "Download");
        std::filesystem::remove(m_game / "qzP2Pinfo.txt");
        c.prepare();
        m_extraArguments = c.arguments;
        pid_t pid = Start("p1.bin");
        EXPECT_EQ(WaitStatus({ 4, 5, 7 }, 30), c.status) << c.what;
        EXPECT_EQ(WaitFor(pid, 10), c.status) << c.what << ": the exit code says it too";
        EXPECT_FALSE(std::filesystem::exists(m_game / "p1.bin")) << c.what;
        struct stat info { };
        EXPECT_FALSE(::lstat((m_game / "Download/p2p/p1.bin").c_str(), &info) == 0
            && S_ISREG(info.st_mode) && info.st_size > 0)
            << c.what << ": bytes were kept";
        EXPECT_EQ(outside.Read("target.bin"), "not the game's") << c.what;
        ASSERT_EQ(::stat((outside / "target.bin").c_str(), &info), 0);
        EXPECT_EQ(info.st_mode & 0777, 0600u) << c.what;
        EXPECT_TRUE(std::filesystem::is_empty(outside / "folder")) << c.what;
    }
    m_extraArguments.clear();
}

// A downloader whose launcher is gone ends at once, at any stage; once its seeding ends, its
// private copy goes with it.
TEST_F(P2PDownloaderTest, ItEndsWithItsLauncherAndGivesItsCopyBack)
{
    const std::string patch = RandomBytes(2 * 1024 * 1024, 22);
    Publish("p1.bin", patch);
    // Mid-way through a slow download.
    pid_t downloading = StartOrphan("p1.bin", "slow/p/", 1.5);
    ASSERT_GT(downloading, 0);
    ASSERT_EQ(WaitStatus({ 3 }, 10), 3);
    EXPECT_TRUE(EndsWithin(downloading, 4)) << "it outlived its launcher";
    {
        platform::NamedMutex probe(update::kP2PRunningMutex);
        EXPECT_FALSE(probe.AlreadyExisted()) << "its lock would block the next downloader";
    }
    EXPECT_FALSE(std::filesystem::exists(m_game / "p1.bin"));

    // Complete, it seeds while its launcher runs, then ends and removes its copy.
    std::filesystem::remove(m_game / "qzP2Pinfo.txt");
    pid_t seeding = StartOrphan("p1.bin", "files/p/", 4);
    ASSERT_EQ(WaitStatus({ 4, 5, 7 }, 30), 4);
    EXPECT_TRUE(Alive(seeding)) << "it seeds while its launcher runs";
    EXPECT_TRUE(EndsWithin(seeding, 8));
    EXPECT_EQ(m_game.Read("p1.bin"), patch);
    EXPECT_FALSE(std::filesystem::exists(m_game / "Download/p2p/p1.bin"));
}

// A torrent older than the server's file (the operator rebuilt the patch): bytes that fail
// their hashes are no progress, and HTTP takes over after [P2P] StallSeconds.
TEST_F(P2PDownloaderTest, AStaleTorrentHandsBackWhenNoPieceVerifies)
{
    const std::string patch = RandomBytes(1024 * 1024, 23);
    Publish("p1.bin", patch);
    m_server.Serve("p/p1.bin", patch.substr(0, 300 * 1024) + RandomBytes(100 * 1024, 24));
    m_game.Write(
        "LumoDev.ini", "[P2P]\r\nDHT=0\r\nLSD=0\r\nUPnP=0\r\nNATPMP=0\r\nStallSeconds=3\r\n");
    pid_t pid = Start("p1.bin");
    EXPECT_EQ(WaitStatus({ 4, 5, 7 }, 40), 7);
    EXPECT_EQ(WaitFor(pid, 10), 7);
    EXPECT_FALSE(std::filesystem::exists(m_game / "Download/p2p/p1.bin")) << "given back";
}

// A web seed that damages some ranges: those pieces come from the next web seed, without
// peers and without a stall.
TEST_F(P2PDownloaderTest, ADamagedRangeIsAskedOfTheNextWebSeed)
{
    const std::string patch = RandomBytes(1024 * 1024, 25);
    m_torrent = PublishPatch(m_server, "p1.bin", patch, {}, "", { m_server.Url("files/good/") });
    std::filesystem::create_directories(m_server.Root() / "good");
    m_server.Serve("good/p1.bin", patch);
    std::string damaged = patch;
    for (size_t at = 100000; at < damaged.size(); at += 200000)
        damaged[at] ^= 0x5A;
    m_server.Serve("p/p1.bin", damaged);
    m_game.Write(
        "LumoDev.ini", "[P2P]\r\nDHT=0\r\nLSD=0\r\nUPnP=0\r\nNATPMP=0\r\nStallSeconds=30\r\n");
    Start("p1.bin");
    ASSERT_EQ(WaitStatus({ 4, 5, 7 }, 25), 4);
    EXPECT_EQ(m_game.Read("p1.bin"), patch);
}

// On a display: a window with the contract's title, the patch and its progress, which the
// launcher's close ends within a second.
class P2PDownloaderWindowTest : public testing_support::XvfbTest { };

TEST_F(P2PDownloaderWindowTest, ItsWindowShowsProgressAndTheLaunchersCloseEndsIt)
{
    NginxServer server;
    TempFolder game;
    std::filesystem::create_directories(server.Root() / "p");
    PublishPatch(server, "p1.bin", RandomBytes(2 * 1024 * 1024, 7));
    game.Write("LumoDev.ini",
        "[P2P]\r\nDHT=0\r\nLSD=0\r\nUPnP=0\r\nNATPMP=0\r\n[Download]\r\nMaxSpeedKiB=128\r\n");
    std::string folder = game.Path().string() + "/";
    pid_t pid = Spawn(
        { QZP2P_BINARY, folder, folder, "p1.bin.torrent", server.Url("files/p/"), "15000", "-1" },
        game.Path().string(), { "CLIENTUPDATE_DISPLAY=x11", "DISPLAY=" + m_displayName });
    std::u16string title;
    auto shown = [&] {
        platform::EnumWindows([&](platform::HWND window) {
            std::u16string text = platform::GetWindowText(window);
            if (text.find(u"Tarnwick P2P Downloader - p1.bin - ") != std::u16string::npos
                && text.back() == u'%')
                title = text;
            return true;
        });
        return !title.empty();
    };
    EXPECT_TRUE(PumpUntil(shown, 20)) << "no downloader window";
    update::CloseP2PWindows();
    PumpUntil([] { return false; }, 0);
    int code = WaitFor(pid, 1.0);
    if (code < 0) {
        ::kill(pid, SIGKILL);
        ::waitpid(pid, nullptr, 0);
    }
    EXPECT_EQ(code, 0) << "not ended within a second of the close";
}

} // namespace
