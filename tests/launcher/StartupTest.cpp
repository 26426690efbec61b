// Reading the hand-over arguments, splitting parameter texts, and stopping the workers.
#include "launcher/Startup.h"

#include "config/UpdateSettings.h"
#include "launcher/Subsystems.h"
#include "platform/Process.h"
#include "platform/headless/HeadlessBackend.h"
#include "support/HeadlessScreen.h"
#include "support/RecordingSink.h"
#include "update/Events.h"
#include "update/UpdateRun.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>

namespace {

using Arguments = std::vector<std::u16string>;

// The first two entries, program name and code, are skipped whatever they hold. Keys are
// case-sensitive, the value starts after the first colon, so "PatchIP:host:81" gives "host:81",
// and a repeated key keeps its last value. Text with a colon but an unknown key is dropped and
// does not count as free, and free arguments after the second are ignored.
TEST(HandOverArguments, KeysValuesAndFreeArguments)
{
    struct Case {
        Arguments arguments;
        config::HandOverArguments expected;
    } cases[] = {
        { { u"cu", u"2011", u"PatchIP:10.0.0.1", u"PatchPort:8080", u"abc", u"def", u"ghi" },
            { u"10.0.0.1", u"8080", u"abc", u"def" } },
        { { u"cu", u"2011", u"PatchIP:host:81", u"patchip:x" }, { u"host:81", u"", u"", u"" } },
        { { u"cu", u"2011", u"PatchIP:a", u"PatchIP:b", u"Other:c" }, { u"b", u"", u"", u"" } },
        { { u"cu", u"free-in-code-position" }, { u"", u"", u"", u"" } },
        { { u"cu", u"2011", u"", u"x" }, { u"", u"", u"x", u"" } }, // an empty one takes no place
    };
    for (const Case& c : cases) {
        config::HandOverArguments got = launcher::ReadHandOverArguments(c.arguments);
        EXPECT_EQ(got.patchIp, c.expected.patchIp);
        EXPECT_EQ(got.patchPort, c.expected.patchPort);
        EXPECT_EQ(got.freeArgument1, c.expected.freeArgument1);
        EXPECT_EQ(got.freeArgument2, c.expected.freeArgument2);
    }
    std::u16string longValue(3000, u'v');
    auto got = launcher::ReadHandOverArguments({ u"cu", u"2011", u"PatchIP:" + longValue });
    // The key "PatchIP:" takes 8 of the 2,047 characters, so 2,039 of the 3,000 remain as the
    // value.
    EXPECT_EQ(got.patchIp.size(), 2047u - 8u) << "the argument is cut to 2,047 characters";
}

// A quote opens quoted text only at the start of an argument, so a"b stays one piece. It closes
// only before a blank or the end, which keeps "a"b c" together. A backslash does not escape the
// quote after it, a missing closing quote is tolerated, and an empty pair of quotes gives an empty
// argument.
TEST(CommandLine, SplittingRule)
{
    struct Case {
        std::u16string line;
        Arguments expected;
    } cases[] = {
        { u"  a \t b  ", { u"a", u"b" } },
        { u"\"C:\\Game Folder\\\" next", { u"C:\\Game Folder\\", u"next" } },
        { u"\"2011 \"", { u"2011 " } },
        { u"\"unterminated text", { u"unterminated text" } },
        { u"a\"b c", { u"a\"b", u"c" } },
        { u"\"a\"b c\"", { u"a\"b c" } },
        { u"\"\" x", { u"", u"x" } },
        { u"", {} },
    };
    for (const Case& c : cases)
        EXPECT_EQ(platform::SplitCommandLine(c.line), c.expected);
}

// A worker that keeps using an object until it is asked to stop.
class BusyWorker : public base::Thread {
public:
    explicit BusyWorker(std::atomic<int>& counter)
        : m_counter(counter)
    {
    }
    // Joins without asking for a stop, so the thread must have been told to stop before the object
    // is destroyed, or this would wait forever. The join has to happen here, while m_counter and
    // Run still belong to a whole object.
    ~BusyWorker() override { Join(); }

protected:
    void Run() override
    {
        while (!StopRequested()) {
            ++m_counter;
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    }

private:
    std::atomic<int>& m_counter;
};

TEST(FinishWorkers, CancelsAndJoinsEveryWorkerBeforeItsObjectsGo)
{
    // Kept on the heap so that the test can free it early, right after the workers are gone.
    auto counter = std::make_unique<std::atomic<int>>(0);
    config::g_settings = std::make_unique<config::internal_Update>();
    update::UpdateRun& run = *launcher::CurrentUpdateRun();
    update::UpdateRun::Workers& workers = run.Threads();
    workers.download = std::make_unique<BusyWorker>(*counter);
    workers.md5 = std::make_unique<BusyWorker>(*counter);
    workers.p2pLink = std::make_unique<BusyWorker>(*counter);
    for (auto* worker : { &workers.download, &workers.md5, &workers.p2pLink })
        (*worker)->Start();
    // Makes sure that counting is under way before the shut-down, so that the workers are stopped
    // in the middle of their work.
    while (counter->load() < 3)
        std::this_thread::yield();

    launcher::FinishWorkers();
    EXPECT_TRUE(run.StopRequested());
    // The slots are emptied, not just stopped: the worker objects themselves have been destroyed.
    EXPECT_FALSE(workers.download);
    EXPECT_FALSE(workers.md5);
    EXPECT_FALSE(workers.p2pLink);
    // Joined: nothing counts any more (and under AddressSanitizer a worker still running would
    // write to freed memory once the counter goes).
    int after = counter->load();
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_EQ(counter->load(), after);
    counter.reset();

    launcher::FinishWorkers(); // a second run finds nothing to do
    config::g_settings.reset();
}

// A worker that asks the main thread for a box, then works until it is stopped.
class AskingWorker : public base::Thread {
public:
    // Called in the constructor because that runs on the test's own thread, which plays the main
    // thread here; Run is already on the worker's.
    AskingWorker() { update::PrepareMainThreadCalls(); }
    ~AskingWorker() override { StopAndJoin(); }
    std::atomic<bool> asked { false };

protected:
    void Run() override
    {
        // Does not return until the main thread has dealt with the box. In this test nothing
        // handles such calls until FinishWorkers does.
        update::ShowBox(u"a question", u"Worker");
        asked.store(true);
        while (!StopRequested())
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
};

// Shut-down answers a worker that waits for the main thread instead of waiting for it forever.
TEST(FinishWorkers, AnswersAWorkerThatWaitsForTheMainThread)
{
    testing_support::UseHeadlessScreen(false);
    testing_support::RecordingSink sink;
    config::g_settings = std::make_unique<config::internal_Update>();
    auto worker = std::make_unique<AskingWorker>();
    // Ownership moves into the workers below; this plain pointer is kept only to start the thread.
    AskingWorker* asking = worker.get();
    update::UpdateRun::Workers& workers = launcher::CurrentUpdateRun()->Threads();
    workers.md5 = std::move(worker);
    ASSERT_TRUE(asking->Start());
    std::this_thread::sleep_for(std::chrono::milliseconds(50)); // it is waiting for its box now
    auto started = std::chrono::steady_clock::now();
    EXPECT_TRUE(launcher::FinishWorkers());
    // The bound separates an answered worker from one that was waited for until a time limit ran
    // out.
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(2));
    // The box really reached the sink during the shut-down; the question was not just thrown away.
    EXPECT_EQ(sink.Lines(), std::vector<std::string> { "box Worker: a question" });
    EXPECT_FALSE(workers.md5);
    config::g_settings.reset();
}

// A worker that does not stop in time is left running on a record that is never freed.
TEST(FinishWorkers, GivesUpOnAWorkerAfterTheLimit)
{
    testing_support::UseHeadlessScreen(false);
    std::atomic<bool> release { false };
    // Never looks at StopRequested and ends only when the test sets the flag, so a request to stop
    // has no effect on it.
    class Stubborn : public base::Thread {
    public:
        explicit Stubborn(std::atomic<bool>& release)
            : m_release(release)
        {
        }
        ~Stubborn() override { StopAndJoin(); }

    protected:
        void Run() override
        {
            while (!m_release.load())
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }

    private:
        std::atomic<bool>& m_release;
    };
    config::g_settings = std::make_unique<config::internal_Update>();
    // Plain pointers to the record, the run and the worker are taken beforehand, because giving up
    // lets go of all three and the test must free them itself.
    config::internal_Update* record = config::g_settings.get();
    update::UpdateRun* run = launcher::CurrentUpdateRun();
    auto worker = std::make_unique<Stubborn>(release);
    base::Thread* stubborn = worker.get();
    run->Threads().exec = std::move(worker);
    ASSERT_TRUE(stubborn->Start());
    // The worker cannot end within the 200 milliseconds, so the call has to return false instead
    // of joining it.
    EXPECT_FALSE(launcher::FinishWorkers(std::chrono::milliseconds(200)));
    EXPECT_FALSE(config::g_settings) << "the record is released, not freed";
    // The slot is empty although the thread still runs: destroying the worker through it would
    // join the thread and block.
    EXPECT_FALSE(run->Threads().exec);
    // The test takes all three back once the worker has ended.
    release.store(true);
    while (stubborn->IsRunning())
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    // Only now that the thread has ended can its object go without waiting. The three are deleted
    // one by one since none of them has an owner any more, with the worker before the run and the
    // record it was left running on.
    delete stubborn;
    delete run;
    delete record;
    platform::ResetWindowSystem();
}

TEST(CloseP2PDownloaderWindows, ClosesEveryDownloaderWindowPolitely)
{
    auto backend = std::make_unique<platform::HeadlessBackend>();
    // SetBackend takes over the backend, so this pointer is needed to add windows and to read the
    // result. It is used only until the backend is replaced at the end of the test.
    platform::HeadlessBackend* headless = backend.get();
    platform::SetBackend(std::move(backend));
    // The wanted text may stand anywhere in a title, so windows 1 and 3 match with text after or
    // before it. Window 4 differs only in case and stays open, as does the unrelated window 2.
    headless->AddForeignWindow(1, u"Tarnwick P2P Downloader - patch 5.0.8");
    headless->AddForeignWindow(2, u"Terminal");
    headless->AddForeignWindow(3, u"[2/3] Tarnwick P2P Downloader");
    headless->AddForeignWindow(4, u"tarnwick p2p downloader");
    launcher::CloseP2PDownloaderWindows();
    EXPECT_EQ(headless->ClosedForeignWindows(), (std::vector<uint64_t> { 1, 3 }))
        << "case-sensitive";
    platform::SetBackend(nullptr);
}

} // namespace
