// Loading the configuration files into the settings record, the update settings, the server
// selection and the script configuration save.
#pragma once

#include "UpdateArchive.h"
#include "UpdateSettings.h"

#include <string>

namespace config {

// The update archive in the game folder.
inline constexpr const char* kUpdateArchiveName = "Update.inf";

// Creates the settings record (replacing an old one), loads every configuration file into it,
// exports the stores to the script and saves the server selection to LumoDev.ini. Sets
// windowName to the window name of the selected country when the update archive is there.
// With `readOnly` (a second launcher that only reports the first one) nothing in the game
// folder is removed or written.
void LoadConfiguration(std::u16string& windowName, const std::u16string& patchIp,
    const std::u16string& patchPort, bool readOnly = false);

// Reads the update settings (version, URLs, ports, proxy, client) into the record, tells the
// script (_SetAllFiles) and records the launcher's folder in GameSettings.ini.
void LoadUpdateSettings();

// Reads the installed version (Version.ini of the update archive) again, after a patch that
// this launcher did not follow has changed it.
void ReloadInstalledVersion(internal_Update& settings);

// Chooses the game server of the zone (or the test server) and writes it to LumoDev.ini.
void SaveServerSelection(internal_Update& settings, int32_t zone);

// Copies the script tables `config` and `lumoDev` back and saves client.config.ini (in its
// file form) and LumoDev.ini.
void SaveScriptConfiguration();

// Loads the member `name` of the archive into `store`: its bytes when readable, else the loose
// file `fallback`. Returns how the member was found.
UpdateArchive::Member LoadMember(
    const UpdateArchive& archive, const std::u16string& name, IniFile& store, const char* fallback);

// Member names are formed from country and language codes: at most 511 characters.
std::u16string MemberName(const char16_t* format, const std::u16string& code);

// Loads a member into a store and exports the store as the script table `table`, when the
// member exists; returns whether it does.
bool LoadAndExport(const UpdateArchive& archive, const std::u16string& name, IniFile& store,
    const char16_t* table);
// Loads "Update_<country>.ini" with the www.ini overrides ("top", "main") for BrowserURLTop
// and BrowserURL, exported as Update, when the member exists.
void LoadUpdateFile(
    internal_Update& settings, const UpdateArchive& archive, const std::u16string& country);

// Sets `country` and `language` in the script table Localization when it exists.
void PublishLocale(const std::u16string& country, const std::u16string& language);

} // namespace config
