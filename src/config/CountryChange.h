// Changing the country and the language: LumoDev.ini, the install.ini member of the update
// archive, and the country- and language-dependent files reloaded.
#pragma once

#include <string>

namespace config {

// Records the country (with the first-run choice made) in the update archive and the language
// in LumoDev.ini, then reloads the localized files. Sets windowName to the new country's.
// When the archive exists but cannot be opened, or cannot be written, nothing changes (files,
// stores and script tables) and the result is false.
bool ApplyCountryAndLanguage(
    const std::u16string& language, const std::u16string& country, std::u16string& windowName);

// Writes Update.inf anew: its members except "install.ini" copied as they are stored, then
// install.ini from the script table Install with "first" = 0. The old archive is replaced only
// by a complete new one; one that cannot be opened is never replaced (false, with a trace).
bool RewriteUpdateArchive();

// Loads the update file, string file and server list of the selected country and language
// into their stores and script tables (merged into what is there).
void ReloadLocalizedFiles(std::u16string& windowName);

} // namespace config
