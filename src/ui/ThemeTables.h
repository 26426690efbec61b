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

// The theme's colours by what the toolkit paints with them. Skins name colours by index
// (attributes, markup), which ThemeColorAt turns into this type; indices not named here are
// black. Several colours serve more than one part: the comment names the others.
enum class ThemeColor : int32_t {
    WindowCanvas = 1,
    Backdrop = 3, // the end of faded lines and title shadows, the transparent key of images
    TabPage = 12, // also the selected tab
    TabGradient = 14,
    TabPageBorder = 15,
    TabEdge = 16,
    TabText = 17,
    SelectedTabText = 18,
    NavigatorGradient = 20,
    PushedNavigatorItem = 22,
    SelectedNavigatorItem = 23,
    Rule = 24, // navigator item lines, the faded line
    SelectedRule = 25,
    NavigatorText = 26,
    SelectedNavigatorText = 27,
    PushedNavigatorText = 28,
    ButtonFace = 29,
    DisabledButtonFace = 30,
    PushedButtonFace = 31,
    ButtonText = 32, // also the text panel's text
    PushedButtonText = 33,
    DisabledButtonText = 34,
    ButtonLight = 35, // also the slider thumb's light edge
    ButtonDark = 36,
    DisabledButtonEdge = 37,
    FocusDots = 38,
    ControlCanvas = 39, // also the drop-down's box and alternate list rows
    SelectedItemBack = 40,
    DisabledItemBack = 41,
    HotItemBack = 43,
    EditEdge = 46, // also the slider thumb's face
    PushedThumb = 47,
    DisabledEditEdge = 48,
    ItemText = 49, // also the slider thumb's edge
    SelectedItemText = 50,
    DisabledItemText = 51,
    EditFill = 61, // also edit windows of the system
    DisabledEditFill = 63,
    ReadOnlyEditFill = 64,
    Text = 65,
    DisabledText = 66,
    ReadOnlyText = 67,
    TitleShadow = 68, // also the warning panel's fill
    WarningText = 69, // also captions
    WarningLight = 70,
    WarningDark = 71,
    HeaderGradient = 72,
    HeaderFrame = 73,
    HeaderSeparator = 74,
    HeaderText = 75,
    TaskPanelGradient = 76,
    TaskPanelFrame = 77, // also captions
    HotLink = 80,
    Link = 81,
    TextPanelFill = 83,
    ErrorTextPanelFill = 84, // also the slider track's light edge
    TextPanelFrame = 85, // also link underlines
    PushedButtonFrame = 86,
    WhiteCanvas = 87, // also the slider track's dark edge and header separators' light side
    None = 89, // no colour: the drawing operations leave that part alone
};
// The index that means "no colour" to the drawing operations.
inline constexpr ThemeColor kNoThemeColor = ThemeColor::None;

// The colour a skin names by index; any index is taken (those outside 1..87 draw black or,
// for 89, nothing).
constexpr ThemeColor ThemeColorAt(int32_t index)
{
    return static_cast<ThemeColor>(index);
}

// The colour (0, black, outside 1..87) and its gradient partner.
platform::COLORREF GetThemeColor(ThemeColor color);
platform::COLORREF GetThemeSecondColor(ThemeColor color);
// A 1-pixel solid pen and a solid brush of the colour, the same object every time; none
// outside 1..87.
platform::HPEN GetThemePen(ThemeColor color);
platform::HBRUSH GetThemeBrush(ThemeColor color);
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
