// Texts shown to the player at start-up, from the string file's section "BOOT" (everything
// later comes from the skin's GetString).
#pragma once

#include "UpdateSettings.h"

namespace config {

// The text of key in section "BOOT" of the record's string store; the default when the
// key is missing or empty, or when there is no record.
InternedString GetBootText(const char16_t* key, const char16_t* defaultText);

} // namespace config
