// Changing the country and the language: LumoDev.ini, the rewrite of Update.inf (never lost,
// never half written) and the reload of the localized files.
#include "config/CountryChange.h"

#include "base/Charset.h"
#include "config/Configuration.h"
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
    }
    void TearDown() override
    {
        g_settings.reset();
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

TEST_F(CountryChangeTest, AMemberThatCannotBeReadKeepsTheOldArchive)
{
    BuildArchive(StandardMembers());
    // Append a member under another password: the launcher cannot read it.
    m_game.Write("members/secret.ini", "[x]\r\ny=z\r\n");
    ASSERT_EQ(std::system((
                  "cd '" + (m_game / "members") + "' && zip -q -P another ../Update.inf secret.ini")
                              .c_str()),
        0);
    std::string before = m_game.Read("Update.inf");
    std::u16string windowName;
    config::LoadConfiguration(windowName, u"", u"");
    config::ApplyCountryAndLanguage(u"english", u"en", windowName);
    EXPECT_EQ(m_game.Read("Update.inf"), before);
    EXPECT_FALSE(std::filesystem::exists(m_game / "Update.inf.tmp"));
    // The reload still runs.
    EXPECT_EQ(Script("String.BOOT.HELLO"), "Hello");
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
}

} // namespace
