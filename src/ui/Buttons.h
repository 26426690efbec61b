// Buttons (plain and image-skinned), option boxes and check boxes.
#pragma once

#include "Drawing.h"
#include "PaintManager.h"
#include "ThemeTables.h"

#include <string>

namespace ui {

// A push button that raises "click" through the manager when activated. It keeps the press state
// and derives from it, at paint time, the state to draw; subclasses replace the measuring and
// drawing but reuse both.
class CButtonUI : public CControlUI {
public:
    std::u16string_view GetClass() const override;
    uint32_t GetControlFlags() const override;
    bool Activate() override;
    void SetText(std::u16string_view text) override;
    void HandleEvent(EventUI& event) override;
    platform::SIZE MeasureSize(platform::SIZE available) override;
    void Paint(platform::HDC dc, const platform::RECT& paint) override;
    void SetAttribute(std::u16string_view name, std::u16string_view value) override;
    uint32_t GetState() const { return m_state; }

protected:
    uint32_t PaintState() const;

    // 0 means as wide as the text; padding is added in either case.
    int32_t m_width = 0;
    int32_t m_paddingX = 4;
    int32_t m_paddingY = 0;
    uint32_t m_textStyle = platform::DT_SINGLELINE | platform::DT_CENTER;
    // The tracked hot and pushed bits; drawing uses PaintState(), which adds focus and disabling.
    uint32_t m_state = 0;
};

// The button that skins draw with four images: normal, pressed, hover, disabled.
class SQButtonUI : public CButtonUI {
public:
    std::u16string_view GetClass() const override;
    platform::SIZE MeasureSize(platform::SIZE available) override;
    void Paint(platform::HDC dc, const platform::RECT& paint) override;
    void SetAttribute(std::u16string_view name, std::u16string_view value) override;
    // Loads slot 0..3 from the skin; with `transparent`, pure black pixels are see-through.
    bool SetImage(int32_t slot, std::u16string_view name, bool transparent);
    void SetImage(int32_t slot, const platform::HBITMAP& bitmap, bool transparent);
    // These setters only store the size, without asking for a layout; it counts from the next
    // MeasureSize.
    void SetWidth(int32_t width) { m_width = width; }
    void SetHeight(int32_t height) { m_height = height; }

private:
    // Indexed by slot: 0 normal, 1 pressed, 2 hover, 3 disabled. SetImage ignores other slots.
    StateImage m_images[4];
    int32_t m_height = 10;
};

// A choice that activation can select but not clear; clearing takes SetSelected(false) or
// SetSelectedQuietly(false). The selection and its paint state are shared with the check box
// below.
class COptionUI : public CControlUI {
public:
    std::u16string_view GetClass() const override;
    uint32_t GetControlFlags() const override;
    bool Activate() override;
    // Raises "changed" when the value differs. Virtual, so the "selected" attribute reaches a
    // check box's own version.
    virtual void SetSelected(bool selected);
    // Selects or clears without raising "changed" (a script grouping its options).
    void SetSelectedQuietly(bool selected);
    bool IsSelected() const { return m_selected; }
    void HandleEvent(EventUI& event) override;
    platform::SIZE MeasureSize(platform::SIZE available) override;
    void Paint(platform::HDC dc, const platform::RECT& paint) override;
    void SetAttribute(std::u16string_view name, std::u16string_view value) override;

protected:
    uint32_t PaintState() const;

    // Also the checked state of CCheckUI.
    bool m_selected = false;
    uint32_t m_textStyle = 0;
    uint32_t m_state = 0;
    int32_t m_width = 0;
};

// An option box whose activation toggles it. "changed" is raised for the user's toggle only, not
// when code sets the value.
class CCheckUI : public COptionUI {
public:
    std::u16string_view GetClass() const override;
    uint32_t GetControlFlags() const override;
    bool Activate() override;
    void SetCheck(bool checked);
    bool IsChecked() const { return m_selected; }
    // Makes both setters behave alike here: silent, with a repaint only when the value differs.
    void SetSelected(bool selected) override { SetCheck(selected); }
    void HandleEvent(EventUI& event) override;
    platform::SIZE MeasureSize(platform::SIZE available) override;
    void Paint(platform::HDC dc, const platform::RECT& paint) override;
};

} // namespace ui
