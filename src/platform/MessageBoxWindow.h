// A drawn modal message box: caption bar, the text, and OK (or Yes and No) buttons; for
// back-ends that show real windows.
#pragma once

#include <cstdint>
#include <string>

namespace platform {

// Shows the box centred on the screen and runs a modal loop until a button is chosen (mouse,
// Return for the first button, Escape or closing for the last). Returns IDOK, IDYES or IDNO.
int ShowMessageBoxWindow(const std::u16string& text, const std::u16string& caption, uint32_t type);

} // namespace platform
