// Composite controls: the list with its header, footer and column header items, the tab folder
// with its pages, the collapsing task panel and the navigator panel with its buttons.
#pragma once

#include "ListElements.h"
#include "Panels.h"

namespace ui {

// Declares composite controls that hold rows, pages or buttons and remember the current one by
// index. A list shows itself to its items through IListUI, which adds its parts, shared colours,
// column rectangles and expansion state to what IListOwnerUI offers; the tab folder and the
// navigator panel implement only the owner interface. CListUI keeps its header, inner layout and
// footer as pointers and hands them out through that interface. Indexes start at -1, so callers
// must expect no current item. The task panel stands apart: its fade runs for as long as it holds
// a snapshot bitmap.
struct TListInfoUI {
    int32_t nColumns = 0;
    // nColumns is a separate count and must stay between 0 and 10: index 10 already lies past the
    // end of this array.
    platform::RECT rcColumn[10] = {};
    ThemeColor textColor = ThemeColor::ItemText;
    ThemeColor bkColor = kNoThemeColor;
    ThemeColor selTextColor = ThemeColor::SelectedItemText;
    ThemeColor selBkColor = ThemeColor::SelectedItemBack;
    ThemeColor hotTextColor = ThemeColor::ItemText;
    ThemeColor hotBkColor = ThemeColor::HotItemBack;
};

class IListUI : public IListOwnerUI {
public:
    virtual CControlUI* GetHeader() const = 0;
    virtual CControlUI* GetFooter() const = 0;
    virtual CContainerUI* GetList() const = 0;
    virtual const TListInfoUI& GetListInfo() const = 0;
    virtual bool IsExpanding() const = 0;
    virtual void SetExpanding(bool expanding) = 0;
    virtual bool ExpandItem(int32_t index, bool expand) = 0;
    virtual int32_t GetExpandedItem() const = 0;

protected:
    // Protected and not virtual, so code can use a list through this interface but cannot delete
    // it through it.
    ~IListUI() = default;
};

class CListHeaderUI : public CHorizontalLayoutUI {
public:
    std::u16string_view GetClass() const override;
    void* GetInterfaceByName(std::u16string_view name) override;
    platform::SIZE MeasureSize(platform::SIZE available) override;
    void Paint(platform::HDC dc, const platform::RECT& paint) override;
};

class CListFooterUI : public CHorizontalLayoutUI {
public:
    CListFooterUI();
    std::u16string_view GetClass() const override;
    void* GetInterfaceByName(std::u16string_view name) override;
    platform::SIZE MeasureSize(platform::SIZE available) override;
    void Paint(platform::HDC dc, const platform::RECT& paint) override;
};

class CListHeaderItemUI : public CControlUI {
public:
    std::u16string_view GetClass() const override;
    uint32_t GetControlFlags() const override;
    void SetText(std::u16string_view text) override;
    void HandleEvent(EventUI& event) override;
    platform::SIZE MeasureSize(platform::SIZE available) override;
    void Paint(platform::HDC dc, const platform::RECT& paint) override;
    void SetAttribute(std::u16string_view name, std::u16string_view value) override;
    int32_t GetWidth() const { return m_width; }

private:
    platform::RECT Grip() const;

    int32_t m_width = 0;
    platform::POINT m_dragStart;
    int32_t m_dragRight = 0;
    uint32_t m_state = 0;
};

class CListUI : public CVerticalLayoutUI, public IListUI {
public:
    CListUI();
    std::u16string_view GetClass() const override;
    // The result has lost its type, so the caller must cast it back to exactly the type that was
    // put in. CListUI has two bases, and its IListUI part can lie at another address than its
    // CVerticalLayoutUI part, so a cast to the wrong one would misread the object.
    void* GetInterfaceByName(std::u16string_view name) override;
    uint32_t GetControlFlags() const override;

    CControlUI* GetItem(int32_t index) const override;
    int32_t GetCount() const override;
    bool Add(CControlUI* control) override;
    bool Remove(CControlUI* control) override;
    void RemoveAll() override;

    int32_t GetCurSel() const override { return m_selection; }
    bool SelectItem(int32_t index) override;
    void HandleEvent(EventUI& event) override;
    CControlUI* GetHeader() const override { return m_header; }
    CControlUI* GetFooter() const override { return m_footer; }
    CContainerUI* GetList() const override { return m_list; }
    // Hands out the member itself, not a copy: a kept reference sees later changes and must not
    // outlive the list.
    const TListInfoUI& GetListInfo() const override { return m_info; }
    bool IsExpanding() const override { return m_expanding; }
    // Stores a plain flag and counts no nesting: after two calls with true, one call with false
    // already clears it.
    void SetExpanding(bool expanding) override { m_expanding = expanding; }
    bool ExpandItem(int32_t index, bool expand) override;
    int32_t GetExpandedItem() const override { return m_expanded; }

