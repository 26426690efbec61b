// The items of lists, drop-downs and navigators: what a list owner asks of its items, and the
// plain and label elements.
#pragma once

#include "Containers.h"
#include "Drawing.h"
#include "PaintManager.h"
#include "ThemeTables.h"

#include <functional>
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

// The list item interface of a control; null for none and for a control that is no item.
IListItemUI* ListItemOf(CControlUI* control);

// How an owner's selection moves. The list, the drop-down and the navigator share the steps
// of MoveSelection and differ only here.
struct SelectionRules {
    // Index -1 clears the selection (the owner then sends "itemselect" alone).
    bool allowNone = false;
    // The newly selected item takes the focus.
    bool focusItem = true;
};

// Moves `owner`'s selection, held in `selection` (-1: none), to `index`:
// - the new item is checked first: it must be a list item, visible and enabled, else nothing
//   changes and the result is false;
// - the old item is deselected and the new one selected (an item that refuses leaves no
//   selection, and the result is false); it takes the focus;
// - `reveal`, when given, brings it into view; "itemclick" goes out from the item and
//   "itemselect" from the owner; the owner is repainted.
// A handler may delete the owner on the way: nothing more is done then.
bool MoveSelection(CContainerUI& owner, int32_t& selection, int32_t index,
    const SelectionRules& rules, const std::function<void(int32_t)>& reveal = {});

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

} // namespace ui
