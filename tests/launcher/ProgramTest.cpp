// The clientupdate program run in a temporary game folder, as the game's launcher runs it.
#include "platform/NamedMutex.h"
#include "support/ProgramRecorder.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/wait.h>

extern char** environ;

namespace {

using testing_support::TempFolder;

struct Outcome {
    int exitCode = -1;
    std::string errors;
};

// A game folder with its own copy of the program, so that the program's folder is the game's.
class ProgramTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        std::filesystem::copy_file(CLIENTUPDATE_BINARY, m_game / "clientupdate");
    }

    Outcome Run(const std::vector<std::string>& arguments)
    {
        std::vector<std::string> all { m_game / "clientupdate" };
        all.insert(all.end(), arguments.begin(), arguments.end());
        std::vector<char*> argv;
        for (std::string& argument : all)
            argv.push_back(argument.data());
        argv.push_back(nullptr);
        std::string errors = m_game / "stderr.txt";
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addchdir_np(&actions, m_game.Path().c_str());
        posix_spawn_file_actions_addopen(
            &actions, 2, errors.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        pid_t pid;
        Outcome outcome;
        if (posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ) == 0) {
            int status = 0;
            waitpid(pid, &status, 0);
            outcome.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        }
        posix_spawn_file_actions_destroy(&actions);
        outcome.errors = m_game.Read("stderr.txt");
        std::filesystem::remove(errors);
        return outcome;
    }

    TempFolder m_game;
};

const std::string kCode = HANDOVER_CODE;
const std::string kMainWindowError = "MessageBox [qzfile.res]: load MainWnd error\n";
const std::string kAlreadyRunning = "MessageBox [ALREADY EXISTS]: clientupdate.exe now runing\n";

TEST_F(ProgramTest, WithoutTheCodeItEndsSilentlyAfterTheConfigurationLoad)
{
    m_game.Write("LumoDev.ini", "[Zone]\r\nSelect=3\r\n");
    for (const std::vector<std::string>& arguments :
        { std::vector<std::string> {}, { "0000" }, { kCode + " " }, { "x" + kCode } }) {
        Outcome outcome = Run(arguments);
        EXPECT_EQ(outcome.exitCode, 0);
        EXPECT_EQ(outcome.errors, "");
    }
    EXPECT_EQ(
        m_game.Read("LumoDev.ini"), "[Zone]\r\nSelect=3\r\n\r\n\r\n[Server]\r\nIp=\r\nPort=0\r\n");
}

TEST_F(ProgramTest, WithTheCodeAndNoSkinItReportsTheMainModuleAndShutsDown)
{
    Outcome outcome = Run({ kCode, "PatchIP:10.0.0.1", "PatchPort:8080", "abc", "def" });
    EXPECT_EQ(outcome.exitCode, 0);
    EXPECT_EQ(outcome.errors, kMainWindowError);
    EXPECT_TRUE(std::filesystem::exists(m_game / "LumoDev.ini")) << "saved at shut-down";
}

TEST_F(ProgramTest, ASecondInstanceIsRefused)
{
    platform::NamedMutex running("clientupdate");
    ASSERT_TRUE(running.Held()) << "another launcher is running on this machine";
    Outcome bare = Run({});
    EXPECT_EQ(bare.exitCode, 255);
    EXPECT_EQ(bare.errors, kAlreadyRunning);
    Outcome withCode = Run({ kCode });
    EXPECT_EQ(withCode.exitCode, 255);
    EXPECT_EQ(withCode.errors, kAlreadyRunning);
    Outcome withMore = Run({ kCode, "a", "b" });
    EXPECT_EQ(withMore.exitCode, 255);
    EXPECT_EQ(withMore.errors, "") << "no message with two or more further arguments";
}

TEST_F(ProgramTest, ClientTypeOneHandsOverToTheAlternativeUpdater)
{
    m_game.Write("LumoDev.ini", "[client]\r\nclienttype=1\r\n");
    Outcome without = Run({ kCode });
    EXPECT_EQ(without.exitCode, 0);
    EXPECT_EQ(without.errors, kMainWindowError) << "start-up goes on without the program";

    testing_support::WriteRecorder(m_game, "vEdEzir.exe");
    Outcome with = Run({ kCode });
    EXPECT_EQ(with.exitCode, 0);
    EXPECT_EQ(with.errors, "");
    auto run = testing_support::WaitForRecord(m_game, "vEdEzir.exe");
    EXPECT_TRUE(run.ran);
    EXPECT_TRUE(run.arguments.empty());
}

} // namespace
