// The configuration files of a game folder with an update archive: the load and its script
// tables, the update settings, the script configuration save, localized texts, and the change
// of country and language with the rewrite of Update.inf.
#include "base/Charset.h"
#include "config/Configuration.h"
#include "config/CountryChange.h"
#include "config/LauncherGlobals.h"
#include "config/LocalizedText.h"
#include "launcher/ConfigurationView.h"
#include "script/ScriptEngine.h"
#include "support/TempFolder.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <map>

namespace {

using config::g_settings;
using script::ScriptEngine;
using testing_support::TempFolder;

const std::string kPassword = UPDATE_PASSWORD;

int Shell(const std::string& command)
{
    // On POSIX this is a wait status rather than the plain exit code, so callers compare it with 0
    // and nothing else.
    return std::system(command.c_str());
}

// Gives a test its own game folder, made the current one, and a running script engine. A test
// writes its files, calls Load, then checks g_settings, the script tables through Script, and the
// files written back.
class UpdateArchiveTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        m_folder.emplace(m_game.Path());
        // GameSettings.ini goes under the documents folder; pointing this variable into the game
        // folder keeps the test out of the user's real documents.
        setenv("XDG_DOCUMENTS_DIR", (m_game / "Documents").c_str(), 1);
        ScriptEngine::Start();
        config::SetScriptView(&launcher::ConfigurationView());
        // _SetAllFiles records its arguments as one comma-joined string so that a test can check
        // them. GetString answers section/key, which makes a text fetched through the script
        // distinguishable from one read out of the archive.
        Eval("g_calls <- [];\n"
             "function _SetAllFiles(a, b, c) { g_calls.append(a + \",\" + b + \",\" + c); }\n"
             "function GetString(section, key) { return section + \"/\" + key; }");
    }
    void TearDown() override
    {
        g_settings.reset();
        config::SetScriptView(nullptr);
        ScriptEngine::Stop();
        unsetenv("XDG_DOCUMENTS_DIR");
    }

    // Writes the members into a folder and builds Update.inf from it with updinf.
    void BuildArchive(const std::map<std::string, std::string>& members)
    {
        // Starts from an empty folder, so members of an earlier archive in the same test do not
        // get into the new one.
        std::filesystem::remove_all(m_game / "members");
        std::filesystem::create_directories(m_game / "members");
        for (const auto& [name, text] : members)
            m_game.Write("members/" + name, text);
        ASSERT_EQ(Shell("'" + std::string(UPDINF_BINARY) + "' build '" + (m_game / "members")
                      + "' '" + (m_game / "Update.inf") + "'"),
            0);
    }
    // The archive of a typical game: two countries, two languages, no install.ini.
    void StandardArchive()
    {
        BuildArchive({
            { "country.ini", "[BOOT]\r\nlist=de:Deutschland,en:England\r\n" },
            { "Localization.ini",
                "[de]\r\ncountry=de\r\nlanguage=german\r\nwindowname=Fenster\r\n"
                "[en]\r\ncountry=en\r\nlanguage=english\r\nwindowname=Window\r\n" },
            { "Update_de.ini",
                "[BOOT]\r\nZipPath=Patches\r\nDownloadURL=http://patch.example/de\r\n"
                "DownloadPort=81\r\nClientExe=game.exe\r\nBrowserURL=http://news/de\r\n"
                "OnlyInDe=1\r\n" },
            { "Update_en.ini",
                "[BOOT]\r\nZipPath=Patches\r\nDownloadURL=http://patch.example/en/\r\n" },
            { "Version.ini", "[BOOT]\r\nCurrent_Version=5.0.8.2029\r\n" },
            // Text without a signature would be read in the ANSI charset.
            { "string_german.ini",
                "\xEF\xBB\xBF[BOOT]\r\nMSG_START_GAME=Los\r\nALREADY_EXISTS_TITLE=\r\n"
                "already_exists_error=Läuft schon\r\n" },
            { "string_english.ini", "[BOOT]\r\nMSG_START_GAME=Go\r\n" },
            { "serverlist_de.ini",
                "[TestServer]\r\nIP=\r\n[Server1]\r\nIP=1.1.1.1\r\nPort=11\r\n"
                "[Server3]\r\nPort=33\r\n" },
            { "serverlist_en.ini", "[TestServer]\r\nIP=9.9.9.9\r\nPort=99\r\n" },
        });
    }
    script::SquirrelObject Eval(const std::string& text)
    {
        return ScriptEngine::Run(ScriptEngine::Compile(base::FromUtf8(text), u"test"));
    }
    std::string Script(const std::string& expression)
    {
        // Values come back as text, so an integer 7 and a string "7" look alike; where the type
        // matters, the expression itself has to ask for typeof.
        return base::ToUtf8(Eval("return " + expression + ";").ToString());
    }
    std::u16string Load()
    {
        // LoadConfiguration does not touch the name when Update.inf cannot be opened, so this
        // value coming back tells that case apart.
        std::u16string windowName = u"untouched";
        config::LoadConfiguration(windowName, u"", u"");
        return windowName;
    }
    TempFolder m_game;
    // Declared after m_game and so destroyed before it: the current folder is released before the
    // temporary folder goes away.
    std::optional<testing_support::CurrentFolder> m_folder;
};

