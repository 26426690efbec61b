// Texts shown to the player: start-up's from the string file's section "BOOT", everything
// else from the skin's GetString.
#pragma once

#include "UpdateSettings.h"

namespace config {

// The text of key in section "BOOT" of the record's string store; the default when the
// key is missing or empty, or when there is no record.
InternedString GetBootText(const char16_t* key, const char16_t* defaultText);

// The skin's text for key: GetString("BOOT", key) on the root table. Throws SquirrelError when
// the call fails or its result is not a string.
std::u16string ScriptText(const char16_t* key);

} // namespace config
