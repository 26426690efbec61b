// Changing the country and the language.
#include "CountryChange.h"

#include "Configuration.h"
#include "ScriptStores.h"
#include "base/DebugTrace.h"
#include "script/ScriptEngine.h"

namespace config {

namespace {

// The window-name buffer of the script function holds 512 characters.
constexpr size_t kMaxWindowName = 511;

} // namespace

void ApplyCountryAndLanguage(
    const std::u16string& language, const std::u16string& country, std::u16string& windowName)
{
    if (!g_settings)
        return;
    internal_Update& settings = *g_settings;
    settings.devStore.SelectSection(u"Locale");
    settings.devStore.SetString(language.c_str(), u"Language");
    script::SquirrelObject boot = RootSlot(u"Install").GetValue(u"BOOT");
    if (boot.GetType() == squirrel::Type::Table) {
        boot.SetValue(u"select", country);
        boot.SetValue(u"first", 0);
    }
    settings.devStore.Save("LumoDev.ini");
    RewriteUpdateArchive();
    ReloadLocalizedFiles(windowName);
}

void RewriteUpdateArchive()
{
    if (!g_settings)
        return;
    internal_Update& settings = *g_settings;
    std::vector<std::pair<std::string, std::string>> members;
    UpdateArchive old;
    if (old.Open(kUpdateArchiveName, settings.updateArchivePassword)) {
        std::vector<std::string> names = old.Names();
        for (size_t i = 0; i < names.size(); ++i) {
            if (names[i] == "install.ini")
                continue;
            std::string bytes;
            if (!old.ReadAt(i, bytes)) {
                // Writing the archive without this member would lose it for good.
                DebugTrace(
                    "Update.inf: member %s cannot be read; the archive is kept", names[i].c_str());
                return;
            }
            members.emplace_back(names[i], std::move(bytes));
        }
        old.Close();
    }
    IniFile& install = settings.installStore;
    ImportStoreFromScript(RootSlot(u"Install"), install, u"BOOT");
    install.SetString(u"0", u"first");
    members.emplace_back("install.ini", install.SaveToText());
    if (!WriteUpdateArchive(kUpdateArchiveName, settings.updateArchivePassword, members))
        DebugTrace("Update.inf: the new archive cannot be written; the old one stays");
}

void ReloadLocalizedFiles(std::u16string& windowName)
{
    if (!g_settings)
        return;
    internal_Update& settings = *g_settings;
    UpdateArchive archive;
    if (!archive.Open(kUpdateArchiveName, settings.updateArchivePassword))
        return;
    std::u16string selected = settings.installStore.GetString(u"select", u"cn").ToU16String();
    settings.localizationStore.SelectSection(InternedString(std::u16string_view(selected)));
    std::u16string country = settings.localizationStore.GetString(u"country", u"cn").ToU16String();
    settings.windowName = settings.localizationStore.GetString(u"windowname", u"Sarnovar");
    windowName = settings.windowName.ToU16String().substr(0, kMaxWindowName);

    settings.devStore.SelectSection(u"Locale");
    std::u16string language = settings.devStore.GetString(u"Language", u"none").ToU16String();
    if (language == u"none") {
        language = u"en";
        settings.devStore.SetString(u"en", u"Language");
    }

    LoadUpdateFile(settings, archive, country);
    LoadAndExport(archive, MemberName(u"string_%s.ini", language), settings.stringStore, u"String");
    LoadAndExport(
        archive, MemberName(u"serverlist_%s.ini", country), settings.serverStore, u"Server");
    archive.Close();
    PublishLocale(country, language);
}

} // namespace config