TEST_F(UpdateArchiveTest, LoadFollowsTheArchiveAndExportsEveryStore)
{
    StandardArchive();
    m_game.Write("LumoDev.ini", "[Locale]\r\nLanguage=none\r\n");
    m_game.Write("www.ini", "[BOOT]\r\ntop=http://top\r\nmain=\r\nProxyURL=http://proxy:3128\r\n");
    EXPECT_EQ(Load(), u"Fenster");
    // The country list starts with de and there is no install.ini: country de.
    EXPECT_EQ(Script("Localization.country"), "de");
    EXPECT_EQ(Script("Localization.language"), "german");
    EXPECT_EQ(Script("Country.BOOT.list"), "de:Deutschland,en:England");
    EXPECT_EQ(Script("typeof Install.BOOT.first"), "integer");
    // There is no install.ini here, yet the Install table exists with built-in values. This select
    // does not decide the country: de comes from the list.
    EXPECT_EQ(Script("Install.BOOT.select"), "eneu");
    EXPECT_EQ(Script("Update.BOOT.DownloadURL"), "http://patch.example/de");
    EXPECT_EQ(Script("Update.BOOT.BrowserURLTop"), "http://top") << "www.ini's top";
    EXPECT_EQ(Script("Update.BOOT.BrowserURL"), "http://news/de")
        << "an empty main changes nothing";
    EXPECT_EQ(Script("Version.BOOT.Current_Version"), "5.0.8.2029");
    EXPECT_EQ(Script("String.BOOT.MSG_START_GAME"), "Los");
    EXPECT_EQ(Script("Server.Server1.IP"), "1.1.1.1");
    EXPECT_EQ(Script("lumoDev.Locale.Language"), "none") << "exported before the language is set";
    EXPECT_TRUE(g_settings->localizedFromArchive);
    EXPECT_EQ(g_settings->zipPath.ToUtf8(), "Patches/");
    // Language "none": the country's language is written at the save that ends the load, with
    // zone 1 (no zone, no test server) and its server.
    config::IniFile dev;
    ASSERT_TRUE(dev.Load("LumoDev.ini"));
    dev.SelectSection(u"Locale");
    EXPECT_EQ(dev.GetText(u"Language").ToUtf8(), "german");
    dev.SelectSection(u"Server");
    EXPECT_EQ(dev.GetText(u"Ip").ToUtf8(), "1.1.1.1");
    dev.SelectSection(u"Zone");
    EXPECT_EQ(dev.GetInt(u"Select"), 1);

    // Start-up texts: an empty value gives the default, keys are found without case.
    EXPECT_EQ(
        config::GetBootText(u"ALREADY_EXISTS_TITLE", u"ALREADY EXISTS").ToUtf8(), "ALREADY EXISTS");
    EXPECT_EQ(config::GetBootText(u"ALREADY_EXISTS_ERROR", u"now runing").ToUtf8(), "Läuft schon");
    // This text takes the script route: the GetString defined in SetUp answers, not the archive,
    // which holds Los.
    EXPECT_EQ(launcher::ScriptText(u"MSG_START_GAME"), u"BOOT/MSG_START_GAME");

    // Zone 3 has no address: the (empty) test server's is written, with Server3's port.
    config::SaveServerSelection(*g_settings, 3);
    ASSERT_TRUE(dev.Load("LumoDev.ini"));
    dev.SelectSection(u"Server");
    EXPECT_EQ(dev.GetText(u"Ip").ToUtf8(), "");
    EXPECT_EQ(dev.GetInt(u"Port"), 33);
}

