// The configuration load and the server selection written to LumoDev.ini.
#include "config/Configuration.h"

#include "support/TempFolder.h"

#include <gtest/gtest.h>

namespace {

using testing_support::TempFolder;

TEST(Configuration, LoadRewritesLumoDevWithTheServerSelection)
{
    TempFolder folder;
    folder.Write("LumoDev.ini", "[Custom]\r\nkeep=yes\r\n[Zone]\r\nSelect=0\r\n");
    testing_support::CurrentFolder here(folder.Path());
    std::u16string windowName;
    config::LoadConfiguration(windowName, u"10.0.0.1", u"8080");
    ASSERT_TRUE(config::g_settings);
    EXPECT_EQ(config::g_settings->patchIp.ToUtf8(), "10.0.0.1");
    EXPECT_EQ(config::g_settings->patchPort.ToUtf8(), "8080");
    // No zone and no test server: zone 1; other sections are written back unchanged. Without
    // a server list there is no game server to record.
    EXPECT_EQ(config::g_settings->selectedZone, 1);
    EXPECT_EQ(folder.Read("LumoDev.ini"), "[Custom]\r\nkeep=yes\r\n\r\n\r\n[Zone]\r\nSelect=1\r\n");
    EXPECT_EQ(config::g_settings->zipPath.ToUtf8(), "Download/");
    config::g_settings.reset();
}

TEST(Configuration, ServerSelectionTakesTheZoneOrTheTestServer)
{
    struct Case {
        int32_t zone;
        std::string ip;
        int32_t port;
        int32_t selected;
    } cases[] = {
        { 2, "2.2.2.2", 22, 2 }, // the zone's server
        { 0, "9.9.9.9", 99, 0 }, // the test server when there is one
        { -1, "9.9.9.9", 99, -1 },
        { 7, "9.9.9.9", 99, 7 }, // a zone without a section falls back to the test server
    };
    for (const Case& c : cases) {
        TempFolder folder;
        testing_support::CurrentFolder here(folder.Path());
        config::internal_Update settings;
        const char servers[]
            = "[TestServer]\nIP=9.9.9.9\nPort=99\n[Server2]\nIP=2.2.2.2\nPort=22\n";
        settings.serverStore.LoadFromMemory(servers, sizeof servers - 1);
        config::SaveServerSelection(settings, c.zone);
        EXPECT_EQ(settings.selectedZone, c.selected);
        config::IniFile written;
        ASSERT_TRUE(written.Load("LumoDev.ini"));
        written.SelectSection(u"Server");
        EXPECT_EQ(written.GetText(u"Ip").ToUtf8(), c.ip) << c.zone;
        EXPECT_EQ(written.GetInt(u"Port"), c.port) << c.zone;
    }
}

} // namespace
