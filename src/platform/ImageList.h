// Icons (a colour bitmap with a monochrome mask) and image lists cut from a bitmap strip with a
// transparent colour key.
#pragma once

#include "Raster.h"

#include <vector>

namespace platform {

class Icon final : public base::RefCount {
public:
    int32_t width = 0;
    int32_t height = 0;
    HBITMAP colour; // transparent pixels are black
    HBITMAP mask; // 1 where the icon is transparent
};
using HICON = base::Ref<Icon>;

class ImageList final : public base::RefCount {
public:
    int32_t cellWidth = 0;
    int32_t cellHeight = 0;
    std::vector<HICON> cells;
};
using HIMAGELIST = base::Ref<ImageList>;

// Cuts a strip into cells `cellWidth` wide (as many whole cells as fit); pixels of the colour
// `transparent` are see-through. A strip that is missing gives an empty list.
HIMAGELIST ImageList_LoadImage(const HBITMAP& strip, int32_t cellWidth, COLORREF transparent);
int32_t ImageList_GetImageCount(const HIMAGELIST& list);
// The icon of a cell, or none outside the list.
HICON ImageList_GetIcon(const HIMAGELIST& list, int32_t index);
// The icon's pixels as 0xAARRGGBB, rows top first: transparent where the mask says so,
// opaque elsewhere.
std::vector<uint32_t> IconPixels(const HICON& icon);
// The icon a window was given with WM_SETICON (ICON_SMALL or ICON_BIG), or none.
HICON GetWindowIcon(HWND window, WPARAM which);
// Draws an icon through its mask at (x, y), stretched to width x height (0: its own size).
bool DrawIconEx(HDC dc, int32_t x, int32_t y, const HICON& icon, int32_t width, int32_t height);

} // namespace platform
