// Changing the country and the language: LumoDev.ini, the rewrite of Update.inf (never lost,
// never half written) and the reload of the localized files.
#include "config/CountryChange.h"

#include "base/Charset.h"
#include "config/Configuration.h"
#include "launcher/ConfigurationView.h"
#include "script/ScriptEngine.h"
#include "support/TempFolder.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>

#include <chrono>
#include <cstdlib>
#include <map>
#include <random>
#include <set>
#include <thread>

extern char** environ;

namespace {

using config::g_settings;
using script::ScriptEngine;
using testing_support::TempFolder;

const std::string kPassword = UPDATE_PASSWORD;

class CountryChangeTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        m_folder.emplace(m_game.Path());
        ScriptEngine::Start();
        config::SetScriptView(&launcher::ConfigurationView());
    }
    void TearDown() override
    {
        g_settings.reset();
        config::SetScriptView(nullptr);
        ScriptEngine::Stop();
    }

    // Update.inf with the members in this order, made by zip -P (the operators' other tool).
    void BuildArchive(const std::vector<std::pair<std::string, std::string>>& members)
    {
        std::filesystem::remove(m_game / "Update.inf");
        std::string names;
        for (const auto& [name, text] : members) {
            m_game.Write("members/" + name, text);
            names += " '" + name + "'";
        }
        ASSERT_EQ(std::system(("cd '" + (m_game / "members") + "' && zip -q -P " + kPassword
                      + " ../Update.inf" + names)
                                  .c_str()),
            0);
    }
    std::vector<std::pair<std::string, std::string>> StandardMembers()
    {
        return {
            { "country.ini", "[BOOT]\r\nlist=de:D,en:E\r\n" },
            { "Localization.ini",
                "[de]\r\ncountry=de\r\nlanguage=german\r\nwindowname=Fenster\r\n"
                "[en]\r\ncountry=en\r\nlanguage=english\r\nwindowname=Window\r\n" },
            { "install.ini", "[BOOT]\r\nselect=de\r\nfirst=1\r\n" },
            { "Update_de.ini", "[BOOT]\r\nDownloadURL=http://de\r\nOnlyInDe=kept\r\n" },
            { "Update_en.ini", "[BOOT]\r\nDownloadURL=http://en\r\n" },
            { "string_german.ini", "[BOOT]\r\nHELLO=Hallo\r\n" },
            { "string_english.ini", "[BOOT]\r\nHELLO=Hello\r\n" },
            { "serverlist_de.ini", "[TestServer]\r\nIP=4.4.4.4\r\n" },
            { "serverlist_en.ini", "[TestServer]\r\nIP=5.5.5.5\r\n" },
        };
    }
    std::string Script(const std::string& expression)
    {
        auto closure = ScriptEngine::Compile(base::FromUtf8("return " + expression + ";"), u"test");
        return base::ToUtf8(ScriptEngine::Run(closure).ToString());
    }
    std::vector<std::string> Members()
    {
        config::UpdateArchive archive;
        EXPECT_TRUE(archive.Open("Update.inf", kPassword));
        return archive.Names();
    }
    std::string Member(const std::string& name)
    {
        config::UpdateArchive archive;
        std::string bytes;
        EXPECT_TRUE(archive.Open("Update.inf", kPassword));
        EXPECT_EQ(archive.Read(name, bytes), config::UpdateArchive::Member::Read) << name;
        return bytes;
    }

    TempFolder m_game;
    std::optional<testing_support::CurrentFolder> m_folder;
};

TEST_F(CountryChangeTest, ChangeRewritesTheArchiveAndReloads)
{
    BuildArchive(StandardMembers());
    std::u16string windowName;
    config::LoadConfiguration(windowName, u"", u"");
    EXPECT_EQ(windowName, u"Fenster");
    EXPECT_EQ(Script("Update.BOOT.DownloadURL"), "http://de");

    config::ApplyCountryAndLanguage(u"english", u"en", windowName);
    EXPECT_EQ(windowName, u"Window");
    // Members keep their order; install.ini moves to the end with the choice recorded.
    EXPECT_EQ(Members(),
        (std::vector<std::string> { "country.ini", "Localization.ini", "Update_de.ini",
            "Update_en.ini", "string_german.ini", "string_english.ini", "serverlist_de.ini",
            "serverlist_en.ini", "install.ini" }));
    EXPECT_EQ(Member("install.ini"), "[BOOT]\r\nselect=en\r\nfirst=0\r\n");
    EXPECT_EQ(Member("Update_de.ini"), StandardMembers()[3].second);
    // The stores and tables are merged: a key the new country lacks keeps its old value.
    EXPECT_EQ(Script("Update.BOOT.DownloadURL"), "http://en");
    EXPECT_EQ(Script("Update.BOOT.OnlyInDe"), "kept");
    EXPECT_EQ(Script("String.BOOT.HELLO"), "Hello");
    EXPECT_EQ(Script("Server.TestServer.IP"), "5.5.5.5");
    EXPECT_EQ(Script("Localization.country"), "en");
    EXPECT_EQ(Script("Localization.language"), "english");
    config::IniFile dev;
    ASSERT_TRUE(dev.Load("LumoDev.ini"));
    dev.SelectSection(u"Locale");
    EXPECT_EQ(dev.GetText(u"Language").ToUtf8(), "english");

    // A language without a string file: the texts stay. A second change in the same run
    // leaves one install.ini.
    config::ApplyCountryAndLanguage(u"klingon", u"de", windowName);
    EXPECT_EQ(Script("String.BOOT.HELLO"), "Hello");
    EXPECT_EQ(Script("Update.BOOT.DownloadURL"), "http://de");
    std::vector<std::string> names = Members();
    EXPECT_EQ(std::count(names.begin(), names.end(), "install.ini"), 1);
    EXPECT_EQ(Member("install.ini"), "[BOOT]\r\nselect=de\r\nfirst=0\r\n");
}

