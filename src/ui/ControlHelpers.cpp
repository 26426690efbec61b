// Helpers shared by the control families.
#include "ControlHelpers.h"

#include "Drawing.h"
#include "PaintManager.h"
#include "ThemeTables.h"
#include "resources/SkinBitmap.h"

namespace ui::detail {

using platform::HDC;
using platform::POINT;
using platform::RECT;
using platform::SIZE;

bool Contains(std::u16string_view value, std::u16string_view part)
{
    return value.find(part) != std::u16string_view::npos;
}

// The character after the first "&", or 0.
char16_t MnemonicOf(std::u16string_view text)
{
    size_t at = text.find(u'&');
    return at != std::u16string_view::npos && at + 1 < text.size() ? text[at + 1] : u'\0';
}

RECT Deflate(const RECT& rect, int32_t dx, int32_t dy)
{
    return { rect.left + dx, rect.top + dy, rect.right - dx, rect.bottom - dy };
}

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
    RECT rect { 0, 0, 9999, 20 };
    DrawMarkupText(manager->GetPaintDC(), manager, rect, text, ThemeColor::Text, kNoThemeColor,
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
    switch (event.Type) {
    case UI_EVENT_BUTTONDOWN:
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
            ControlRef self(&control);
            state &= ~(UI_STATE_CAPTURED | UI_STATE_PUSHED);
            control.Invalidate();
            if (control.GetPos().Contains(event.ptMouse))
                control.Activate();
            return self.Get() != nullptr;
        }
        return true;
    case UI_EVENT_MOUSEENTER:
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
    if (notifying || !manager)
        return;
    notifying = true;
    ControlRef self(&control);
    manager->BroadcastNotify(&control, u"changed");
    if (self)
        notifying = false;
}

} // namespace ui::detail
