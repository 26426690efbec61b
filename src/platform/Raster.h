// The raster: device contexts and the drawing calls the toolkit makes on them, with the
// system's semantics (selected objects, background and text colours, clipping, window origin,
// saved states, end points of lines left out, monochrome conversions through the colours).
// A device context draws on a window's surface (GetDC, BeginPaint) or on the bitmap selected
// into a memory device context.
#pragma once

#include "DeviceContext.h"

namespace platform {

constexpr COLORREF RGB(uint8_t red, uint8_t green, uint8_t blue)
{
    return uint32_t { red } | uint32_t { green } << 8 | uint32_t { blue } << 16;
}
constexpr uint8_t GetRValue(COLORREF color)
{
    return static_cast<uint8_t>(color);
}
constexpr uint8_t GetGValue(COLORREF color)
{
    return static_cast<uint8_t>(color >> 8);
}
constexpr uint8_t GetBValue(COLORREF color)
{
    return static_cast<uint8_t>(color >> 16);
}

constexpr uint32_t SRCCOPY = 0x00CC0020, SRCAND = 0x008800C6, SRCPAINT = 0x00EE0086;
constexpr int32_t COLORONCOLOR = 3;
constexpr int32_t RGN_AND = 1, RGN_OR = 2, RGN_DIFF = 4, RGN_COPY = 5;
constexpr int32_t NULLREGION = 1, SIMPLEREGION = 2, COMPLEXREGION = 3, RGN_ERROR = 0;
constexpr uint32_t ETO_OPAQUE = 0x0002, ETO_CLIPPED = 0x0004;
constexpr uint8_t AC_SRC_OVER = 0x00, AC_SRC_ALPHA = 0x01;
constexpr uint32_t GRADIENT_FILL_RECT_H = 0, GRADIENT_FILL_RECT_V = 1;

HPEN CreatePen(int32_t style, int32_t width, COLORREF color);
HBRUSH CreateSolidBrush(COLORREF color);
// The hollow (null) brush.
HBRUSH HollowBrush();

// A bitmap of the display's depth and layout (DesktopBitsPerPixel, DesktopIsR5G6B5).
HBITMAP CreateCompatibleBitmap(HDC dc, int32_t width, int32_t height);
// A 32-bit top-down bitmap whose fourth byte is alpha; `bits` receives its pixels.
HBITMAP CreateDIBSection(int32_t width, int32_t height, uint32_t** bits);

// A memory device context (with a 1 x 1 monochrome bitmap until one is selected).
HDC CreateCompatibleDC(HDC dc);
bool DeleteDC(HDC dc);
// Each returns the object it replaces.
HBITMAP SelectObject(HDC dc, const HBITMAP& bitmap);
HPEN SelectObject(HDC dc, const HPEN& pen);
HBRUSH SelectObject(HDC dc, const HBRUSH& brush);
COLORREF SetBkColor(HDC dc, COLORREF color);
COLORREF GetBkColor(HDC dc);
int32_t SetBkMode(HDC dc, int32_t mode);
COLORREF SetTextColor(HDC dc, COLORREF color);
COLORREF GetTextColor(HDC dc);
int32_t SetStretchBltMode(HDC dc, int32_t mode);
bool SetWindowOrgEx(HDC dc, int32_t x, int32_t y, POINT* old);
// Saved states: SaveDC returns the new level; RestoreDC takes a level or a negative count.
int32_t SaveDC(HDC dc);
bool RestoreDC(HDC dc, int32_t level);

// Sets `destination` to `first` combined with `second` (RGN_AND, RGN_OR, RGN_DIFF; RGN_COPY takes
// `first`); returns NULLREGION, SIMPLEREGION or COMPLEXREGION.
int32_t CombineRgn(Region& destination, const Region& first, const Region* second, int32_t mode);

// Clipping in logical coordinates; a null region removes the clip.
int32_t SelectClipRgn(HDC dc, const Region* region);
int32_t ExtSelectClipRgn(HDC dc, const Region* region, int32_t mode);
int32_t IntersectClipRect(HDC dc, int32_t left, int32_t top, int32_t right, int32_t bottom);
int32_t GetClipBox(HDC dc, RECT* rect);

// Drawing.
bool ExtTextOut(HDC dc, int32_t x, int32_t y, uint32_t options, const RECT* rect,
    const char16_t* text, uint32_t count, const int32_t* dx);
int32_t FillRect(HDC dc, const RECT& rect, const HBRUSH& brush);
bool MoveToEx(HDC dc, int32_t x, int32_t y, POINT* old);
// A line from the current position to (x, y), the end point left out.
bool LineTo(HDC dc, int32_t x, int32_t y);
// Outline with the pen (right and bottom edges at right - 1 and bottom - 1), inside with the
// brush.
bool Rectangle(HDC dc, int32_t left, int32_t top, int32_t right, int32_t bottom);
bool RoundRect(HDC dc, int32_t left, int32_t top, int32_t right, int32_t bottom, int32_t width,
    int32_t height);
COLORREF SetPixel(HDC dc, int32_t x, int32_t y, COLORREF color);
COLORREF GetPixel(HDC dc, int32_t x, int32_t y);
bool BitBlt(HDC destination, int32_t x, int32_t y, int32_t width, int32_t height, HDC source,
    int32_t sourceX, int32_t sourceY, uint32_t rop);
bool StretchBlt(HDC destination, int32_t x, int32_t y, int32_t width, int32_t height, HDC source,
    int32_t sourceX, int32_t sourceY, int32_t sourceWidth, int32_t sourceHeight, uint32_t rop);

struct BLENDFUNCTION {
    uint8_t BlendOp = AC_SRC_OVER;
    uint8_t BlendFlags = 0;
    uint8_t SourceConstantAlpha = 255;
    uint8_t AlphaFormat = 0;
};
// Source pixels are premultiplied when AC_SRC_ALPHA is given, as the system expects.
bool AlphaBlend(HDC destination, int32_t x, int32_t y, int32_t width, int32_t height, HDC source,
    int32_t sourceX, int32_t sourceY, int32_t sourceWidth, int32_t sourceHeight,
    BLENDFUNCTION blend);

struct TRIVERTEX {
    int32_t x = 0;
    int32_t y = 0;
    uint16_t Red = 0;
    uint16_t Green = 0;
    uint16_t Blue = 0;
    uint16_t Alpha = 0;
};
// ---- text
constexpr uint32_t DT_LEFT = 0x0, DT_CENTER = 0x1, DT_RIGHT = 0x2, DT_VCENTER = 0x4,
                   DT_BOTTOM = 0x8, DT_WORDBREAK = 0x10, DT_SINGLELINE = 0x20, DT_NOCLIP = 0x100,
                   DT_CALCRECT = 0x400, DT_NOPREFIX = 0x800, DT_EDITCONTROL = 0x2000,
                   DT_END_ELLIPSIS = 0x8000;

HFONT SelectObject(HDC dc, const HFONT& font);
bool GetTextMetrics(HDC dc, TEXTMETRIC* metrics);
// Width (sum of the characters' advances) and height (the font's cell) of a run.
bool GetTextExtentPoint32(HDC dc, const char16_t* text, int32_t count, SIZE* size);
// Draws a run with the top left of its cell at (x, y) in the text colour, on the background
// colour when the background mode is opaque.
bool TextOut(HDC dc, int32_t x, int32_t y, const char16_t* text, int32_t count);
// Draws (or with DT_CALCRECT measures) text in a rectangle with the flags above; "&x" marks a
// mnemonic unless DT_NOPREFIX. Returns the height of the text.
int32_t DrawText(HDC dc, const char16_t* text, int32_t count, RECT* rect, uint32_t format);

// Rectangle gradients between two vertices (the first at the top left).
bool GradientFill(HDC dc, const TRIVERTEX& first, const TRIVERTEX& second, uint32_t mode);

} // namespace platform
