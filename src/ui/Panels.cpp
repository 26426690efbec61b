// Panels, text and bar controls.
#include "Panels.h"

#include "Attributes.h"
#include "ControlHelpers.h"
#include "PaintManager.h"
#include "RegionCreator.h"
#include "ThemeTables.h"
#include "base/DebugTrace.h"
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

// ---- panels

std::u16string_view CImagePanelUI::GetClass() const
{
    // The name has no UI suffix, unlike the LabelPanelUI of the label class, so code that compares
    // class names needs this exact spelling.
    return u"ImagePanel";
}

bool CImagePanelUI::SetImage(std::u16string_view name)
{
    // Replaces the old picture before the check, so a failed load leaves the panel without one,
    // while width and height keep their former values and no layout is asked for.
    m_image = LoadImage(name);
    if (!m_image)
        return false;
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

// The order of attributes matters, since SetImage overwrites both sizes. For a 64 by 32 picture,
// image followed by width 100 gives 100 by 32, but width 100 followed by image gives 64 by 32.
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
    // A zero from MnemonicOf means the text marks no key, and then no shortcut is set.
    if (char16_t mnemonic = MnemonicOf(text))
        SetShortcut(mnemonic);
}

SIZE CLabelPanelUI::MeasureSize(SIZE)
{
    // The width comes only from the width attribute; the height is one line of text plus 4 pixels,
    // so a 16 pixel font gives 20.
    return { m_width, FontHeight(m_manager, 12) + 4 };
}

void CLabelPanelUI::Paint(HDC dc, const RECT&)
{
    // Draws with a copy, because the markup call can change the rectangle it is given (the
    // measuring methods rely on that) and m_rect must stay as the layout set it.
    RECT rect = m_rect;
    DrawMarkupText(
        dc, m_manager, rect, GetText().ToU16String(), ThemeColor::Text, kNoThemeColor, m_textStyle);
}

