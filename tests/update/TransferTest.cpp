// The HTTP transfer against a real nginx and a server that misbehaves on purpose: a patch
// arrives whole, or the attempt fails cleanly, whatever the network does.
#include "support/FaultServer.h"
#include "support/HeadlessScreen.h"
#include "support/NginxServer.h"
#include "support/RecordingSink.h"
#include "support/TempFolder.h"
#include "update/FileDownload.h"
#include "update/ListRules.h"
#include "update/Workers.h"

#include <gtest/gtest.h>
#include <sys/mount.h>
#include <sys/resource.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <random>
#include <thread>

namespace {

using testing_support::FaultServer;
using testing_support::NginxServer;
using testing_support::TempFolder;

std::string RandomBytes(size_t size, uint32_t seed = 7)
{
    std::mt19937 random(seed);
    std::string bytes(size, '\0');
    for (char& c : bytes)
        c = static_cast<char>(random());
    return bytes;
}

class TransferTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        testing_support::UseHeadlessScreen(false);
        m_folder.emplace(m_game.Path());
        m_downloader.attemptSpacingMilliseconds = 10;
        m_downloader.localName = u"patch.bin";
        m_downloader.remoteName = u"patch.bin";
    }
    void Point(const std::string& baseUrl, const std::string& baseUrl2 = "")
    {
        m_downloader.baseUrl = base::FromUtf8(baseUrl);
        m_downloader.baseUrl2 = base::FromUtf8(baseUrl2);
    }
    // Leaves a partial file as an interrupted download of a `total`-byte file would.
    void LeavePart(const std::string& bytes, int64_t total)
    {
        m_game.Write("patch.bin.part", bytes);
        m_game.Write("patch.bin.part.size", std::to_string(total) + "\n");
    }
    std::string Downloaded() { return m_game.Read("patch.bin"); }
    bool Exists(const std::string& name) { return std::filesystem::exists(m_game / name); }

    TempFolder m_game;
    std::optional<testing_support::CurrentFolder> m_folder;
    testing_support::RecordingSink m_sink;
    update::CFileDownLoad m_downloader;
};

TEST_F(TransferTest, ServedFilesArriveWholeFromAnyStart)
{
    NginxServer server;
    ASSERT_TRUE(server.Running());
    const std::string patch = RandomBytes(300000);
    server.Serve("patch.bin", patch);
    struct Case {
        const char* what;
        std::string path;
        std::function<void()> before;
        int64_t resumedFrom;
    } cases[] = {
        { "from nothing", "files/", [] {}, 0 },
        { "resumed with ranges", "files/", [&] { LeavePart(patch.substr(0, 1000), 300000); },
            1000 },
        { "a part without its size starts again", "files/",
            [&] { m_game.Write("patch.bin.part", patch.substr(0, 1000)); }, 0 },
        { "a part of a file that changed size starts again", "files/",
            [&] { LeavePart(patch.substr(0, 1000), 123456); }, 0 },
        { "a server without ranges starts again", "noranges/",
            [&] { LeavePart(patch.substr(0, 1000), 300000); }, 0 },
        { "a complete part (416) is the file", "files/", [&] { LeavePart(patch, 300000); },
            300000 },
        { "an old file of the name is never resumed into", "files/",
            [&] { m_game.Write("patch.bin", "old patch"); }, 0 },
        { "through a redirect", "moved/", [] {}, 0 },
    };
    for (const Case& c : cases) {
        std::filesystem::remove(m_game / "patch.bin");
        c.before();
        Point(server.Url(c.path));
        ASSERT_EQ(m_downloader.Download(false), 1) << c.what;
        EXPECT_EQ(Downloaded(), patch) << c.what;
        EXPECT_FALSE(Exists("patch.bin.part")) << c.what;
        EXPECT_FALSE(Exists("patch.bin.part.size")) << c.what;
        EXPECT_EQ(m_downloader.resumeFrom.load(), c.resumedFrom) << c.what;
        EXPECT_EQ(m_downloader.BytesNow(), 300000) << c.what;
        EXPECT_GE(m_downloader.totalBytes.load(), 300000) << c.what;
    }
    EXPECT_TRUE(m_sink.Lines().empty());
}

