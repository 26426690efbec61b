// Texts of the start-up messages, from the string file's section "BOOT".
#pragma once

#include "UpdateSettings.h"

namespace config {

// The text of key in the current section of the record's string store; the default when the
// key is missing or empty, or when there is no record.
InternedString GetBootText(const char16_t* key, const char16_t* defaultText);

} // namespace config
