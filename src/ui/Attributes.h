// Reading the values of control attributes.
#pragma once

#include "platform/WindowTypes.h"

#include <string_view>

namespace ui {

// The "pos" attribute: four decimal integers (each read like the C library's wide-text
// conversion: leading blanks, a sign, digits, saturated to 32 bits), exactly one character
// skipped after each. Numbers the text does not hold are 0; nothing past its end is read.
platform::RECT ParsePos(std::u16string_view text);
// A decimal integer attribute read the same way ("width", "height", "inset", ...).
int32_t ParseInteger(std::u16string_view text);

} // namespace ui
