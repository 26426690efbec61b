/*
 * Implements the stock controls of the UI: each one measures itself, draws through the theme
 * functions, reads its attributes and turns input into notifications that the paint manager
 * broadcasts. Events enter through HandleEvent, which updates press and hover bits in a state
 * word; Paint later turns those bits into a look. Events and attribute names that a class doesn't
 * take go on to its base class, or for list items to the owning list. A handler run by a broadcast
 * may delete the control that raised it, so several paths hold a ControlRef across the call and
 * test it before touching members. The edit field also opens a native child window while in use,
 * and the two objects drop their links to each other whichever goes first.
 */
#include "Controls.h"

#include "Attributes.h"
#include "PaintManager.h"
#include "RegionCreator.h"
#include "ThemeTables.h"
#include "base/DebugTrace.h"
#include "platform/EditControl.h"
#include "platform/Window.h"
#include "resources/SkinBitmap.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <string>

namespace ui {

using platform::HDC;
using platform::POINT;
using platform::RECT;
using platform::SIZE;

namespace {

// A plain substring test, so one align value can name several words and each of them is found.
bool Contains(std::u16string_view value, std::u16string_view part)
{
    return value.find(part) != std::u16string_view::npos;
}

// The character after the first "&", or 0.
char16_t MnemonicOf(std::u16string_view text)
{
    // For "&Save" the position is 0 and the result is 'S'. A text that ends in "&" gives 0, which
    // the callers read as "no mnemonic".
    size_t at = text.find(u'&');
    return at != std::u16string_view::npos && at + 1 < text.size() ? text[at + 1] : u'\0';
}

// Takes dx off the left and the right, so the width shrinks by 2 * dx. The result isn't clamped: a
// 10 pixel wide rectangle with dx 6 ends up with right 2 pixels before left.
RECT Deflate(const RECT& rect, int32_t dx, int32_t dy)
{
    return { rect.left + dx, rect.top + dy, rect.right - dx, rect.bottom - dy };
}

// Called where a change affects the size a control reports. A control that isn't attached to a
// manager yet has nobody to tell and nothing is remembered here.
void NeedLayout(CPaintManagerUI* manager)
{
    if (manager)
        manager->SetLayoutNeeded();
}

// Width of a text laid out by the markup renderer on one line.
int32_t MeasureText(CPaintManagerUI* manager, std::u16string_view text)
{
    if (!manager || !manager->GetPaintDC())
        return 0;
    // The width of 9999 keeps the text from being limited. DT_CALCRECT makes the renderer write
    // the needed size back into rect instead of drawing, and that is what is returned.
    RECT rect { 0, 0, 9999, 20 };
    DrawMarkupText(manager->GetPaintDC(), manager, rect, text, 65, kNoThemeColor,
        platform::DT_CALCRECT | platform::DT_SINGLELINE);
    return rect.Width();
}

platform::HBITMAP LoadImage(std::u16string_view name)
{
    return resources::LoadSkinBitmap(InternedString(name));
}

// Press tracking of buttons, options and check boxes: a click is a press inside followed by a
// release inside; leaving and coming back while held is allowed. False when the control is
// gone (its click replaced the page).
bool TrackPress(CControlUI& control, uint32_t& state, EventUI& event, bool hover)
{
    // CAPTURED means that the press began on this control; PUSHED means that the pointer is also
    // over it right now. Only CAPTURED decides whether a release can be a click, so the pointer
    // may leave and return in between.
    switch (event.Type) {
    case UI_EVENT_BUTTONDOWN:
    // A double click stands in for the second button-down of a fast pair, so it has to start a
    // press too or every second quick click would be lost.
    case UI_EVENT_DBLCLICK:
        if (control.GetPos().Contains(event.ptMouse) && control.IsEnabled()) {
            state |= UI_STATE_CAPTURED | UI_STATE_PUSHED;
            control.Invalidate();
        }
        return true;
    case UI_EVENT_MOUSEMOVE:
        if (state & UI_STATE_CAPTURED) {
            if (control.GetPos().Contains(event.ptMouse))
                state |= UI_STATE_PUSHED;
            else
                state &= ~UI_STATE_PUSHED;
            control.Invalidate();
        }
        return true;
    case UI_EVENT_BUTTONUP:
        if (state & UI_STATE_CAPTURED) {
            // Taken before Activate, whose handlers may delete the control. The bits are cleared
            // first as well, because state lives inside the control and can't be written
            // afterwards.
            ControlRef self(&control);
            state &= ~(UI_STATE_CAPTURED | UI_STATE_PUSHED);
            control.Invalidate();
            if (control.GetPos().Contains(event.ptMouse))
                control.Activate();
            return self.Get() != nullptr;
        }
        return true;
    case UI_EVENT_MOUSEENTER:
        // Buttons pass true here. Options and check boxes pass false, since their PaintState
        // doesn't use the HOT bit and a redraw would change nothing.
        if (hover) {
            state |= UI_STATE_HOT;
            control.Invalidate();
        }
        return true;
    case UI_EVENT_MOUSELEAVE:
        if (hover) {
            state &= ~UI_STATE_HOT;
            control.Invalidate();
        }
        return true;
    default:
        return true;
    }
}

// Raises "changed" for the control, but not again from inside a "changed" handler that sets
// the value once more (no recursion).
void RaiseChangedOnce(CControlUI& control, bool& notifying)
{
    CPaintManagerUI* manager = control.GetManager();
    // A nested change keeps its new value but isn't announced, so a handler that corrects the
    // value doesn't call itself again. Without a manager there are no listeners.
    if (notifying || !manager)
        return;
    notifying = true;
    ControlRef self(&control);
    manager->BroadcastNotify(&control, u"changed");
    // notifying refers to a member of the control, so it may be reset only if the control outlived
    // the broadcast.
    if (self)
        notifying = false;
}

} // namespace

// Uses theme font 1. Until the manager has a paint device context no metrics can be read, and the
// fallback keeps measured heights above zero.
int32_t FontHeight(CPaintManagerUI* manager, int32_t fallback)
{
    if (!manager || !manager->GetPaintDC())
        return fallback;
    return GetThemeFontInfo(1, manager->GetPaintDC()).tmHeight;
}

// ---- buttons

std::u16string_view CButtonUI::GetClass() const
{
    return u"ButtonUI";
}

uint32_t CButtonUI::GetControlFlags() const
{
    return UI_FLAG_TABSTOP | UI_FLAG_SETCURSOR;
}

// The base call refuses when the button is hidden or disabled. Nothing touches a member after the
// broadcast, because a "click" handler may have deleted the button.
bool CButtonUI::Activate()
{
    if (!CControlUI::Activate())
        return false;
    if (m_manager)
        m_manager->BroadcastNotify(this, u"click");
    return true;
}

void CButtonUI::SetText(std::u16string_view text)
{
    CControlUI::SetText(text);
    // A text without a mnemonic leaves the shortcut alone, so one given through SetShortcut
    // survives a change of text.
    if (char16_t mnemonic = MnemonicOf(text))
        SetShortcut(mnemonic);
}

void CButtonUI::HandleEvent(EventUI& event)
{
    if (event.Type == UI_EVENT_SETCURSOR && m_rect.Contains(event.ptMouse) && IsEnabled()) {
        platform::SetCursor(platform::Cursor::Hand);
        return;
    }
    // The click may have deleted the button (its handler replaced the page): nothing more then.
    if (!TrackPress(*this, m_state, event, true))
        return;
    CControlUI::HandleEvent(event);
}

// Only the hover and pressed bits come from m_state. Focus and enabled are asked for at each call,
// so they can't go stale between paints; CAPTURED has no look of its own and is masked out.
uint32_t CButtonUI::PaintState() const
{
    uint32_t state = m_state & (UI_STATE_HOT | UI_STATE_PUSHED);
    if (IsFocused())
        state |= UI_STATE_FOCUSED;
    if (!IsEnabled())
        state |= UI_STATE_DISABLED;
    return state;
}

SIZE CButtonUI::MeasureSize(SIZE)
{
    SIZE size { m_width, 0 };
    // A width of 0 means "fit the text". The padding is added to a configured width too: m_width
    // 100 with m_paddingX 4 reports 108.
    if (size.cx == 0 && m_manager)
        size.cx = MeasureText(m_manager, GetText().ToU16String());
    // With the fallback height of 12 and m_paddingY 2 this comes to 12 + 12 + 4 = 28.
    size.cy = FontHeight(m_manager, 12) + 12;
    size.cx += 2 * m_paddingX;
    size.cy += 2 * m_paddingY;
    return size;
}

void CButtonUI::Paint(HDC dc, const RECT&)
{
    DrawButtonFace(dc, m_manager, m_rect, GetText().ToU16String(),
        { m_paddingX, m_paddingY, m_paddingX, m_paddingY }, PaintState(), m_textStyle);
}

void CButtonUI::SetAttribute(std::u16string_view name, std::u16string_view value)
{
    if (name == u"width") {
        m_width = ParseInteger(value);
        NeedLayout(m_manager);
    } else if (name == u"align") {
        // Flags are only added here: a value with neither word leaves the style as it is and
        // doesn't undo an earlier "center" or "right".
        if (Contains(value, u"center"))
            m_textStyle |= platform::DT_CENTER;
        if (Contains(value, u"right"))
            m_textStyle |= platform::DT_RIGHT;
    } else {
        CControlUI::SetAttribute(name, value);
    }
}

std::u16string_view SQButtonUI::GetClass() const
{
    return u"SQButton";
}

// The size is exactly the configured one. Unlike the base button, neither the text nor the padding
// plays a part.
SIZE SQButtonUI::MeasureSize(SIZE)
{
    return { m_width, m_height };
}

void SQButtonUI::Paint(HDC dc, const RECT&)
{
    DrawStateImage(dc, m_rect, m_images, PaintState());
}

void SQButtonUI::SetImage(int32_t slot, const platform::HBITMAP& bitmap, bool transparent)
{
    if (slot < 0 || slot > 3)
        return;
    m_images[slot].bitmap = bitmap;
    // The mask is made from the bitmap just stored, so both are always replaced together. An empty
    // bitmap clears the slot, mask included.
    m_images[slot].mask = transparent && bitmap ? CRegionCreator::CreateTransparencyMask(bitmap)
                                                : platform::HBITMAP();
    Invalidate();
}

bool SQButtonUI::SetImage(int32_t slot, std::u16string_view name, bool transparent)
{
    if (slot < 0 || slot > 3)
        return false;
    platform::HBITMAP bitmap = LoadImage(name);
    // The result is stored even when loading failed, so a bad name empties the slot rather than
    // keeping the previous image; the return value tells the two apart.
    SetImage(slot, bitmap, transparent);
    return static_cast<bool>(bitmap);
}

void SQButtonUI::SetAttribute(std::u16string_view name, std::u16string_view value)
{
    // The position in this table is the slot number, so the order must agree with the order in
    // which DrawStateImage reads m_images. Images set by attribute get no transparency mask.
    static constexpr std::u16string_view kSlots[] = { u"normal", u"click", u"hover", u"disable" };
    for (int32_t slot = 0; slot < 4; ++slot) {
        if (name == kSlots[slot]) {
            SetImage(slot, value, false);
            return;
        }
    }
    CButtonUI::SetAttribute(name, value);
}

// ---- option and check boxes

std::u16string_view COptionUI::GetClass() const
{
    return u"OptionUI";
}

uint32_t COptionUI::GetControlFlags() const
{
    return UI_FLAG_TABSTOP | UI_FLAG_SETCURSOR;
}

bool COptionUI::Activate()
{
    if (!CControlUI::Activate())
        return false;
    // An option can be switched on by a click but never off: activating a selected one changes
    // nothing, raises no "changed" and still returns true.
    SetSelected(true);
    return true;
}

void COptionUI::SetSelected(bool selected)
{
    // Besides saving work, this stops a "changed" handler that sets the same value again from
    // starting another broadcast.
    if (m_selected == selected)
        return;
    // Stored before the broadcast so that handlers asking for the state already see the new value.
    m_selected = selected;
    if (m_manager)
        m_manager->BroadcastNotify(this, u"changed");
    Invalidate();
}

// Does what SetSelected does without telling listeners, for callers that must not set off
// "changed" handlers.
void COptionUI::SetSelectedQuietly(bool selected)
{
    if (m_selected == selected)
        return;
    m_selected = selected;
    Invalidate();
}

void COptionUI::HandleEvent(EventUI& event)
{
    if (event.Type == UI_EVENT_SETCURSOR && m_rect.Contains(event.ptMouse) && IsEnabled()) {
        platform::SetCursor(platform::Cursor::Hand);
        return;
    }
    if (!TrackPress(*this, m_state, event, false))
        return;
    CControlUI::HandleEvent(event);
}

SIZE COptionUI::MeasureSize(SIZE)
{
    return { m_width, FontHeight(m_manager, 12) + 18 };
}

uint32_t COptionUI::PaintState() const
{
    // HOT is left out, in step with the false that HandleEvent passes to TrackPress.
    uint32_t state = m_state & UI_STATE_PUSHED;
    if (IsFocused())
        state |= UI_STATE_FOCUSED;
    if (!IsEnabled())
        state |= UI_STATE_DISABLED;
    if (m_selected)
        state |= UI_STATE_SELECTED;
    return state;
}

void COptionUI::Paint(HDC dc, const RECT&)
{
    DrawOptionBox(dc, m_manager, m_rect, GetText().ToU16String(), PaintState(), m_textStyle);
}

void COptionUI::SetAttribute(std::u16string_view name, std::u16string_view value)
{
    if (name == u"width") {
        m_width = ParseInteger(value);
        NeedLayout(m_manager);
    } else if (name == u"selected") {
        SetSelected(value == u"true");
    } else if (name == u"align") {
        if (Contains(value, u"right"))
            m_textStyle |= platform::DT_RIGHT;
    } else {
        CControlUI::SetAttribute(name, value);
    }
}

std::u16string_view CCheckUI::GetClass() const
{
    return u"CheckUI";
}

uint32_t CCheckUI::GetControlFlags() const
{
    return UI_FLAG_TABSTOP;
}

bool CCheckUI::Activate()
{
    if (!CControlUI::Activate())
        return false;
    // Toggles directly instead of calling SetSelected, so each activation is a real change. The
    // redraw is requested before the broadcast, after which the box may no longer exist.
    m_selected = !m_selected;
    Invalidate();
    if (m_manager)
        m_manager->BroadcastNotify(this, u"changed");
    return true;
}

// Setting the mark through this method is silent; "changed" is raised by Activate, that is by a
// click.
void CCheckUI::SetCheck(bool checked)
{
    if (m_selected == checked)
        return;
    m_selected = checked;
    Invalidate();
}

void CCheckUI::HandleEvent(EventUI& event)
{
    if (!TrackPress(*this, m_state, event, false))
        return;
    CControlUI::HandleEvent(event);
}

SIZE CCheckUI::MeasureSize(SIZE)
{
    return { m_width, FontHeight(m_manager, 12) + 2 };
}

void CCheckUI::Paint(HDC dc, const RECT&)
{
    DrawCheckBox(dc, m_manager, m_rect, GetText().ToU16String(), PaintState(), m_textStyle);
}

// ---- progress bar

std::u16string_view CProgressBarUI::GetClass() const
{
    return u"ProgressBarUI";
}

uint32_t CProgressBarUI::GetControlFlags() const
{
    return UI_FLAG_TABSTOP;
}

void CProgressBarUI::SetValue(int32_t value)
{
    // Only the upper end is limited. A negative value is kept as given and FilledRect draws it as
    // an empty bar.
    m_value = std::min(value, m_max);
    Invalidate();
}

bool CProgressBarUI::SetImage(std::u16string_view name)
{
    // A failed load leaves m_image empty, and Paint then falls back to the gradient.
    m_image = LoadImage(name);
    Invalidate();
    return static_cast<bool>(m_image);
}

SIZE CProgressBarUI::MeasureSize(SIZE)
{
    return { m_width, m_height };
}

RECT CProgressBarUI::FilledRect() const
{
    // One pixel on each side stays free for a border. For a bar 102 pixels wide this leaves 100;
    // value 30 of maximum 120 is a fraction of 0.25, so 25 pixels are filled.
    RECT area = Deflate(m_rect, 1, 1);
    // What is drawn stays within 0..maximum; a maximum of 0 or less draws nothing.
    if (m_max <= 0 || area.IsEmpty())
        return {};
    // Both values are converted before the division, because integer division would give 0 for
    // everything below the maximum.
    float fraction
        = std::clamp(static_cast<float>(m_value) / static_cast<float>(m_max), 0.0F, 1.0F);
    auto width = static_cast<int32_t>(static_cast<float>(area.Width()) * fraction);
    if (width <= 0)
        return {};
    return { area.left, area.top, area.left + width, area.bottom };
}

void CProgressBarUI::Paint(HDC dc, const RECT&)
{
    RECT filled = FilledRect();
    if (filled.IsEmpty())
        return;
    if (m_image)
        DrawImage(
            dc, m_image, platform::HBITMAP(), filled, { m_image->Width(), m_image->Height() });
    else
        DrawGradient(dc, filled, 0x140A00, 0xF000FF, false, 128);
}

void CProgressBarUI::SetAttribute(std::u16string_view name, std::u16string_view value)
{
    if (name == u"width")
        m_width = ParseInteger(value);
    else if (name == u"height")
        m_height = ParseInteger(value);
    else if (name == u"image")
        SetImage(value);
    else
        CControlUI::SetAttribute(name, value);
}

// ---- slider

std::u16string_view CSliderBarUI::GetClass() const
{
    return u"SliderBarUI";
}

uint32_t CSliderBarUI::GetControlFlags() const
{
    return UI_FLAG_TABSTOP;
}

void CSliderBarUI::SetValue(int32_t value)
{
    // The limits are sorted first because SetRange accepts a range such as 100 to 0, and
    // std::clamp requires its lower bound not to exceed the upper one.
    value = std::clamp(value, std::min(m_min, m_max), std::max(m_min, m_max));
    // Compared after clamping: with the value at 100 in a range of 0 to 100, setting 150 is no
    // change and raises no "changed".
    if (value == m_value)
        return;
    m_value = value;
    Invalidate();
    RaiseChangedOnce(*this, m_notifying);
}

// The current value isn't clamped to the new range here and no "changed" is raised. ThumbRect
// limits the drawn position, and SetValue clamps the next value it is given.
void CSliderBarUI::SetRange(int32_t minimum, int32_t maximum)
{
    m_min = minimum;
    m_max = maximum;
    Invalidate();
}

RECT CSliderBarUI::TrackRect() const
{
    int32_t middle = (m_rect.top + m_rect.bottom) / 2;
    // The 9 pixels kept free at each end are half the thumb's width, so the thumb stays inside the
    // control at both limits. ThumbRect and ValueFromX both build on this rectangle and must keep
    // doing so, or the thumb would drift from the pointer.
    return { m_rect.left + 9, middle - 5, m_rect.right - 9, middle + 5 };
}

RECT CSliderBarUI::ThumbRect() const
{
    RECT track = TrackRect();
    int32_t middle = (m_rect.top + m_rect.bottom) / 2;
    // An empty range would divide by zero, so the thumb goes to the start. A reversed range works,
    // because both differences change sign.
    float fraction = m_max == m_min
        ? 0.0F
        : std::clamp(
            static_cast<float>(m_value - m_min) / static_cast<float>(m_max - m_min), 0.0F, 1.0F);
    // In a control from 0 to 118 the track runs from 9 to 109. Value 50 of 0 to 100 puts the
    // centre at 59 and the thumb at 50 to 68.
    int32_t centre = track.left
        + static_cast<int32_t>(fraction * static_cast<float>(std::max(0, track.Width())));
    return { centre - 9, middle - 10, centre + 9, middle + 10 };
}

void CSliderBarUI::ValueFromX(int32_t x)
{
    RECT track = TrackRect();
    // A track of no width (a slider of 18 pixels or less) gives the minimum.
    if (track.Width() <= 0) {
        SetValue(m_min);
        return;
    }
    // Positions beside the track give a fraction below 0 or above 1, which SetValue clamps. Inside
    // it the result is cut towards the minimum: on a track from 9 to 109 with a range of 0 to 10,
    // x = 64 gives 0.55, then 5.5, then 5.
    float fraction = static_cast<float>(x - track.left) / static_cast<float>(track.Width());
    SetValue(m_min + static_cast<int32_t>(static_cast<float>(m_max - m_min) * fraction));
}

void CSliderBarUI::Step(int32_t percent)
{
    int32_t step = (m_max - m_min) * std::abs(percent) / 100;
    // Small ranges would otherwise never move: 1 percent of 50 is 0 in integers and becomes 1,
    // while 10 percent of 200 stays 20. A reversed range gives a negative product and so also
    // steps by 1.
    step = std::max(step, 1);
    SetValue(m_value + (percent < 0 ? -step : step));
}

void CSliderBarUI::HandleEvent(EventUI& event)
{
    switch (event.Type) {
    case UI_EVENT_BUTTONDOWN:
    case UI_EVENT_DBLCLICK:
        if (IsEnabled()) {
            // A press alone doesn't change the value; the following move or release does. Only a
            // press on the thumb sets PUSHED, so a press on the bare track drags without the
            // pressed look.
            if (ThumbRect().Contains(event.ptMouse))
                m_state |= UI_STATE_CAPTURED | UI_STATE_PUSHED;
            else if (TrackRect().Contains(event.ptMouse))
                m_state |= UI_STATE_CAPTURED;
            Invalidate();
        }
        return;
    case UI_EVENT_KEYDOWN:
        // Keys that aren't listed, and all keys while unfocused, go on to the base class.
        if (IsFocused()) {
            switch (event.chKey) {
            case platform::VK_LEFT:
                Step(-1);
                return;
            case platform::VK_RIGHT:
                Step(1);
                return;
            case platform::VK_UP:
                Step(10);
                return;
            case platform::VK_DOWN:
                Step(-10);
                return;
            default:
                break;
            }
        }
        break;
    case UI_EVENT_MOUSEMOVE:
        // The value follows the pointer only while it is inside the control. Dragging out freezes
        // it at the last position and coming back resumes.
        if ((m_state & UI_STATE_CAPTURED) && m_rect.Contains(event.ptMouse))
            ValueFromX(event.ptMouse.x);
        return;
    case UI_EVENT_BUTTONUP:
        if (m_state & UI_STATE_CAPTURED) {
            m_state &= ~(UI_STATE_CAPTURED | UI_STATE_PUSHED);
            if (m_rect.Contains(event.ptMouse)) {
                // ValueFromX may raise "changed", and a handler may delete the slider, so the rest
                // of the release runs only if it is still there.
                ControlRef self(this);
                ValueFromX(event.ptMouse.x);
                if (!self)
                    return;
                Activate();
            }
            Invalidate();
        }
        return;
    case UI_EVENT_MOUSEENTER:
        m_state |= UI_STATE_HOT;
        Invalidate();
        return;
    case UI_EVENT_MOUSELEAVE:
        m_state &= ~UI_STATE_HOT;
        Invalidate();
        return;
    case UI_EVENT_SCROLLWHEEL:
        // A wParam of 1 steps up by one percent of the range; every other value steps down.
        Step(event.wParam == 1 ? 1 : -1);
        return;
    default:
        break;
    }
    CControlUI::HandleEvent(event);
}

SIZE CSliderBarUI::MeasureSize(SIZE)
{
    return { m_width, m_height };
}

void CSliderBarUI::Paint(HDC dc, const RECT&)
{
    int32_t middle = (m_rect.top + m_rect.bottom) / 2;
    if (IsFocused())
        DrawThemeFrame(kNoThemeColor, dc, 38, 38, UI_FRAME_DOTTED, m_rect);
    DrawThemeFrame(kNoThemeColor, dc, 35, 36, UI_FRAME_CUT_CORNERS,
        { m_rect.left + 2, middle - 8, m_rect.right - 2, middle + 8 });
    // The track is drawn over its surrounding frame and the thumb last, so that it covers both.
    DrawThemeFrame(kNoThemeColor, dc, 84, 87, UI_FRAME_PLAIN, TrackRect());
    DrawThemeRectangle(49, (m_state & UI_STATE_PUSHED) ? 47 : 46, dc, ThumbRect());
}

void CSliderBarUI::SetAttribute(std::u16string_view name, std::u16string_view value)
{
    if (name == u"width")
        m_width = ParseInteger(value);
    else if (name == u"height")
        m_height = ParseInteger(value);
    else
        CControlUI::SetAttribute(name, value);
}

// ---- the edit field

CSingleLineEditUI::~CSingleLineEditUI()
{
    if (m_editor) {
        // The member is emptied before the window is destroyed, so nothing that runs during the
        // destruction can reach the editor through this field.
        CSingleLineEditWnd* editor = std::exchange(m_editor, nullptr);
        editor->Orphan();
    }
}

std::u16string_view CSingleLineEditUI::GetClass() const
{
    return u"SingleLineEditUI";
}

uint32_t CSingleLineEditUI::GetControlFlags() const
{
    return UI_FLAG_TABSTOP | UI_FLAG_SETCURSOR;
}

void CSingleLineEditUI::SetText(std::u16string_view text)
{
    // Typing reaches this method through the editor's change message, and the method can write to
    // the editor in turn. Leaving on equal text ends that circle.
    if (GetText() == InternedString(text))
        return;
    CControlUI::SetText(text);
    // An open editor shows the new text too.
    if (platform::HWND editor = GetEditorWindow();
        editor && platform::GetWindowText(editor) != text)
        platform::SetWindowText(editor, std::u16string(text));
    RaiseChangedOnce(*this, m_notifying);
}

void CSingleLineEditUI::SetReadOnly(bool readOnly)
{
    m_readOnly = readOnly;
    // Applies to an editor that is already open; OpenEditor passes m_readOnly on to one opened
    // later.
    if (m_editor && m_editor->GetHWND())
        platform::SendMessage(m_editor->GetHWND(), platform::EM_SETREADONLY, readOnly ? 1 : 0, 0);
    Invalidate();
}

platform::HWND CSingleLineEditUI::GetEditorWindow() const
{
    return m_editor ? m_editor->GetHWND() : nullptr;
}

void CSingleLineEditUI::OpenEditor()
{
    // There is at most one editor per field, and its window needs the manager's paint window as
    // parent.
    if (m_editor || !m_manager || !m_manager->GetPaintWindow())
        return;
    // Leaves 1 pixel at the sides and 3 above and below, so the field's own painted edge stays
    // visible around the child window.
    RECT rect = Deflate(m_rect, 1, 3);
    auto* editor = new CSingleLineEditWnd(this);
    platform::HWND window = editor->Create(m_manager->GetPaintWindow(), u"",
        m_editStyle | platform::WS_CHILD, 0, rect.left, rect.top, rect.Width(), rect.Height());
    // m_editor is still empty at this point, so a failed creation leaves the field closed and a
    // later focus or click can try again. An editor with a window is freed by OnFinalMessage
    // instead.
    if (!window) {
        delete editor;
        return;
    }
    m_editor = editor;
    platform::SendMessage(
        window, platform::WM_SETFONT, reinterpret_cast<platform::WPARAM>(GetThemeFont(1).Get()), 1);
    std::u16string text = GetText().ToU16String();
    // The change message this can cause comes back to SetText, which finds the text equal and
    // returns without raising "changed".
    platform::SetWindowText(window, text);
    platform::SendMessage(window, platform::EM_SETMODIFY, 0, 0);
    platform::SendMessage(window, platform::EM_SETMARGINS,
        platform::EC_LEFTMARGIN | platform::EC_RIGHTMARGIN, platform::MakeLParam(2, 2));
    // Selects the whole text, so the first key typed replaces it.
    platform::SendMessage(window, platform::EM_SETSEL, 0, -1);
    platform::EnableWindow(window, IsEnabled());
    platform::SendMessage(window, platform::EM_SETREADONLY, m_readOnly ? 1 : 0, 0);
    platform::ShowWindow(window, platform::SW_SHOWNOACTIVATE);
    // Comes last, when the window has its text and state and is shown. Losing this focus is what
    // closes the editor again.
    platform::SetFocus(window);
}

void CSingleLineEditUI::HandleEvent(EventUI& event)
{
    switch (event.Type) {
    case UI_EVENT_SETCURSOR:
        if (IsEnabled()) {
            platform::SetCursor(platform::Cursor::IBeam);
            return;
        }
        break;
    case UI_EVENT_WINDOWSIZE:
        // The editor is placed once, in OpenEditor, and isn't moved along with the layout, so a
        // resize gives up the focus instead.
        if (m_editor && m_manager)
            m_manager->SetFocusControl(nullptr);
        return;
    case UI_EVENT_SETFOCUS:
        if (IsEnabled())
            OpenEditor();
        // The event goes on to the base class as well, also when a disabled field opens no editor.
        break;
    case UI_EVENT_BUTTONDOWN:
        // The editor closes by itself when its window loses the focus, while this control may
        // still be the focused one. A click then has to open it again.
        if (IsFocused() && !m_editor) {
            OpenEditor();
            return;
        }
        break;
    default:
        break;
    }
    CControlUI::HandleEvent(event);
}

SIZE CSingleLineEditUI::MeasureSize(SIZE)
{
    // The width of 0 asks for a share of the free space; only the height depends on the font.
    return { 0, FontHeight(m_manager, 12) + 12 };
}

void CSingleLineEditUI::Paint(HDC dc, const RECT&)
{
    uint32_t state = 0;
    if (IsFocused())
        state |= UI_STATE_FOCUSED;
    if (!IsEnabled())
        state |= UI_STATE_DISABLED;
    if (m_readOnly)
        state |= UI_STATE_READONLY;
    DrawEditBox(dc, m_rect, GetText().ToU16String(), state, m_editStyle);
}

void CSingleLineEditUI::SetAttribute(std::u16string_view name, std::u16string_view value)
{
    if (name == u"readonly")
        SetReadOnly(value == u"true");
    else
        CControlUI::SetAttribute(name, value);
}

CSingleLineEditWnd::CSingleLineEditWnd(CSingleLineEditUI* owner)
    : m_owner(owner)
{
}

std::u16string_view CSingleLineEditWnd::GetWindowClassName() const
{
    return u"SingleLineEditWnd";
}

std::u16string_view CSingleLineEditWnd::GetSuperClassName() const
{
    return u"Edit";
}

platform::LRESULT CSingleLineEditWnd::MessageHandle(
    uint32_t message, platform::WPARAM wParam, platform::LPARAM lParam)
{
    if (message == platform::WM_KILLFOCUS) {
        platform::LRESULT result = CallPreviousProcedure(message, wParam, lParam);
        // Posted, not sent, so that the window isn't destroyed in the middle of the focus change.
        // The edit control's own procedure has handled the message by then.
        platform::PostMessage(m_window, platform::WM_CLOSE, 0, 0);
        return result;
    }
    // Change notices arrive as a command message with 0x2000 added; the notification code is in
    // the high word of wParam. Each edit is copied to the owner at once, so the field's text is
    // current while the user types.
    if (message == platform::WM_COMMAND + 0x2000
        && ((wParam >> 16) & 0xFFFF) == platform::EN_CHANGE) {
        if (auto* owner = static_cast<CSingleLineEditUI*>(m_owner.Get()))
            owner->SetText(platform::GetWindowText(m_window));
        return 0;
    }
    if (message == platform::WM_CLOSE) {
        platform::DestroyWindow(m_window);
        return 0;
    }
    return CallPreviousProcedure(message, wParam, lParam);
}

void CSingleLineEditWnd::Orphan()
{
    // The owner is forgotten before the window goes, so OnFinalMessage won't touch a field that is
    // being destroyed. The editor deletes itself there, so neither this method nor its caller may
    // use it after DestroyWindow.
    m_owner = ControlRef();
    if (m_window)
        platform::DestroyWindow(m_window);
}

void CSingleLineEditWnd::OnFinalMessage(platform::HWND)
{
    if (auto* owner = static_cast<CSingleLineEditUI*>(m_owner.Get())) {
        // The link is cleared only if it still points to this editor. Once it is empty the field
        // can open a new one, and the redraw shows the field's own text where the window was.
        if (owner->m_editor == this)
            owner->m_editor = nullptr;
        owner->Invalidate();
    }
    // The object owns itself while it has a window, so it must be created with new, as OpenEditor
    // does.
    delete this;
}

// ---- panels

std::u16string_view CImagePanelUI::GetClass() const
{
    return u"ImagePanel";
}

bool CImagePanelUI::SetImage(std::u16string_view name)
{
    // A failed load drops the old image but keeps the old size.
    m_image = LoadImage(name);
    if (!m_image)
        return false;
    // The bitmap's size replaces any configured one, so the order of attributes matters. With a 32
    // by 16 image, width 64 set after the image gives 64 by 16, while width set before it is
    // overwritten with 32.
    m_width = m_image->Width();
    m_height = m_image->Height();
    NeedLayout(m_manager);
    return true;
}

SIZE CImagePanelUI::MeasureSize(SIZE)
{
    return { m_width, m_height };
}

void CImagePanelUI::Paint(HDC dc, const RECT&)
{
    DrawBitmap(dc, m_image, m_rect);
}

void CImagePanelUI::SetAttribute(std::u16string_view name, std::u16string_view value)
{
    if (name == u"width") {
        m_width = ParseInteger(value);
        NeedLayout(m_manager);
    } else if (name == u"height") {
        m_height = ParseInteger(value);
        NeedLayout(m_manager);
    } else if (name == u"image") {
        SetImage(value);
    } else {
        CControlUI::SetAttribute(name, value);
    }
}

std::u16string_view CPaddingPanelUI::GetClass() const
{
    return u"PaddingPanel";
}

SIZE CPaddingPanelUI::MeasureSize(SIZE)
{
    return { m_width, m_height };
}

void CPaddingPanelUI::SetAttribute(std::u16string_view name, std::u16string_view value)
{
    // Both sizes start a new layout, because taking up room is all that these attributes control.
    if (name == u"width") {
        m_width = ParseInteger(value);
        NeedLayout(m_manager);
    } else if (name == u"height") {
        m_height = ParseInteger(value);
        NeedLayout(m_manager);
    } else {
        CControlUI::SetAttribute(name, value);
    }
}

std::u16string_view CLabelPanelUI::GetClass() const
{
    return u"LabelPanelUI";
}

void CLabelPanelUI::SetText(std::u16string_view text)
{
    CControlUI::SetText(text);
    // As with buttons, a text without "&" keeps the earlier shortcut.
    if (char16_t mnemonic = MnemonicOf(text))
        SetShortcut(mnemonic);
}

SIZE CLabelPanelUI::MeasureSize(SIZE)
{
    return { m_width, FontHeight(m_manager, 12) + 4 };
}

void CLabelPanelUI::Paint(HDC dc, const RECT&)
{
    // A copy, because the renderer can write to the rectangle it is given, as the measuring calls
    // rely on, and m_rect must keep the layout's result.
    RECT rect = m_rect;
    DrawMarkupText(dc, m_manager, rect, GetText().ToU16String(), 65, kNoThemeColor, m_textStyle);
}

void CLabelPanelUI::SetAttribute(std::u16string_view name, std::u16string_view value)
{
    if (name == u"align") {
        if (Contains(value, u"center"))
            m_textStyle |= platform::DT_CENTER;
        if (Contains(value, u"right"))
            m_textStyle |= platform::DT_RIGHT;
    } else if (name == u"multi") {
        // Only "false" has an effect. Any other value leaves the style alone and doesn't lift a
        // single-line setting made earlier.
        if (value == u"false")
            m_textStyle |= platform::DT_SINGLELINE;
    } else if (name == u"width") {
        m_width = ParseInteger(value);
        NeedLayout(m_manager);
    } else {
        CControlUI::SetAttribute(name, value);
    }
}

CTextPanelUI::CTextPanelUI()
{
    // Text panels wrap by default, where a plain label starts with the style its own class gives
    // it.
    m_textStyle = platform::DT_WORDBREAK;
}

std::u16string_view CTextPanelUI::GetClass() const
{
    return u"TextPanelUI";
}

uint32_t CTextPanelUI::GetControlFlags() const
{
    // The count comes from the last paint, so the cursor flag, the hit tests and Activate all
    // describe the links as last drawn.
    return m_linkCount > 0 ? UI_FLAG_SETCURSOR : 0;
}

bool CTextPanelUI::Activate()
{
    // A panel without links isn't clickable and reports false even when it is visible and enabled.
    if (!CControlUI::Activate() || m_linkCount == 0)
        return false;
    if (m_manager)
        m_manager->BroadcastNotify(this, u"link");
    return true;
}

void CTextPanelUI::HandleEvent(EventUI& event)
{
    auto onLink = [&] {
        for (int32_t i = 0; i < m_linkCount; ++i)
            if (m_links[i].Contains(event.ptMouse))
                return true;
        return false;
    };
    switch (event.Type) {
    case UI_EVENT_SETCURSOR:
        if (onLink()) {
            platform::SetCursor(platform::Cursor::Hand);
            return;
        }
        break;
    case UI_EVENT_BUTTONDOWN:
        // A press beside the links isn't taken and goes on to the base class.
        if (IsEnabled() && onLink()) {
            m_pushed = true;
            Invalidate();
            return;
        }
        break;
    case UI_EVENT_BUTTONUP: {
        ControlRef self(this);
        for (int32_t i = 0; i < m_linkCount && self; ++i)
            if (m_links[i].Contains(event.ptMouse))
                Activate();
        if (!self)
            return;
        m_pushed = false;
        Invalidate();
        return;
    }
    case UI_EVENT_MOUSEMOVE:
    case UI_EVENT_MOUSELEAVE:
        // Redraws so that the drawing can follow the pointer across links; plain text is spared
        // the repaint. The event still reaches the base class.
        if (m_linkCount > 0)
            Invalidate();
        break;
    default:
        break;
    }
    CControlUI::HandleEvent(event);
}

SIZE CTextPanelUI::MeasureSize(SIZE available)
{
    if (!m_manager || !m_manager->GetPaintDC())
        return { m_width, 0 };
    // Wraps at the larger of the two widths: m_width 200 with 300 available wraps at 300. The 9999
    // leaves the height open for the renderer to fill in.
    RECT rect { 0, 0, std::max(m_width, available.cx), 9999 };
    DrawMarkupText(m_manager->GetPaintDC(), m_manager, rect, GetText().ToU16String(), m_textColor,
        kNoThemeColor, m_textStyle | platform::DT_CALCRECT);
    return { rect.Width(), rect.Height() };
}

void CTextPanelUI::Paint(HDC dc, const RECT&)
{
    RECT rect = m_rect;
    // Goes in as the largest number of links to report and has to be set before each paint,
    // because the previous one left its own count in it.
    m_linkCount = 8;
    DrawMarkupText(dc, m_manager, rect, GetText().ToU16String(), m_textColor, m_backColor, m_links,
        m_linkCount, m_textStyle);
}

void CTextPanelUI::SetAttribute(std::u16string_view name, std::u16string_view value)
{
    if (name == u"textColor")
        m_textColor = ParseInteger(value);
    else if (name == u"backColor")
        m_backColor = ParseInteger(value);
    else
        CLabelPanelUI::SetAttribute(name, value);
}

std::u16string_view CWarningPanelUI::GetClass() const
{
    return u"WarningPanelUI";
}

SIZE CWarningPanelUI::MeasureSize(SIZE available)
{
    if (!m_manager || !m_manager->GetPaintDC())
        return { 0, 16 };
    // The 12 pixels are the 6 that Paint insets the text on each side, so the wrapping measured
    // here is the one that is drawn.
    RECT rect { 0, 0, available.cx - 12, 9999 };
    DrawMarkupText(m_manager->GetPaintDC(), m_manager, rect, GetText().ToU16String(), 32,
        kNoThemeColor, platform::DT_WORDBREAK | platform::DT_CALCRECT);
    // A text 30 pixels high reports 54. Paint leaves the lowest 8 free as a gap, which makes the
    // box 46, and its inset of 4 above and below leaves 38 for the text.
    return { 0, rect.Height() + 8 + 16 };
}

void CWarningPanelUI::Paint(HDC dc, const RECT&)
{
    RECT box { m_rect.left, m_rect.top, m_rect.right, m_rect.bottom - 8 };
    DrawThemeFrame(m_color, dc, 85, 85, UI_FRAME_PLAIN, box);
    RECT text = Deflate(box, 6, 4);
    m_linkCount = 8;
    DrawMarkupText(dc, m_manager, text, GetText().ToU16String(), 32, kNoThemeColor, m_links,
        m_linkCount, platform::DT_WORDBREAK);
}

void CWarningPanelUI::SetAttribute(std::u16string_view name, std::u16string_view value)
{
    if (name == u"type")
        m_color = value == u"error" ? 84 : 83;
    else
        CTextPanelUI::SetAttribute(name, value);
}

// ---- decorative and bar controls

std::u16string_view CFadedLineUI::GetClass() const
{
    return u"FadedLineUI";
}

SIZE CFadedLineUI::MeasureSize(SIZE)
{
    return { 0, 10 };
}

void CFadedLineUI::Paint(HDC dc, const RECT&)
{
    // In a control from 0 to 400 the solid line runs from 0 to 280, the gradient carries it on to
    // 360 and the last 40 pixels stay blank.
    DrawThemeLine(24, dc, { m_rect.left, m_rect.top + 3 }, { m_rect.right - 120, m_rect.top + 3 });
    DrawGradient(dc, { m_rect.right - 120, m_rect.top + 3, m_rect.right - 40, m_rect.top + 4 },
        GetThemeColor(24), GetThemeColor(3), false, 16);
}

std::u16string_view CTitleShadowUI::GetClass() const
{
    return u"TitleShadowUI";
}

SIZE CTitleShadowUI::MeasureSize(SIZE)
{
    return { 0, 3 };
}

void CTitleShadowUI::Paint(HDC dc, const RECT&)
{
    DrawGradient(dc, { m_rect.left, m_rect.top, m_rect.right, m_rect.top + 4 }, GetThemeColor(68),
        GetThemeColor(3), true, 4);
}

std::u16string_view CToolGripperUI::GetClass() const
{
    return u"ToolGripperUI";
}

SIZE CToolGripperUI::MeasureSize(SIZE)
{
    return { 12, 0 };
}

void CToolGripperUI::Paint(HDC dc, const RECT&)
{
    // Draws a short line on every second row and keeps 6 pixels free at both ends. With top 0 and
    // bottom 30 the rows are 6, 8 and so on up to 22, nine in all; a height of 12 or less draws
    // none.
    for (int32_t y = m_rect.top + 6; y < m_rect.bottom - 6; y += 2)
        DrawThemeLine(71, dc, { m_rect.left + 5, y }, { m_rect.left + 8, y });
}

CToolbarUI::CToolbarUI()
{
    m_inset = { 2, 2, 2, 2 };
    m_childPadding = 2;
}

std::u16string_view CToolbarUI::GetClass() const
{
    return u"ToolbarUI";
}

SIZE CToolbarUI::MeasureSize(SIZE)
{
    // Without a device context the height is 12 + 10 = 22, the same as the status bar's fallback;
    // with one, both use theme font 3 plus 10.
    return { 0,
        (m_manager && m_manager->GetPaintDC()
                ? GetThemeFontInfo(3, m_manager->GetPaintDC()).tmHeight
                : 12)
            + 10 };
}

std::u16string_view CToolbarTitlePanelUI::GetClass() const
{
    return u"ToolbarTitlePanelUI";
}

SIZE CToolbarTitlePanelUI::MeasureSize(SIZE available)
{
    if (!m_manager || !m_manager->GetPaintDC())
        return { 0, 2 * m_padding };
    // Uses the same padding and text flags as Paint, with DT_CALCRECT added. The two have to
    // change together, or the text would wrap differently from the height reserved for it.
    RECT rect { 0, 0, available.cx - 2 * m_padding, 9999 };
    DrawMarkupText(m_manager->GetPaintDC(), m_manager, rect, GetText().ToU16String(), 69,
        kNoThemeColor, platform::DT_WORDBREAK | platform::DT_NOPREFIX | platform::DT_CALCRECT);
    return { 0, rect.Height() + 2 * m_padding };
}

void CToolbarTitlePanelUI::Paint(HDC dc, const RECT&)
{
    DrawThemeFrame(68, dc, 70, 71, UI_FRAME_PLAIN, m_rect);
    RECT text = Deflate(m_rect, m_padding, m_padding);
    DrawMarkupText(dc, m_manager, text, GetText().ToU16String(), 69, kNoThemeColor,
        platform::DT_WORDBREAK | platform::DT_NOPREFIX);
}

std::u16string_view CStatusbarUI::GetClass() const
{
    return u"StatusbarUI";
}

SIZE CStatusbarUI::MeasureSize(SIZE)
{
    if (!m_manager || !m_manager->GetPaintDC())
        return { 0, 22 };
    return { 0, GetThemeFontInfo(3, m_manager->GetPaintDC()).tmHeight + 10 };
}

void CStatusbarUI::Paint(HDC dc, const RECT& paint)
{
    DrawThemeFrame(68, dc, 70, 71, UI_FRAME_PLAIN, m_rect);
    RECT text = Deflate(m_rect, 8, 2);
    DrawMarkupText(dc, m_manager, text, GetText().ToU16String(), 69, kNoThemeColor,
        platform::DT_SINGLELINE | platform::DT_VCENTER);
    // The children are painted last, so they lie over the bar's frame and text.
    CContainerUI::Paint(dc, paint);
}

// ---- list items

void* CListElementUI::GetInterfaceByName(std::u16string_view name)
{
    // The result is a void pointer, so the cast must come first: it moves the pointer to the
    // IListItemUI part, which is what the receiver casts back to.
    if (name == u"ListItem")
        return static_cast<IListItemUI*>(this);
    return CControlUI::GetInterfaceByName(name);
}

uint32_t CListElementUI::GetControlFlags() const
{
    return UI_FLAG_WANTRETURN;
}

void CListElementUI::SetOwner(CControlUI* owner)
{
    // Held as a ControlRef, so an item that outlives its list finds no owner instead of a dangling
    // pointer.
    m_owner = ControlRef(owner);
}

IListOwnerUI* CListElementUI::Owner() const
{
    // Looked up at each use. The result is null when the list has been deleted, when no owner was
    // set or when the owner doesn't offer "ListOwner".
    CControlUI* owner = m_owner.Get();
    return owner ? static_cast<IListOwnerUI*>(owner->GetInterfaceByName(u"ListOwner")) : nullptr;
}

bool CListElementUI::Select(bool select)
{
    if (!IsEnabled())
        return false;
    if (select == m_selected)
        return true;
    // Set before the owner is told, so that if SelectItem calls Select(true) on this item again it
    // returns at the check above. Deselecting doesn't inform the owner.
    m_selected = select;
    if (select) {
        if (IListOwnerUI* owner = Owner())
            owner->SelectItem(m_index);
    }
    Invalidate();
    return true;
}

bool CListElementUI::Activate()
{
    if (!CControlUI::Activate())
        return false;
    if (m_manager)
        m_manager->BroadcastNotify(this, u"itemactivate");
    return true;
}

void CListElementUI::HandleEvent(EventUI& event)
{
    if ((event.Type == UI_EVENT_DBLCLICK
            || (event.Type == UI_EVENT_KEYDOWN && event.chKey == platform::VK_RETURN))
        && IsEnabled()) {
        // An "itemactivate" handler may remove the item from its list, so the redraw needs this
        // check.
        ControlRef self(this);
        Activate();
        if (self)
            Invalidate();
        return;
    }
    // With an owner present the event goes to the list and not to the base class, so that the list
    // can act on keys and scrolling for the item that received them.
    if (IListOwnerUI* owner = Owner())
        owner->HandleEvent(event);
    else
        CControlUI::HandleEvent(event);
}

void CListElementUI::SetAttribute(std::u16string_view name, std::u16string_view value)
{
    if (name == u"selected")
        Select(true);
    else
        CControlUI::SetAttribute(name, value);
}

std::u16string_view CListLabelElementUI::GetClass() const
{
    return u"ListLabelElementUI";
}

void CListLabelElementUI::HandleEvent(EventUI& event)
{
    // A press on an enabled item is used up here and reaches neither the owner nor the base class;
    // the owner learns of it through SelectItem.
    if (event.Type == UI_EVENT_BUTTONDOWN && IsEnabled()) {
        ControlRef self(this);
        Select(true);
        if (self)
            Invalidate();
        return;
    }
    // Only the look is updated here. The event isn't consumed and still travels on to the owner.
    if (event.Type == UI_EVENT_MOUSEENTER) {
        m_state |= UI_STATE_HOT;
        Invalidate();
    } else if (event.Type == UI_EVENT_MOUSELEAVE) {
        m_state &= ~UI_STATE_HOT;
        Invalidate();
    }
    CListElementUI::HandleEvent(event);
}

SIZE CListLabelElementUI::MeasureSize(SIZE)
{
    return { m_width, FontHeight(m_manager, 12) + 8 };
}

void CListLabelElementUI::Paint(HDC dc, const RECT&)
{
    DrawItem(dc, m_rect, 0);
}

void CListLabelElementUI::SetAttribute(std::u16string_view name, std::u16string_view value)
{
    if (name == u"width") {
        m_width = ParseInteger(value);
        Invalidate();
    } else if (name == u"align") {
        if (Contains(value, u"center"))
            m_textStyle |= platform::DT_CENTER;
        if (Contains(value, u"right"))
            m_textStyle |= platform::DT_RIGHT;
    } else {
        CListElementUI::SetAttribute(name, value);
    }
}

void CListLabelElementUI::DrawItem(HDC dc, const RECT& rect, uint32_t style)
{
    int32_t text = 49, back = kNoThemeColor;
    // The checks run from weakest to strongest and each overwrites the one before. An item both
    // hot and selected gets text 50 on 40, style bit 1 turns that into 49 on 39, bit 2 into 49 on
    // 43, and a disabled item ends with 51 on 41 whatever else applies.
    if (m_state & UI_STATE_HOT)
        back = 43;
    if (m_selected)
        text = 50, back = 40;
    if (style & 1)
        text = 49, back = 39;
    if (style & 2)
        text = 49, back = 43;
    if (!IsEnabled())
        text = 51, back = 41;
    // An item in no special state isn't filled, so whatever was painted behind it stays visible.
    if (back != kNoThemeColor)
        FillThemeRect(back, dc, rect);
    RECT inside = Deflate(rect, 4, 0);
    // Single line is forced whatever m_textStyle holds, because MeasureSize reserves the height of
    // just one line.
    DrawMarkupText(dc, m_manager, inside, GetText().ToU16String(), text, kNoThemeColor,
        m_textStyle | platform::DT_SINGLELINE);
}

} // namespace ui
