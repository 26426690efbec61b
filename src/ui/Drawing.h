// The toolkit's drawing operations on device contexts, in theme colours and fonts.
#pragma once

#include "platform/Raster.h"

namespace ui {

class CPaintManagerUI;

// Blends a 32-bit bitmap (its own per-pixel alpha counting too) over `rect` with a constant
// alpha, from the bitmap's top left corner. Nothing without a bitmap.
void DrawAlphaBitmap(platform::HDC dc, CPaintManagerUI* manager, const platform::HBITMAP& bitmap,
    const platform::RECT& rect, uint8_t alpha);

} // namespace ui