// Answers that are not the file never reach it, and each such attempt fails.
TEST_F(TransferTest, WrongAnswersFailWithoutTouchingTheFile)
{
    NginxServer server;
    server.Serve("patch.bin", RandomBytes(5000));
    struct Case {
        const char* what;
        std::string url;
        std::u16string remote;
    } cases[] = {
        { "404 with a page", server.Url(), u"e404" },
        { "500 with a page", server.Url(), u"e500" },
        { "a redirect to ftp", server.Url(), u"to-ftp" },
        { "a redirect to a local file", server.Url(), u"to-file" },
        { "a redirect loop", server.Url(), u"loop" },
        { "a server that is not there",
            "http://127.0.0.1:" + std::to_string(testing_support::FreePort()) + "/", u"patch.bin" },
        { "a scheme that is not HTTP", "file:///etc/", u"passwd" },
    };
    for (const Case& c : cases) {
        m_sink.Clear();
        Point(c.url);
        m_downloader.remoteName = c.remote;
        EXPECT_EQ(m_downloader.Download(false), 0) << c.what;
        EXPECT_EQ(m_downloader.Result(), update::DownloadResult::Failed) << c.what;
        EXPECT_FALSE(Exists("patch.bin")) << c.what;
        EXPECT_EQ(m_game.Read("patch.bin.part"), "") << c.what;
        // No second server: one box, naming the server.
        std::vector<std::string> lines = m_sink.Lines();
        ASSERT_EQ(lines.size(), 1u) << c.what;
        EXPECT_EQ(
            lines[0], "box Error: Download " + c.url + ":-1 " + base::ToUtf8(c.remote) + " fail!!")
            << c.what;
    }
}

TEST_F(TransferTest, ProxySecondServerAndNamesThatNeedEncoding)
{
    NginxServer server;
    const std::string patch = RandomBytes(70000);
    server.Serve("patch.bin", patch);
    server.Serve("my patch #1.bin", patch);
    const std::string nowhere = "http://127.0.0.1:" + std::to_string(testing_support::FreePort());

    // Only through the proxy can a request reach the server.
    Point(nowhere + "/files/");
    m_downloader.proxy = base::FromUtf8("http://127.0.0.1:" + std::to_string(server.ProxyPort()));
    m_downloader.port = server.Port();
    EXPECT_EQ(m_downloader.Download(false), 1);
    EXPECT_EQ(Downloaded(), patch);
    m_downloader.proxy.clear();
    m_downloader.port = -1;

    // The second server when the first fails: three silent attempts, then the second.
    std::filesystem::remove(m_game / "patch.bin");
    Point(
        nowhere + "/files/", "http://127.0.0.1:" + std::to_string(server.SecondPort()) + "/files/");
    EXPECT_EQ(m_downloader.Download(false), 0);
    EXPECT_TRUE(m_sink.Lines().empty()) << "the first server's failure shows nothing";
    EXPECT_EQ(m_downloader.Download(true), 1);
    EXPECT_EQ(Downloaded(), patch);
    // An empty second address is no server at all.
    Point(server.Url("files/"), "");
    EXPECT_EQ(m_downloader.Download(true), 0);
    EXPECT_TRUE(m_sink.Lines().empty());

    std::filesystem::remove(m_game / "patch.bin");
    Point(server.Url("files/"));
    m_downloader.remoteName = u"my patch #1.bin";
    EXPECT_EQ(m_downloader.Download(false), 1);
    EXPECT_EQ(Downloaded(), patch);
    EXPECT_EQ(update::EncodeUrlPath(u"a b/c#d?e%41%zz\u00e9"), "a%20b/c%23d%3Fe%41%25zz%C3%A9");
}

// Wherever the connection drops, the next attempts resume and the file is the server's.
TEST_F(TransferTest, DroppedConnectionsResumeToTheSameFile)
{
    const std::string patch = RandomBytes(200000, 11);
    for (int64_t drop :
        { int64_t { 0 }, int64_t { 1 }, int64_t { 1000 }, int64_t { 65536 }, int64_t { 199999 } }) {
        FaultServer server(patch, [drop](int connection) {
            // The first connection drops at the offset; the second, resuming there, at once.
            return connection < 2 ? FaultServer::Behaviour { FaultServer::Fault::DropAt, drop }
                                  : FaultServer::Behaviour {};
        });
        std::filesystem::remove(m_game / "patch.bin");
        Point(server.Url());
        ASSERT_EQ(m_downloader.Download(false), 1) << "drop at " << drop;
        EXPECT_EQ(Downloaded(), patch) << "drop at " << drop;
    }
    // A server that announces more than it sends: the rest is asked for, and 416 ends it.
    FaultServer longer(patch, [](int connection) {
        return connection == 0 ? FaultServer::Behaviour { FaultServer::Fault::LongerLength, 500 }
                               : FaultServer::Behaviour {};
    });
    std::filesystem::remove(m_game / "patch.bin");
    Point(longer.Url());
    ASSERT_EQ(m_downloader.Download(false), 1);
    EXPECT_EQ(Downloaded(), patch);
}

