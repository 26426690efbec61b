// Changing the country and the language.
#include "CountryChange.h"

#include "Configuration.h"
#include "ScriptView.h"
#include "base/DebugTrace.h"

namespace config {

namespace {

// The window-name buffer of the script function holds 512 characters.
constexpr size_t kMaxWindowName = 511;

} // namespace

bool ApplyCountryAndLanguage(
    const std::u16string& language, const std::u16string& country, std::u16string& windowName)
{
    if (!g_settings)
        return false;
    internal_Update& settings = *g_settings;
    ScriptView* view = CurrentScriptView();
    std::function<void()> undo = view ? view->ChooseCountry(country) : nullptr;
    if (!RewriteUpdateArchive()) {
        // Nothing of the change is applied: the tables and files stay as they were.
        if (undo)
            undo();
        return false;
    }
    settings.devStore.SelectSection(u"Locale");
    settings.devStore.SetString(language.c_str(), u"Language");
    settings.devStore.Save("LumoDev.ini");
    ReloadLocalizedFiles(windowName);
    return true;
}

bool RewriteUpdateArchive()
{
    if (!g_settings)
        return false;
    internal_Update& settings = *g_settings;
    // The new install.ini is made in a copy of the store, which takes the change only once the
    // archive holds it.
    IniFile install;
    if (settings.installStore.IsUtf8Mode())
        install.SetUtf8Mode();
    std::string current = settings.installStore.SaveToText();
    install.LoadFromMemory(current.data(), current.size());
    ImportStore(u"Install", install, u"BOOT");
    install.SelectSection(u"BOOT");
    install.SetString(u"0", u"first");
    switch (ReplaceArchiveMember(
        kUpdateArchiveName, settings.updateArchivePassword, "install.ini", install.SaveToText())) {
    case ArchiveWrite::Written:
        break;
    case ArchiveWrite::Unreadable:
        DebugTrace("Update.inf: the archive cannot be opened; it is kept and the country and "
                   "language stay as they were");
        return false;
    case ArchiveWrite::Failed:
        DebugTrace("Update.inf: the new archive cannot be written; the old one stays");
        return false;
    }
    ImportStore(u"Install", settings.installStore, u"BOOT");
    settings.installStore.SelectSection(u"BOOT");
    settings.installStore.SetString(u"0", u"first");
    return true;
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
