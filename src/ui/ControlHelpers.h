// Helpers shared by the control families. Not for use outside the toolkit's controls.
#pragma once

#include "ControlUI.h"

#include <string_view>

namespace ui {
class CPaintManagerUI;
}

namespace ui::detail {

bool Contains(std::u16string_view value, std::u16string_view part);
// The character after the first "&", or 0.
char16_t MnemonicOf(std::u16string_view text);
platform::RECT Deflate(const platform::RECT& rect, int32_t dx, int32_t dy);
void NeedLayout(CPaintManagerUI* manager);
// Width of a text laid out by the markup renderer on one line.
int32_t MeasureText(CPaintManagerUI* manager, std::u16string_view text);
platform::HBITMAP LoadImage(std::u16string_view name);
// Press tracking of buttons, options and check boxes: a click is a press inside followed by a
// release inside; leaving and coming back while held is allowed. False when the control is
// gone (its click replaced the page).
bool TrackPress(CControlUI& control, uint32_t& state, EventUI& event, bool hover);
// Raises "changed" for the control, but not again from inside a "changed" handler that sets
// the value once more (no recursion).
void RaiseChangedOnce(CControlUI& control, bool& notifying);

} // namespace ui::detail