// No transfer hangs: a stall ends the attempt after the low-speed time, and a stop request ends
// a running transfer within a second, keeping the partial file.
TEST_F(TransferTest, StallsEndAndAStopIsQuick)
{
    const std::string patch = RandomBytes(100000, 3);
    m_downloader.lowSpeedSeconds = 1;
    for (auto fault : { FaultServer::Fault::StallBeforeHeaders, FaultServer::Fault::StallAt }) {
        FaultServer server(patch, [fault](int connection) {
            return connection == 0 ? FaultServer::Behaviour { fault, 40000 }
                                   : FaultServer::Behaviour {};
        });
        std::filesystem::remove(m_game / "patch.bin");
        Point(server.Url());
        EXPECT_EQ(m_downloader.Download(false), 1);
        EXPECT_EQ(Downloaded(), patch);
    }
    m_downloader.lowSpeedSeconds = 60;
    FaultServer stalled(patch, [](int) {
        return FaultServer::Behaviour { FaultServer::Fault::StallAt, 40000 };
    });
    std::filesystem::remove(m_game / "patch.bin");
    Point(stalled.Url());
    std::thread stopper([this] {
        std::this_thread::sleep_for(std::chrono::milliseconds(500));
        m_downloader.RequestStop();
    });
    auto started = std::chrono::steady_clock::now();
    EXPECT_EQ(m_downloader.Download(false), 0);
    auto took = std::chrono::steady_clock::now() - started;
    stopper.join();
    m_downloader.ClearStop();
    EXPECT_EQ(m_downloader.Result(), update::DownloadResult::Stopped);
    EXPECT_LT(took, std::chrono::milliseconds(2500));
    EXPECT_EQ(m_game.Read("patch.bin.part"), patch.substr(0, 40000)) << "the part is kept";
    EXPECT_TRUE(m_sink.Lines().empty()) << "a stop shows no box";
}

TEST_F(TransferTest, ASpeedLimitFromLumoDevSlowsTheTransfer)
{
    NginxServer server;
    const std::string patch = RandomBytes(3 * 1024 * 1024);
    server.Serve("patch.bin", patch);
    m_game.Write("LumoDev.ini", "[Download]\r\nMaxSpeedKiB=1024\r\n");
    Point(server.Url("files/"));
    auto started = std::chrono::steady_clock::now();
    ASSERT_EQ(m_downloader.Download(false), 1);
    // Unlimited, loopback takes a few milliseconds; at 1 MiB/s at least one second.
    EXPECT_GE(std::chrono::steady_clock::now() - started, std::chrono::milliseconds(1000));
    EXPECT_EQ(Downloaded(), patch);
    EXPECT_GT(m_downloader.speed.load(), 0);
}

// A small file system of our own for the disk-space cases (root only: tmpfs).
class SmallDisk {
public:
    explicit SmallDisk(const char* size)
    {
        m_mounted = ::mount("tmpfs", m_folder.Path().c_str(), "tmpfs", 0, size) == 0;
    }
    ~SmallDisk()
    {
        if (m_mounted)
            ::umount(m_folder.Path().c_str());
    }
    bool Mounted() const { return m_mounted; }
    std::filesystem::path Path() const { return m_folder.Path(); }

private:
    TempFolder m_folder;
    bool m_mounted = false;
};

bool HasLine(const std::vector<std::string>& lines, const std::string& part)
{
    return std::any_of(lines.begin(), lines.end(),
        [&](const std::string& line) { return line.find(part) != std::string::npos; });
}

