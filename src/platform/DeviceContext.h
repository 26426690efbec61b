// A device context: where it draws (a window's surface or a memory bitmap) and the state the
// drawing calls use.
#pragma once

#include "Bitmap.h"
#include "Font.h"
#include "Window.h"

#include <optional>
#include <vector>

namespace platform {

// 0x00BBGGRR.
using COLORREF = uint32_t;

constexpr int32_t PS_SOLID = 0, PS_DOT = 2, PS_NULL = 5;
constexpr int32_t TRANSPARENT = 1, OPAQUE = 2;

class Pen final : public base::RefCount {
public:
    int32_t style = PS_SOLID;
    int32_t width = 1;
    COLORREF color = 0;
};

class Brush final : public base::RefCount {
public:
    bool hollow = false;
    COLORREF color = 0;
};

using HPEN = base::Ref<Pen>;
using HBRUSH = base::Ref<Brush>;

struct DeviceContext {
    // The state that SaveDC keeps and RestoreDC brings back.
    struct State {
        HBITMAP bitmap;
        HPEN pen;
        HBRUSH brush;
        HFONT font;
        COLORREF background = 0xFFFFFF;
        COLORREF text = 0;
        int32_t backgroundMode = OPAQUE;
        int32_t stretchMode = 1;
        POINT windowOrigin;
        POINT position;
        std::optional<Region> clip; // device coordinates
    };

    HWND window = nullptr;
    Surface* surface = nullptr; // window device contexts
    POINT origin; // of the client area, in surface coordinates
    Region visible; // what the window may draw on, in surface coordinates
    bool fromBeginPaint = false;
    // A GetDC device context follows its window: where it draws is looked up again at every
    // drawing call (a DC taken while the window is still hidden, in WM_CREATE, draws once it
    // shows; one whose window has gone draws nothing).
    bool followsWindow = false;
    bool memory = false; // memory device contexts draw on state.bitmap
    State state;
    std::vector<State> saved;
};

} // namespace platform