TEST_F(UpdateArchiveTest, WithoutAnArchiveTheWorkingValuesStay)
{
    // The file exists but is not a zip archive. The load still sets up g_settings with built-in
    // values, and none of the tables listed below is created.
    m_game.Write("Update.inf", "not an archive");
    EXPECT_EQ(Load(), u"untouched");
    for (const char* table :
        { "Country", "Install", "Localization", "Update", "Version", "String", "Server" })
        EXPECT_EQ(
            Script(std::string("(\"") + table + "\" in getroottable()) ? \"yes\" : \"no\""), "no")
            << table;
    EXPECT_EQ(g_settings->zipPath.ToUtf8(), "Download/");
    EXPECT_EQ(config::GetBootText(u"LOAD_MAINWND_ERROR", u"load MainWnd error").ToUtf8(),
        "load MainWnd error");
}

TEST_F(UpdateArchiveTest, LanguageFallbacksAndUnreadableMembers)
{
    // The language of LumoDev.ini has no string file: Localization.ini's language is used.
    StandardArchive();
    m_game.Write("LumoDev.ini", "[Locale]\r\nLanguage=klingon\r\n");
    Load();
    EXPECT_EQ(Script("String.BOOT.MSG_START_GAME"), "Los");
    EXPECT_EQ(Script("Localization.language"), "german");
    // A second load follows in the same script engine, where the tables of the first are still
    // present. The values checked at the end differ from the first archive's, so they must come
    // from the second load.
    g_settings.reset();

    // A member that exists but cannot be read (another password): the loose file instead.
    m_game.Write("members2/Version.ini", "[BOOT]\r\nCurrent_Version=1.2.3.4\r\n");
    m_game.Write("members2/country.ini", "[BOOT]\r\nlist=xx:X\r\n");
    std::filesystem::remove("Update.inf");
    // zip encrypts just the members it adds in a run, so two runs give one archive whose members
    // need different passwords.
    ASSERT_EQ(Shell("cd members2 && zip -q -P " + kPassword
                  + " ../Update.inf Version.ini && zip -q "
                    "-P other ../Update.inf country.ini"),
        0);
    // The loose replacement for country.ini is named Update.ini. Reading yy rather than xx shows
    // that it was used.
    m_game.Write("Update.ini", "[BOOT]\r\nlist=yy:Y\r\n");
    Load();
    EXPECT_EQ(Script("Country.BOOT.list"), "yy:Y");
    EXPECT_FALSE(g_settings->localizedFromArchive);
    EXPECT_EQ(Script("Version.BOOT.Current_Version"), "1.2.3.4");
}

