// The configuration load, the update settings, the server selection and the script
// configuration save.
#include "Configuration.h"

#include "LauncherGlobals.h"
#include "ScriptView.h"
#include "Version.h"
#include "base/Charset.h"
#include "platform/FileSystem.h"
#include "platform/Settings.h"

#include <atomic>
#include <optional>
#include <string>

namespace config {

// Builds the launcher's settings in one global object from ini files on disk and members of the
// update archive, and passes most of the stores to ExportStore as named tables. LoadConfiguration
// comes first; until it has run, LoadUpdateSettings and SaveScriptConfiguration do nothing.
// LoadUpdateSettings then derives the download values and the number of pending builds. The two
// save functions write the server choice and the script-side changes back to disk. Each store
// remembers a current section, so a read or write depends on the last SelectSection call on that
// store.
std::unique_ptr<internal_Update> g_settings;

namespace {
std::atomic<uint64_t> s_nextSerial { 0 };
}

// The counter is raised before it is read, so the first object gets 1 and a reload gets a new
// number.
internal_Update::internal_Update()
    : serial(++s_nextSerial)
{
}

internal_Update::~internal_Update() = default;

namespace {

// Text limits of the configuration files: file names of 1023 characters, the country list in
// 1023, the window name in the caller's 2048-character buffer.
constexpr size_t kMaxPath = 1023;
constexpr size_t kMaxCountryList = 1023;
constexpr size_t kMaxMemberName = 511;
constexpr size_t kMaxWindowName = 2047;

// Used when the update archive holds no country list.
constexpr const char16_t* kBuiltInCountries
    = u"eneu:International (English),de:DE/AT/CH (Deutsch),enus:USA (English)";

std::u16string Cut(std::u16string text, size_t limit)
{
    if (text.size() > limit)
        text.resize(limit);
    return text;
}

// Zone 3 gives "Server3"; the name is pure ASCII, so widening it character by character is enough.
std::u16string ZoneSection(int32_t zone)
{
    std::string name = "Server" + std::to_string(zone);
    return std::u16string(name.begin(), name.end());
}

std::u16string Text(const InternedString& text)
{
    return text.ToU16String();
}

// A path from a configuration value: UTF-8 with "/" for "\".
std::string FilePath(const std::u16string& path)
{
    return platform::NormalizeSeparators(base::ToUtf8(path));
}

// Steps 12 to 21 of the load: the members of the update archive. Sets country and language.
void LoadArchiveMembers(internal_Update& settings, const UpdateArchive& archive,
    std::u16string& windowName, std::u16string& country, std::u16string& language)
{
    std::string bytes;
    // Reading a member has three outcomes that are handled differently throughout: its bytes are
    // used, a file on disk stands in when it cannot be read, and a missing one gets a default or
    // leaves its store alone.
    switch (archive.Read("country.ini", bytes)) {
    case UpdateArchive::Member::Read:
        settings.countryStore.LoadFromMemory(bytes.data(), bytes.size());
        settings.localizedFromArchive = true;
        break;
    case UpdateArchive::Member::Unreadable:
        settings.countryStore.Load("Update.ini");
        settings.localizedFromArchive = false;
        break;
    case UpdateArchive::Member::Missing:
        settings.countryStore.SelectSection(u"BOOT");
        settings.countryStore.SetString(kBuiltInCountries, u"list");
        break;
    }
    ExportStore(settings.countryStore, u"Country");

    // When the member is missing, installStore stays empty and the script view, if there is one,
    // sets up its own default table. The "select" lookup below then falls back to the first
    // country code.
    if (LoadMember(archive, u"Install.ini", settings.installStore, "Install.ini")
        != UpdateArchive::Member::Missing) {
        ExportStore(settings.installStore, u"Install");
    } else if (ScriptView* view = CurrentScriptView()) {
        view->DefaultInstallTable();
    }

    // This result overrides the localizedFromArchive value set for country.ini; if
    // Localization.ini is missing, the earlier value stands.
    UpdateArchive::Member localization = archive.Read("Localization.ini", bytes);
    if (localization == UpdateArchive::Member::Read) {
        settings.localizationStore.LoadFromMemory(bytes.data(), bytes.size());
        settings.localizedFromArchive = true;
    } else if (localization == UpdateArchive::Member::Unreadable) {
        settings.localizationStore.Load("Localization.ini");
        settings.localizedFromArchive = false;
    }
    if (localization != UpdateArchive::Member::Missing)
        ExportStore(settings.localizationStore, u"Localization");

    // The default country is the first code of the country list.
    settings.countryStore.SelectSection(u"BOOT");
    // With the built-in list, cutting at the first comma leaves "eneu:International (English)" and
    // cutting at the colon leaves "eneu". Without a comma or colon, find returns npos and substr
    // keeps the whole text.
    std::u16string list = Cut(Text(settings.countryStore.GetText(u"list")), kMaxCountryList);
    std::u16string firstCode = list.substr(0, list.find(u','));
    firstCode = firstCode.substr(0, firstCode.find(u':'));
    settings.installStore.SelectSection(u"BOOT");
    std::u16string selected = Text(settings.installStore.GetString(u"select", firstCode.c_str()));

    // The selected code is the name of a section here, and that section supplies the country, the
    // language and the window name. It stays selected because the language may be read from it
    // once more below.
    settings.localizationStore.SelectSection(InternedString(std::u16string_view(selected)));
    country = Text(settings.localizationStore.GetString(u"country", u"cn"));
    language = Text(settings.localizationStore.GetString(u"language", u"zh-cn"));

    settings.devStore.SelectSection(u"Locale");
    // "none" stands for no saved choice: the language of the localization file is then stored in
    // devStore. A saved choice replaces the language but not the country.
    std::u16string chosen = Text(settings.devStore.GetString(u"Language", u"none"));
    if (chosen == u"none")
        settings.devStore.SetString(language.c_str(), u"Language");
    else
        language = chosen;

    settings.windowName = settings.localizationStore.GetString(u"windowname", u"Sarnovar");
    windowName = Cut(Text(settings.windowName), kMaxWindowName);

    // Needs the final country, since that is part of the member's name.
    LoadUpdateFile(settings, archive, country);
    LoadAndExport(archive, u"Version.ini", settings.versionStore, u"Version");

    // The bytes are only a test that the language has a string table. If that member is missing,
    // the language returns to the localization file's own, while the choice in devStore stays. An
    // unreadable member counts as present.
    std::string probe;
    if (archive.Read(base::ToUtf8(MemberName(u"string_%s.ini", language)), probe)
        == UpdateArchive::Member::Missing)
        language = Text(settings.localizationStore.GetString(u"language", u"zh-cn"));
    LoadAndExport(archive, MemberName(u"string_%s.ini", language), settings.stringStore, u"String");
    LoadAndExport(
        archive, MemberName(u"serverlist_%s.ini", country), settings.serverStore, u"Server");
}

} // namespace

// The format is searched as plain text, never given to a printf function, and only the first "%s"
// is replaced: "Update_%s.ini" with "cn" gives "Update_cn.ini".
std::u16string MemberName(const char16_t* format, const std::u16string& code)
{
    std::u16string name = format;
    size_t at = name.find(u"%s");
    if (at != std::u16string::npos)
        name.replace(at, 2, code);
    return Cut(name, kMaxMemberName);
}

// The fallback file is loaded only when the member exists but cannot be read. For a missing member
// the store is left untouched, and the caller decides from the result what that means.
UpdateArchive::Member LoadMember(
    const UpdateArchive& archive, const std::u16string& name, IniFile& store, const char* fallback)
{
    std::string bytes;
    UpdateArchive::Member member = archive.Read(base::ToUtf8(name), bytes);
    if (member == UpdateArchive::Member::Read)
        store.LoadFromMemory(bytes.data(), bytes.size());
    else if (member == UpdateArchive::Member::Unreadable)
        store.Load(fallback);
    return member;
}

// False means only that the member is missing. An unreadable one still exports the table, filled
// from Update.ini on disk.
bool LoadAndExport(
    const UpdateArchive& archive, const std::u16string& name, IniFile& store, const char16_t* table)
{
    if (LoadMember(archive, name, store, "Update.ini") == UpdateArchive::Member::Missing)
        return false;
    ExportStore(store, table);
    return true;
}

void LoadUpdateFile(
    internal_Update& settings, const UpdateArchive& archive, const std::u16string& country)
{
    if (LoadMember(
            archive, MemberName(u"Update_%s.ini", country), settings.updateStore, "Update.ini")
        == UpdateArchive::Member::Missing)
        return;
    settings.wwwStore.SelectSection(u"BOOT");
    InternedString top = settings.wwwStore.GetText(u"top");
    InternedString main = settings.wwwStore.GetText(u"main");
    settings.updateStore.SelectSection(u"BOOT");
    if (!top.IsEmpty())
        settings.updateStore.SetString(Text(top).c_str(), u"BrowserURLTop");
    if (!main.IsEmpty())
        settings.updateStore.SetString(Text(main).c_str(), u"BrowserURL");
    ExportStore(settings.updateStore, u"Update");
}

void PublishLocale(const std::u16string& country, const std::u16string& language)
{
    if (ScriptView* view = CurrentScriptView())
        view->PublishLocale(country, language);
}

void LoadConfiguration(std::u16string& windowName, const std::u16string& patchIp,
    const std::u16string& patchPort, bool readOnly)
{
    // The old object is destroyed before the new one is built, so a reference to the earlier
    // settings must not be kept across this call.
    g_settings.reset();
    g_settings = std::make_unique<internal_Update>();
    internal_Update& settings = *g_settings;
    settings.updateArchivePassword = platform::UpdateArchivePassword().substr(0, 16);
    settings.patchIp = InternedString(std::u16string_view(patchIp));
    settings.patchPort = InternedString(std::u16string_view(patchPort));
    // These are the stores filled from the archive. The mode is set before anything is loaded into
    // them; devStore, wwwStore, clientConfigStore and versionTxtStore keep their default mode.
    for (IniFile* store : { &settings.countryStore, &settings.installStore, &settings.updateStore,
             &settings.versionStore, &settings.stringStore, &settings.serverStore,
             &settings.localizationStore })
        store->SetUtf8Mode();

    // What a killed rewrite of an earlier run may have left in the game folder (never while
    // another launcher may be in the middle of a rewrite).
    if (!readOnly) {
        RemoveArchiveTemporaries(kUpdateArchiveName);
        platform::RemoveStaleTemporaries("LumoDev.ini");
    }

    settings.devStore.Load("LumoDev.ini");
    settings.devStore.SelectSection(u"Zone");
    // Without a saved zone this is 0, which SaveServerSelection takes as the test server if there
    // is one and as zone 1 if not.
    settings.selectedZone = settings.devStore.GetInt(u"Select", 0);
    settings.wwwStore.Load("www.ini");
    settings.devStore.SelectSection(u"Path");
    std::u16string resource = Text(settings.devStore.GetText(u"Resource"));
    // Exported before the archive is read, so a language stored in devStore later in the load is
    // not part of this export.
    ExportStore(settings.devStore, u"lumoDev");

    std::u16string configPath = u"client.config.ini";
    // A resource path shorter than two characters is ignored and the plain file name is used.
    // "data" gives "data/client.config.ini".
    if (resource.size() >= 2) {
        if (resource.back() != u'\\' && resource.back() != u'/')
            resource.push_back(u'/');
        configPath = Cut(resource + configPath, kMaxPath);
    }
    settings.clientConfigPath = InternedString(std::u16string_view(configPath));

    // The client configuration in the form the scripts see.
    IniFile& clientConfig = settings.clientConfigStore;
    clientConfig.Load(FilePath(configPath));
    clientConfig.SelectSection(u"character detail");
    // The scripts see the scale reversed: 2 in the file becomes 4 here, and
    // SaveScriptConfiguration turns 4 back into 2. A missing value reads as 0 and becomes 6, which
    // is saved as 0.
    clientConfig.SetInt(u"paperdoll detail", 6 - clientConfig.GetInt(u"paperdoll detail", 0));
    clientConfig.SelectSection(u"visual detail");
    // The scripts see the size in units of 128, so 512 becomes 4. The division drops any
    // remainder: 300 becomes 2 and would be saved as 256.
    clientConfig.SetInt(u"rtlightmap size", clientConfig.GetInt(u"rtlightmap size", 0) / 128);
    ExportStore(clientConfig, u"config");

    // Without an update archive these working values stay.
    std::u16string country = u"sg";
    std::u16string language = u"en";
    UpdateArchive archive;
    // If the archive does not open, windowName keeps the caller's value, the stores filled from it
    // stay empty and the load goes on.
    if (archive.Open(kUpdateArchiveName, settings.updateArchivePassword)) {
        LoadArchiveMembers(settings, archive, windowName, country, language);
        archive.Close();
    }
    PublishLocale(country, language);

    settings.updateStore.SelectSection(u"BOOT");
    // The default also covers a load without an archive, when updateStore is empty. With it, the
    // list is read from "Download/Version.txt".
    std::u16string zipPath = Text(settings.updateStore.GetString(u"ZipPath", u"Download"));
    if (zipPath.back() != u'\\' && zipPath.back() != u'/')
        zipPath.push_back(u'/');
    settings.zipPath = InternedString(std::u16string_view(zipPath));
    // The bytes are kept: a signed list is checked against exactly what was read.
    std::string listPath = FilePath(Cut(zipPath + u"Version.txt", kMaxPath));
    // Without a readable list, versionTxtBytes and versionTxtStore stay empty and the load still
    // succeeds.
    if (std::optional<std::string> bytes = platform::ReadRegularFile(listPath, kMaxIniFileSize)) {
        settings.versionTxtBytes = std::move(*bytes);
        settings.versionTxtStore.LoadFromMemory(
            settings.versionTxtBytes.data(), settings.versionTxtBytes.size());
    }

    // This save also puts a language chosen during the load on disk. In read-only mode nothing is
    // written, and selectedZone stays exactly as it was read.
    if (!readOnly)
        SaveServerSelection(settings, settings.selectedZone);
}

void LoadUpdateSettings()
{
    if (!g_settings)
        return;
    internal_Update& settings = *g_settings;
    settings.versionStore.SelectSection(u"BOOT");
    settings.updateStore.SelectSection(u"BOOT");
    settings.currentVersion = settings.versionStore.GetText(u"Current_Version");
    settings.downloadPort = settings.updateStore.GetInt(u"DownloadPort");
    settings.downloadPort2 = settings.updateStore.GetInt(u"DownloadPort2");
    // A port given to LoadConfiguration replaces only the first download port; DownloadPort2 still
    // comes from the file.
    if (!settings.patchPort.IsEmpty())
        settings.downloadPort = DecimalValue(Text(settings.patchPort));
    settings.clientExe = settings.updateStore.GetText(u"ClientExe");
    // An empty address stays empty rather than becoming "/", so it can still be recognized as not
    // set.
    auto withSlash = [](InternedString url) {
        std::u16string text = Text(url);
        if (!text.empty() && text.back() != u'/')
            text.push_back(u'/');
        return InternedString(std::u16string_view(text));
    };
    settings.downloadUrl = withSlash(settings.updateStore.GetText(u"DownloadURL"));
    settings.downloadUrl2 = withSlash(settings.updateStore.GetText(u"DownloadURL2"));
    settings.wwwStore.SelectSection(u"BOOT");
    settings.proxyUrl = settings.wwwStore.GetText(u"ProxyURL");
    // Must come after the assignment from the file, which it replaces. The given address is used
    // as it is, without an added slash.
    if (!settings.patchIp.IsEmpty())
        settings.downloadUrl = settings.patchIp;

    settings.versionTxtStore.SelectSection(u"Current Version");
    VersionNumber server = ParseVersion(Text(settings.versionTxtStore.GetText(u"Version")));
    VersionNumber current = ParseVersion(Text(settings.currentVersion));
    // Only the fourth part of each version counts: 2031 on the server and 2029 installed give 2.
    // The result is 0 when they match and negative when the installed build is higher.
    settings.pendingBuilds = server.parts[3] - current.parts[3];

    // The view is told only once the download values and pendingBuilds are set.
    if (ScriptView* view = CurrentScriptView())
        view->UpdateSettingsRead();

    ModuleFolder = Cut(base::FromUtf8(platform::ExecutableFolder()), 511);
    std::string documents = platform::DocumentsFolder();
    // Without a documents folder, the game path is not written anywhere.
    if (documents.empty())
        return;
    // No hidden attribute here: the folder keeps the name the game looks for.
    std::string folder = documents + "/Sarnovar/";
    platform::CreateFolder(folder);
    IniFile gameSettings;
    int32_t build = current.parts[3];
    // Builds below 2029 get UTF-8, with build 1994 of region "th" as the one exception: 2028 is
    // UTF-8, 2029 is not. The mode has to be set before Load.
    bool utf8 = current.region == u"th" ? build < 2029 && build != 1994 : build < 2029;
    if (utf8)
        gameSettings.SetUtf8Mode();
    // The existing file is loaded first, because Save writes the whole store and not just
    // GamePath.
    gameSettings.Load(folder + "GameSettings.ini");
    gameSettings.SelectSection(u"Install");
    gameSettings.SetString(ModuleFolder.c_str(), u"GamePath");
    gameSettings.Save(folder + "GameSettings.ini");
}

// Refreshes versionStore and its table only; currentVersion and pendingBuilds keep their old
// values until LoadUpdateSettings runs again. If the archive does not open, nothing changes.
void ReloadInstalledVersion(internal_Update& settings)
{
    UpdateArchive archive;
    if (!archive.Open(kUpdateArchiveName, settings.updateArchivePassword))
        return;
    LoadAndExport(archive, u"Version.ini", settings.versionStore, u"Version");
    archive.Close();
}

// Zone 0 means the test server and zone N the section "ServerN" of the server list. The test
// server's address and port also serve as defaults for a zone that lacks its own.
void SaveServerSelection(internal_Update& settings, int32_t zone)
{
    IniFile& servers = settings.serverStore;
    IniFile& dev = settings.devStore;
    servers.SelectSection(u"TestServer");
    InternedString testAddress = servers.GetText(u"IP");
    int32_t testPort = servers.GetInt(u"Port", 0);
    std::u16string testAddressText = Text(testAddress);

    // Read in the store's current section: usually replaced below.
    InternedString address = dev.GetString(u"IP", testAddressText.c_str());
    int32_t port = dev.GetInt(u"Port", testPort);

    // Zone 0 is possible only with a test server address; otherwise the first zone is taken.
    if (zone == 0 && testAddress.IsEmpty())
        zone = 1;
    dev.SelectSection(u"Server");
    settings.selectedZone = zone;
    // Select is written only for a positive zone; choosing the test server leaves the saved number
    // unchanged.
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
    // Without a server list (no archive, a damaged one, no member for the country) there is
    // nothing to choose from: the saved game server stays as it was.
    if (!servers.Sections().empty()) {
        // Selected again because the branch for a positive zone leaves devStore in "Zone".
        dev.SelectSection(u"Server");
        dev.SetString(Text(address).c_str(), u"Ip");
        dev.SetInt(u"Port", port);
    }
    // Saved even without a server list, since the zone number or the language may have changed.
    dev.Save("LumoDev.ini");
}

void SaveScriptConfiguration()
{
    if (!g_settings)
        return;
    internal_Update& settings = *g_settings;
    IniFile& clientConfig = settings.clientConfigStore;
    // The import has to come first on each call. The steps below change the store itself, so
    // without it a second save would convert values already in file form, turning 2 back into 4.
    ImportStore(u"config", clientConfig);
    clientConfig.SelectSection(u"character detail");
    // Undoes the reversal made by the load. The default of 6 writes 0 when the scripts' table has
    // no value.
    clientConfig.SetInt(u"paperdoll detail", 6 - clientConfig.GetInt(u"paperdoll detail", 6));
    clientConfig.SelectSection(u"visual detail");
    // Back from units of 128 to the size in the file: 4 becomes 512, and a missing value is saved
    // as 128.
    clientConfig.SetInt(u"rtlightmap size", clientConfig.GetInt(u"rtlightmap size", 1) * 128);
    clientConfig.Save(FilePath(Text(settings.clientConfigPath)));
    ImportStore(u"lumoDev", settings.devStore);
    settings.devStore.Save("LumoDev.ini");
}

} // namespace config
