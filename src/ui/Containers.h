// Containers: a list of owned children bound to the paint manager, painted with clipping,
// searched, and scrolled with a native vertical scroll bar; canvases with a background colour
// and a watermark; and the vertical, horizontal, tile and dialog layouts.
#pragma once

#include "ControlUI.h"
#include "platform/Bitmap.h"

#include <vector>

namespace ui {

// Controls deeper than this below their root are refused: every walk of a tree recurses once
// per level.
inline constexpr int32_t kMaxTreeDepth = 64;

// Where a list's navigation key (Page Up/Down by ten, End, Home, Up, Down) starts the search for
// the item to select, and in which direction; false for other keys.
bool NavigationStart(char16_t key, int32_t selection, int32_t count, int32_t& from, bool& forward);

class IContainerUI {
public:
    virtual CControlUI* GetItem(int32_t index) const = 0;
    virtual int32_t GetCount() const = 0;
    // Appends a control; false (with a trace line) for a control that has a parent already,
    // for this container or one of its ancestors, or when the tree would grow too deep.
    virtual bool Add(CControlUI* control) = 0;
    virtual bool Remove(CControlUI* control) = 0;
    virtual void RemoveAll() = 0;

protected:
    ~IContainerUI() = default;
};

class CContainerUI : public CControlUI, public IContainerUI {
public:
    CContainerUI();
    ~CContainerUI() override;

    CControlUI* GetItem(int32_t index) const override;
    int32_t GetCount() const override;
    bool Add(CControlUI* control) override;
    bool Remove(CControlUI* control) override;
    void RemoveAll() override;

    virtual void SetInset(platform::RECT inset);
    virtual void SetInset(platform::SIZE inset);
    virtual void SetChildPadding(int32_t padding);
    virtual void SetWidth(int32_t width);
    virtual void SetHeight(int32_t height);
    virtual void SetAutoDestroy(bool owns);
    // The next child from `index` (forward) or before it that is a visible, enabled list item.
    virtual int32_t FindSelectable(int32_t index, bool forward) const;
    virtual int32_t GetScrollPos() const;
    virtual int32_t GetScrollPageSize() const;
    virtual void GetScrollRange(int32_t* minimum, int32_t* maximum) const;
    virtual void SetScrollPos(int32_t position);
    virtual void EnableScrollBar(bool enable);
    virtual void ProcessScrollbar(platform::RECT rect, int32_t requiredHeight);

    void* GetInterfaceByName(std::u16string_view name) override;
    void SetVisible(bool visible) override;
    CControlUI* FindControl(FindControlProc proc, void* data, uint32_t flags) override;
    void SetManager(CPaintManagerUI* manager, CControlUI* parent) override;
    void SetPos(platform::RECT rect) override;
    void HandleEvent(EventUI& event) override;
    void SetAttribute(std::u16string_view name, std::u16string_view value) override;
    std::u16string_view GetClass() const override;
    platform::SIZE MeasureSize(platform::SIZE available) override;
    void Paint(platform::HDC dc, const platform::RECT& paint) override;

    platform::HWND GetScrollBarWindow() const { return m_scrollBar; }

protected:
    platform::RECT Inner() const;
    void LayoutChanged();

    std::vector<CControlUI*> m_items;
    platform::RECT m_inset;
    int32_t m_childPadding = 0;
    int32_t m_width = 0;
    int32_t m_height = 0;
    bool m_autoDestroy = true;
    bool m_scrollWanted = false;
    platform::HWND m_scrollBar = nullptr;
    int32_t m_scrollPos = 0;
};

class CCanvasUI : public CContainerUI {
public:
    ~CCanvasUI() override;
    // Loads the watermark from the skin; false when nothing loads (no watermark then).
    bool SetWatermark(std::u16string_view name);
    void SetBackgroundColor(platform::COLORREF color) { m_background = color; }
    void SetAttribute(std::u16string_view name, std::u16string_view value) override;
    std::u16string_view GetClass() const override;
    void Paint(platform::HDC dc, const platform::RECT& paint) override;

protected:
    platform::COLORREF m_background = 0; // 0: none
    platform::HBITMAP m_watermark;
};

class CWindowCanvasUI : public CCanvasUI {
public:
    CWindowCanvasUI();
    std::u16string_view GetClass() const override;
};

class CControlCanvasUI : public CCanvasUI {
public:
    CControlCanvasUI();
    std::u16string_view GetClass() const override;
};

class CWhiteCanvasUI : public CCanvasUI {
public:
    CWhiteCanvasUI();
    std::u16string_view GetClass() const override;
};

class CVerticalLayoutUI : public CContainerUI {
public:
    std::u16string_view GetClass() const override;
    void SetPos(platform::RECT rect) override;
};

class CHorizontalLayoutUI : public CContainerUI {
public:
    std::u16string_view GetClass() const override;
    void SetPos(platform::RECT rect) override;
};

class CTileLayoutUI : public CContainerUI {
public:
    CTileLayoutUI();
    std::u16string_view GetClass() const override;
    void SetPos(platform::RECT rect) override;

private:
    int32_t m_columns = 2;
};

// Children at their "pos" rectangles, the whole moved so that the rectangles' bounding box
// starts at the layout's top left corner.
class CDialogLayoutUI : public CContainerUI {
public:
    void* GetInterfaceByName(std::u16string_view name) override;
    std::u16string_view GetClass() const override;
    bool Add(CControlUI* control) override;
    void RemoveAll() override;
    platform::SIZE MeasureSize(platform::SIZE available) override;
    void SetPos(platform::RECT rect) override;

private:
    void Recompute();

    platform::RECT m_area;
    bool m_recompute = true;
};

} // namespace ui