TEST_F(UpdateArchiveTest, ClientConfigurationBothWays)
{
    struct Case {
        const char* resource;
        const char* folder; // where client.config.ini is read and written
    };
    for (Case c : { Case { "cfg", "cfg/" }, Case { "cfg\\", "cfg/" }, Case { "x", "" } }) {
        SCOPED_TRACE(c.resource);
        m_game.Write("LumoDev.ini", std::string("[Path]\r\nResource=") + c.resource + "\r\n");
        m_game.Write(std::string(c.folder) + "client.config.ini",
            "[character detail]\r\npaperdoll detail=2\r\n[visual detail]\r\nrtlightmap size=300\r\n"
            "[other]\r\nkeep=1\r\n");
        Load();
        // Two settings are translated rather than copied. A paperdoll detail of 2 in the file is 4
        // in the script and is saved as 2 again. An rtlightmap size of 300 becomes 2, which is
        // saved as 256, so an in-between size does not survive the round trip.
        EXPECT_EQ(Script("config[\"character detail\"][\"paperdoll detail\"]"), "4");
        EXPECT_EQ(Script("config[\"visual detail\"][\"rtlightmap size\"]"), "2");
        // In Squirrel <- creates a slot, while = needs an existing one. keep turns into an integer
        // here, which the save skips; added is a new string, and lumoDev.Custom becomes a new
        // section of LumoDev.ini.
        Eval("config.other.keep = 5; config.other.added <- \"new\"; lumoDev.Custom <- { a = \"b\" "
             "};");
        config::SaveScriptConfiguration();
        config::IniFile saved;
        ASSERT_TRUE(saved.Load(std::string(c.folder) + "client.config.ini"));
        saved.SelectSection(u"character detail");
        EXPECT_EQ(saved.GetInt(u"paperdoll detail"), 2);
        saved.SelectSection(u"visual detail");
        EXPECT_EQ(saved.GetInt(u"rtlightmap size"), 256);
        saved.SelectSection(u"other");
        EXPECT_EQ(saved.GetText(u"keep").ToUtf8(), "1") << "a non-string value changes nothing";
        EXPECT_EQ(saved.GetText(u"added").ToUtf8(), "new");
        config::IniFile dev;
        ASSERT_TRUE(dev.Load("LumoDev.ini"));
        dev.SelectSection(u"Custom");
        EXPECT_EQ(dev.GetText(u"a").ToUtf8(), "b");
        g_settings.reset();
        std::filesystem::remove_all(m_game / "cfg");
        std::filesystem::remove(m_game / "client.config.ini");
    }
}

TEST_F(UpdateArchiveTest, UpdateSettingsAndGameSettings)
{
    struct Case {
        const char* current;
        const char* server;
        int32_t pending;
        bool utf8; // GameSettings.ini written with a UTF-8 signature
    };
    const Case cases[] = {
        { "5.0.8.2029", "5.0.8.2031", 2, false }, { "5.0.8.2028", "5.0.8.2031", 3, true },
        { "5.0.8.1994.th", "5.0.8.1995", 1, false }, { "5.0.8.2000.th", "5.0.8.2000", 0, true },
        { "5.0.8", "5.0.8.7", 7, true }, // a missing fourth number counts as 0
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.current);
        BuildArchive({ { "country.ini", "[BOOT]\r\nlist=de:D\r\n" },
            { "Localization.ini", "[de]\r\ncountry=de\r\n" },
            { "Update_de.ini",
                "[BOOT]\r\nDownloadURL=http://a/b\r\nDownloadURL2=\r\nDownloadPort=81\r\n"
                "DownloadPort2=82\r\nClientExe=game.exe\r\n" },
            { "Version.ini", std::string("[BOOT]\r\nCurrent_Version=") + c.current + "\r\n" } });
        // Update_de.ini sets no ZipPath here, so the default folder Download/ is where the
        // server's version is looked up.
        m_game.Write("Download/Version.txt",
            std::string("[Current Version]\r\nVersion=") + c.server + "\r\n");
        m_game.Write("www.ini", "[BOOT]\r\nProxyURL=http://proxy\r\n");
        // Removes the GameSettings.ini of the last round, so the signature checked below belongs
        // to a file created in this one.
        std::filesystem::remove_all(m_game / "Documents");
        Load();
        config::LoadUpdateSettings();
        EXPECT_EQ(g_settings->pendingBuilds, c.pending);
        // The first URL gains a slash; the empty second one stays empty rather than becoming a
        // lone slash.
        EXPECT_EQ(g_settings->downloadUrl.ToUtf8(), "http://a/b/");
        EXPECT_EQ(g_settings->downloadUrl2.ToUtf8(), "");
        EXPECT_EQ(g_settings->downloadPort, 81);
        EXPECT_EQ(g_settings->downloadPort2, 82);
        EXPECT_EQ(g_settings->clientExe.ToUtf8(), "game.exe");
        EXPECT_EQ(g_settings->proxyUrl.ToUtf8(), "http://proxy");
        EXPECT_EQ(Script("g_calls.top()"), "100,30,80");
        std::string written = m_game.Read("Documents/Sarnovar/GameSettings.ini");
        // rfind limited to position 0 tests whether the text starts with the signature. Against
        // the same server version 5.0.8.2031, a current build of 2028 gives one and 2029 gives
        // none.
        EXPECT_EQ(written.rfind("\xEF\xBB\xBF", 0) == 0, c.utf8);
        EXPECT_NE(
            written.find("GamePath=" + base::ToUtf8(config::ModuleFolder)), std::string::npos);
        // With an empty ModuleFolder the search above would match GamePath= alone, so this is
        // checked as well.
        EXPECT_FALSE(config::ModuleFolder.empty());
        g_settings.reset();
    }
    // Hand-over values replace the first URL (as it is) and the first port.
    std::u16string windowName;
    // The files of the last round are still in place, so 8080 has to win over a DownloadPort of
    // 81.
    config::LoadConfiguration(windowName, u"http://patch-ip", u"8080");
    config::LoadUpdateSettings();
    EXPECT_EQ(g_settings->downloadUrl.ToUtf8(), "http://patch-ip");
    EXPECT_EQ(g_settings->downloadPort, 8080);
}

} // namespace

