// Icons and image lists.
#include "ImageList.h"

#include "Window.h"

namespace platform {

// Cuts a bitmap strip into icons, hands them out by index, and draws them or reads them back as
// pixels. Loading gives each cell a colour bitmap and a one-bit mask that is 1 on key-coloured
// pixels, and blackens those pixels in the colour bitmap. Drawing relies on that pairing: ANDing
// the mask clears the icon's shape in the target, and ORing the colour bitmap fills it while black
// leaves the surroundings alone. Reading back uses the mask to choose between a zero pixel and an
// opaque one.
HIMAGELIST ImageList_LoadImage(const HBITMAP& strip, int32_t cellWidth, COLORREF transparent)
{
    HIMAGELIST list(new ImageList);
    list->cellWidth = cellWidth;
    if (!strip || cellWidth <= 0)
        return list;
    list->cellHeight = strip->Height();
    HDC source = CreateCompatibleDC(nullptr);
    SelectObject(source, strip);
    // Only whole cells count: a strip 50 wide with cells of 16 gives icons at 0, 16 and 32, and
    // the last 2 columns are dropped.
    for (int32_t left = 0; left + cellWidth <= strip->Width(); left += cellWidth) {
        HICON icon(new Icon);
        icon->width = cellWidth;
        icon->height = strip->Height();
        icon->colour = CreateBitmap(cellWidth, icon->height, 1, 32, nullptr);
        icon->mask = CreateBitmap(cellWidth, icon->height, 1, 1, nullptr);
        HDC colour = CreateCompatibleDC(nullptr);
        HDC mask = CreateCompatibleDC(nullptr);
        SelectObject(colour, icon->colour);
        SelectObject(mask, icon->mask);
        BitBlt(colour, 0, 0, cellWidth, icon->height, source, left, 0, SRCCOPY);
        // The mask: 1 where the cell shows the key colour; there the colour bitmap is black.
        SetBkColor(source, transparent);
        BitBlt(mask, 0, 0, cellWidth, icon->height, source, left, 0, SRCCOPY);
        for (int32_t y = 0; y < icon->height; ++y)
            for (int32_t x = 0; x < cellWidth; ++x)
                if (GetPixel(mask, x, y) != 0)
                    SetPixel(colour, x, y, RGB(0, 0, 0));
        DeleteDC(colour);
        DeleteDC(mask);
        list->cells.push_back(icon);
    }
    DeleteDC(source);
    return list;
}

int32_t ImageList_GetImageCount(const HIMAGELIST& list)
{
    return list ? static_cast<int32_t>(list->cells.size()) : 0;
}

HICON ImageList_GetIcon(const HIMAGELIST& list, int32_t index)
{
    // The sign test comes first, so the cast to size_t below never sees a negative index.
    if (!list || index < 0 || index >= static_cast<int32_t>(list->cells.size()))
        return {};
    return list->cells[static_cast<size_t>(index)];
}

bool DrawIconEx(HDC dc, int32_t x, int32_t y, const HICON& icon, int32_t width, int32_t height)
{
    if (!dc || !icon)
        return false;
    if (width <= 0)
        width = icon->width;
    if (height <= 0)
        height = icon->height;
    HDC colour = CreateCompatibleDC(nullptr);
    HDC mask = CreateCompatibleDC(nullptr);
    SelectObject(colour, icon->colour);
    SelectObject(mask, icon->mask);
    // The mask turns white (keep) and black (clear) through the target's colours.
    COLORREF background = SetBkColor(dc, RGB(255, 255, 255));
    COLORREF text = SetTextColor(dc, RGB(0, 0, 0));
    // The AND has to come before the OR: it blackens the opaque area first, so the OR puts the
    // icon's colours there unmixed.
    StretchBlt(dc, x, y, width, height, mask, 0, 0, icon->width, icon->height, SRCAND);
    StretchBlt(dc, x, y, width, height, colour, 0, 0, icon->width, icon->height, SRCPAINT);
    // The target's own colours were only borrowed for the mask and go back to the caller's values.
    SetBkColor(dc, background);
    SetTextColor(dc, text);
    DeleteDC(colour);
    DeleteDC(mask);
    return true;
}

std::vector<uint32_t> IconPixels(const HICON& icon)
{
    std::vector<uint32_t> pixels;
    if (!icon || !icon->colour)
        return pixels;
    HDC colour = CreateCompatibleDC(nullptr);
    HDC mask = CreateCompatibleDC(nullptr);
    SelectObject(colour, icon->colour);
    if (icon->mask)
        SelectObject(mask, icon->mask);
    pixels.reserve(static_cast<size_t>(icon->width) * static_cast<size_t>(icon->height));
    for (int32_t y = 0; y < icon->height; ++y) {
        for (int32_t x = 0; x < icon->width; ++x) {
            COLORREF value = GetPixel(colour, x, y);
            bool transparent = icon->mask && (GetPixel(mask, x, y) & 0xFFFFFF) != 0;
            // A COLORREF keeps red in its low byte, so red and blue swap places: 0x00332211
            // becomes 0x112233, and 0xFF112233 once the opaque alpha is added.
            uint32_t rgb = ((value & 0xFF) << 16) | (value & 0xFF00) | ((value >> 16) & 0xFF);
            pixels.push_back(transparent ? 0 : 0xFF000000u | rgb);
        }
    }
    DeleteDC(colour);
    DeleteDC(mask);
    return pixels;
}

} // namespace platform
