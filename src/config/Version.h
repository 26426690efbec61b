// Version texts: four decimal numbers separated by "." and an optional region code.
#pragma once

#include <array>
#include <cstdint>
#include <string>

namespace config {

struct VersionNumber {
    // Numbers missing from the text keep these values.
    std::array<int32_t, 4> parts { 1, 0, 1, 0 };
    std::u16string region;
};

// The decimal value of a text read like the C library's wide-text conversion: leading
// spaces, a sign, digits up to the first non-digit, 0 without digits.
int32_t DecimalValue(const std::u16string& text);

// Splits at "." the way the C tokenizer does (empty parts are skipped): up to four decimal
// numbers, then the region.
VersionNumber ParseVersion(const std::u16string& text);

} // namespace config
