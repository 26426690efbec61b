// The QZ table through the script engine: its constants, its functions and their argument
// rules, the transfer figures, and what it leaves for the exit.
#include "launcher/LauncherTable.h"

#include "base/Charset.h"
#include "config/Configuration.h"
#include "config/LauncherGlobals.h"
#include "config/UpdateSettings.h"
#include "launcher/Startup.h"
#include "script/ScriptEngine.h"
#include "support/HeadlessScreen.h"
#include "support/TempFolder.h"
#include "update/FileDownload.h"
#include "update/P2PLink.h"
#include "update/UpdateRun.h"

#include <gtest/gtest.h>

namespace {

using script::ScriptEngine;

// Each test sends script text through Run to a freshly started engine that holds the QZ table,
// then compares the resulting text or the C++ state the call changed. The settings, the engine and
// the event sink are global, so TearDown has to undo what SetUp installs.
class LauncherTableTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        m_backend = &testing_support::UseHeadlessScreen(false);
        // The game folder becomes the current folder before the configuration is loaded, because
        // LumoDev.ini and Update.inf are looked for in m_game by the tests.
        m_folder.emplace(m_game.Path());
        ScriptEngine::Start();
        ScriptEngine::RegisterTable(launcher::LauncherTableRecord());
        update::SetEventSink(&launcher::LauncherEvents());
        update::PrepareMainThreadCalls();
        std::u16string windowName;
        config::LoadConfiguration(windowName, u"", u"");
        launcher::BuildDisplayModes();
        Run("::g_lines <- []; ::_MessageBox <- function(s, t, c, n) { g_lines.append(s + \"|\" + t "
            "+ \"|\" + c); }"
            " function GetString(section, key) { return key == \"NOT_ENOUGH_TITLE\" ? \"%s lacks "
            "%.1f MiB %s %n\" : key; }");
    }
    // The sink is detached first, so that no event is sent to the launcher's handler while the
    // settings and the engine are being taken down.
    void TearDown() override
    {
        update::SetEventSink(nullptr);
        config::g_settings.reset();
        ScriptEngine::Stop();
    }
    // Wraps the source in a function and joins its result to an empty string, so the number 0
    // comes back as "0". A script error comes back as text starting with "error: " instead of
    // ending the test. Sources run only for their effect end in "return 0;" to give a fixed text
    // to compare.
    std::string Run(const std::string& source)
    {
        try {
            // The result as text, whatever its type.
            std::string wrapped = "return \"\" + (function() { " + source + " })();";
            return base::ToUtf8(
                ScriptEngine::Run(ScriptEngine::Compile(base::FromUtf8(wrapped), u"test"))
                    .ToString());
        } catch (const script::SquirrelError& error) {
            return "error: " + base::ToUtf8(error.Description());
        }
    }

    // Declared before m_folder and so destroyed after it, since members go in reverse order.
    testing_support::TempFolder m_game;
    std::optional<testing_support::CurrentFolder> m_folder;
    platform::HeadlessBackend* m_backend = nullptr;
};

