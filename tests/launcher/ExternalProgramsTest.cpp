// The programs started at exit: their files, parameters and working folders.
#include "update/ExternalPrograms.h"

#include "base/Charset.h"
#include "support/ProgramRecorder.h"

#include <gtest/gtest.h>

namespace {

using testing_support::TempFolder;

// The free arguments count only as a pair: with "only" and an empty second one, the launcher text
// is empty and the client text is the bare NoCheckVersion. A pair without address and port keeps
// its leading space, " a b".
TEST(ExternalPrograms, ParameterTexts)
{
    struct Case {
        config::HandOverArguments handOver;
        std::u16string launcher;
        std::u16string client;
    } cases[] = {
        { { u"10.0.0.1", u"8080", u"abc", u"def" }, u"PatchIP:10.0.0.1 PatchPort:8080 abc def",
            u"NoCheckVersion abc def" },
        { { u"10.0.0.5", u"8080", u"", u"" }, u"PatchIP:10.0.0.5 PatchPort:8080",
            u"NoCheckVersion" },
        { { u"", u"", u"a", u"b" }, u" a b", u"NoCheckVersion a b" },
        { { u"", u"", u"only", u"" }, u"", u"NoCheckVersion" },
    };
    for (const Case& c : cases) {
        EXPECT_EQ(update::GameLauncherParameters(c.handOver), c.launcher);
        EXPECT_EQ(update::ClientParameters(c.handOver), c.client);
    }
}

class StartersTest : public ::testing::Test {
protected:
    // The two start flags are globals that the tests below set to 1, so each test has to begin
    // with both at 0.
    void SetUp() override
    {
        config::ModuleFolder = base::FromUtf8(m_folder.Path().string() + "/");
        config::StartLauncherFlag = 0;
        config::StartClientFlag = 0;
    }
    void TearDown() override { config::ModuleFolder.clear(); }

    TempFolder m_folder;
    // A current folder that differs from the module folder lets the recorded working folder tell
    // the two starts apart: the launcher inherits this one, the client runs in the module folder.
    testing_support::CurrentFolder m_here { std::filesystem::temp_directory_path() };
};

TEST_F(StartersTest, GameLauncherGetsTheHandOverValues)
{
    testing_support::WriteRecorder(m_folder, "launcher.exe");
    config::HandOverArguments handOver { u"10.0.0.1", u"8080", u"abc", u"def" };
    EXPECT_FALSE(update::StartGameLauncher(handOver)) << "not without a successful patch";
    config::StartLauncherFlag = 1;
    ASSERT_TRUE(update::StartGameLauncher(handOver));
    auto run = testing_support::WaitForRecord(m_folder, "launcher.exe");
    EXPECT_EQ(run.arguments,
        (std::vector<std::string> { "PatchIP:10.0.0.1", "PatchPort:8080", "abc", "def" }));
    EXPECT_EQ(run.folder, std::filesystem::temp_directory_path().string()) << "inherited";
}

TEST_F(StartersTest, MissingGameLauncherStartsNothing)
{
    // With the flag set, the refusal below comes from the missing launcher.exe and not from the
    // flag.
    config::StartLauncherFlag = 1;
    EXPECT_FALSE(update::StartGameLauncher({}));
}

TEST_F(StartersTest, ClientFallsBackToClientExeInTheModuleFolder)
{
    testing_support::WriteRecorder(m_folder, "Client.exe");
    // No such file is in the folder, so the start has to fall back to Client.exe. The fallback
    // also overwrites this global, which is checked after the start.
    config::ClientExeName = u"NoSuchGame.exe";
    config::HandOverArguments handOver { u"", u"", u"a", u"b" };
    EXPECT_FALSE(update::StartClient(handOver)) << "only when the player asked to play";
    config::StartClientFlag = 1;
    ASSERT_TRUE(update::StartClient(handOver));
    EXPECT_EQ(config::ClientExeName, u"Client.exe");
    auto run = testing_support::WaitForRecord(m_folder, "Client.exe");
    EXPECT_EQ(run.arguments, (std::vector<std::string> { "NoCheckVersion", "a", "b" }));
    EXPECT_EQ(run.folder, m_folder.Path().string());
}

} // namespace
