// Controls that show or take a value: the progress bar, the slider and the single-line edit with
// its native editor.
#pragma once

#include "Drawing.h"
#include "PaintManager.h"
#include "ThemeTables.h"
#include "WindowHost.h"

#include <string>

namespace ui {

class CSingleLineEditWnd;

class CProgressBarUI : public CControlUI {
public:
    std::u16string_view GetClass() const override;
    uint32_t GetControlFlags() const override;
    void SetValue(int32_t value);
    int32_t GetValue() const { return m_value; }
    void SetMax(int32_t maximum) { m_max = maximum; }
    bool SetImage(std::u16string_view name);
    platform::SIZE MeasureSize(platform::SIZE available) override;
    void Paint(platform::HDC dc, const platform::RECT& paint) override;
    void SetAttribute(std::u16string_view name, std::u16string_view value) override;
    // The filled part of the bar for the current value (empty for none).
    platform::RECT FilledRect() const;

private:
    int32_t m_max = 100;
    int32_t m_value = 0;
    platform::HBITMAP m_image;
    int32_t m_width = 120;
    int32_t m_height = 40;
};

class CSliderBarUI : public CControlUI {
public:
    std::u16string_view GetClass() const override;
    uint32_t GetControlFlags() const override;
    // Clamps to the range; "changed" only when the value changes.
    void SetValue(int32_t value);
    int32_t GetValue() const { return m_value; }
    void SetRange(int32_t minimum, int32_t maximum);
    void HandleEvent(EventUI& event) override;
    platform::SIZE MeasureSize(platform::SIZE available) override;
    void Paint(platform::HDC dc, const platform::RECT& paint) override;
    void SetAttribute(std::u16string_view name, std::u16string_view value) override;
    platform::RECT TrackRect() const;
    platform::RECT ThumbRect() const;

private:
    void ValueFromX(int32_t x);
    void Step(int32_t percent);

    int32_t m_min = 20;
    int32_t m_max = 10000;
    int32_t m_value = 50;
    uint32_t m_state = 0;
    int32_t m_width = 120;
    int32_t m_height = 40;
    bool m_notifying = false;
};

class CSingleLineEditUI : public CControlUI {
public:
    ~CSingleLineEditUI() override;
    std::u16string_view GetClass() const override;
    uint32_t GetControlFlags() const override;
    // Raises "changed" when the text changes.
    void SetText(std::u16string_view text) override;
    void SetReadOnly(bool readOnly);
    bool IsReadOnly() const { return m_readOnly; }
    void HandleEvent(EventUI& event) override;
    platform::SIZE MeasureSize(platform::SIZE available) override;
    void Paint(platform::HDC dc, const platform::RECT& paint) override;
    void SetAttribute(std::u16string_view name, std::u16string_view value) override;
    platform::HWND GetEditorWindow() const;

private:
    friend class CSingleLineEditWnd;
    void OpenEditor();

    CSingleLineEditWnd* m_editor = nullptr;
    bool m_readOnly = false;
    uint32_t m_editStyle = 0x80; // ES_AUTOHSCROLL
    bool m_notifying = false;
};

// The native editor over an edit field while it has the focus.
class CSingleLineEditWnd : public CWindowHost {
public:
    explicit CSingleLineEditWnd(CSingleLineEditUI* owner);
    std::u16string_view GetWindowClassName() const override;
    std::u16string_view GetSuperClassName() const override;
    platform::LRESULT MessageHandle(
        uint32_t message, platform::WPARAM wParam, platform::LPARAM lParam) override;
    void OnFinalMessage(platform::HWND window) override;
    // The field goes first: the editor closes and no longer touches it.
    void Orphan();

private:
    ControlRef m_owner;
};

} // namespace ui
