// Build settings: compiled-in defaults that environment variables override at run time.
#pragma once

#include <string>

namespace platform {

// The code the game's launcher passes as the first argument (CLIENTUPDATE_HANDOVER_CODE).
std::string HandOverCode();
// The skin archive's password (CLIENTUPDATE_ARCHIVE_PASSWORD).
std::string ArchivePassword();
// The update archive's password, 16 letters and digits (CLIENTUPDATE_UPDATE_PASSWORD).
std::string UpdateArchivePassword();
// The public key (minisign format, the base64 line) that signs the game's version list, built
// in (CLIENTUPDATE_LIST_PUBLIC_KEY at configure time); empty: only a Version.pub in the game
// folder turns signing on. No environment override: a key only ever adds to what is required.
std::string ListPublicKey();

} // namespace platform