void CLabelPanelUI::SetAttribute(std::u16string_view name, std::u16string_view value)
{
    if (name == u"align") {
        // Looks for the word inside the value, so alignment words can stand together in one
        // attribute.
        if (Contains(value, u"center"))
            m_textStyle |= platform::DT_CENTER;
        if (Contains(value, u"right"))
            m_textStyle |= platform::DT_RIGHT;
    } else if (name == u"multi") {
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
    // Replaces the label's style instead of adding to it: DT_VCENTER is dropped and lines wrap at
    // words.
    m_textStyle = platform::DT_WORDBREAK;
}

std::u16string_view CTextPanelUI::GetClass() const
{
    return u"TextPanelUI";
}

uint32_t CTextPanelUI::GetControlFlags() const
{
    // Depends on the last paint: the flag appears once links have been found, so the answer can
    // change while the control lives.
    return m_linkCount > 0 ? UI_FLAG_SETCURSOR : 0;
}

bool CTextPanelUI::Activate()
{
    // The base decides first whether the control can be activated at all. A panel without links
    // then reports false and sends no notification.
    if (!CControlUI::Activate() || m_linkCount == 0)
        return false;
    if (m_manager)
        m_manager->BroadcastNotify(this, u"link");
    return true;
}

void CTextPanelUI::HandleEvent(EventUI& event)
{
    // Tests the mouse against the rectangles recorded by the last Paint; with a count of 0 no
    // point is a link.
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
        // A press on a link ends here and does not reach the base; a press beside the links, or on
        // a disabled panel, does.
        if (IsEnabled() && onLink()) {
            m_pushed = true;
            Invalidate();
            return;
        }
        break;
    case UI_EVENT_BUTTONUP: {
        // Activate notifies listeners, and one of them may delete this panel. The reference is
        // tested before each further pass, since even reading m_linkCount or m_links would then
        // touch freed memory.
        ControlRef self(this);
        for (int32_t i = 0; i < m_linkCount && self; ++i)
            if (m_links[i].Contains(event.ptMouse))
                Activate();
        // Must come before m_pushed and Invalidate, which need a living object.
        if (!self)
            return;
        m_pushed = false;
        Invalidate();
        return;
    }
    case UI_EVENT_MOUSEMOVE:
    case UI_EVENT_MOUSELEAVE:
        // Panels with plain text skip the repaint; in both cases the event still goes on to the
        // base.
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
    // Without a DC text cannot be measured, so the height is 0 until the manager has one.
    if (!m_manager || !m_manager->GetPaintDC())
        return { m_width, 0 };
    // Wraps at the larger of the two widths: m_width 200 with 300 available measures at 300. The
    // height of 9999 only leaves room, as DT_CALCRECT shrinks the rectangle to the text and draws
    // nothing.
    RECT rect { 0, 0, std::max(m_width, available.cx), 9999 };
    DrawMarkupText(m_manager->GetPaintDC(), m_manager, rect, GetText().ToU16String(), m_textColor,
        kNoThemeColor, m_textStyle | platform::DT_CALCRECT);
    return { rect.Width(), rect.Height() };
}

void CTextPanelUI::Paint(HDC dc, const RECT&)
{
    RECT rect = m_rect;
    // Starts again from the capacity of m_links at every paint, not from the last result. The
    // event code later reads m_linkCount as the number of rectangles to test.
    m_linkCount = 8;
    DrawMarkupText(dc, m_manager, rect, GetText().ToU16String(), m_textColor, m_backColor, m_links,
        m_linkCount, m_textStyle);
}

void CTextPanelUI::SetAttribute(std::u16string_view name, std::u16string_view value)
{
    if (name == u"textColor")
        m_textColor = ThemeColorAt(ParseInteger(value));
    else if (name == u"backColor")
        m_backColor = ThemeColorAt(ParseInteger(value));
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
    // The 12 pixels are the 6 that Paint takes off on each side; both must agree, or the text
    // would wrap differently from how it was measured.
    RECT rect { 0, 0, available.cx - 12, 9999 };
    DrawMarkupText(m_manager->GetPaintDC(), m_manager, rect, GetText().ToU16String(),
        ThemeColor::ButtonText, kNoThemeColor, platform::DT_WORDBREAK | platform::DT_CALCRECT);
    // Text 30 pixels high gives 54. Paint leaves 8 free below the box, which makes the box 46, and
    // takes 4 off at top and bottom, which leaves 38 for the text.
    return { 0, rect.Height() + 8 + 16 };
}

void CWarningPanelUI::Paint(HDC dc, const RECT&)
{
    RECT box { m_rect.left, m_rect.top, m_rect.right, m_rect.bottom - 8 };
    DrawThemeFrame(
        m_color, dc, ThemeColor::TextPanelFrame, ThemeColor::TextPanelFrame, UI_FRAME_PLAIN, box);
    RECT text = Deflate(box, 6, 4);
    // Fills the same link record as the base class, so the inherited event code works here.
    // Colours and style are fixed in this call; m_textColor, m_backColor and m_textStyle play no
    // part.
    m_linkCount = 8;
    DrawMarkupText(dc, m_manager, text, GetText().ToU16String(), ThemeColor::ButtonText,
        kNoThemeColor, m_links, m_linkCount, platform::DT_WORDBREAK);
}

void CWarningPanelUI::SetAttribute(std::u16string_view name, std::u16string_view value)
{
    // Any value other than error selects the normal fill, so the attribute can also switch an
    // error panel back.
    if (name == u"type")
        m_color = value == u"error" ? ThemeColor::ErrorTextPanelFill : ThemeColor::TextPanelFill;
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
    // The solid part stops 120 pixels before the right edge and the fade covers the next 80. In a
    // panel from 0 to 500 the line is solid up to 380, fades out up to 460 and leaves the last 40
    // empty.
    DrawThemeLine(ThemeColor::Rule, dc, { m_rect.left, m_rect.top + 3 },
        { m_rect.right - 120, m_rect.top + 3 });
    DrawGradient(dc, { m_rect.right - 120, m_rect.top + 3, m_rect.right - 40, m_rect.top + 4 },
        GetThemeColor(ThemeColor::Rule), GetThemeColor(ThemeColor::Backdrop), false, 16);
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
    DrawGradient(dc, { m_rect.left, m_rect.top, m_rect.right, m_rect.top + 4 },
        GetThemeColor(ThemeColor::TitleShadow), GetThemeColor(ThemeColor::Backdrop), true, 4);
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
    // Short strokes on every second row, 6 pixels clear of top and bottom. A gripper from 0 to 24
    // gets six, at 6, 8, 10, 12, 14 and 16; one of 12 pixels or less gets none.
    for (int32_t y = m_rect.top + 6; y < m_rect.bottom - 6; y += 2)
        DrawThemeLine(ThemeColor::WarningDark, dc, { m_rect.left + 5, y }, { m_rect.left + 8, y });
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
    // A font 16 pixels high gives a bar of 26. Without a DC, 12 stands in for the font height,
    // which gives 22, the same as the status bar's fallback.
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
    // The same width that Paint leaves after taking m_padding off both sides: 200 available gives
    // 188, and text 30 pixels high then gives a panel of 42.
    RECT rect { 0, 0, available.cx - 2 * m_padding, 9999 };
    DrawMarkupText(m_manager->GetPaintDC(), m_manager, rect, GetText().ToU16String(),
        ThemeColor::WarningText, kNoThemeColor,
        platform::DT_WORDBREAK | platform::DT_NOPREFIX | platform::DT_CALCRECT);
    return { 0, rect.Height() + 2 * m_padding };
}

void CToolbarTitlePanelUI::Paint(HDC dc, const RECT&)
{
    DrawThemeFrame(ThemeColor::TitleShadow, dc, ThemeColor::WarningLight, ThemeColor::WarningDark,
        UI_FRAME_PLAIN, m_rect);
    RECT text = Deflate(m_rect, m_padding, m_padding);
    // The flags match those of MeasureSize apart from DT_CALCRECT. DT_NOPREFIX has ampersands
    // drawn as they are, and using it in only one of the two calls could change the measured
    // width.
    DrawMarkupText(dc, m_manager, text, GetText().ToU16String(), ThemeColor::WarningText,
        kNoThemeColor, platform::DT_WORDBREAK | platform::DT_NOPREFIX);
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
    DrawThemeFrame(ThemeColor::TitleShadow, dc, ThemeColor::WarningLight, ThemeColor::WarningDark,
        UI_FRAME_PLAIN, m_rect);
    RECT text = Deflate(m_rect, 8, 2);
    DrawMarkupText(dc, m_manager, text, GetText().ToU16String(), ThemeColor::WarningText,
        kNoThemeColor, platform::DT_SINGLELINE | platform::DT_VCENTER);
    // Comes last so that whatever the container paints lies over the bar's frame and text.
    CContainerUI::Paint(dc, paint);
}

} // namespace ui
