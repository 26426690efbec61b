/*
 * Paints the toolkit's lines, fills, bitmaps and standard control faces through GDI-style calls on
 * a device context handed in by the caller. The button, edit, box, tab and caption faces pick
 * theme colours and icon cells from UI_STATE bits, then build on the fill, frame, gradient and
 * markup text functions. Pens, brushes and text or background colours are often left selected
 * afterwards, so a drawing step must choose its own rather than rely on what is current.
 * Off-screen bitmaps are reached through a scoped memory context that undoes its selection on
 * exit. Clips nest and must be popped in the reverse order of their pushes.
 */
#include "Drawing.h"

#include "ControlUI.h"
#include "PaintManager.h"
#include "ThemeTables.h"
#include "platform/ImageList.h"

namespace ui {

using platform::HDC;
using platform::POINT;
using platform::RECT;

namespace {

// A memory device context holding a bitmap for the length of a drawing call.
class BitmapDC {
public:
    // The bitmap that was selected before is kept, because the destructor has to put it back
    // before the context goes away.
    BitmapDC(HDC reference, const platform::HBITMAP& bitmap)
        : m_dc(platform::CreateCompatibleDC(reference))
    {
        m_previous = platform::SelectObject(m_dc, bitmap);
    }
    ~BitmapDC()
    {
        // Deselect first, then delete: the caller's bitmap must no longer be selected in the
        // context when that is destroyed.
        platform::SelectObject(m_dc, m_previous);
        platform::DeleteDC(m_dc);
    }
    // A copy would restore and delete the same context a second time, so copying is ruled out.
    BitmapDC(const BitmapDC&) = delete;
    BitmapDC& operator=(const BitmapDC&) = delete;
    HDC Get() const { return m_dc; }

private:
    HDC m_dc;
    platform::HBITMAP m_previous;
};

// A null bitmap yields a default size instead of being dereferenced.
platform::SIZE BitmapSize(const platform::HBITMAP& bitmap)
{
    return bitmap ? platform::SIZE { bitmap->Width(), bitmap->Height() } : platform::SIZE {};
}

// When the theme has no pen for the colour, the pen already in the context stays in use. The
// earlier pen is not returned, so the selection outlives the call.
void SelectThemePen(HDC dc, ThemeColor color)
{
    if (platform::HPEN pen = GetThemePen(color))
        platform::SelectObject(dc, pen);
}

// Moves each edge inwards: { 0, 0, 10, 10 } by 1, 1 becomes { 1, 1, 9, 9 }. Nothing is clamped, so
// a width of 4 deflated by 3 ends up as -2.
RECT Deflate(RECT rect, int32_t dx, int32_t dy)
{
    return { rect.left + dx, rect.top + dy, rect.right - dx, rect.bottom - dy };
}

// Where a box of an option or check box goes, and the text beside it.
void SplitBox(const RECT& rect, uint32_t style, POINT& box, RECT& text)
{
    // 18 pixels are set aside for the 16-pixel icon. With a rectangle from x = 0 to 100, the box
    // goes to x = 0 and the text gets 18 to 100; with DT_RIGHT the box goes to x = 82 and the text
    // gets 0 to 82.
    text = rect;
    if (style & platform::DT_RIGHT) {
        box = { rect.right - 18, rect.top };
        text.right -= 18;
    } else {
        box = { rect.left, rect.top };
        text.left += 18;
    }
}

// The dotted frame around the measured text of a focused option or check box.
void DrawFocusAroundText(HDC dc, CPaintManagerUI* manager, RECT text, std::u16string_view label)
{
    // DT_CALCRECT writes the text's extent into this rectangle and draws nothing. It starts at 0,
    // 0 with generous room, and only its resulting width and height are used.
    RECT measure { 0, 0, 9999, 9999 };
    DrawMarkupText(dc, manager, measure, label, ThemeColor::Text, kNoThemeColor,
        platform::DT_CALCRECT | platform::DT_SINGLELINE);
    // Two pixels of air on either side: text at x = 18 that measures 40 wide gets a frame from 16
    // to 60.
    RECT frame { text.left - 2, text.top, text.left + measure.Width() + 2,
        text.top + measure.Height() };
    DrawThemeFrame(
        kNoThemeColor, dc, ThemeColor::FocusDots, ThemeColor::FocusDots, UI_FRAME_DOTTED, frame);
}

// Shared by option and check boxes: `size` and `cell` choose the icon, while `style` decides just
// the side the box is on. The focus marks come last so that they lie over the icon and text.
void DrawBoxAndText(HDC dc, CPaintManagerUI* manager, const RECT& rect, std::u16string_view text,
    uint32_t state, uint32_t style, int32_t size, int32_t cell, bool checkBox)
{
    POINT box;
    RECT label;
    SplitBox(rect, style, box, label);
    platform::DrawIconEx(dc, box.x, box.y, GetThemeIcon(size, cell), 16, 16);
    DrawMarkupText(dc, manager, label, text,
        (state & UI_STATE_DISABLED) ? ThemeColor::DisabledText : ThemeColor::Text, kNoThemeColor,
        platform::DT_SINGLELINE);
    if ((state & UI_STATE_FOCUSED) && manager && manager->ShowsKeyboardCues()) {
        // Cell 0 of the check box list is the focus picture, laid over the state icon already
        // drawn.
        if (checkBox)
            platform::DrawIconEx(dc, box.x, box.y, GetThemeIcon(size, 0), 16, 16);
        // DrawMarkupText takes its rectangle by non-const reference and may have changed the
        // label, so the split is computed afresh before the frame is placed.
        SplitBox(rect, style, box, label);
        DrawFocusAroundText(dc, manager, label, text);
    }
}

} // namespace

ClipState PushClip(HDC dc, const RECT& rect)
{
    // GetClipBox answers in logical coordinates but SelectClipRgn expects device ones, so the
    // window origin is subtracted before saving. With an origin of x = 10, a clip box from 10 to
    // 110 is saved as 0 to 100. What is saved is the bounding box of the clip in force.
    ClipState clip;
    clip.dc = dc;
    clip.rect = rect;
    RECT box;
    platform::GetClipBox(dc, &box);
    POINT origin = dc ? dc->state.windowOrigin : POINT {};
    clip.saved.emplace(RECT {
        box.left - origin.x, box.top - origin.y, box.right - origin.x, box.bottom - origin.y });
    // This call takes logical coordinates, so `rect` goes in without the origin adjustment. The
    // clip can only shrink here, which keeps a nested clip inside its parent.
    platform::IntersectClipRect(dc, rect.left, rect.top, rect.right, rect.bottom);
    return clip;
}

void PopClip(ClipState& clip)
{
    // Clearing `saved` after restoring makes a second call on the same state do nothing.
    if (!clip.dc || !clip.saved)
        return;
    platform::SelectClipRgn(clip.dc, &*clip.saved);
    clip.saved.reset();
}

void FillThemeRect(ThemeColor color, HDC dc, const RECT& rect)
{
    // An opaque ExtTextOut without text paints the rectangle in the background colour, so no brush
    // is needed. The new background colour stays set in the context.
    platform::SetBkColor(dc, GetThemeColor(color));
    platform::ExtTextOut(dc, 0, 0, platform::ETO_OPAQUE, &rect, nullptr, 0, nullptr);
}

// LineTo leaves out its end point: a line from x = 0 to x = 10 colours pixels 0 to 9.
void DrawThemeLine(ThemeColor color, HDC dc, POINT from, POINT to)
{
    SelectThemePen(dc, color);
    platform::MoveToEx(dc, from.x, from.y, nullptr);
    platform::LineTo(dc, to.x, to.y);
}

void DrawThemeRectangle(ThemeColor penColor, ThemeColor brushColor, HDC dc, const RECT& rect)
{
    // Rectangle both outlines with the pen and fills with the brush; kNoThemeColor selects the
    // hollow brush so that the interior keeps what is below. A colour without a brush leaves the
    // current brush in use.
    SelectThemePen(dc, penColor);
    if (brushColor == kNoThemeColor)
        platform::SelectObject(dc, platform::HollowBrush());
    else if (platform::HBRUSH brush = GetThemeBrush(brushColor))
        platform::SelectObject(dc, brush);
    platform::Rectangle(dc, rect.left, rect.top, rect.right, rect.bottom);
}

void DrawThemeFrame(
    ThemeColor fill, HDC dc, ThemeColor light, ThemeColor dark, int32_t style, const RECT& rect)
{
    // The fill covers the whole rectangle, the corner pixels of the cut-corner style included, so
    // it has to come before the lines.
    if (fill != kNoThemeColor)
        FillThemeRect(fill, dc, rect);
    const int32_t l = rect.left, t = rect.top, r = rect.right, b = rect.bottom;
    auto line = [dc](int32_t x, int32_t y) { platform::LineTo(dc, x, y); };
    switch (style) {
    case UI_FRAME_CUT_CORNERS:
        // One continuous path that steps diagonally past the corners. For { 0, 0, 10, 10 } it runs
        // (0,8), (0,1), (1,0), (8,0), then in the dark pen (9,1), (9,8), (8,9), (0,9). As end
        // points are not drawn, pixels (0,0), (9,0), (9,9) and (0,9) stay untouched. Changing pens
        // keeps the current position, so the second half carries on where the first stopped.
        SelectThemePen(dc, light);
        platform::MoveToEx(dc, l, b - 2, nullptr);
        line(l, t + 1);
        line(l + 1, t);
        line(r - 2, t);
        SelectThemePen(dc, dark);
        line(r - 1, t + 1);
        line(r - 1, b - 2);
        line(r - 2, b - 1);
        line(l, b - 1);
        return;
    case UI_FRAME_DOTTED: {
        // This style takes its colour from FocusDots whatever `light` and `dark` say, and it puts
        // the previous pen back when done.
        platform::HPEN previous = platform::SelectObject(
            dc, platform::CreatePen(platform::PS_DOT, 1, GetThemeColor(ThemeColor::FocusDots)));
        platform::MoveToEx(dc, l, b - 1, nullptr);
        line(l, t);
        line(r - 1, t);
        line(r - 1, b - 1);
        line(l, b - 1);
        platform::SelectObject(dc, previous);
        return;
    }
    default:
        // The light pen draws the left and top edges, the dark pen the right and bottom ones.
        // Right and bottom are exclusive, hence the - 1. The bottom left pixel comes out light and
        // the top right one dark.
        SelectThemePen(dc, light);
        platform::MoveToEx(dc, l, b - 1, nullptr);
        line(l, t);
        line(r - 1, t);
        SelectThemePen(dc, dark);
        line(r - 1, b - 1);
        line(l, b - 1);
        return;
    }
}

void DrawBitmap(HDC dc, const platform::HBITMAP& bitmap, const RECT& rect)
{
    if (!bitmap)
        return;
    BitmapDC source(dc, bitmap);
    platform::BitBlt(dc, rect.left, rect.top, rect.Width(), rect.Height(), source.Get(), 0, 0,
        platform::SRCCOPY);
}

void DrawImage(HDC dc, const platform::HBITMAP& bitmap, const platform::HBITMAP& mask,
    const RECT& destination, platform::SIZE source)
{
    if (!bitmap || destination.IsEmpty() || source.cx <= 0 || source.cy <= 0)
        return;
    // Equal sizes go through a plain BitBlt, so pixels are copied without any scaling.
    bool sameSize = destination.Width() == source.cx && destination.Height() == source.cy;
    auto copy = [&](HDC from, uint32_t rop) {
        if (sameSize)
            platform::BitBlt(
                dc, destination.left, destination.top, source.cx, source.cy, from, 0, 0, rop);
        else
            platform::StretchBlt(dc, destination.left, destination.top, destination.Width(),
                destination.Height(), from, 0, 0, source.cx, source.cy, rop);
    };
    BitmapDC image(dc, bitmap);
    if (!mask) {
        copy(image.Get(), platform::SRCCOPY);
        return;
    }
    // The mask's set bits (see-through) become white and keep what is below; its clear bits
    // become black and clear it for the image's own pixels, which are black where see-through.
    platform::COLORREF text = platform::SetTextColor(dc, platform::RGB(0, 0, 0));
    platform::COLORREF background = platform::SetBkColor(dc, platform::RGB(255, 255, 255));
    BitmapDC maskDC(dc, mask);
    // The AND must precede the OR. Over a pixel 0x112233, a see-through spot is ANDed with white
    // and ORed with black and stays 0x112233; an opaque spot is first cleared to 0 and then takes
    // the image's colour.
    copy(maskDC.Get(), platform::SRCAND);
    copy(image.Get(), platform::SRCPAINT);
    platform::SetTextColor(dc, text);
    platform::SetBkColor(dc, background);
}

void DrawGradient(HDC dc, const RECT& rect, platform::COLORREF first, platform::COLORREF second,
    bool vertical, int32_t)
{
    // TRIVERTEX channels are 16 bits wide, so each 8-bit channel moves to the high byte: 0xFF
    // becomes 0xFF00.
    auto vertex = [](int32_t x, int32_t y, platform::COLORREF color) {
        platform::TRIVERTEX v;
        v.x = x;
        v.y = y;
        v.Red = static_cast<uint16_t>(platform::GetRValue(color) << 8);
        v.Green = static_cast<uint16_t>(platform::GetGValue(color) << 8);
        v.Blue = static_cast<uint16_t>(platform::GetBValue(color) << 8);
        v.Alpha = 0xFF00;
        return v;
    };
    platform::GradientFill(dc, vertex(rect.left, rect.top, first),
        vertex(rect.right, rect.bottom, second),
        vertical ? platform::GRADIENT_FILL_RECT_V : platform::GRADIENT_FILL_RECT_H);
}

void DrawAlphaBitmap(HDC dc, CPaintManagerUI* manager, const platform::HBITMAP& bitmap,
    const RECT& rect, uint8_t alpha)
{
    if (!bitmap || !dc)
        return;
    BitmapDC source(manager ? manager->GetPaintDC() : dc, bitmap);
    platform::SetStretchBltMode(dc, platform::COLORONCOLOR);
    platform::BLENDFUNCTION blend;
    // The constant alpha scales the bitmap's own per-pixel alpha, so pixels with alpha 0 stay
    // invisible whatever `alpha` is. Source and destination sizes are both that of `rect`, so
    // nothing is stretched.
    blend.SourceConstantAlpha = alpha;
    blend.AlphaFormat = platform::AC_SRC_ALPHA;
    platform::AlphaBlend(dc, rect.left, rect.top, rect.Width(), rect.Height(), source.Get(), 0, 0,
        rect.Width(), rect.Height(), blend);
}

platform::HBITMAP TakeControlSnapshot(
    CPaintManagerUI* manager, CControlUI* control, const RECT& rect)
{
    if (!control || rect.IsEmpty() || rect.right <= 0 || rect.bottom <= 0)
        return {};
    HDC reference = manager ? manager->GetPaintDC() : nullptr;
    // The canvas reaches from 0, 0 to the rectangle's right and bottom, so the control can paint
    // at its usual coordinates without an origin shift. For { 10, 20, 110, 70 } the canvas is 110
    // by 70 and the snapshot 100 by 50.
    platform::HBITMAP canvas = platform::CreateCompatibleBitmap(reference, rect.right, rect.bottom);
    uint32_t* bits = nullptr;
    platform::HBITMAP snapshot = platform::CreateDIBSection(rect.Width(), rect.Height(), &bits);
    if (!canvas || !snapshot)
        return {};
    {
        // The backdrop goes down first, so whatever the control leaves unpainted keeps the key
        // colour and turns transparent below. A pixel the control itself paints in that colour
        // turns transparent too. The block ends both contexts before the snapshot's bits are read.
        BitmapDC drawing(reference, canvas);
        FillThemeRect(ThemeColor::Backdrop, drawing.Get(), rect);
        control->Paint(drawing.Get(), rect);
        BitmapDC copy(reference, snapshot);
        platform::BitBlt(copy.Get(), 0, 0, rect.Width(), rect.Height(), drawing.Get(), rect.left,
            rect.top, platform::SRCCOPY);
    }
    platform::COLORREF key = GetThemeColor(ThemeColor::Backdrop);
    // COLORREF keeps red in the low byte, while a 32-bit DIB pixel keeps blue there, so the
    // channels are reordered: 0x030201 becomes 0x010203.
    uint32_t keyRgb = uint32_t { platform::GetRValue(key) } << 16
        | uint32_t { platform::GetGValue(key) } << 8 | platform::GetBValue(key);
    for (int32_t i = 0; i < rect.Width() * rect.Height(); ++i)
        bits[i] = (bits[i] & 0xFFFFFF) == keyRgb ? 0 : (bits[i] | 0xFF000000u);
    return snapshot;
}

void DrawMarkupText(HDC dc, CPaintManagerUI* manager, RECT& rect, std::u16string_view text,
    ThemeColor textColor, ThemeColor backColor, uint32_t style)
{
    // The full version takes the count by reference, so it needs a variable even when no links are
    // wanted; 0 with a null array means no link rectangles.
    int32_t none = 0;
    DrawMarkupText(dc, manager, rect, text, textColor, backColor, nullptr, none, style);
}

void DrawButtonFace(HDC dc, CPaintManagerUI* manager, RECT rect, std::u16string_view text,
    const RECT& insets, uint32_t state, uint32_t style)
{
    // The focus ring takes the outermost pixel and the rest of the button shrinks inside it, so a
    // focused face is one pixel smaller on each side.
    if ((state & UI_STATE_FOCUSED) && manager && manager->ShowsKeyboardCues()) {
        DrawThemeFrame(kNoThemeColor, dc, ThemeColor::FocusDots, ThemeColor::FocusDots,
            UI_FRAME_CUT_CORNERS, rect);
        rect = Deflate(rect, 1, 1);
    }
    ThemeColor light = ThemeColor::ButtonLight, dark = ThemeColor::ButtonDark,
               face = ThemeColor::ButtonFace, color = ThemeColor::ButtonText;
    // Disabled is tested first and therefore wins over pushed. Pushed swaps the light and dark
    // edges, which makes the button look sunken.
    if (state & UI_STATE_DISABLED) {
        light = dark = ThemeColor::DisabledButtonEdge;
        face = ThemeColor::DisabledButtonFace;
        color = ThemeColor::DisabledButtonText;
    } else if (state & UI_STATE_PUSHED) {
        light = ThemeColor::ButtonDark;
        dark = ThemeColor::ButtonLight;
        face = ThemeColor::PushedButtonFace;
        color = ThemeColor::PushedButtonText;
    }
    DrawThemeFrame(kNoThemeColor, dc, light, dark, UI_FRAME_CUT_CORNERS, rect);
    rect = Deflate(rect, 1, 1);
    if (state & UI_STATE_PUSHED) {
        DrawThemeFrame(kNoThemeColor, dc, ThemeColor::PushedButtonFrame,
            ThemeColor::PushedButtonFrame, UI_FRAME_PLAIN, rect);
        // Moving just the left and top edges shifts the face and label. The gradient then starts
        // inside the frame's left and top lines but paints over its right and bottom ones, so two
        // sides of that frame remain visible.
        rect.left += 1;
        rect.top += 1;
    }
    DrawGradient(dc, rect, GetThemeColor(face), GetThemeSecondColor(face), true, 32);
    // Traces the left, bottom and right sides over the gradient and leaves the top open. The right
    // side runs at right - 2, one pixel inside the gradient's last column.
    SelectThemePen(dc, ThemeColor::Backdrop);
    platform::MoveToEx(dc, rect.left, rect.top, nullptr);
    platform::LineTo(dc, rect.left, rect.bottom - 1);
    platform::LineTo(dc, rect.right - 2, rect.bottom - 1);
    platform::LineTo(dc, rect.right - 2, rect.top);
    // For an unfocused { 0, 0, 100, 20 } the label area before insets is { 2, 2, 98, 18 }, and {
    // 3, 3, 98, 18 } when pushed.
    RECT inside = Deflate(rect, 1, 1);
    inside = { inside.left + insets.left, inside.top + insets.top, inside.right - insets.right,
        inside.bottom - insets.bottom };
    DrawMarkupText(
        dc, manager, inside, text, color, kNoThemeColor, style | platform::DT_SINGLELINE);
}

void DrawStateImage(HDC dc, const RECT& rect, const StateImage (&slots)[4], uint32_t state)
{
    // Disabled beats pushed, and pushed beats hot. An empty slot draws nothing; there is no
    // fallback to the normal image.
    const StateImage& slot = (state & UI_STATE_DISABLED) ? slots[3]
        : (state & UI_STATE_PUSHED)                      ? slots[1]
        : (state & UI_STATE_HOT)                         ? slots[2]
                                                         : slots[0];
    if (slot.bitmap)
        DrawImage(dc, slot.bitmap, slot.mask, rect, BitmapSize(slot.bitmap));
}

void DrawEditBox(HDC dc, const RECT& rect, std::u16string_view text, uint32_t state, uint32_t style)
{
    // Disabled takes precedence over read-only, both here and in the choice of text colour below.
    if (state & UI_STATE_DISABLED)
        DrawThemeFrame(ThemeColor::DisabledEditFill, dc, ThemeColor::DisabledEditEdge,
            ThemeColor::DisabledEditEdge, UI_FRAME_PLAIN, rect);
    else if (state & UI_STATE_READONLY)
        DrawThemeFrame(ThemeColor::ReadOnlyEditFill, dc, ThemeColor::DisabledEditEdge,
            ThemeColor::DisabledEditEdge, UI_FRAME_PLAIN, rect);
    else
        DrawThemeFrame(ThemeColor::EditFill, dc, ThemeColor::EditEdge, ThemeColor::EditEdge,
            UI_FRAME_PLAIN, rect);
    ThemeColor color = (state & UI_STATE_DISABLED) ? ThemeColor::DisabledText
        : (state & UI_STATE_READONLY)              ? ThemeColor::ReadOnlyText
                                                   : ThemeColor::Text;
    platform::SetTextColor(dc, GetThemeColor(color));
    platform::SetBkMode(dc, platform::TRANSPARENT);
    platform::HFONT previous = platform::SelectObject(dc, GetThemeFont(1));
    RECT inside = Deflate(rect, 3, 2);
    // The content goes through plain DrawText rather than the markup renderer, so typed tags show
    // as they are, and DT_NOPREFIX does the same for ampersands. The length is passed because a
    // string view need not end in a null. `inside` leaves 3 pixels at the sides and 2 above and
    // below.
    platform::DrawText(dc, text.data(), static_cast<int32_t>(text.size()), &inside,
        style | platform::DT_SINGLELINE | platform::DT_VCENTER | platform::DT_NOPREFIX
            | platform::DT_EDITCONTROL);
    platform::SelectObject(dc, previous);
}

void DrawOptionBox(HDC dc, CPaintManagerUI* manager, const RECT& rect, std::u16string_view text,
    uint32_t state, uint32_t style)
{
    bool selected = (state & UI_STATE_SELECTED) != 0;
    // Disabled is decided first, then pushed, then selected. Cell 10 serves both a disabled
    // selected box and a pressed one, so pressing shows the same cell whether or not the option is
    // selected.
    int32_t cell = (state & UI_STATE_DISABLED) ? (selected ? 10 : 11)
        : (state & UI_STATE_PUSHED)            ? 10
        : selected                             ? 8
                                               : 9;
    DrawBoxAndText(dc, manager, rect, text, state, style, 16, cell, false);
}

void DrawCheckBox(HDC dc, CPaintManagerUI* manager, const RECT& rect, std::u16string_view text,
    uint32_t state, uint32_t style)
{
    bool selected = (state & UI_STATE_SELECTED) != 0;
    // The same precedence as for option boxes, but pressed has a cell of its own. Cell 0 is not
    // chosen here because DrawBoxAndText uses it for the focus overlay.
    int32_t cell = (state & UI_STATE_DISABLED) ? (selected ? 5 : 4)
        : (state & UI_STATE_PUSHED)            ? 3
        : selected                             ? 2
                                               : 1;
    // Any size other than 16, 24, 32 and 50 takes the check box list.
    DrawBoxAndText(dc, manager, rect, text, state, style, 0, cell, true);
}

void DrawTabItem(
    HDC dc, CPaintManagerUI* manager, RECT& rect, std::u16string_view text, uint32_t state)
{
    platform::HFONT previous = platform::SelectObject(dc, GetThemeFont(1));
    platform::SetBkMode(dc, platform::TRANSPARENT);
    // The tab's width follows from its text, so measuring has to come before `rect` is replaced.
    RECT measure { 0, 0, 9999, 100 };
    DrawMarkupText(dc, manager, measure, text, ThemeColor::TabText, kNoThemeColor,
        platform::DT_CALCRECT | platform::DT_SINGLELINE);
    int32_t width = measure.Width();
    // Needs at least one point. It leaves the current position at the last one, which the selected
    // tab relies on.
    auto outline = [dc](std::initializer_list<POINT> points) {
        auto it = points.begin();
        platform::MoveToEx(dc, it->x, it->y, nullptr);
        for (++it; it != points.end(); ++it)
            platform::LineTo(dc, it->x, it->y);
    };
    // UI_STATE_PUSHED marks the current tab and is tested before disabled, so a current tab is
    // drawn even when disabled. With text 40 wide in a slot at 0, 0, the current tab is 54 wide
    // and starts at y = 1; another is 52 wide and starts at y = 3, so the current one stands out.
    if (state & UI_STATE_PUSHED) {
        rect = { rect.left, rect.top + 1, rect.left + width + 14, rect.bottom };
        FillThemeRect(ThemeColor::TabPage, dc, rect);
        const int32_t l = rect.left, t = rect.top, r = rect.right, b = rect.bottom;
        SelectThemePen(dc, ThemeColor::TabEdge);
        outline(
            { { l, b }, { l, t + 2 }, { l + 1, t + 1 }, { r - 1, t + 1 }, { r, t + 2 }, { r, b } });
        SelectThemePen(dc, ThemeColor::TabPage);
        // Continues from the outline's end at (r, b) back to (l, b) in the page colour, which
        // opens the tab's bottom towards its page. Another line drawn in between would move the
        // starting point.
        platform::LineTo(dc, l, b);
        RECT label { l, t + 1, r, b };
        DrawMarkupText(dc, manager, label, text, ThemeColor::SelectedTabText, kNoThemeColor,
            platform::DT_CENTER | platform::DT_VCENTER | platform::DT_SINGLELINE);
        // Drawn last so that the three-pixel strip covers the top outline at t + 1.
        DrawGradient(dc, { l + 1, t, r - 1, t + 3 }, 0x298EDE, 0x19C7FF, true, 4);
    } else if (!(state & UI_STATE_DISABLED)) {
        rect = { rect.left, rect.top + 3, rect.left + width + 12, rect.bottom };
        const int32_t l = rect.left, t = rect.top, r = rect.right, b = rect.bottom;
        DrawGradient(dc, rect, GetThemeColor(ThemeColor::TabGradient),
            GetThemeSecondColor(ThemeColor::TabGradient), true, 32);
        SelectThemePen(dc, ThemeColor::TabEdge);
        outline({ { l, b }, { l, t }, { r, t }, { r, b } });
        RECT label { l, t + 3, r, b };
        DrawMarkupText(dc, manager, label, text, ThemeColor::TabText, kNoThemeColor,
            platform::DT_CENTER | platform::DT_VCENTER | platform::DT_SINGLELINE);
    } else {
        rect = {};
    }
    platform::SelectObject(dc, previous);
}

void DrawCaption(
    HDC dc, CPaintManagerUI* manager, const RECT& rect, std::u16string_view text, bool mark)
{
    // The clip cuts off the lower part of the rounded rectangle, which is drawn 15 pixels too tall
    // on purpose: its bottom corners fall outside and only the top ones appear round. An early
    // return added below would have to pop the clip first.
    ClipState clip = PushClip(dc, rect);
    SelectThemePen(dc, ThemeColor::TaskPanelFrame);
    platform::SelectObject(dc, GetThemeBrush(ThemeColor::TaskPanelFrame));
    platform::RoundRect(dc, rect.left, rect.top, rect.right, rect.bottom + 15, 5, 5);
    int32_t textLeft = rect.left + 8;
    if (mark) {
        // Three 4 by 3 boxes, the middle one 4 pixels further left, take up x offsets 6 to 14. The
        // text start therefore moves from offset 8 to 20.
        const int32_t l = rect.left, t = rect.top;
        DrawThemeFrame(kNoThemeColor, dc, ThemeColor::WarningLight, ThemeColor::WarningDark,
            UI_FRAME_PLAIN, { l + 10, t + 4, l + 14, t + 7 });
        DrawThemeFrame(kNoThemeColor, dc, ThemeColor::WarningLight, ThemeColor::WarningDark,
            UI_FRAME_PLAIN, { l + 6, t + 8, l + 10, t + 11 });
        DrawThemeFrame(kNoThemeColor, dc, ThemeColor::WarningLight, ThemeColor::WarningDark,
            UI_FRAME_PLAIN, { l + 10, t + 12, l + 14, t + 15 });
        textLeft = rect.left + 20;
    }
    if (!text.empty()) {
        RECT label { textLeft, rect.top + 3, rect.right, rect.bottom };
        DrawMarkupText(dc, manager, label, text, ThemeColor::WarningText, kNoThemeColor,
            platform::DT_SINGLELINE);
    }
    PopClip(clip);
}

} // namespace ui
