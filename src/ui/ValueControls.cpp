// The progress bar, the slider and the single-line edit.
#include "ValueControls.h"

#include "Attributes.h"
#include "ControlHelpers.h"
#include "PaintManager.h"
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
using namespace detail;

// ---- progress bar

std::u16string_view CProgressBarUI::GetClass() const
{
    return u"ProgressBarUI";
}

uint32_t CProgressBarUI::GetControlFlags() const
{
    return UI_FLAG_TABSTOP;
}

// Only the upper end is limited here; a negative value is stored and FilledRect draws it as empty.
// Unlike the slider, no change is announced.
void CProgressBarUI::SetValue(int32_t value)
{
    m_value = std::min(value, m_max);
    Invalidate();
}

// The old image is replaced even when loading fails, in which case Paint goes back to the
// gradient. The result tells whether an image is now set.
bool CProgressBarUI::SetImage(std::u16string_view name)
{
    m_image = LoadImage(name);
    Invalidate();
    return static_cast<bool>(m_image);
}

SIZE CProgressBarUI::MeasureSize(SIZE)
{
    return { m_width, m_height };
}

// The part of the bar to paint, measured inside a one-pixel margin. A control 102 pixels wide has
// 100 to fill, so value 25 of 50 gives a width of 50.
RECT CProgressBarUI::FilledRect() const
{
    RECT area = Deflate(m_rect, 1, 1);
    // What is drawn stays within 0..maximum; a maximum of 0 or less draws nothing.
    if (m_max <= 0 || area.IsEmpty())
        return {};
    float fraction
        = std::clamp(static_cast<float>(m_value) / static_cast<float>(m_max), 0.0F, 1.0F);
    auto width = static_cast<int32_t>(static_cast<float>(area.Width()) * fraction);
    // A share of less than one pixel truncates to 0 and counts as empty, which makes Paint draw
    // nothing.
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

// Taking the smaller and larger limit keeps the clamp valid when the range is given reversed, as
// std::clamp requires low <= high. An unchanged value returns early, so listeners hear of real
// changes only, whether from the mouse, the keys or code.
void CSliderBarUI::SetValue(int32_t value)
{
    value = std::clamp(value, std::min(m_min, m_max), std::max(m_min, m_max));
    if (value == m_value)
        return;
    m_value = value;
    Invalidate();
    RaiseChangedOnce(*this, m_notifying);
}

// The stored value is not adjusted: ThumbRect clamps the thumb's position for drawing, and the
// next SetValue clamps the number.
void CSliderBarUI::SetRange(int32_t minimum, int32_t maximum)
{
    m_min = minimum;
    m_max = maximum;
    Invalidate();
}

// The inset of 9 is half the thumb's width, which keeps the thumb inside the control at both ends.
// For a control from 0 to 118 the track runs from 9 to 109 and the thumb from 0..18 to 100..118.
RECT CSliderBarUI::TrackRect() const
{
    int32_t middle = (m_rect.top + m_rect.bottom) / 2;
    return { m_rect.left + 9, middle - 5, m_rect.right - 9, middle + 5 };
}

RECT CSliderBarUI::ThumbRect() const
{
    RECT track = TrackRect();
    int32_t middle = (m_rect.top + m_rect.bottom) / 2;
    // Equal limits would divide by zero, so the thumb then rests at the left end. With a range of
    // 0..100, a value of 25 and a track from 9 to 109, the centre is 34 and the thumb spans
    // 25..43.
    float fraction = m_max == m_min
        ? 0.0F
        : std::clamp(
            static_cast<float>(m_value - m_min) / static_cast<float>(m_max - m_min), 0.0F, 1.0F);
    int32_t centre = track.left
        + static_cast<int32_t>(fraction * static_cast<float>(std::max(0, track.Width())));
    return { centre - 9, middle - 10, centre + 9, middle + 10 };
}

// The reverse of ThumbRect. With a track from 9 to 109 and a range of 0..10, x = 59 gives 5.
// Positions beside the track give fractions outside 0..1, which SetValue brings back to the
// limits.
void CSliderBarUI::ValueFromX(int32_t x)
{
    RECT track = TrackRect();
    // A track of no width (a slider of 18 pixels or less) gives the minimum.
    if (track.Width() <= 0) {
        SetValue(m_min);
        return;
    }
    float fraction = static_cast<float>(x - track.left) / static_cast<float>(track.Width());
    SetValue(m_min + static_cast<int32_t>(static_cast<float>(m_max - m_min) * fraction));
}

// The percentage is taken of the range and its sign gives the direction. In a range of 0..50, 10
// percent moves by 5, while 1 percent would truncate to 0 and is raised to 1 so that a key press
// still has an effect.
void CSliderBarUI::Step(int32_t percent)
{
    int32_t step = (m_max - m_min) * std::abs(percent) / 100;
    step = std::max(step, 1);
    SetValue(m_value + (percent < 0 ? -step : step));
}

// A drag runs through three events: the press sets the captured state, moves set the value while
// it lasts, and the release sets the final value and activates the control.
void CSliderBarUI::HandleEvent(EventUI& event)
{
    switch (event.Type) {
    case UI_EVENT_BUTTONDOWN:
    case UI_EVENT_DBLCLICK:
        if (IsEnabled()) {
            // The thumb is tested first because it overlaps the track. A press on the bare track
            // captures without the pushed look, and neither press changes the value; that waits
            // for a move or the release.
            if (ThumbRect().Contains(event.ptMouse))
                m_state |= UI_STATE_CAPTURED | UI_STATE_PUSHED;
            else if (TrackRect().Contains(event.ptMouse))
                m_state |= UI_STATE_CAPTURED;
            Invalidate();
        }
        return;
    case UI_EVENT_KEYDOWN:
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
        // Outside the control's bounds the drag is ignored and the last value stays, but the
        // capture continues until the button is released.
        if ((m_state & UI_STATE_CAPTURED) && m_rect.Contains(event.ptMouse))
            ValueFromX(event.ptMouse.x);
        return;
    case UI_EVENT_BUTTONUP:
        if (m_state & UI_STATE_CAPTURED) {
            // Cleared before the value is set, so listeners called from there already see the drag
            // as finished.
            m_state &= ~(UI_STATE_CAPTURED | UI_STATE_PUSHED);
            if (m_rect.Contains(event.ptMouse)) {
                // Setting the value can call listeners that destroy this slider. The reference
                // then becomes empty, and the method must return without touching a member.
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

// The thumb is drawn last so that it covers the frame and the track. The frames are given no fill
// colour, so they leave their insides alone.
void CSliderBarUI::Paint(HDC dc, const RECT&)
{
    int32_t middle = (m_rect.top + m_rect.bottom) / 2;
    if (IsFocused())
        DrawThemeFrame(kNoThemeColor, dc, ThemeColor::FocusDots, ThemeColor::FocusDots,
            UI_FRAME_DOTTED, m_rect);
    DrawThemeFrame(kNoThemeColor, dc, ThemeColor::ButtonLight, ThemeColor::ButtonDark,
        UI_FRAME_CUT_CORNERS, { m_rect.left + 2, middle - 8, m_rect.right - 2, middle + 8 });
    DrawThemeFrame(kNoThemeColor, dc, ThemeColor::ErrorTextPanelFill, ThemeColor::WhiteCanvas,
        UI_FRAME_PLAIN, TrackRect());
    DrawThemeRectangle(ThemeColor::ItemText,
        (m_state & UI_STATE_PUSHED) ? ThemeColor::PushedThumb : ThemeColor::EditEdge, dc,
        ThumbRect());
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
    // The member is cleared first and the editor then cut loose, because closing its window leads
    // to OnFinalMessage, which must not reach back into a control being destroyed.
    if (m_editor) {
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
    // This test also ends the loop between control and editor: a change notice caused by setting
    // the editor's text brings back the text already stored and stops here.
    if (GetText() == InternedString(text))
        return;
    CControlUI::SetText(text);
    // An open editor shows the new text too.
    if (platform::HWND editor = GetEditorWindow();
        editor && platform::GetWindowText(editor) != text)
        platform::SetWindowText(editor, std::u16string(text));
    RaiseChangedOnce(*this, m_notifying);
}

// The flag is kept for editors opened later, while one that is already open is told at once.
void CSingleLineEditUI::SetReadOnly(bool readOnly)
{
    m_readOnly = readOnly;
    if (m_editor && m_editor->GetHWND())
        platform::SendMessage(m_editor->GetHWND(), platform::EM_SETREADONLY, readOnly ? 1 : 0, 0);
    Invalidate();
}

platform::HWND CSingleLineEditUI::GetEditorWindow() const
{
    return m_editor ? m_editor->GetHWND() : nullptr;
}

// Puts a real edit window over the painted field and gives it the focus. Does nothing while an
// editor is open or when there is no window to be its parent.
void CSingleLineEditUI::OpenEditor()
{
    if (m_editor || !m_manager || !m_manager->GetPaintWindow())
        return;
    RECT rect = Deflate(m_rect, 1, 3);
    // Owned by hand only until its window exists: a failed creation is deleted below, and
    // afterwards the editor deletes itself in OnFinalMessage.
    auto* editor = new CSingleLineEditWnd(this);
    platform::HWND window = editor->Create(m_manager->GetPaintWindow(), u"",
        m_editStyle | platform::WS_CHILD, 0, rect.left, rect.top, rect.Width(), rect.Height());
    if (!window) {
        delete editor;
        return;
    }
    m_editor = editor;
    platform::SendMessage(
        window, platform::WM_SETFONT, reinterpret_cast<platform::WPARAM>(GetThemeFont(1).Get()), 1);
    std::u16string text = GetText().ToU16String();
    platform::SetWindowText(window, text);
    // Loading the control's text should not count as an edit by the user, so the modified mark is
    // reset after it.
    platform::SendMessage(window, platform::EM_SETMODIFY, 0, 0);
    platform::SendMessage(window, platform::EM_SETMARGINS,
        platform::EC_LEFTMARGIN | platform::EC_RIGHTMARGIN, platform::MakeLParam(2, 2));
    // The range 0 to -1 selects the whole text, so typing replaces it.
    platform::SendMessage(window, platform::EM_SETSEL, 0, -1);
    platform::EnableWindow(window, IsEnabled());
    platform::SendMessage(window, platform::EM_SETREADONLY, m_readOnly ? 1 : 0, 0);
    platform::ShowWindow(window, platform::SW_SHOWNOACTIVATE);
    // Comes last, when the window is set up and visible; once the editor loses this focus it
    // closes itself.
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
        // The editor's place was fixed when it opened and does not follow the layout, so a resize
        // gives up the focus.
        if (m_editor && m_manager)
            m_manager->SetFocusControl(nullptr);
        return;
    case UI_EVENT_SETFOCUS:
        if (IsEnabled())
            OpenEditor();
        break;
    case UI_EVENT_BUTTONDOWN:
        // The control can still have the focus after its editor has closed; a click then opens a
        // new one, as no focus event would come.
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

// Asks for no width of its own; the height is the font's plus 12, or 24 when the fallback of 12 is
// used.
SIZE CSingleLineEditUI::MeasureSize(SIZE)
{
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
    // Only the exact text "true" sets the flag; any other value clears it.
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

// The window builds on the system's edit control, so messages passed to the previous procedure get
// the normal editing behaviour.
std::u16string_view CSingleLineEditWnd::GetSuperClassName() const
{
    return u"Edit";
}

platform::LRESULT CSingleLineEditWnd::MessageHandle(
    uint32_t message, platform::WPARAM wParam, platform::LPARAM lParam)
{
    if (message == platform::WM_KILLFOCUS) {
        platform::LRESULT result = CallPreviousProcedure(message, wParam, lParam);
        // Posted rather than destroyed on the spot, so the window outlives the handling of the
        // focus change and closes from the message queue.
        platform::PostMessage(m_window, platform::WM_CLOSE, 0, 0);
        return result;
    }
    // A command notice sent back by the parent, moved up by 0x2000 to tell it from the window's
    // own commands. The high word of wParam holds the notification code.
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

// Dropping the owner first makes OnFinalMessage skip the control. Destroying the window can delete
// this object, so nothing may follow that call.
void CSingleLineEditWnd::Orphan()
{
    m_owner = ControlRef();
    if (m_window)
        platform::DestroyWindow(m_window);
}

void CSingleLineEditWnd::OnFinalMessage(platform::HWND)
{
    if (auto* owner = static_cast<CSingleLineEditUI*>(m_owner.Get())) {
        // The control may have let go of this editor already, so its pointer is cleared only when
        // it still refers to this one.
        if (owner->m_editor == this)
            owner->m_editor = nullptr;
        owner->Invalidate();
    }
    // The window is gone and nothing else owns the object; no member may be used after this.
    delete this;
}

} // namespace ui
