// The toolkit's controls: buttons (plain and image-skinned), option and check boxes, progress
// bar, slider, the single-line edit with its native editor, image, label, text and warning
// panels, spacers, decorative and bar controls, list items, and the drop-down with its pop-up.
#pragma once

#include "Containers.h"
#include "Drawing.h"
#include "PaintManager.h"
#include "ThemeTables.h"
#include "WindowHost.h"

#include <string>

namespace ui {

// Lists that own selectable items.
class IListOwnerUI {
public:
    virtual int32_t GetCurSel() const = 0;
    virtual bool SelectItem(int32_t index) = 0;
    virtual void HandleEvent(EventUI& event) = 0;

protected:
    ~IListOwnerUI() = default;
};

class IListItemUI {
public:
    virtual int32_t GetIndex() const = 0;
    virtual void SetIndex(int32_t index) = 0;
    virtual void SetOwner(CControlUI* owner) = 0;
    virtual bool IsSelected() const = 0;
    virtual bool Select(bool select) = 0;
    virtual bool IsExpanded() const = 0;
    virtual bool Expand(bool expand) = 0;
    virtual void DrawItem(platform::HDC dc, const platform::RECT& rect, uint32_t style) = 0;

protected:
    ~IListItemUI() = default;
};

// The height of theme font 1, or `fallback` without a manager.
int32_t FontHeight(CPaintManagerUI* manager, int32_t fallback);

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

    int32_t m_width = 0;
    int32_t m_paddingX = 4;
    int32_t m_paddingY = 0;
    uint32_t m_textStyle = platform::DT_SINGLELINE | platform::DT_CENTER;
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
    void SetWidth(int32_t width) { m_width = width; }
    void SetHeight(int32_t height) { m_height = height; }

private:
    StateImage m_images[4];
    int32_t m_height = 10;
};

class COptionUI : public CControlUI {
public:
    std::u16string_view GetClass() const override;
    uint32_t GetControlFlags() const override;
    bool Activate() override;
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

    bool m_selected = false;
    uint32_t m_textStyle = 0;
    uint32_t m_state = 0;
    int32_t m_width = 0;
};

class CCheckUI : public COptionUI {
public:
    std::u16string_view GetClass() const override;
    uint32_t GetControlFlags() const override;
    bool Activate() override;
    void SetCheck(bool checked);
    bool IsChecked() const { return m_selected; }
    void SetSelected(bool selected) override { SetCheck(selected); }
    void HandleEvent(EventUI& event) override;
    platform::SIZE MeasureSize(platform::SIZE available) override;
    void Paint(platform::HDC dc, const platform::RECT& paint) override;
};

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

class CSingleLineEditWnd;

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
    platform::RECT GetLink(int32_t index) const { return m_links[index]; }

protected:
    int32_t m_textColor = 65;
    int32_t m_backColor = kNoThemeColor;
    platform::RECT m_links[8] = {};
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
    int32_t m_color = 83;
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
    int32_t m_padding = 6;
};

class CStatusbarUI : public CContainerUI {
public:
    std::u16string_view GetClass() const override;
    platform::SIZE MeasureSize(platform::SIZE available) override;
    void Paint(platform::HDC dc, const platform::RECT& paint) override;
};

class CListElementUI : public CControlUI, public IListItemUI {
public:
    void* GetInterfaceByName(std::u16string_view name) override;
    uint32_t GetControlFlags() const override;
    bool Activate() override;
    void HandleEvent(EventUI& event) override;
    void SetAttribute(std::u16string_view name, std::u16string_view value) override;

    int32_t GetIndex() const override { return m_index; }
    void SetIndex(int32_t index) override { m_index = index; }
    void SetOwner(CControlUI* owner) override;
    bool IsSelected() const override { return m_selected; }
    bool Select(bool select) override;
    bool IsExpanded() const override { return false; }
    bool Expand(bool) override { return false; }

protected:
    IListOwnerUI* Owner() const;

    int32_t m_index = -1;
    bool m_selected = false;
    ControlRef m_owner;
};

class CListLabelElementUI : public CListElementUI {
public:
    std::u16string_view GetClass() const override;
    void HandleEvent(EventUI& event) override;
    platform::SIZE MeasureSize(platform::SIZE available) override;
    void Paint(platform::HDC dc, const platform::RECT& paint) override;
    void SetAttribute(std::u16string_view name, std::u16string_view value) override;
    void DrawItem(platform::HDC dc, const platform::RECT& rect, uint32_t style) override;

protected:
    int32_t m_width = 0;
    uint32_t m_textStyle = platform::DT_VCENTER | platform::DT_NOPREFIX | platform::DT_END_ELLIPSIS;
    uint32_t m_state = 0;
};

class CDropDownWnd;

class CDropDownUI : public CContainerUI, public IListOwnerUI {
public:
    ~CDropDownUI() override;
    std::u16string_view GetClass() const override;
    void* GetInterfaceByName(std::u16string_view name) override;
    uint32_t GetControlFlags() const override;
    void Init() override;
    bool Add(CControlUI* control) override;
    void RemoveAll() override;
    bool Activate() override;
    InternedString GetText() const override;
    int32_t GetCurSel() const override { return m_selection; }
    bool SelectItem(int32_t index) override;
    void SetDropDownSize(platform::SIZE size) { m_dropSize = size; }
    platform::SIZE GetDropDownSize() const { return m_dropSize; }
    void SetPos(platform::RECT rect) override;
    platform::SIZE MeasureSize(platform::SIZE available) override;
    void Paint(platform::HDC dc, const platform::RECT& paint) override;
    void HandleEvent(EventUI& event) override;
    platform::HWND GetPopupWindow() const;

private:
    friend class CDropDownWnd;
    void ClosePopup();

    int32_t m_selection = -1;
    platform::SIZE m_dropSize { 0, 150 };
    platform::RECT m_button;
    uint32_t m_buttonState = 0;
    CDropDownWnd* m_popup = nullptr;
};

// The pop-up list of a drop-down: shows the drop-down's own items until it closes.
class CDropDownWnd : public CWindowHost, public INotifyUI {
public:
    explicit CDropDownWnd(CDropDownUI* owner);
    ~CDropDownWnd() override;
    std::u16string_view GetWindowClassName() const override;
    platform::LRESULT MessageHandle(
        uint32_t message, platform::WPARAM wParam, platform::LPARAM lParam) override;
    void OnFinalMessage(platform::HWND window) override;
    void Notify(NotifyMsgUI&) override { }
    bool Open();
    // Gives the items back to the drop-down (once, however the pop-up ends).
    void ReturnItems();
    void Orphan();

private:
    CDropDownUI* m_owner;
    ControlRef m_ownerRef;
    int32_t m_oldSelection = -1;
    CPaintManagerUI m_manager;
    CVerticalLayoutUI* m_layout = nullptr;
    bool m_returned = false;
};

} // namespace ui