// A full disk or a file-size limit stops the transfer: the part is given back to the disk, and
// the player is told what is short, not that the servers failed.
TEST_F(TransferTest, AFullDiskStopsCleanlyAndSaysSo)
{
    NginxServer server;
    const std::string patch = RandomBytes(2 * 1024 * 1024);
    server.Serve("patch.bin", patch);
    Point(server.Url("files/"));
    SmallDisk small("size=1m");
    rlimit old {};
    if (small.Mounted()) {
        m_downloader.localFolder = base::FromUtf8(small.Path().string() + "/");
    } else {
        // No tmpfs without privileges: a file size limit makes the writes fail the same way.
        std::signal(SIGXFSZ, SIG_IGN);
        ::getrlimit(RLIMIT_FSIZE, &old);
        rlimit limit = old;
        limit.rlim_cur = 1024 * 1024;
        if (::setrlimit(RLIMIT_FSIZE, &limit) != 0)
            GTEST_SKIP() << "neither a tmpfs nor a file size limit can be set here";
    }
    int result = m_downloader.Download(false);
    if (!small.Mounted())
        ::setrlimit(RLIMIT_FSIZE, &old);
    EXPECT_EQ(result, 0);
    EXPECT_EQ(m_downloader.Result(), update::DownloadResult::NoDiskSpace);
    EXPECT_FALSE(std::filesystem::exists(m_downloader.PartialPath()));
    std::vector<std::string> lines = m_sink.Lines();
    EXPECT_TRUE(HasLine(lines,
        small.Mounted()
            ? "_MessageBox(Disk space, Not enough free space for the patch patch.bin in "
                + small.Path().string() + ": the patch takes 2.0 MiB"
            : "_MessageBox(Disk space, The patch patch.bin cannot be saved"))
        << testing::PrintToString(lines);
    EXPECT_FALSE(HasLine(lines, "fail!!")) << "no failure box besides";
}

// A game folder that cannot be written is named, and the servers are not blamed.
TEST_F(TransferTest, AFolderThatCannotBeWrittenIsNamed)
{
    TempFolder folder;
    if (::mount("tmpfs", folder.Path().c_str(), "tmpfs", MS_RDONLY, "size=1m") != 0)
        GTEST_SKIP() << "a read-only tmpfs cannot be mounted here";
    NginxServer server;
    server.Serve("patch.bin", RandomBytes(1000));
    Point(server.Url("files/"));
    m_downloader.localFolder = base::FromUtf8(folder.Path().string() + "/");
    EXPECT_EQ(m_downloader.Download(false), 0);
    ::umount(folder.Path().c_str());
    EXPECT_EQ(m_downloader.Result(), update::DownloadResult::FolderNotWritable);
    std::vector<std::string> lines = m_sink.Lines();
    EXPECT_TRUE(HasLine(lines,
        "_MessageBox(Game folder, The patch patch.bin cannot be saved: the game folder "
            + folder.Path().string() + " cannot be written (Read-only file system)."))
        << testing::PrintToString(lines);
    EXPECT_FALSE(HasLine(lines, "fail!!"));
}

// A server that sends without end never fills the disk: the transfer stops before the reserve
// of free space and gives back what it wrote.
TEST_F(TransferTest, AnEndlessBodyStopsAtTheReserve)
{
    SmallDisk small("size=16m");
    if (!small.Mounted())
        GTEST_SKIP() << "a tmpfs cannot be mounted here";
    m_game.Write("LumoDev.ini", "[Download]\r\nReserveMiB=4\r\n");
    FaultServer server(RandomBytes(65536, 5), [](int) {
        return FaultServer::Behaviour { FaultServer::Fault::Endless, 0 };
    });
    Point(server.Url());
    m_downloader.localFolder = base::FromUtf8(small.Path().string() + "/");
    EXPECT_EQ(m_downloader.Download(false), 0);
    EXPECT_EQ(m_downloader.Result(), update::DownloadResult::NoDiskSpace);
    EXPECT_FALSE(std::filesystem::exists(m_downloader.PartialPath()));
    EXPECT_EQ(server.Connections(), 1) << "no further attempt fills it again";
    // The size was never stated: what arrived is said, apart from the reserve.
    EXPECT_TRUE(HasLine(m_sink.Lines(), "of it arrived and the server did not say how large it is"))
        << testing::PrintToString(m_sink.Lines());
    EXPECT_TRUE(HasLine(m_sink.Lines(), "and 4.0 MiB must stay free."));
}

