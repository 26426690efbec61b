// Buttons, option boxes and check boxes.
#include "Buttons.h"

#include "Attributes.h"
#include "ControlHelpers.h"
#include "PaintManager.h"
#include "RegionCreator.h"
#include "ThemeTables.h"
#include "base/DebugTrace.h"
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

// ---- buttons

std::u16string_view CButtonUI::GetClass() const
{
    return u"ButtonUI";
}

uint32_t CButtonUI::GetControlFlags() const
{
    return UI_FLAG_TABSTOP | UI_FLAG_SETCURSOR;
}

// The "click" handler may delete this button, so no member is touched after the broadcast.
bool CButtonUI::Activate()
{
    if (!CControlUI::Activate())
        return false;
    if (m_manager)
        m_manager->BroadcastNotify(this, u"click");
    return true;
}

// A text without a mnemonic leaves the present shortcut in place.
void CButtonUI::SetText(std::u16string_view text)
{
    CControlUI::SetText(text);
    if (char16_t mnemonic = MnemonicOf(text))
        SetShortcut(mnemonic);
}

void CButtonUI::HandleEvent(EventUI& event)
{
    // Outside the rectangle or when disabled, the cursor event goes on to the general handling
    // below.
    if (event.Type == UI_EVENT_SETCURSOR && m_rect.Contains(event.ptMouse) && IsEnabled()) {
        platform::SetCursor(platform::Cursor::Hand);
        return;
    }
    // The click may have deleted the button (its handler replaced the page): nothing more then.
    if (!TrackPress(*this, m_state, event, true))
        return;
    CControlUI::HandleEvent(event);
}

// Only the hot and pushed bits are taken from m_state. Focus and enabling are asked for at each
// paint, so they need no upkeep in m_state.
uint32_t CButtonUI::PaintState() const
{
    uint32_t state = m_state & (UI_STATE_HOT | UI_STATE_PUSHED);
    if (IsFocused())
        state |= UI_STATE_FOCUSED;
    if (!IsEnabled())
        state |= UI_STATE_DISABLED;
    return state;
}

// The padding is added on top of a set width as well: with the default m_paddingX of 4, a width of
// 80 measures 88, and a width of 0 gives the text's width plus 8. A font height of 14 gives a
// height of 26.
SIZE CButtonUI::MeasureSize(SIZE)
{
    SIZE size { m_width, 0 };
    if (size.cx == 0 && m_manager)
        size.cx = MeasureText(m_manager, GetText().ToU16String());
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

// The size is exactly what was set: neither text nor padding counts, unlike in the base class.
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
    // The mask is replaced along with the bitmap, so one made for an earlier image never stays
    // behind. An empty bitmap gets an empty mask.
    m_images[slot].mask = transparent && bitmap ? CRegionCreator::CreateTransparencyMask(bitmap)
                                                : platform::HBITMAP();
    Invalidate();
}

// A failed load still stores the empty bitmap, so the slot loses its earlier image and the result
// is false.
bool SQButtonUI::SetImage(int32_t slot, std::u16string_view name, bool transparent)
{
    if (slot < 0 || slot > 3)
        return false;
    platform::HBITMAP bitmap = LoadImage(name);
    SetImage(slot, bitmap, transparent);
    return static_cast<bool>(bitmap);
}

void SQButtonUI::SetAttribute(std::u16string_view name, std::u16string_view value)
{
    // The order must match the slot numbers, as the index found here is the slot: "hover" sets
    // slot 2. Images set by attribute are opaque; other names, "width" among them, go to
    // CButtonUI.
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

// Activating a selected option keeps it selected and raises no second "changed", as SetSelected
// returns early. Clearing the others of a group is left to the caller.
bool COptionUI::Activate()
{
    if (!CControlUI::Activate())
        return false;
    SetSelected(true);
    return true;
}

// The new value is stored before the broadcast, so a "changed" handler that asks IsSelected() sees
// it. Setting the same value does nothing.
void COptionUI::SetSelected(bool selected)
{
    if (m_selected == selected)
        return;
    m_selected = selected;
    if (m_manager)
        m_manager->BroadcastNotify(this, u"changed");
    Invalidate();
}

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

// The width is used as set; unlike a button, 0 is not replaced by the text's width.
SIZE COptionUI::MeasureSize(SIZE)
{
    return { m_width, FontHeight(m_manager, 12) + 18 };
}

// The hot bit is dropped, unlike for buttons: a selected option that is hot and pushed gives just
// pushed and selected, plus focus or disabling if they apply.
uint32_t COptionUI::PaintState() const
{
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
        // Only the exact text "true" selects; "TRUE" or "1" clears. The call is virtual, so an
        // option with a manager raises "changed" when its value flips, while a check box changes
        // silently.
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

// Toggles, where an option only selects. The value is flipped and the repaint requested before the
// broadcast, so the handler sees the new state and nothing touches the box afterwards.
bool CCheckUI::Activate()
{
    if (!CControlUI::Activate())
        return false;
    m_selected = !m_selected;
    Invalidate();
    if (m_manager)
        m_manager->BroadcastNotify(this, u"changed");
    return true;
}

// Raises no "changed", so a handler may set the box without being called again; only Activate
// notifies.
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
    // Goes straight to CControlUI and passes over COptionUI's handler, so a check box does not ask
    // for the hand cursor.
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

} // namespace ui
