// The workers through their event sequences, with a recording stand-in for the script side.
#include "update/Workers.h"

#include "config/LauncherGlobals.h"
#include "config/UpdateSettings.h"
#include "support/FaultServer.h"
#include "support/HeadlessScreen.h"
#include "support/NginxServer.h"
#include "support/RecordingSink.h"
#include "support/TempFolder.h"
#include "update/Md5Checksum.h"
#include "update/PatchCheck.h"

#include <gtest/gtest.h>

#include <cstring>

namespace {

using Lines = std::vector<std::string>;
using testing_support::TempFolder;

class WorkersTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        testing_support::UseHeadlessScreen(false);
        m_folder.emplace(m_game.Path());
        m_downloader.attemptSpacingMilliseconds = 10;
        m_downloader.localName = u"patch.bin";
        m_downloader.remoteName = u"patch.bin";
    }
    // Runs a worker to its event, answering its calls meanwhile.
    Lines RunToEvent(base::Thread& worker)
    {
        m_sink.Clear();
        EXPECT_TRUE(worker.Start());
        EXPECT_TRUE(m_sink.PumpUntilEvent());
        worker.Join();
        return m_sink.Lines();
    }

    TempFolder m_game;
    std::optional<testing_support::CurrentFolder> m_folder;
    testing_support::RecordingSink m_sink;
    update::CFileDownLoad m_downloader;
};

TEST_F(WorkersTest, DownloadEndsWithItsTimerAndItsEvent)
{
    testing_support::NginxServer server;
    server.Serve("patch.bin", std::string(5000, 'p'));
    std::string nowhere = "http://127.0.0.1:" + std::to_string(testing_support::FreePort()) + "/";
    struct Case {
        const char* what;
        std::string first;
        std::string second;
        Lines lines;
    } cases[] = {
        { "the first server", server.Url("files/"), "", { "stop timer 100", "event WM_DLOK" } },
        { "the second server", nowhere, server.Url("files/"),
            { "stop timer 100", "event WM_DLOK" } },
        { "no server", nowhere, nowhere,
            { "box Error: Download " + nowhere + ":-1 patch.bin fail!!", "stop timer 100",
                "event WM_DLFail" } },
    };
    for (const Case& c : cases) {
        std::filesystem::remove(m_game / "patch.bin");
        m_downloader.baseUrl = base::FromUtf8(c.first);
        m_downloader.baseUrl2 = base::FromUtf8(c.second);
        update::downloadFile worker(m_downloader);
        EXPECT_EQ(RunToEvent(worker), c.lines) << c.what;
    }
}

// Mismatches of large files: two rejections, then four give-ups reported as MD5 failures while
// the report budget lasts, then WM_ExecFail.
TEST_F(WorkersTest, Md5EventsFollowTheReportBudget)
{
    update::PatchEntry patch;
    patch.name = u"patch.exe";
    patch.md5 = std::string(32, '0');
    update::Md5Counts counts;
    Lines events;
    for (int round = 0; round < 8; ++round) {
        m_game.Write("patch.exe", std::string(20000, 'x'));
        update::CheckMd5 worker(
            [&] { return update::CheckDownloadedPatch(patch, counts); }, counts.reportBudget);
        Lines lines = RunToEvent(worker);
        ASSERT_GE(lines.size(), 2u);
        EXPECT_EQ(lines[lines.size() - 2], "stop timer 101");
        events.push_back(lines.back());
    }
    EXPECT_EQ(events,
        (Lines { "event WM_MD5OK", "event WM_MD5OK", "event WM_MD5Fail", "event WM_MD5Fail",
            "event WM_MD5Fail", "event WM_MD5Fail", "event WM_ExecFail", "event WM_ExecFail" }));
}

TEST_F(WorkersTest, PatchProgramsByTheirExitCode)
{
    config::ModuleFolder = base::FromUtf8(m_game.Path().string() + "/");
    struct Case {
        const char* what;
        std::string script; // "" for no file
        std::string event;
        bool launcherAtExit;
    } cases[] = {
        // The programs remove themselves, as installers may: the launcher's delete loop ends.
        { "exit 0", "#!/bin/sh\nrm -f \"$0\"\nexit 0\n", "event WM_ExecOK", true },
        { "exit 1", "#!/bin/sh\nrm -f \"$0\"\nexit 1\n", "event WM_ExecFail", false },
        { "no program", "", "event WM_ExecFail", false },
        { "not executable", "", "event WM_ExecFail", false },
    };
    for (const Case& c : cases) {
        config::StartLauncherFlag.store(0);
        std::filesystem::remove(m_game / "patch.exe");
        if (!c.script.empty())
            m_game.Write("patch.exe", c.script, true);
        else if (std::string(c.what) == "not executable")
            m_game.Write("patch.exe", "data");
        update::execFile worker("patch.exe");
        Lines lines = RunToEvent(worker);
        EXPECT_EQ(lines, Lines { c.event }) << c.what;
        EXPECT_EQ(config::StartLauncherFlag.load() != 0, c.launcherAtExit) << c.what;
    }
}

TEST_F(WorkersTest, AnExceptionInAWorkerIsItsFailureEvent)
{
    update::RunReported("test", update::WM_DLFail, [] { throw std::runtime_error("broken"); });
    update::RunReported("test", update::WM_ExecFail, [] { throw 42; });
    EXPECT_EQ(m_sink.Lines(), (Lines { "event WM_DLFail", "event WM_ExecFail" }));
}

// A stop while a transfer stalls ends the worker at once, without an event.
TEST_F(WorkersTest, AStopEndsAStalledDownloadQuickly)
{
    testing_support::FaultServer server(std::string(100000, 'p'), [](int) {
        return testing_support::FaultServer::Behaviour {
            testing_support::FaultServer::Fault::StallAt, 5000
        };
    });
    m_downloader.baseUrl = base::FromUtf8(server.Url());
    update::downloadFile worker(m_downloader);
    ASSERT_TRUE(worker.Start());
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    auto started = std::chrono::steady_clock::now();
    worker.RequestStop();
    while (worker.IsRunning())
        platform::AnswerPendingSends();
    worker.Join();
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::milliseconds(1500));
    for (const std::string& line : m_sink.Lines())
        EXPECT_EQ(line.rfind("event", 0), std::string::npos) << line;
}

} // namespace