TEST_F(CountryChangeTest, InstallTableEntriesAndTheCapitalName)
{
    // install.ini stored as Install.ini: found at load, kept beside the new install.ini.
    auto members = StandardMembers();
    members[2].first = "Install.ini";
    BuildArchive(members);
    std::u16string windowName;
    config::LoadConfiguration(windowName, u"", u"");
    EXPECT_EQ(Script("Install.BOOT.select"), "de");
    // Entries that are not strings do not reach the store; first is 0 anyway.
    ScriptEngine::Run(ScriptEngine::Compile(
        u"Install.BOOT.first = 7; Install.BOOT.extra <- 3; Install.BOOT.note <- \"text\";", u"t"));
    config::ApplyCountryAndLanguage(u"german", u"en", windowName);
    std::vector<std::string> names = Members();
    EXPECT_EQ(std::count(names.begin(), names.end(), "Install.ini"), 1);
    ASSERT_EQ(names.back(), "install.ini");
    config::UpdateArchive archive;
    std::string added;
    ASSERT_TRUE(archive.Open("Update.inf", kPassword));
    ASSERT_TRUE(archive.ReadAt(names.size() - 1, added));
    EXPECT_EQ(added, "[BOOT]\r\nselect=en\r\nfirst=0\r\nnote=text\r\n");
}

// Members are copied as they are stored: one the launcher cannot read (another password) or
// would not inflate (over the member size limit) survives byte for byte.
TEST_F(CountryChangeTest, MembersAreCopiedAsStoredWithoutInflating)
{
    BuildArchive(StandardMembers());
    m_game.Write("members/secret.ini", "[x]\r\ny=z\r\n");
    m_game.Write("members/huge.bin", std::string(config::UpdateArchive::kMaxMemberSize + 1, 'x'));
    ASSERT_EQ(std::system(("cd '" + (m_game / "members")
                  + "' && zip -q -P another ../Update.inf secret.ini && zip -q -P " + kPassword
                  + " ../Update.inf huge.bin")
                              .c_str()),
        0);
    std::filesystem::remove(m_game / "members/huge.bin");
    std::u16string windowName;
    config::LoadConfiguration(windowName, u"", u"");
    ASSERT_TRUE(config::ApplyCountryAndLanguage(u"english", u"en", windowName));
    EXPECT_EQ(Member("install.ini"), "[BOOT]\r\nselect=en\r\nfirst=0\r\n");
    std::string game = m_game.Path().string();
    EXPECT_EQ(std::system(("cd '" + game + "' && unzip -p -P another Update.inf secret.ini"
                  + " | grep -q y=z")
                              .c_str()),
        0);
    EXPECT_EQ(std::system(("test $(cd '" + game + "' && unzip -p -P " + kPassword
                  + " Update.inf huge.bin | wc -c) -eq "
                  + std::to_string(config::UpdateArchive::kMaxMemberSize + 1))
                              .c_str()),
        0);
    EXPECT_EQ(Script("String.BOOT.HELLO"), "Hello");
}

// An Update.inf that exists but cannot be opened is never replaced, and nothing of the change
// is applied: not in LumoDev.ini, not in the tables.
TEST_F(CountryChangeTest, AnArchiveThatCannotBeOpenedIsKeptAndTheChangeRefused)
{
    BuildArchive(StandardMembers());
    std::u16string windowName;
    config::LoadConfiguration(windowName, u"", u"");
    std::string dev = m_game.Read("LumoDev.ini");
    std::string whole = m_game.Read("Update.inf");
    for (const std::string& damaged :
        { whole.substr(0, whole.size() / 2), std::string("garbage") }) {
        m_game.Write("Update.inf", damaged);
        EXPECT_FALSE(config::ApplyCountryAndLanguage(u"english", u"en", windowName));
        EXPECT_EQ(m_game.Read("Update.inf"), damaged);
        EXPECT_EQ(m_game.Read("LumoDev.ini"), dev);
        EXPECT_EQ(Script("Install.BOOT.select"), "de");
        EXPECT_EQ(windowName, u"Fenster");
    }
}

