// The toolkit's drawing operations: fills, lines, frames, bitmaps with masks, gradients, alpha
// blending, nested clips, the markup text renderer and the faces of the standard controls.
// Colours are theme colour indices (89 = no colour), fonts theme font indices.
#pragma once

#include "ThemeTables.h"
#include "platform/Raster.h"

#include <optional>
#include <string_view>

namespace ui {

class CPaintManagerUI;
class CControlUI;

// State bits of interactive controls.
inline constexpr uint32_t UI_STATE_FOCUSED = 0x01, UI_STATE_DISABLED = 0x04, UI_STATE_HOT = 0x08,
                          UI_STATE_PUSHED = 0x10, UI_STATE_SELECTED = 0x20,
                          UI_STATE_READONLY = 0x40, UI_STATE_CAPTURED = 0x80;
// Frame styles.
inline constexpr int32_t UI_FRAME_PLAIN = 0, UI_FRAME_CUT_CORNERS = 1, UI_FRAME_DOTTED = 2;

// A clip pushed by PushClip, restored by PopClip.
struct ClipState {
    platform::HDC dc = nullptr;
    std::optional<platform::Region> saved;
    platform::RECT rect;
};
// Makes the clip the intersection of the clip in force with `rect`; PopClip restores it.
ClipState PushClip(platform::HDC dc, const platform::RECT& rect);
void PopClip(ClipState& clip);

void FillThemeRect(ThemeColor color, platform::HDC dc, const platform::RECT& rect);
void DrawThemeLine(ThemeColor color, platform::HDC dc, platform::POINT from, platform::POINT to);
void DrawThemeRectangle(
    ThemeColor penColor, ThemeColor brushColor, platform::HDC dc, const platform::RECT& rect);
// An optional fill (not for 89), then a one-pixel frame in the style.
void DrawThemeFrame(ThemeColor fill, platform::HDC dc, ThemeColor light, ThemeColor dark,
    int32_t style, const platform::RECT& rect);
// Copies the bitmap 1:1 from its top left corner into the rectangle.
void DrawBitmap(platform::HDC dc, const platform::HBITMAP& bitmap, const platform::RECT& rect);
// Draws the bitmap's (0, 0, size) part into `destination`, stretched when the sizes differ,
// through the mask (1 = see-through) when there is one.
void DrawImage(platform::HDC dc, const platform::HBITMAP& bitmap, const platform::HBITMAP& mask,
    const platform::RECT& destination, platform::SIZE source);
// A two-colour gradient: `first` at the top (vertical) or the left.
void DrawGradient(platform::HDC dc, const platform::RECT& rect, platform::COLORREF first,
    platform::COLORREF second, bool vertical, int32_t steps);
// Blends a 32-bit bitmap (its own per-pixel alpha counting too) over `rect` with a constant
// alpha, from the bitmap's top left corner. Nothing without a bitmap.
void DrawAlphaBitmap(platform::HDC dc, CPaintManagerUI* manager, const platform::HBITMAP& bitmap,
    const platform::RECT& rect, uint8_t alpha);
// The control painted off-screen into a 32-bit bitmap of `rect`'s size whose pixels of theme
// colour 3 are transparent; the caller owns it.
platform::HBITMAP TakeControlSnapshot(
    CPaintManagerUI* manager, CControlUI* control, const platform::RECT& rect);

// Draws (or with DT_CALCRECT measures into `rect`) text with markup tags. `links` holds
// `linkCount` rectangles on entry (those of the previous call decide whether links are hot)
// and the link pieces found on return; `linkCount` becomes their number.
void DrawMarkupText(platform::HDC dc, CPaintManagerUI* manager, platform::RECT& rect,
    std::u16string_view text, ThemeColor textColor, ThemeColor backColor, platform::RECT* links,
    int32_t& linkCount, uint32_t style);
// The same without link rectangles.
void DrawMarkupText(platform::HDC dc, CPaintManagerUI* manager, platform::RECT& rect,
    std::u16string_view text, ThemeColor textColor, ThemeColor backColor, uint32_t style);

// Faces of the standard controls.
void DrawButtonFace(platform::HDC dc, CPaintManagerUI* manager, platform::RECT rect,
    std::u16string_view text, const platform::RECT& insets, uint32_t state, uint32_t style);
// Image slots: normal, pushed, hot, disabled.
struct StateImage {
    platform::HBITMAP bitmap;
    platform::HBITMAP mask;
};
void DrawStateImage(
    platform::HDC dc, const platform::RECT& rect, const StateImage (&slots)[4], uint32_t state);
void DrawEditBox(platform::HDC dc, const platform::RECT& rect, std::u16string_view text,
    uint32_t state, uint32_t style);
void DrawOptionBox(platform::HDC dc, CPaintManagerUI* manager, const platform::RECT& rect,
    std::u16string_view text, uint32_t state, uint32_t style);
void DrawCheckBox(platform::HDC dc, CPaintManagerUI* manager, const platform::RECT& rect,
    std::u16string_view text, uint32_t state, uint32_t style);
// Draws one tab; `rect` becomes the tab's rectangle (empty for a disabled tab not current).
void DrawTabItem(platform::HDC dc, CPaintManagerUI* manager, platform::RECT& rect,
    std::u16string_view text, uint32_t state);
void DrawCaption(platform::HDC dc, CPaintManagerUI* manager, const platform::RECT& rect,
    std::u16string_view text, bool mark);

} // namespace ui
