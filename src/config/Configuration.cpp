// The configuration load and the server selection.
#include "Configuration.h"

#include "base/Charset.h"
#include "platform/FileSystem.h"
#include "platform/Settings.h"

#include <string>

namespace config {

std::unique_ptr<internal_Update> g_settings;

internal_Update::~internal_Update() = default;

namespace {

std::u16string ZoneSection(int32_t zone)
{
    std::string name = "Server" + std::to_string(zone);
    return std::u16string(name.begin(), name.end());
}

} // namespace

void LoadConfiguration(
    std::u16string& windowName, const std::u16string& patchIp, const std::u16string& patchPort)
{
    (void)windowName;
    g_settings.reset();
    g_settings = std::make_unique<internal_Update>();
    internal_Update& settings = *g_settings;
    settings.updateArchivePassword = platform::UpdateArchivePassword().substr(0, 16);
    settings.patchIp = InternedString(std::u16string_view(patchIp));
    settings.patchPort = InternedString(std::u16string_view(patchPort));
    for (IniFile* store : { &settings.countryStore, &settings.installStore, &settings.updateStore,
             &settings.versionStore, &settings.stringStore, &settings.serverStore,
             &settings.localizationStore })
        store->SetUtf8Mode();

    settings.devStore.Load("LumoDev.ini");
    settings.devStore.SelectSection(u"Zone");
    settings.selectedZone = settings.devStore.GetInt(u"Select", 0);
    settings.wwwStore.Load("www.ini");
    settings.devStore.SelectSection(u"Path");
    InternedString resource = settings.devStore.GetText(u"Resource");

    std::u16string configPath = u"client.config.ini";
    if (resource.Length() >= 2) {
        std::u16string folder = resource.ToU16String();
        if (folder.back() != u'\\' && folder.back() != u'/')
            folder.push_back(u'/');
        configPath = folder + configPath;
    }
    settings.clientConfigPath = InternedString(std::u16string_view(configPath));

    // The client configuration in the form the scripts see.
    IniFile& clientConfig = settings.clientConfigStore;
    clientConfig.Load(platform::NormalizeSeparators(base::ToUtf8(configPath)));
    clientConfig.SelectSection(u"character detail");
    clientConfig.SetInt(u"paperdoll detail", 6 - clientConfig.GetInt(u"paperdoll detail", 0));
    clientConfig.SelectSection(u"visual detail");
    clientConfig.SetInt(u"rtlightmap size", clientConfig.GetInt(u"rtlightmap size", 0) / 128);

    // The update archive and its members, and the script tables made from the stores, join
    // here with the archive reader and the script engine. Without an update archive the load
    // goes on with the built-in working values, as below.

    settings.updateStore.SelectSection(u"BOOT");
    std::u16string zipPath = settings.updateStore.GetString(u"ZipPath", u"Download").ToU16String();
    if (zipPath.back() != u'\\' && zipPath.back() != u'/')
        zipPath.push_back(u'/');
    settings.zipPath = InternedString(std::u16string_view(zipPath));
    settings.versionTxtStore.Load(base::ToUtf8(zipPath) + "Version.txt");

    SaveServerSelection(settings, settings.selectedZone);
}

void SaveServerSelection(internal_Update& settings, int32_t zone)
{
    IniFile& servers = settings.serverStore;
    IniFile& dev = settings.devStore;
    servers.SelectSection(u"TestServer");
    InternedString testAddress = servers.GetText(u"IP");
    int32_t testPort = servers.GetInt(u"Port", 0);
    std::u16string testAddressText = testAddress.ToU16String();

    // Read in the store's current section: usually replaced below.
    InternedString address = dev.GetString(u"IP", testAddressText.c_str());
    int32_t port = dev.GetInt(u"Port", testPort);

    if (zone == 0 && testAddress.IsEmpty())
        zone = 1;
    dev.SelectSection(u"Server");
    settings.selectedZone = zone;
    if (zone > 0) {
        dev.SelectSection(u"Zone");
        dev.SetInt(u"Select", zone);
        servers.SelectSection(InternedString(std::u16string_view(ZoneSection(zone))));
        address = servers.GetString(u"IP", testAddressText.c_str());
        port = servers.GetInt(u"Port", testPort);
    } else if (!testAddress.IsEmpty()) {
        address = testAddress;
        port = testPort;
    }
    dev.SelectSection(u"Server");
    dev.SetString(address.ToU16String().c_str(), u"Ip");
    dev.SetInt(u"Port", port);
    dev.Save("LumoDev.ini");
}

} // namespace config
