#include "Drawing.h"

#include "PaintManager.h"

namespace ui {

void DrawAlphaBitmap(platform::HDC dc, CPaintManagerUI* manager, const platform::HBITMAP& bitmap,
    const platform::RECT& rect, uint8_t alpha)
{
    if (!bitmap || !dc)
        return;
    platform::HDC source = platform::CreateCompatibleDC(manager ? manager->GetPaintDC() : dc);
    platform::HBITMAP previous = platform::SelectObject(source, bitmap);
    platform::SetStretchBltMode(dc, platform::COLORONCOLOR);
    platform::BLENDFUNCTION blend;
    blend.SourceConstantAlpha = alpha;
    blend.AlphaFormat = platform::AC_SRC_ALPHA;
    platform::AlphaBlend(dc, rect.left, rect.top, rect.Width(), rect.Height(), source, 0, 0,
        rect.Width(), rect.Height(), blend);
    platform::SelectObject(source, previous);
    platform::DeleteDC(source);
}

} // namespace ui
