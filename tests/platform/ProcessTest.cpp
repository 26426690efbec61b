// Started programs: their exit codes, waiting with a time limit, and released programs that
// the message loop reaps so that no zombie stays behind.
#include "platform/Process.h"

#include "base/Charset.h"
#include "platform/Window.h"
#include "support/HeadlessScreen.h"
#include "support/TempFolder.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <thread>

namespace {

using namespace platform;
using testing_support::TempFolder;

// Children of this process that have ended and were not reaped.
int Zombies()
{
    int zombies = 0;
    for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
        std::string pid = entry.path().filename().string();
        // Only the entries of /proc whose names are all digits are processes.
        if (pid.find_first_not_of("0123456789") != std::string::npos)
            continue;
        // A process may vanish between the listing and this read; the text is then empty, no
        // bracket is found and the entry is skipped.
        std::ifstream in(entry.path() / "stat");
        std::string stat((std::istreambuf_iterator<char>(in)), {});
        // The program's name stands in brackets and may contain spaces or brackets itself, so the
        // fields are counted from the last one: "7 (a) b) Z 3" leaves " Z 3", state Z and parent
        // 3.
        size_t name = stat.rfind(')');
        if (name == std::string::npos)
            continue;
        char state = 0;
        int parent = 0;
        if (std::sscanf(stat.c_str() + name + 1, " %c %d", &state, &parent) == 2 && state == 'Z'
            && parent == getpid())
            ++zombies;
    }
    return zombies;
}

TEST(Process, ExitCodesOfEndedPrograms)
{
    TempFolder folder;
    struct Case {
        const char* script;
        int code;
    } cases[] = {
        { "exit 0", 0 }, { "exit 3", 3 },
        { "kill -KILL $$", 128 + 9 }, // ended by a signal: a failure, never 0
    };
    for (const Case& c : cases) {
        folder.Write("program", std::string("#!/bin/sh\n") + c.script + "\n", true);
        std::unique_ptr<ChildProcess> program = StartProgram(folder / "program", u"", {});
        ASSERT_TRUE(program) << c.script;
        EXPECT_TRUE(program->Wait());
        EXPECT_EQ(program->ExitCode(), c.code) << c.script;
    }
    // A program that cannot be started gives a null pointer, not a child with a failing exit code.
    EXPECT_FALSE(StartProgram(folder / "missing", u"", {}));
}

TEST(Process, WaitingWithATimeLimit)
{
    TempFolder folder;
    // Opening a fifo for reading blocks until a writer opens it, so the script cannot end before
    // the test lets it, however slow the machine is.
    folder.Write("program", "#!/bin/sh\nread line < \"$1\"\nexit 5\n", true);
    ASSERT_EQ(mkfifo((folder / "gate").c_str(), 0600), 0);
    std::unique_ptr<ChildProcess> program
        = StartProgram(folder / "program", base::FromUtf8(folder / "gate"), {});
    ASSERT_TRUE(program);
    EXPECT_FALSE(program->Wait(50));
    EXPECT_FALSE(program->ExitCode());
    // The temporary stream is closed at the end of the statement, which flushes the line; the
    // script's read returns and it exits with 5.
    std::ofstream(folder / "gate") << "go\n";
    EXPECT_TRUE(program->Wait(10000));
    EXPECT_EQ(program->ExitCode(), 5);
}

TEST(Process, TheMessageLoopReapsReleasedPrograms)
{
    testing_support::UseHeadlessScreen(false);
    TempFolder folder;
    folder.Write("program", "#!/bin/sh\nexit 0\n", true);
    // Starting from none, a zombie counted at the end can only come from the two programs below.
    ASSERT_EQ(Zombies(), 0);
    ASSERT_TRUE(ShellOpen(folder / "program", u"", {}));
    ASSERT_TRUE(ShellOpen(folder / "program", u"", {}));
    auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!ReleasedProgramDescriptors().empty() && std::chrono::steady_clock::now() < until) {
        MSG msg;
        // The result is ignored: the call itself does the reaping, even when no message is
        // waiting.
        PeekMessage(&msg, nullptr, 0, 0, PM_REMOVE);
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    EXPECT_TRUE(ReleasedProgramDescriptors().empty());
    // The empty list alone would not prove that the children were waited for; /proc would still
    // show them in state Z.
    EXPECT_EQ(Zombies(), 0);
}

} // namespace
