// The clientupdate program run in a temporary game folder, as the game's launcher runs it.
#include "platform/NamedMutex.h"
#include "support/ProgramRecorder.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/wait.h>

#include <cstdlib>

// POSIX leaves this declaration to the program. It is handed to posix_spawn so that the child sees
// the variables the tests set with setenv.
extern char** environ;

namespace {

using testing_support::TempFolder;

struct Outcome {
    // Stays -1 if the program could not be started, and is -1 as well if a signal ended it, so
    // neither case passes for a normal exit.
    int exitCode = -1;
    std::string errors;
    std::string output;
};

// A game folder with its own copy of the program, so that the program's folder is the game's.
class ProgramTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Message boxes are recorded, never shown, even where a display is at hand.
        setenv("CLIENTUPDATE_DISPLAY", "headless", 1);
        std::filesystem::copy_file(CLIENTUPDATE_BINARY, m_game / "clientupdate");
    }

    // Starts the copied program with the game folder as its working folder, waits for its end and
    // returns its exit code with the text of both output streams. The variables set by the test at
    // that moment apply to the child.
    Outcome Run(const std::vector<std::string>& arguments)
    {
        // The program's path comes first, as argv[0]. The list is completed before any pointer is
        // taken from it, because argv points into these strings and growing the vector could move
        // them.
        std::vector<std::string> all { m_game / "clientupdate" };
        all.insert(all.end(), arguments.begin(), arguments.end());
        std::vector<char*> argv;
        for (std::string& argument : all)
            argv.push_back(argument.data());
        // posix_spawn finds the end of the arguments by this null pointer.
        argv.push_back(nullptr);
        std::string errors = m_game / "stderr.txt";
        std::string output = m_game / "stdout.txt";
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        // The child carries out the file actions in the order in which they were added, so it
        // changes folder before it opens the two files.
        posix_spawn_file_actions_addchdir_np(&actions, m_game.Path().c_str());
        // Output goes to files and not to pipes: nobody reads while waitpid blocks, and a full
        // pipe would stop the child for good.
        posix_spawn_file_actions_addopen(
            &actions, 2, errors.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        posix_spawn_file_actions_addopen(
            &actions, 1, output.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        pid_t pid;
        Outcome outcome;
        // posix_spawn returns an error number, with 0 for success. Only then is pid set, so the
        // wait belongs inside this branch.
        if (posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ) == 0) {
            int status = 0;
            waitpid(pid, &status, 0);
            outcome.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        }
        posix_spawn_file_actions_destroy(&actions);
        outcome.errors = m_game.Read("stderr.txt");
        outcome.output = m_game.Read("stdout.txt");
        // Both files are removed once read, so the game folder again holds only what the test and
        // the program put there.
        std::filesystem::remove(errors);
        std::filesystem::remove(output);
        return outcome;
    }

    // Copies a test skin into the game folder as the launcher reads it (scripts in UTF-16LE):
    // as the folder "skin", or packed into "qzfile.res".
    void InstallSkin(const std::string& name, bool packed = false)
    {
        // Runs the skinpack tool through the shell, with the paths in single quotes because they
        // may contain spaces. A failed ASSERT here leaves only this helper; the calling test
        // carries on and fails on its own checks.
        std::string skinpack = SKINPACK_BINARY;
        std::string source = std::string(SKINS_FOLDER) + "/" + name;
        // For an archive the converted files go to a folder that is not called "skin", so the
        // launcher cannot pick them up as a loose skin. The folder is deleted after packing.
        std::string target = m_game / (packed ? "packed-skin" : "skin");
        ASSERT_EQ(
            std::system(("'" + skinpack + "' convert '" + source + "' '" + target + "'").c_str()),
            0);
        if (packed) {
            ASSERT_EQ(std::system(("'" + skinpack + "' pack '" + target + "' '"
                          + (m_game / "qzfile.res") + "' >/dev/null")
                                      .c_str()),
                0);
            std::filesystem::remove_all(target);
        }
    }

    TempFolder m_game;
};

const std::string kCode = HANDOVER_CODE;
// The recorded form of a message box on standard error: title in brackets, then the text and a
// line end. Tests compare the whole stream with it, so any further output fails them.
const std::string kMainWindowError = "MessageBox [qzfile.res]: load MainWnd error\n";
const std::string kAlreadyRunning = "MessageBox [ALREADY EXISTS]: clientupdate.exe now runing\n";

TEST_F(ProgramTest, WithoutTheCodeItEndsSilentlyAfterTheConfigurationLoad)
{
    m_game.Write("LumoDev.ini", "[Zone]\r\nSelect=3\r\n");
    // The code has to match as a whole argument: a trailing space or a leading "x" is as wrong as
    // no code at all.
    for (const std::vector<std::string>& arguments :
        { std::vector<std::string> {}, { "0000" }, { kCode + " " }, { "x" + kCode } }) {
        Outcome outcome = Run(arguments);
        EXPECT_EQ(outcome.exitCode, 0);
        EXPECT_EQ(outcome.errors, "");
    }
    // The file is byte for byte the same, so a start without the code reads the configuration but
    // does not save it.
    EXPECT_EQ(m_game.Read("LumoDev.ini"), "[Zone]\r\nSelect=3\r\n");
}