namespace {

// updinf as operators use it: build, list, extract without regard to case, replace in place;
// its archives open with Info-ZIP's unzip and the update password.
TEST(Updinf, BuildListExtractReplace)
{
    TempFolder work;
    work.Write("in/country.ini", "[BOOT]\r\nlist=de:D\r\n");
    work.Write("in/Version.ini", "[BOOT]\r\nCurrent_Version=1.0.0.1\r\n");
    work.Write("new.ini", "[BOOT]\r\nCurrent_Version=2.0.0.2\r\n");
    std::string updinf
        = std::string("cd '") + work.Path().string() + "' && '" + UPDINF_BINARY + "' ";
    ASSERT_EQ(Shell(updinf + "build in Update.inf"), 0);
    ASSERT_EQ(Shell(updinf + "list Update.inf > list.txt"), 0);
    // The number is the member's size: 8 bytes for [BOOT] with its line end plus 25 for the
    // version line give 33. Version.ini comes first because a capital V sorts before a small c.
    EXPECT_EQ(work.Read("list.txt"), "        33  Version.ini\n        19  country.ini\n");
    ASSERT_EQ(Shell(updinf + "extract Update.inf VERSION.INI out.ini"), 0);
    EXPECT_EQ(work.Read("out.ini"), "[BOOT]\r\nCurrent_Version=1.0.0.1\r\n");
    ASSERT_EQ(Shell(updinf + "replace Update.inf Version.ini new.ini"), 0);
    // Another tool reads the replaced member, which shows that updinf's output does not depend on
    // its own reader.
    ASSERT_EQ(Shell("cd '" + work.Path().string() + "' && unzip -q -P " + kPassword
                  + " -p Update.inf Version.ini > unzipped.ini"),
        0);
    EXPECT_EQ(work.Read("unzipped.ini"), "[BOOT]\r\nCurrent_Version=2.0.0.2\r\n");
    // The old and the new version text are equally long, so the whole listing must come out the
    // same as before.
    ASSERT_EQ(Shell(updinf + "list Update.inf > list.txt"), 0);
    EXPECT_EQ(work.Read("list.txt"), "        33  Version.ini\n        19  country.ini\n")
        << "the member keeps its place";
    EXPECT_NE(Shell(updinf + "list Update.inf --password wrong 2>/dev/null"), 0);
    EXPECT_NE(Shell(updinf + "extract Update.inf missing.ini 2>/dev/null"), 0);
}

} // namespace