TEST_F(LauncherTableTest, ConstantsAndFunctionsAreThere)
{
    // Scripts compare against these names, so the values are fixed. The launcher's own messages
    // run without a gap from 32868 to 32876; the mouse and hit-test values are those of the
    // Windows API.
    struct Case {
        const char* name;
        int value;
    } constants[] = { { "EM_CheckVersion", 0 }, { "EM_UpdateFailed", 1 }, { "EM_Downloading", 2 },
        { "EM_CheckMD5ing", 3 }, { "EM_ExecuteFile", 4 }, { "EM_DownloadingOK", 5 },
        { "EM_MD5CheckOK", 6 }, { "EM_VersionOK", 7 }, { "EM_UpdateOK", 8 }, { "WM_DLOK", 32868 },
        { "WM_DLFail", 32869 }, { "WM_MD5OK", 32870 }, { "WM_MD5Fail", 32871 },
        { "WM_ExecOK", 32872 }, { "WM_ExecFail", 32873 }, { "WM_UpdateOK", 32874 },
        { "WM_RegionError", 32875 }, { "WM_VersionBetter", 32876 }, { "WM_MOUSEMOVE", 512 },
        { "WM_LBUTTONDOWN", 513 }, { "WM_LBUTTONUP", 514 }, { "WM_NCHITTEST", 132 },
        { "IDI_ICON1", 101 }, { "HTCAPTION", 2 }, { "HTTRANSPARENT", -1 } };
    for (const Case& c : constants)
        EXPECT_EQ(Run(std::string("return QZ.") + c.name + ";"), std::to_string(c.value)) << c.name;
    // Reading a name the table lacks is a script error, so Run would return the error text instead
    // of "function" and the check would name the culprit.
    for (const char* function :
        { "LumoConfig_Save", "RunDownload", "FinisLauncher", "MD5_GetPar", "GetDLFileSizeNow",
            "GetDLFileSizeMax", "GetDLSpeed", "ExecuteFile", "CheckFileMD5", "SetNewVersion",
            "PlayGame", "SelectZone", "SetLink", "SetCountryAndLanguage", "IsFirstInstall",
            "GetDisplayCount", "GetMode", "PauseDownload", "ResumeDownload", "IsDownloadPaused" })
        EXPECT_EQ(Run(std::string("return typeof QZ.") + function + ";"), "function") << function;
}

TEST_F(LauncherTableTest, ArgumentsDisplayModesAndFirstInstall)
{
    // One display: no modes for the scripts, every mode reads 640 x 480.
    EXPECT_EQ(Run("return QZ.GetDisplayCount();"), "0");
    EXPECT_EQ(Run("local m = QZ.GetMode(0); return m[0] + \"x\" + m[1];"), "640x480");
    m_backend->SetDisplayAdapters(
        { { u"first", { { 1920, 1080, 60, 22 }, { 800, 600, 60, 22 }, { 320, 200, 60, 22 } } },
            { u"second", { { 1024, 768, 60, 22 } } } });
    launcher::BuildDisplayModes();
    EXPECT_EQ(Run("return QZ.GetDisplayCount();"), "2") << "modes below 640 x 480 are left out";
    // A float is accepted as an index. An index that names no mode, such as -1 below, yields 640 x
    // 480 and no error; a string is refused by the parameter check.
    EXPECT_EQ(Run("local m = QZ.GetMode(1.9); return m[0] + \"x\" + m[1];"), "1920x1080");
    EXPECT_EQ(Run("local m = QZ.GetMode(-1); return m[0] + \"x\" + m[1];"), "640x480");
    EXPECT_EQ(Run("local m = QZ.GetMode(\"x\"); return m[0];"),
        "error: parameter 1 has an invalid type 'string' ; expected: 'integer|float'");
    // The search with rfind at position 0 is a prefix test: it gives 0 only if the text starts
    // with these words, so the rest of the engine's message is left open.
    EXPECT_EQ(
        Run("QZ.SetCountryAndLanguage(1);").rfind("error: wrong number of parameters", 0), 0u);
    EXPECT_EQ(Run("return QZ.IsFirstInstall();"), "false") << "no Update.inf";
    EXPECT_EQ(Run("QZ.SelectZone(); return 0;"), "0");
    EXPECT_EQ(config::g_settings->selectedZone, 1) << "zone 0 without a test server is zone 1";
    EXPECT_EQ(Run("QZ.RunDownload();"), "error: the object is not a class instance");
    EXPECT_EQ(Run("QZ.SetLink(1, \"http://x\");"), "error: the object is not a class instance");
}