TEST_F(ProgramTest, WithTheCodeAndNoSkinItReportsTheMainModuleAndShutsDown)
{
    Outcome outcome = Run({ kCode, "PatchIP:10.0.0.1", "PatchPort:8080", "abc", "def" });
    EXPECT_EQ(outcome.exitCode, 0);
    EXPECT_EQ(outcome.errors, kMainWindowError);
    // The trace shows the shut-down after the report: workers stopped, LumoDev.ini saved.
    setenv("CLIENTUPDATE_TRACE", "1", 1);
    outcome = Run({ kCode });
    // Cleared at once, because later runs in this process inherit the environment and compare
    // standard error exactly.
    unsetenv("CLIENTUPDATE_TRACE");
    EXPECT_EQ(outcome.exitCode, 0);
    // Positions are compared, not the whole text, since the trace may write other lines around
    // these two.
    size_t report = outcome.errors.find(kMainWindowError);
    size_t shutdown = outcome.errors.find("Shutdown: workers stopped, server selection saved");
    ASSERT_NE(report, std::string::npos) << outcome.errors;
    ASSERT_NE(shutdown, std::string::npos) << outcome.errors;
    EXPECT_LT(report, shutdown);
}

// Every line of `lines` appears in `text`, in this order.
testing::AssertionResult LinesInOrder(
    const std::string& text, const std::vector<std::string>& lines)
{
    // The position from which the next line is searched. Other output may stand between the
    // expected lines, but a line that appears only before this point counts as missing.
    size_t at = 0;
    for (const std::string& line : lines) {
        size_t found = text.find(line + "\n", at);
        if (found == std::string::npos)
            return testing::AssertionFailure()
                << "missing after offset " << at << ": " << line << "\nin:\n"
                << text;
        // Leaves the position on the line end just matched, so a line listed twice must also
        // appear twice in the text.
        at = found + line.size();
    }
    return testing::AssertionSuccess();
}

TEST_F(ProgramTest, TheTestSkinRunsFromAFolderOrAnArchive)
{
    for (bool packed : { false, true }) {
        SCOPED_TRACE(packed ? "archive" : "folder");
        // Both forms are cleared before each round. Otherwise the folder installed in the first
        // round would still be there when the archive is tested.
        std::filesystem::remove_all(m_game / "skin");
        std::filesystem::remove(m_game / "qzfile.res");
        InstallSkin("complete", packed);
        // The length is given because the text contains zero bytes, at which a plain C string
        // would end: 2 bytes of byte order mark and 2 for each of the letters "o" and "k" make 6.
        // The note is written as a loose file in the archive round too.
        m_game.Write("skin/note.txt", std::string("\xFF\xFEo\0k\0", 6));
        Outcome outcome = Run({ kCode });
        EXPECT_EQ(outcome.exitCode, 0);
        EXPECT_EQ(outcome.errors, "");
        EXPECT_TRUE(LinesInOrder(outcome.output,
            { "skin: Main.nut started", "skin: UI_LAUNCHER_FRAME = -1879048192",
                "skin: WM_TIMER = 275", "skin: note = ok", "skin: missing buffer = 0",
                "skin: missing module = false", "skin: GetString = Ready to play",
                "skin: main window created", "skin: Main.nut finished",
                "skin: main window shown, sender canvas", "skin: main window closed" }));
    }
}

TEST_F(ProgramTest, TheSkinSeesTheConfigurationOfTheGameFolder)
{
    InstallSkin("complete");
    m_game.Write("members/country.ini", "[BOOT]\r\nlist=de:Deutschland,en:England\r\n");
    m_game.Write("members/Localization.ini",
        "[de]\r\ncountry=de\r\nlanguage=german\r\n[en]\r\ncountry=en\r\nlanguage=english\r\n");
    // The member names carry the choice: country de leads to Update_de.ini and language german to
    // string_german.ini. The expected lines below contain a value from each of them.
    m_game.Write("members/Update_de.ini", "[BOOT]\r\nDownloadURL=http://patch.example/de/\r\n");
    m_game.Write("members/string_german.ini", "[BOOT]\r\nMSG_START_GAME=Los geht's\r\n");
    m_game.Write("LumoDev.ini", "[Locale]\r\nLanguage=none\r\n");
    // Packs the members folder into the single Update.inf that the program reads from its game
    // folder.
    ASSERT_EQ(std::system(("'" + std::string(UPDINF_BINARY) + "' build '" + (m_game / "members")
                  + "' '" + (m_game / "Update.inf") + "'")
                              .c_str()),
        0);
    Outcome outcome = Run({ kCode });
    EXPECT_EQ(outcome.exitCode, 0);
    EXPECT_TRUE(LinesInOrder(outcome.output,
        { "skin: country de, language german", "skin: countries de:Deutschland,en:England",
            "skin: first install 1", "skin: download from http://patch.example/de/",
            "skin: string file says Los geht's", "skin: LumoDev language none",
            "skin: Main.nut finished" }));
}

