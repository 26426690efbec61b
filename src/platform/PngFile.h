// Writing pictures and bitmaps as PNG files (screenshots, tools).
#pragma once

#include "Bitmap.h"
#include "WindowTypes.h"

#include <string>
#include <vector>

namespace platform {

// Writes 8-bit red, green, blue, alpha rows (`stride` bytes apart) as a PNG file.
bool WritePng(
    const std::string& path, int32_t width, int32_t height, const uint8_t* rgba, size_t stride);
// A bitmap's pixels as red, green, blue, alpha rows without padding. 32-bit pixels are blue,
// green, red, alpha; 16-bit ones R5G6B5 when `r5g6b5`, else alpha flag and 5 bits per colour
// (alpha 255 or 0); 1-, 4- and 8-bit pixels are shown as grey levels of their value.
std::vector<uint8_t> BitmapToRgba(const Bitmap& bitmap, bool r5g6b5);
// WritePng of BitmapToRgba.
bool SaveBitmapPng(const Bitmap& bitmap, bool r5g6b5, const std::string& path);
// Writes a top-level window's picture as a PNG file, see-through outside its shape; false
// when the window has no picture yet or the file cannot be written.
bool SaveWindowPng(HWND window, const std::string& path);

} // namespace platform
