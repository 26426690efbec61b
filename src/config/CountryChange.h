// Changing the country and the language: LumoDev.ini, the install.ini member of the update
// archive, and the country- and language-dependent files reloaded.
#pragma once

#include <string>

namespace config {

// Records the language in LumoDev.ini and the country (with the first-run choice made) in the
// update archive, then reloads the localized files. Sets windowName to the new country's.
void ApplyCountryAndLanguage(
    const std::u16string& language, const std::u16string& country, std::u16string& windowName);

// Writes Update.inf anew: its members except "install.ini", then install.ini from the script
// table Install with "first" = 0. The old archive is replaced only by a complete new one; when
// an old member cannot be read in full, the old archive stays as it is.
void RewriteUpdateArchive();

// Loads the update file, string file and server list of the selected country and language
// into their stores and script tables (merged into what is there).
void ReloadLocalizedFiles(std::u16string& windowName);

} // namespace config
