// The toolkit's theme: 87 colours (with the second colour of gradients), a pen and a brush per
// colour, 10 fonts with their text metrics, and the icon lists cut from the program's own
// bitmaps. Addressed by index; created on first use and kept for the life of the process.
#pragma once

#include "platform/Font.h"
#include "platform/ImageList.h"
#include "platform/Raster.h"

#include <cstdint>

namespace ui {

class CPaintManagerUI;

inline constexpr int32_t kThemeColorCount = 87;
inline constexpr int32_t kThemeFontCount = 10;
// The index that means "no colour" to the drawing operations.
inline constexpr int32_t kNoThemeColor = 89;

// The colour of index 1..87 (0, black, outside that range) and its gradient partner.
platform::COLORREF GetThemeColor(int32_t index);
platform::COLORREF GetThemeSecondColor(int32_t index);
// A 1-pixel solid pen and a solid brush of the colour, the same object every time; none
// outside 1..87.
platform::HPEN GetThemePen(int32_t index);
platform::HBRUSH GetThemeBrush(int32_t index);
// The description and the font of index 1..10 (none outside), the font created once.
platform::LOGFONT GetThemeFontDescription(int32_t index);
platform::HFONT GetThemeFont(int32_t index);
// The font's metrics measured once with `dc` (a window's DC); zeros outside 1..10.
platform::TEXTMETRIC GetThemeFontInfo(int32_t index, platform::HDC dc);
// The icon of cell `index` from the list for `size`: 16, 24 and 32 take bitmap 200's cells,
// 50 the (empty) list of bitmap 203, any other size bitmap 300's check boxes. None outside.
platform::HICON GetThemeIcon(int32_t size, int32_t index);
// The program's window icon (resource 101): 32 x 32, or 16 x 16 when `size` is 16.
platform::HICON GetProgramIcon(int32_t size = 32);
// The program's bitmaps by resource number (101, 200, 300): embedded PNG files decoded to
// 32-bit bitmaps; none for other numbers.
platform::HBITMAP LoadProgramBitmap(int32_t resource);

// The height of theme font 1, or `fallback` without a manager.
int32_t FontHeight(CPaintManagerUI* manager, int32_t fallback);

} // namespace ui