// A patch without a digest is complete only when the server said how long it is (or the list's
// Size did) and that length arrived; a body ended by closing the connection might be cut.
TEST_F(TransferTest, WithoutADigestOnlyAKnownLengthIsComplete)
{
    const std::string patch = RandomBytes(200000, 9);
    m_downloader.requireKnownLength = true;
    for (int64_t sent : { int64_t { 100000 }, int64_t { 0 } }) {
        FaultServer cut(patch, [sent](int) {
            return FaultServer::Behaviour { FaultServer::Fault::NoLength, sent };
        });
        Point(cut.Url());
        EXPECT_EQ(m_downloader.Download(false), 0) << sent;
        EXPECT_FALSE(Exists("patch.bin")) << sent;
    }
    // The list's Size makes such a body complete when it is exactly that long.
    m_downloader.expectedSize = static_cast<int64_t>(patch.size());
    FaultServer whole(patch, [](int) {
        return FaultServer::Behaviour { FaultServer::Fault::NoLength, 0 };
    });
    Point(whole.Url());
    std::filesystem::remove(m_game / "patch.bin.part");
    EXPECT_EQ(m_downloader.Download(false), 1);
    EXPECT_EQ(Downloaded(), patch);
    // A stated length is enough without Size.
    std::filesystem::remove(m_game / "patch.bin");
    m_downloader.expectedSize = -1;
    NginxServer server;
    server.Serve("patch.bin", patch);
    Point(server.Url("files/"));
    EXPECT_EQ(m_downloader.Download(false), 1);
    EXPECT_EQ(Downloaded(), patch);
}

// With the list's Size, nothing beyond it is fetched.
TEST_F(TransferTest, NothingBeyondTheListedSizeIsFetched)
{
    const std::string patch = RandomBytes(300000, 11);
    m_downloader.expectedSize = 1000;
    NginxServer server;
    server.Serve("patch.bin", patch);
    FaultServer endless(patch, [](int) {
        return FaultServer::Behaviour { FaultServer::Fault::Endless, 0 };
    });
    for (const std::string& url : { server.Url("files/"), endless.Url() }) {
        Point(url);
        EXPECT_EQ(m_downloader.Download(false), 0) << url;
        EXPECT_FALSE(Exists("patch.bin")) << url;
        EXPECT_LE(std::filesystem::file_size(m_game / "patch.bin.part"), 1000u) << url;
    }
}

// A server that accepts and never answers, or sends its headers and then nothing, fails at the
// first-byte time; the player is told it is given up on and the next server is asked at once;
// a server that failed a whole patch goes last for the rest of the run.
TEST_F(TransferTest, ASilentServerFailsFastAndGoesLast)
{
    const std::string patch = RandomBytes(50000, 13);
    m_downloader.firstByteSeconds = 1;
    for (FaultServer::Fault fault :
        { FaultServer::Fault::StallBeforeHeaders, FaultServer::Fault::StallAt }) {
        update::CFileDownLoad downloader;
        downloader.firstByteSeconds = 1;
        downloader.attemptSpacingMilliseconds = 10;
        FaultServer silent(patch, [fault](int) { return FaultServer::Behaviour { fault, 0 }; });
        NginxServer good;
        good.Serve("patch.bin", patch);
        downloader.localName = downloader.remoteName = u"patch.bin";
        downloader.baseUrl = base::FromUtf8(silent.Url());
        downloader.baseUrl2 = base::FromUtf8(good.Url("files/"));
        std::filesystem::remove(m_game / "patch.bin");
        std::filesystem::remove(m_game / "patch.bin.part");
        m_sink.Clear();
        auto started = std::chrono::steady_clock::now();
        update::RunHttpDownload(downloader, [] { return false; });
        EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(10))
            << "not the 60 s low-speed rule, and not three attempts";
        EXPECT_EQ(Downloaded(), patch);
        EXPECT_EQ(silent.Connections(), 1);
        EXPECT_TRUE(HasLine(m_sink.Lines(),
            "_ProcPostMessage(The patch server " + silent.Url()
                + " does not answer; trying the next one.)"))
            << testing::PrintToString(m_sink.Lines());
        EXPECT_TRUE(downloader.ServerDemoted(false));

        std::filesystem::remove(m_game / "patch.bin");
        update::RunHttpDownload(downloader, [] { return false; });
        EXPECT_EQ(Downloaded(), patch);
        EXPECT_EQ(silent.Connections(), 1) << "the good server came first";
    }
}

} // namespace