// A LumoDev.ini in any encoding keeps every byte the launcher does not own through a start and a
// country change.
TEST_F(CountryChangeTest, LumoDevInAnyEncodingSurvivesAStartAndAChange)
{
    auto utf16 = [](const std::string& ascii) {
        std::string out;
        for (char c : ascii)
            out += std::string { c, '\0' };
        return out;
    };
    const std::string owned = "[Path]\r\nResource=caf\xE9\r\nclienttype=1\r\n";
    const std::string custom = "[Custom]\r\nraw=\x81\x8D\x8F\x90\x9D\r\n";
    struct Case {
        const char* what;
        std::string bytes;
        std::vector<std::string> kept;
    } cases[] = {
        { "ANSI", owned + "\r\n" + custom, { owned, custom } },
        { "signature with invalid UTF-8", "\xEF\xBB\xBF" + owned + "\r\n" + custom,
            { owned, custom } },
        { "UTF-16LE", "\xFF\xFE" + utf16("[Path]\r\nclienttype=1\r\n\r\n[Custom]\r\nx=y\r\n"),
            { utf16("[Path]\r\nclienttype=1\r\n"), utf16("[Custom]\r\nx=y\r\n") } },
    };
    for (const Case& c : cases) {
        BuildArchive(StandardMembers());
        m_game.Write("LumoDev.ini", c.bytes);
        std::u16string windowName;
        config::LoadConfiguration(windowName, u"", u"");
        ASSERT_TRUE(config::ApplyCountryAndLanguage(u"english", u"en", windowName)) << c.what;
        std::string after = m_game.Read("LumoDev.ini");
        for (const std::string& part : c.kept)
            EXPECT_NE(after.find(part), std::string::npos) << c.what;
        g_settings.reset();
    }
}

// A damaged Update.inf at start: the saved game server stays, every other byte too.
TEST_F(CountryChangeTest, ADamagedArchiveAtStartKeepsTheSavedServer)
{
    const std::string dev = "[Server]\r\nIp=7.7.7.7\r\nPort=7000\r\n\r\n\r\n[Zone]\r\nSelect=2\r\n";
    BuildArchive(StandardMembers());
    std::string whole = m_game.Read("Update.inf");
    for (const std::string& damaged :
        { std::string(), std::string("\x50\x4B\x03\x04random bytes"), whole.substr(0, 100) }) {
        m_game.Write("Update.inf", damaged);
        m_game.Write("LumoDev.ini", dev);
        std::u16string windowName;
        config::LoadConfiguration(windowName, u"", u"");
        EXPECT_EQ(m_game.Read("LumoDev.ini"), dev) << damaged.size();
    }
}

TEST_F(CountryChangeTest, WithoutAnArchiveTheNewOneHoldsOnlyInstallIni)
{
    std::u16string windowName = u"kept";
    config::LoadConfiguration(windowName, u"", u"");
    config::ApplyCountryAndLanguage(u"english", u"en", windowName);
    EXPECT_EQ(Members(), std::vector<std::string> { "install.ini" });
    // Without an archive there was no Install table to take the country from.
    EXPECT_EQ(Member("install.ini"), "[BOOT]\r\nfirst=0\r\n");
    EXPECT_EQ(windowName, u"Sarnovar") << "the reload reads the new archive";
}

// Kills a process that rewrites Update.inf over and over, at random moments: the archive is
// always a complete old or new one, with every member readable.
TEST_F(CountryChangeTest, KillingTheRewriteNeverLeavesABrokenArchive)
{
    BuildArchive(StandardMembers());
    std::mt19937 random(20261215);
    std::uniform_int_distribution<int> delay(2, 60);
    for (int round = 0; round < 25; ++round) {
        std::string helper = REWRITE_LOOP_BINARY;
        std::string folder = m_game.Path().string();
        char* argv[] = { helper.data(), folder.data(), nullptr };
        pid_t pid;
        ASSERT_EQ(posix_spawn(&pid, argv[0], nullptr, nullptr, argv, environ), 0);
        std::this_thread::sleep_for(std::chrono::milliseconds(delay(random)));
        kill(pid, SIGKILL);
        int status = 0;
        waitpid(pid, &status, 0);
        config::UpdateArchive archive;
        ASSERT_TRUE(archive.Open("Update.inf", kPassword)) << "round " << round;
        std::vector<std::string> names = archive.Names();
        ASSERT_EQ(names.size(), 9u) << "round " << round;
        for (size_t i = 0; i < names.size(); ++i) {
            std::string bytes;
            EXPECT_TRUE(archive.ReadAt(i, bytes)) << names[i] << " in round " << round;
        }
    }
    // The next start clears whatever the killed rewrites left beside the archive.
    std::u16string windowName;
    config::LoadConfiguration(windowName, u"", u"");
    std::set<std::string> left;
    for (const auto& entry : std::filesystem::directory_iterator(m_game.Path()))
        left.insert(entry.path().filename().string());
    EXPECT_EQ(left, (std::set<std::string> { "LumoDev.ini", "Update.inf", "members" }));
}

} // namespace