    void SetPos(platform::RECT rect) override;
    void SetAttribute(std::u16string_view name, std::u16string_view value) override;

private:
    void EnsureVisible(int32_t index);
    void SelectFrom(int32_t from, bool forward);

    // These start as null, so GetHeader, GetList and GetFooter can return null until they are set.
    // As plain pointers they do not delete the controls when the list's members are destroyed.
    CListHeaderUI* m_header = nullptr;
    CVerticalLayoutUI* m_list = nullptr;
    CListFooterUI* m_footer = nullptr;
    int32_t m_selection = -1;
    int32_t m_expanded = -1;
    bool m_expanding = false;
    TListInfoUI m_info;
};

class CTabPageUI : public CContainerUI {
public:
    CTabPageUI();
    std::u16string_view GetClass() const override;
    bool Activate() override;
};

class CTabFolderUI : public CContainerUI, public IListOwnerUI {
public:
    std::u16string_view GetClass() const override;
    void* GetInterfaceByName(std::u16string_view name) override;
    void Init() override;
    bool Add(CControlUI* control) override;
    int32_t GetCurSel() const override { return m_current; }
    bool SelectItem(int32_t index) override;
    void HandleEvent(EventUI& event) override;
    void SetPos(platform::RECT rect) override;
    void Paint(platform::HDC dc, const platform::RECT& paint) override;
    void SetAttribute(std::u16string_view name, std::u16string_view value) override;
    // The tab rectangles of the last paint, one per page.
    const std::vector<platform::RECT>& GetTabs() const { return m_tabs; }

private:
    // The index and the page pointer below describe the same choice, so code that changes one must
    // update the other; -1 pairs with null.
    int32_t m_current = -1;
    CControlUI* m_currentPage = nullptr;
    platform::RECT m_content;
    std::vector<platform::RECT> m_tabs;
};

class CTaskPanelUI : public CVerticalLayoutUI {
public:
    static constexpr uint32_t kFadeTimer = 10;
    static constexpr uint32_t kFadeTime = 500;

    CTaskPanelUI();
    ~CTaskPanelUI() override;
    std::u16string_view GetClass() const override;
    platform::SIZE MeasureSize(platform::SIZE available) override;
    void HandleEvent(EventUI& event) override;
    void SetPos(platform::RECT rect) override;
    void Paint(platform::HDC dc, const platform::RECT& paint) override;
    // No separate flag exists: holding the bitmap is the fading state, so releasing m_snapshot is
    // what ends it.
    bool IsFading() const { return static_cast<bool>(m_snapshot); }
    // The alpha the fading picture has now.
    uint8_t FadeAlpha() const;

private:
    platform::HBITMAP m_snapshot;
    // Zero is only the initial value, not a sign that no fade runs; ask IsFading before relying on
    // it.
    uint32_t m_fadeStart = 0;
    platform::RECT m_fadeRect;
};

class CNavigatorButtonUI : public CListElementUI {
public:
    std::u16string_view GetClass() const override;
    void HandleEvent(EventUI& event) override;
    platform::SIZE MeasureSize(platform::SIZE available) override;
    void Paint(platform::HDC dc, const platform::RECT& paint) override;
    void DrawItem(platform::HDC dc, const platform::RECT& rect, uint32_t style) override;

private:
    platform::RECT TextArea() const;
    uint32_t m_state = 0;
};

class CNavigatorPanelUI : public CVerticalLayoutUI, public IListOwnerUI {
public:
    std::u16string_view GetClass() const override;
    void* GetInterfaceByName(std::u16string_view name) override;
    bool Add(CControlUI* control) override;
    int32_t GetCurSel() const override { return m_current; }
    bool SelectItem(int32_t index) override;
    // One override here replaces the matching virtual function of both bases, so a call through
    // either interface reaches the layout's handler.
    void HandleEvent(EventUI& event) override { CVerticalLayoutUI::HandleEvent(event); }
    platform::SIZE MeasureSize(platform::SIZE available) override;
    void Paint(platform::HDC dc, const platform::RECT& paint) override;

private:
    int32_t m_current = -1;
};

} // namespace ui