TEST_F(ProgramTest, ScriptErrorsAreReportedAndTheLauncherEndsNormally)
{
    InstallSkin("broken");
    Outcome syntax = Run({ kCode });
    EXPECT_EQ(syntax.exitCode, 0);
    // Compared as a whole: the compile error is the only output, so no statement of Main.nut ran.
    // The same error also appears as a box on standard error.
    EXPECT_EQ(syntax.output, "Main.nut line = (3) column = (19) : error expected 'IDENTIFIER'\n\n");
    EXPECT_EQ(syntax.errors,
        "MessageBox [Error]: Script runtime error Main.nut :expected 'IDENTIFIER'\n");

    // A module that fails while it runs: its box, and Main.nut goes on.
    std::filesystem::remove_all(m_game / "skin");
    InstallSkin("complete");
    std::string skinpack = SKINPACK_BINARY;
    ASSERT_EQ(std::system(("'" + skinpack + "' convert '" + SKINS_FOLDER + "/broken' '"
                  + (m_game / "brokenskin") + "'")
                              .c_str()),
        0);
    // Only the failing module is taken from the broken skin; Main.nut remains that of the complete
    // one.
    std::filesystem::copy_file(m_game / "brokenskin/Runtime.nut", m_game / "skin/Runtime.nut");
    // The digit "1" in UTF-16LE with its byte order mark, 4 bytes in all. The literal is split
    // because a "1" right after \xFE would be read as another hex digit of that escape.
    m_game.Write("skin/load-broken",
        std::string("\xFF\xFE"
                    "1\0",
            4));
    Outcome runtime = Run({ kCode });
    EXPECT_EQ(runtime.exitCode, 0);
    EXPECT_TRUE(LinesInOrder(runtime.output,
        { "skin: Runtime.nut started", "AN ERROR HAS OCCURED [the index 'missing' does not exist]",
            "skin: broken module = true", "skin: Main.nut finished" }));
    // The error ends the module at the failing statement, so its last line must be absent although
    // Main.nut reaches its own end.
    EXPECT_EQ(runtime.output.find("skin: Runtime.nut finished"), std::string::npos);
    EXPECT_EQ(runtime.errors,
        "MessageBox [Error]: Script runtime error Runtime.nut :the index 'missing' does not "
        "exist\n");
}

TEST_F(ProgramTest, ASecondInstanceIsRefused)
{
    // The test process holds the name itself, so each program started below finds it taken, as if
    // a launcher were running.
    platform::NamedMutex running("clientupdate");
    ASSERT_TRUE(running.Held()) << "another launcher is running on this machine";
    // Refused even without the code, which would otherwise end silently with 0: the check for
    // another instance comes before the check of the code.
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
    // No main window error this time: with the program present, start-up ends at the hand-over and
    // never gets to the missing skin.
    EXPECT_EQ(with.errors, "");
    auto run = testing_support::WaitForRecord(m_game, "vEdEzir.exe");
    EXPECT_TRUE(run.ran);
    // The hand-over code is not passed on to the started program.
    EXPECT_TRUE(run.arguments.empty());
}

// A skin that presses play: the client starts at exit, in the game folder, with the command line
// the game's launcher gave over.
TEST_F(ProgramTest, PlayGameStartsTheClientAtExit)
{
    std::string script = "QZ.PlayGame();\n";
    // Scripts are read as UTF-16LE, so the text starts with the byte order mark and each ASCII
    // character is followed by a zero byte.
    std::string utf16 = "\xFF\xFE";
    for (char c : script)
        utf16 += std::string { c, '\0' };
    m_game.Write("skin/Main.nut", utf16);
    testing_support::WriteRecorder(m_game, "Client.exe");
    Outcome outcome = Run({ kCode, "PatchIP:10.0.0.1", "abc", "def" });
    EXPECT_EQ(outcome.exitCode, 0);
    EXPECT_EQ(outcome.errors, "");
    auto run = testing_support::WaitForRecord(m_game, "Client.exe");
    ASSERT_TRUE(run.ran);
    EXPECT_EQ(run.folder, m_game.Path().string());
    // The address is left out and NoCheckVersion takes its place; only the two free arguments are
    // passed on.
    EXPECT_EQ(run.arguments, (std::vector<std::string> { "NoCheckVersion", "abc", "def" }));
}

} // namespace