TEST_F(LauncherTableTest, FiguresOverHttpAndP2P)
{
    EXPECT_EQ(Run("return QZ.GetDLSpeed();"), "1") << "never 0: scripts divide by it";
    EXPECT_EQ(Run("return QZ.MD5_GetPar();"), "1");
    // The figures are set directly in the run's atomics, so no transfer has to take place.
    update::UpdateRun& run = *launcher::CurrentUpdateRun();
    update::CFileDownLoad& downloader = run.Downloader();
    downloader.resumeFrom.store(1000);
    downloader.receivedBytes.store(234);
    downloader.totalBytes.store(5000);
    downloader.speed.store(2048);
    // The amount so far includes what an earlier attempt had already stored: 1000 resumed plus 234
    // received makes 1234. The total is passed on as it is.
    EXPECT_EQ(Run("return QZ.GetDLFileSizeNow();"), "1234");
    EXPECT_EQ(Run("return QZ.GetDLFileSizeMax();"), "5000");
    EXPECT_EQ(Run("return QZ.GetDLSpeed();"), "2048");
    // The disk warning once, its translation filled only with its two arguments.
    downloader.noDiskSpace.store(true);
    EXPECT_EQ(Run("QZ.GetDLFileSizeMax(); QZ.GetDLFileSizeMax(); return g_lines.len();"), "1");
    // The first %s is filled with an empty text and %.1f with 0.0. The second %s and the %n have
    // no argument and stay as written, so a translation with surplus placeholders cannot make the
    // formatter read values that were not passed.
    EXPECT_EQ(Run("return g_lines[0];"), "waring| lacks 0.0 MiB %s %n|waring");
    // The same three functions now answer from the P2P status. The amount is then counted out of
    // 100, so the maximum reads 100 although totalBytes still holds 5000, and the speed may have a
    // fraction.
    run.P2PMode().store(true);
    run.P2PStatus().downloadedAmount.store(52);
    run.P2PStatus().speed.store(31.5);
    EXPECT_EQ(Run("return QZ.GetDLFileSizeNow();"), "52");
    EXPECT_EQ(Run("return QZ.GetDLSpeed();"), "31.5");
    EXPECT_EQ(Run("return QZ.GetDLFileSizeMax();"), "100");
    // Nothing downloads: there is nothing to pause or resume.
    EXPECT_EQ(Run("return QZ.PauseDownload() + \",\" + QZ.IsDownloadPaused() + \",\" + "
                  "QZ.ResumeDownload();"),
        "false,false,false");
}

TEST_F(LauncherTableTest, PlayGameAndTheCountryChange)
{
    config::StartClientFlag.store(0);
    config::g_settings->clientExe = InternedString(u"Game.exe");
    // PlayGame itself only leaves a request for the exit: the flag goes to 1 and the client's name
    // is copied from the settings into the global.
    EXPECT_EQ(Run("QZ.PlayGame(); return 0;"), "0");
    EXPECT_EQ(config::StartClientFlag.load(), 1);
    EXPECT_EQ(config::ClientExeName, u"Game.exe");
    // Indexes that name nothing change nothing.
    std::string before = m_game.Read("LumoDev.ini");
    // Country index 5 lies beyond the single entry while language index 0 is valid; one bad index
    // is enough to drop the whole call, so neither file is touched.
    EXPECT_EQ(Run("::g_Country <- [{id = \"de\"}]; ::g_Language <- [{id = \"german\"}];"
                  " QZ.SetCountryAndLanguage(5, 0); return 0;"),
        "0");
    EXPECT_EQ(m_game.Read("LumoDev.ini"), before);
    EXPECT_FALSE(std::filesystem::exists(m_game / "Update.inf"));
    // The index 0.7 is cut to 0, the only language. Rounded to 1 it would name nothing and the
    // call would have no effect.
    EXPECT_EQ(Run("QZ.SetCountryAndLanguage(0, 0.7); return 0;"), "0");
    EXPECT_TRUE(std::filesystem::exists(m_game / "Update.inf"));
    EXPECT_NE(m_game.Read("LumoDev.ini").find("Language=german"), std::string::npos);
}

} // namespace
