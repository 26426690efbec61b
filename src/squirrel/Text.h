// Text helpers of the VM: narrowing for messages and printf-style number formatting.
#pragma once

#include <string>
#include <string_view>

namespace squirrel {

// UTF-16 to UTF-8 and back (lenient: bad units become U+FFFD).
std::string ToNarrow(std::u16string_view text);
std::u16string ToWide(std::string_view text);
// A float formatted like C's printf with one conversion (as a double).
std::string FormatFloat(const char* format, float value);

} // namespace squirrel
