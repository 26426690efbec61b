// The drop-down: a closed box that shows the selected item, and its pop-up list.
#pragma once

#include "Containers.h"
#include "ListElements.h"
#include "PaintManager.h"
#include "WindowHost.h"

#include <string>

namespace ui {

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
