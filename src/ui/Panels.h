// Panels and text: image, spacer, label, text and warning panels, decorative lines, the tool
// and status bars.
#pragma once

#include "Containers.h"
#include "Drawing.h"
#include "PaintManager.h"
#include "ThemeTables.h"

#include <string>

namespace ui {

// Simple controls and bars that report a size to the layout, take their settings as name and value
// strings and draw within m_rect. Wrapped text is measured by a trial draw, which needs the
// manager's DC; without one the methods return a fallback size. Label, text and warning panels
// form a chain in which an attribute unknown to one class goes to its base, ending at CControlUI.
// Painting a text or warning panel also records where its links lie, and the event code tests the
// mouse against that record, so links respond only after a paint.
class CImagePanelUI : public CControlUI {
public:
    std::u16string_view GetClass() const override;
    bool SetImage(std::u16string_view name);
    platform::SIZE MeasureSize(platform::SIZE available) override;
    void Paint(platform::HDC dc, const platform::RECT& paint) override;
    void SetAttribute(std::u16string_view name, std::u16string_view value) override;

private:
    platform::HBITMAP m_image;
    int32_t m_width = 0;
    int32_t m_height = 0;
};

// Keeps an area free: its size comes from attributes, and it has no Paint of its own.
class CPaddingPanelUI : public CControlUI {
public:
    std::u16string_view GetClass() const override;
    platform::SIZE MeasureSize(platform::SIZE available) override;
    void SetAttribute(std::u16string_view name, std::u16string_view value) override;

private:
    int32_t m_width = 0;
    int32_t m_height = 0;
};

class CLabelPanelUI : public CControlUI {
public:
    std::u16string_view GetClass() const override;
    void SetText(std::u16string_view text) override;
    platform::SIZE MeasureSize(platform::SIZE available) override;
    void Paint(platform::HDC dc, const platform::RECT& paint) override;
    void SetAttribute(std::u16string_view name, std::u16string_view value) override;

protected:
    int32_t m_width = 0;
    // Attributes only add flags to this value; derived classes set their own start value in the
    // constructor.
    uint32_t m_textStyle = platform::DT_VCENTER;
};

class CTextPanelUI : public CLabelPanelUI {
public:
    CTextPanelUI();
    std::u16string_view GetClass() const override;
    uint32_t GetControlFlags() const override;
    bool Activate() override;
    void HandleEvent(EventUI& event) override;
    platform::SIZE MeasureSize(platform::SIZE available) override;
    void Paint(platform::HDC dc, const platform::RECT& paint) override;
    void SetAttribute(std::u16string_view name, std::u16string_view value) override;
    int32_t GetLinkCount() const { return m_linkCount; }
    // The caller keeps index between 0 and GetLinkCount() - 1.
    platform::RECT GetLink(int32_t index) const { return m_links[index]; }

protected:
    ThemeColor m_textColor = ThemeColor::Text;
    ThemeColor m_backColor = kNoThemeColor;
    // Link rectangles of the last paint, in the same coordinates as ptMouse. The length is tied to
    // the 8 that both Paint methods store in m_linkCount, so change them together.
    platform::RECT m_links[8] = {};
    // While this is 0 the panel asks for no cursor events and refuses Activate.
    int32_t m_linkCount = 0;
    bool m_pushed = false;
};

class CWarningPanelUI : public CTextPanelUI {
public:
    std::u16string_view GetClass() const override;
    platform::SIZE MeasureSize(platform::SIZE available) override;
    void Paint(platform::HDC dc, const platform::RECT& paint) override;
    void SetAttribute(std::u16string_view name, std::u16string_view value) override;

private:
    ThemeColor m_color = ThemeColor::TextPanelFill;
};

class CFadedLineUI : public CControlUI {
public:
    std::u16string_view GetClass() const override;
    platform::SIZE MeasureSize(platform::SIZE available) override;
    void Paint(platform::HDC dc, const platform::RECT& paint) override;
};

class CTitleShadowUI : public CControlUI {
public:
    std::u16string_view GetClass() const override;
    platform::SIZE MeasureSize(platform::SIZE available) override;
    void Paint(platform::HDC dc, const platform::RECT& paint) override;
};

class CToolGripperUI : public CControlUI {
public:
    std::u16string_view GetClass() const override;
    platform::SIZE MeasureSize(platform::SIZE available) override;
    void Paint(platform::HDC dc, const platform::RECT& paint) override;
};

// The horizontal layout does the arranging; only the spacing and the height are set here.
class CToolbarUI : public CHorizontalLayoutUI {
public:
    CToolbarUI();
    std::u16string_view GetClass() const override;
    platform::SIZE MeasureSize(platform::SIZE available) override;
};

class CToolbarTitlePanelUI : public CControlUI {
public:
    std::u16string_view GetClass() const override;
    platform::SIZE MeasureSize(platform::SIZE available) override;
    void Paint(platform::HDC dc, const platform::RECT& paint) override;

private:
    // Space on all four sides of the text, used by both MeasureSize and Paint.
    int32_t m_padding = 6;
};

// A container that also shows a text of its own, drawn beneath what the container paints.
class CStatusbarUI : public CContainerUI {
public:
    std::u16string_view GetClass() const override;
    platform::SIZE MeasureSize(platform::SIZE available) override;
    void Paint(platform::HDC dc, const platform::RECT& paint) override;
};

} // namespace ui
