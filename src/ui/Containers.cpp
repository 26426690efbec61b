/*
 * Places, scrolls, paints and searches the children that a control holds as raw pointers in
 * m_items. A container's SetPos turns its own rectangle into its children's. The vertical, tile
 * and dialog layouts subtract m_scrollPos from the children's positions and report the height they
 * need to ProcessScrollbar, which creates or updates the native bar. A scroll event or key goes
 * through HandleEvent to SetScrollPos, which runs SetPos again, so scrolling is simply a new
 * layout. Changes to children or sizes only ask the manager for a layout through LayoutChanged.
 * m_autoDestroy decides whether the children belong to the container and are deleted with it.
 */
#include "Containers.h"

#include "Attributes.h"
#include "Drawing.h"
#include "PaintManager.h"
#include "ThemeTables.h"
#include "base/DebugTrace.h"
#include "platform/ScrollBar.h"
#include "platform/Window.h"
#include "resources/SkinBitmap.h"

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <string>

namespace ui {

using platform::RECT;
using platform::SIZE;

namespace {

// Scroll positions are in the same units as child coordinates, because the layouts subtract
// m_scrollPos directly from them.
constexpr int32_t kScrollLine = 5, kScrollPage = 40;

// Right and bottom edges are exclusive, so rectangles that only touch do not meet: 0..10 and
// 10..20 share nothing.
bool Meets(const RECT& a, const RECT& b)
{
    return a.left < b.right && b.left < a.right && a.top < b.bottom && b.top < a.bottom;
}

// Levels from the control down to its deepest descendant (1 for a leaf).
int32_t HeightOf(CControlUI* control)
{
    // GetInterfaceByName returns a void pointer, so this cast is right only if the override
    // converted to IContainerUI* first, as CContainerUI does.
    auto* container = static_cast<IContainerUI*>(control->GetInterfaceByName(u"Container"));
    if (!container)
        return 1;
    // An empty container keeps 0 here and so counts as one level, like a leaf.
    int32_t deepest = 0;
    for (int32_t i = 0; i < container->GetCount(); ++i)
        deepest = std::max(deepest, HeightOf(container->GetItem(i)));
    return deepest + 1;
}

} // namespace

// The start can lie outside the list; FindSelectable clamps it. With selection 3, Page Up gives
// -7, which becomes 0. Both outputs are left untouched for other keys.
bool NavigationStart(char16_t key, int32_t selection, int32_t count, int32_t& from, bool& forward)
{
    switch (key) {
    case platform::VK_PRIOR:
        from = selection - 10, forward = false;
        return true;
    case platform::VK_NEXT:
        from = selection + 10, forward = true;
        return true;
    case platform::VK_END:
        from = count - 1, forward = true;
        return true;
    case platform::VK_HOME:
        // Searching backward from 0 still finds the first selectable item: when item 0 does not
        // qualify, FindSelectable turns round and searches forward from 0.
        from = 0, forward = false;
        return true;
    case platform::VK_UP:
        from = selection - 1, forward = false;
        return true;
    case platform::VK_DOWN:
        from = selection + 1, forward = true;
        return true;
    default:
        return false;
    }
}

// ---- the container

CContainerUI::CContainerUI() = default;

CContainerUI::~CContainerUI()
{
    if (base::TraceActive())
        DebugTrace("~CContainerUI %s", "ContainerUI");
    // Children of a container that does not own them are left alone, since they are kept and
    // deleted elsewhere.
    if (m_autoDestroy) {
        for (CControlUI* child : m_items)
            delete child;
    }
    m_items.clear();
    // The scroll bar names this container; it goes first.
    if (m_scrollBar) {
        platform::RemoveProp(m_scrollBar, kScrollBarControlProperty);
        platform::DestroyWindow(m_scrollBar);
    }
}

// Without a manager there is nothing to schedule.
void CContainerUI::LayoutChanged()
{
    if (m_manager)
        m_manager->SetLayoutNeeded();
}

// An index out of range, negative ones included, gives null rather than an error.
CControlUI* CContainerUI::GetItem(int32_t index) const
{
    return index >= 0 && index < GetCount() ? m_items[static_cast<size_t>(index)] : nullptr;
}

int32_t CContainerUI::GetCount() const
{
    return static_cast<int32_t>(m_items.size());
}

bool CContainerUI::Add(CControlUI* control)
{
    if (!control)
        return false;
    // A container that owns its children takes only controls that belong nowhere else; one
    // that does not own them (a drop-down's pop-up list) shows controls kept elsewhere.
    if (m_autoDestroy && control->GetParent()) {
        DebugTrace("a control that has a parent cannot be added again");
        return false;
    }
    // After the loop, depth is the level the new control would have, counting the root as 1:
    // adding to a root gives 2. The same walk up the parents catches a cycle, which would make the
    // recursive walks endless.
    int32_t depth = 1;
    for (CControlUI* at = this; at; at = at->GetParent(), ++depth) {
        if (at == control) {
            DebugTrace("a container cannot hold itself or one of its ancestors");
            return false;
        }
    }
    // The deepest new level is depth + HeightOf(control) - 1, and it may be kMaxTreeDepth at most.
    // A leaf added to a container on level 63 gives 64 + 1 = 65 and passes; on level 64 it gives
    // 66 and is refused.
    if (depth + HeightOf(control) > kMaxTreeDepth + 1) {
        DebugTrace("the control tree would be deeper than %d levels", kMaxTreeDepth);
        return false;
    }
    m_items.push_back(control);
    if (m_manager) {
        m_manager->AttachSubtree(control, this);
        LayoutChanged();
    } else if (m_autoDestroy) {
        // With no manager yet, only the parent link is set, so that a second Add elsewhere is
        // refused. The manager reaches the child later, through this container's SetManager.
        control->SetManager(nullptr, this);
    }
    return true;
}

bool CContainerUI::Remove(CControlUI* control)
{
    if (!m_autoDestroy)
        return false;
    auto it = std::find(m_items.begin(), m_items.end(), control);
    if (it == m_items.end())
        return false;
    LayoutChanged();
    m_items.erase(it);
    // The caller has it now, free to add it elsewhere.
    control->SetManager(control->GetManager(), nullptr);
    return false;
}

void CContainerUI::RemoveAll()
{
    // The list is emptied before any child is touched, so code that runs during the removal sees a
    // container without children.
    std::vector<CControlUI*> removed = std::exchange(m_items, {});
    if (m_autoDestroy) {
        // A child may be running the handler that removes it: the manager deletes the children
        // once the current message is done.
        for (CControlUI* child : removed) {
            if (m_manager) {
                // The child keeps its manager but loses its parent, so until it is deleted its
                // events no longer climb into this container.
                child->SetManager(child->GetManager(), nullptr);
                m_manager->DeleteLater(child);
            } else {
                delete child;
            }
        }
    }
    m_scrollPos = 0;
    LayoutChanged();
}

void CContainerUI::SetInset(RECT inset)
{
    m_inset = inset;
    LayoutChanged();
}

// cx serves both left and right, cy both top and bottom.
void CContainerUI::SetInset(SIZE inset)
{
    SetInset(RECT { inset.cx, inset.cy, inset.cx, inset.cy });
}

void CContainerUI::SetChildPadding(int32_t padding)
{
    m_childPadding = padding;
    LayoutChanged();
}

void CContainerUI::SetWidth(int32_t width)
{
    m_width = width;
    LayoutChanged();
}

void CContainerUI::SetHeight(int32_t height)
{
    m_height = height;
    LayoutChanged();
}

// The flag is read when children are added, removed or destroyed, so choose it before the first
// Add. An owning Add refuses a control that has a parent; a container that does not own its
// children accepts it.
void CContainerUI::SetAutoDestroy(bool owns)
{
    m_autoDestroy = owns;
}

// Returns -1 when nothing qualifies. A forward search does not wrap, but a backward search that
// reaches the start without a match looks forward from item 0. Starting at 5 in a list of three
// begins at index 2.
int32_t CContainerUI::FindSelectable(int32_t index, bool forward) const
{
    if (m_items.empty())
        return -1;
    // The list must not be empty here: clamp needs an upper bound no lower than 0.
    index = std::clamp(index, 0, GetCount() - 1);
    auto selectable = [this](int32_t i) {
        CControlUI* item = GetItem(i);
        return item->GetInterfaceByName(u"ListItem") && item->IsVisible() && item->IsEnabled();
    };
    if (forward) {
        for (int32_t i = index; i < GetCount(); ++i)
            if (selectable(i))
                return i;
        return -1;
    }
    for (int32_t i = index; i >= 0; --i)
        if (selectable(i))
            return i;
    return FindSelectable(0, true);
}

int32_t CContainerUI::GetScrollPos() const
{
    return m_scrollPos;
}

int32_t CContainerUI::GetScrollPageSize() const
{
    return kScrollPage;
}

// Either pointer may be null. Without a bar the range is 0 to 0.
void CContainerUI::GetScrollRange(int32_t* minimum, int32_t* maximum) const
{
    int32_t low = 0, high = 0;
    if (m_scrollBar)
        platform::GetScrollRange(m_scrollBar, platform::SB_CTL, &low, &high);
    if (minimum)
        *minimum = low;
    if (maximum)
        *maximum = high;
}

void CContainerUI::SetScrollPos(int32_t position)
{
    if (!m_scrollBar)
        return;
    int32_t low = 0, high = 0;
    GetScrollRange(&low, &high);
    // The inner max keeps the upper bound from falling below the lower one, which clamp does not
    // allow.
    position = std::clamp(position, low, std::max(low, high));
    platform::SetScrollPos(m_scrollBar, platform::SB_CTL, position, true);
    // The position is read back from the bar, so m_scrollPos agrees with what the bar accepted.
    m_scrollPos = platform::GetScrollPos(m_scrollBar, platform::SB_CTL);
    // SetPos is virtual: the derived layout places its children anew with the changed m_scrollPos,
    // using the rectangle it already has.
    SetPos(m_rect);
    Invalidate();
}

// Only records the wish and returns to the top. The window is created by ProcessScrollbar, once a
// layout finds its content too tall.
void CContainerUI::EnableScrollBar(bool enable)
{
    if (m_scrollWanted == enable)
        return;
    m_scrollWanted = enable;
    m_scrollPos = 0;
}

// Called by a layout's SetPos with its visible area and the height its content needs. The bar is
// placed just outside the area, from rect.right on, which is why the vertical and tile layouts
// take its width off first. It can call SetPos again, so m_rect must already hold the current
// rectangle.
void CContainerUI::ProcessScrollbar(RECT rect, int32_t requiredHeight)
{
    platform::HWND window = m_manager ? m_manager->GetPaintWindow() : nullptr;
    if (requiredHeight > rect.Height() && !m_scrollBar && m_scrollWanted && window) {
        m_scrollBar = platform::CreateWindowEx(0, u"ScrollBar", u"",
            platform::WS_CHILD | platform::SBS_VERT, 0, 0, 0, 0, window, 0, nullptr, nullptr);
        // The property holds an untyped pointer. The cast fixes its type as CControlUI*, whose
        // address can differ from that of the IContainerUI base, so a reader must cast back to the
        // same type.
        platform::SetProp(m_scrollBar, kScrollBarControlProperty, static_cast<CControlUI*>(this));
        m_scrollPos = 0;
        platform::ShowWindow(m_scrollBar, platform::SW_SHOWNOACTIVATE);
        // The bar was created with no size. This second layout makes room for it and comes back
        // here to move it into place, so the first pass has nothing left to do.
        SetPos(m_rect);
        return;
    }
    if (!m_scrollBar)
        return;
    platform::MoveWindow(m_scrollBar, rect.right, rect.top,
        m_manager ? m_manager->GetScrollBarWidth() : 12, rect.Height(), true);
    // The range is the part that does not fit: content of 500 in an area of 300 scrolls from 0 to
    // 200. When everything fits, the range is 0 and the bar stays, but disabled.
    int32_t maximum = requiredHeight - rect.Height();
    if (maximum < 0) {
        maximum = 0;
        // This lays the children out again and re-enters this method; m_scrollPos is 0 by then, so
        // it does not repeat.
        if (m_scrollPos != 0)
            SetScrollPos(0);
    }
    int32_t low = 0, high = 0;
    GetScrollRange(&low, &high);
    // The bar is touched only when its range really changes, which spares a redraw on each layout.
    if (maximum != high) {
        platform::SetScrollRange(m_scrollBar, platform::SB_CTL, 0, maximum, true);
        platform::EnableScrollBar(m_scrollBar, platform::SB_CTL,
            maximum == 0 ? platform::ESB_DISABLE_BOTH : platform::ESB_ENABLE_BOTH);
    }
}

void* CContainerUI::GetInterfaceByName(std::u16string_view name)
{
    // The cast matters because the result is a void pointer: callers cast it straight back to
    // IContainerUI*, a different base from CControlUI.
    if (name == u"Container")
        return static_cast<IContainerUI*>(this);
    return CControlUI::GetInterfaceByName(name);
}

void CContainerUI::SetVisible(bool visible)
{
    if (m_scrollBar)
        platform::ShowWindow(
            m_scrollBar, visible ? platform::SW_SHOWNOACTIVATE : platform::SW_HIDE);
    // The flag is written into the children themselves, so showing a container also shows a child
    // that had been hidden on its own.
    for (CControlUI* child : m_items)
        child->SetVisible(visible);
    CControlUI::SetVisible(visible);
}

// A container that fails a flag's test hides its whole subtree from the search. With
// UI_FIND_HITTEST, data must point to a POINT. Children are asked before the container, so a hit
// goes to the deepest match unless UI_FIND_SELF_FIRST is set; with that flag, proc can be called
// twice for the same container.
CControlUI* CContainerUI::FindControl(FindControlProc proc, void* data, uint32_t flags)
{
    if ((flags & UI_FIND_VISIBLE) && !IsVisible())
        return nullptr;
    if ((flags & UI_FIND_ENABLED) && !IsEnabled())
        return nullptr;
    if ((flags & UI_FIND_HITTEST) && !m_rect.Contains(*static_cast<platform::POINT*>(data)))
        return nullptr;
    if (flags & UI_FIND_SELF_FIRST) {
        if (CControlUI* found = proc(this, data))
            return found;
    }
    for (CControlUI* child : m_items) {
        if (CControlUI* found = child->FindControl(proc, data, flags))
            return found;
    }
    return proc(this, data);
}

void CContainerUI::SetManager(CPaintManagerUI* manager, CControlUI* parent)
{
    // Children are bound first, so their Init runs before that of the container.
    for (CControlUI* child : m_items)
        child->SetManager(manager, this);
    CControlUI::SetManager(manager, parent);
}

RECT CContainerUI::Inner() const
{
    return { m_rect.left + m_inset.left, m_rect.top + m_inset.top, m_rect.right - m_inset.right,
        m_rect.bottom - m_inset.bottom };
}

// A plain container gives its whole inner area to its first child and leaves the others where they
// are. The layouts override this and call CControlUI::SetPos directly.
void CContainerUI::SetPos(RECT rect)
{
    CControlUI::SetPos(rect);
    if (!m_items.empty())
        m_items.front()->SetPos(Inner());
}

void CContainerUI::HandleEvent(EventUI& event)
{
    if (m_scrollBar && event.Type == UI_EVENT_VSCROLL) {
        // The low word of wParam holds the scroll request.
        switch (event.wParam & 0xFFFF) {
        case platform::SB_LINEUP:
            SetScrollPos(m_scrollPos - kScrollLine);
            break;
        case platform::SB_LINEDOWN:
            SetScrollPos(m_scrollPos + kScrollLine);
            break;
        case platform::SB_PAGEUP:
            SetScrollPos(m_scrollPos - kScrollPage);
            break;
        case platform::SB_PAGEDOWN:
            SetScrollPos(m_scrollPos + kScrollPage);
            break;
        case platform::SB_THUMBPOSITION:
        case platform::SB_THUMBTRACK: {
            // The position is asked from the bar because the message itself carries only 16 bits
            // of it.
            platform::SCROLLINFO info;
            info.fMask = platform::SIF_TRACKPOS;
            platform::GetScrollInfo(m_scrollBar, platform::SB_CTL, &info);
            SetScrollPos(info.nTrackPos);
            break;
        }
        default:
            break;
        }
    } else if (m_scrollBar && event.Type == UI_EVENT_KEYDOWN) {
        // A key that scrolls ends here. Other keys go on to the base class, which offers them to
        // the parent.
        switch (event.chKey) {
        case platform::VK_PRIOR:
            SetScrollPos(m_scrollPos - kScrollPage);
            return;
        case platform::VK_NEXT:
            SetScrollPos(m_scrollPos + kScrollPage);
            return;
        case platform::VK_END:
            // SetScrollPos clamps this to the end of the range: with a range of 0 to 200 the
            // position becomes 200.
            SetScrollPos(9999);
            return;
        case platform::VK_HOME:
            SetScrollPos(0);
            return;
        case platform::VK_UP:
            SetScrollPos(m_scrollPos - kScrollLine);
            return;
        case platform::VK_DOWN:
            SetScrollPos(m_scrollPos + kScrollLine);
            return;
        default:
            break;
        }
    }
    CControlUI::HandleEvent(event);
}

void CContainerUI::SetAttribute(std::u16string_view name, std::u16string_view value)
{
    if (name == u"inset")
        SetInset(SIZE { ParseInteger(value), ParseInteger(value) });
    else if (name == u"padding")
        SetChildPadding(ParseInteger(value));
    else if (name == u"width")
        SetWidth(ParseInteger(value));
    else if (name == u"height")
        SetHeight(ParseInteger(value));
    else if (name == u"scrollbar")
        EnableScrollBar(value == u"true");
    else
        CControlUI::SetAttribute(name, value);
}

std::u16string_view CContainerUI::GetClass() const
{
    return u"ContainerUI";
}

// A height of 0 in a vertical layout, or a width of 0 in a horizontal one, marks the control as
// adjustable: it gets a share of the free space.
SIZE CContainerUI::MeasureSize(SIZE)
{
    return { m_width, m_height };
}

void CContainerUI::Paint(platform::HDC dc, const RECT& paint)
{
    if (!Meets(paint, m_rect))
        return;
    ClipState clip = PushClip(dc, m_rect);
    for (CControlUI* child : m_items) {
        if (!child->IsVisible())
            continue;
        RECT pos = child->GetPos();
        // A scrolled child can lie wholly outside the container while still meeting the paint
        // area, so both are tested.
        if (Meets(pos, paint) && Meets(pos, m_rect))
            child->Paint(dc, paint);
    }
    PopClip(clip);
}

// ---- canvases

CCanvasUI::~CCanvasUI() = default;

bool CCanvasUI::SetWatermark(std::u16string_view name)
{
    // The previous watermark is replaced even when loading fails.
    m_watermark = resources::LoadSkinBitmap(InternedString(name));
    Invalidate();
    return static_cast<bool>(m_watermark);
}

void CCanvasUI::SetAttribute(std::u16string_view name, std::u16string_view value)
{
    if (name == u"watermark")
        SetWatermark(value);
    else
        CContainerUI::SetAttribute(name, value);
}

std::u16string_view CCanvasUI::GetClass() const
{
    return u"CanvasUI";
}

void CCanvasUI::Paint(platform::HDC dc, const RECT& paint)
{
    // The value 0 is also the colour black, so a canvas cannot be filled with pure black.
    if (m_background != 0) {
        RECT area { std::max(paint.left, m_rect.left), std::max(paint.top, m_rect.top),
            std::min(paint.right, m_rect.right), std::min(paint.bottom, m_rect.bottom) };
        if (!area.IsEmpty()) {
            platform::SetBkColor(dc, m_background);
            // With no text and ETO_OPAQUE, the call just fills the rectangle with the background
            // colour.
            platform::ExtTextOut(dc, 0, 0, platform::ETO_OPAQUE, &area, nullptr, 0, nullptr);
        }
    }
    if (m_watermark) {
        // The watermark keeps its own size and sits in the top right corner. A bitmap larger than
        // the canvas is cut off by the clip below.
        RECT mark { m_rect.right - m_watermark->Width(), m_rect.top, m_rect.right,
            m_rect.top + m_watermark->Height() };
        if (Meets(mark, paint)) {
            ClipState clip = PushClip(dc, m_rect);
            DrawBitmap(dc, m_watermark, mark);
            PopClip(clip);
        }
    }
    // Children come last, over the background and the watermark.
    CContainerUI::Paint(dc, paint);
}

CWindowCanvasUI::CWindowCanvasUI()
{
    m_inset = { 10, 10, 10, 10 };
    m_background = GetThemeColor(ThemeColor::WindowCanvas);
}

std::u16string_view CWindowCanvasUI::GetClass() const
{
    return u"WindowCanvasUI";
}

CControlCanvasUI::CControlCanvasUI()
{
    m_background = GetThemeColor(ThemeColor::ControlCanvas);
}

std::u16string_view CControlCanvasUI::GetClass() const
{
    return u"ControlCanvasUI";
}

CWhiteCanvasUI::CWhiteCanvasUI()
{
    m_background = GetThemeColor(ThemeColor::WhiteCanvas);
}

std::u16string_view CWhiteCanvasUI::GetClass() const
{
    return u"WhiteCanvasUI";
}

// ---- the stacking layouts

std::u16string_view CVerticalLayoutUI::GetClass() const
{
    return u"VertialLayoutUI";
}

// Measures twice: the first pass counts the adjustable children and adds up the fixed heights, the
// second places them. Hidden children take neither space nor padding, and padding follows the last
// child too. With height 100, no padding and heights 30, 0, 0, 0, share is 70 / 3 = 23 and the
// last child gets the odd unit: 30 + 23 + 23 + 24 = 100.
void CVerticalLayoutUI::SetPos(RECT rect)
{
    CControlUI::SetPos(rect);
    RECT inner = Inner();
    if (m_scrollBar)
        inner.right -= m_manager ? m_manager->GetScrollBarWidth() : 12;
    SIZE available { inner.Width(), inner.Height() };
    int32_t adjustable = 0, fixed = 0;
    for (CControlUI* child : m_items) {
        if (!child->IsVisible())
            continue;
        SIZE size = child->MeasureSize(available);
        if (size.cy == 0)
            ++adjustable;
        fixed += size.cy + m_childPadding;
    }
    // When the fixed children already overflow, adjustable ones get 0 instead of a negative
    // height.
    int32_t share = adjustable > 0 ? std::max(0, (inner.Height() - fixed) / adjustable) : 0;
    // Starting above the visible area is what scrolls the content; required is summed separately
    // and does not depend on the position.
    int32_t y = inner.top - m_scrollPos;
    int32_t remaining = inner.Height();
    int32_t required = 0;
    int32_t seen = 0;
    for (CControlUI* child : m_items) {
        if (!child->IsVisible())
            continue;
        SIZE size = child->MeasureSize({ inner.Width(), remaining });
        if (size.cy == 0) {
            size.cy = share;
            if (++seen == adjustable)
                size.cy += std::max(0, inner.Height() - share * adjustable - fixed);
        }
        child->SetPos({ inner.left, y, inner.right, y + size.cy });
        y += size.cy + m_childPadding;
        required += size.cy + m_childPadding;
        remaining -= size.cy + m_childPadding;
    }
    ProcessScrollbar(inner, required);
}

std::u16string_view CHorizontalLayoutUI::GetClass() const
{
    return u"HorizontalLayoutUI";
}

// The same two passes as the vertical layout, across the width and without scrolling. With width
// 200, padding 5 and widths 40, 0, 0, fixed is 40 + 15 = 55, share is 145 / 2 = 72, and the last
// child gets 73. The children take 0..40, 45..117 and 122..195.
void CHorizontalLayoutUI::SetPos(RECT rect)
{
    CControlUI::SetPos(rect);
    RECT inner = Inner();
    SIZE available { inner.Width(), inner.Height() };
    int32_t adjustable = 0, fixed = 0;
    for (CControlUI* child : m_items) {
        if (!child->IsVisible())
            continue;
        SIZE size = child->MeasureSize(available);
        if (size.cx == 0)
            ++adjustable;
        fixed += size.cx + m_childPadding;
    }
    int32_t share = adjustable > 0 ? std::max(0, (inner.Width() - fixed) / adjustable) : 0;
    int32_t x = inner.left;
    int32_t remaining = inner.Width();
    int32_t seen = 0;
    for (CControlUI* child : m_items) {
        if (!child->IsVisible())
            continue;
        SIZE size = child->MeasureSize({ remaining, inner.Height() });
        if (size.cx == 0) {
            size.cx = share;
            if (++seen == adjustable)
                size.cx += std::max(0, inner.Width() - share * adjustable - fixed);
        }
        child->SetPos({ x, inner.top, x + size.cx, inner.bottom });
        x += size.cx + m_childPadding;
        remaining -= size.cx + m_childPadding;
    }
}

// ---- the tile layout

CTileLayoutUI::CTileLayoutUI()
{
    m_childPadding = 10;
    m_inset = { 10, 10, 10, 10 };
}

std::u16string_view CTileLayoutUI::GetClass() const
{
    return u"TileLayoutUI";
}

// Fills rows from left to right. The padding between columns is taken half from each neighbour:
// with two columns in a width of 200 and padding 10, the tiles span 0..95 and 105..200. m_columns
// must not be 0, as it divides the width.
void CTileLayoutUI::SetPos(RECT rect)
{
    CControlUI::SetPos(rect);
    RECT inner = Inner();
    if (m_scrollBar)
        inner.right -= m_manager ? m_manager->GetScrollBarWidth() : 12;
    int32_t columnWidth = inner.Width() / m_columns;
    int32_t x = inner.left, y = inner.top - m_scrollPos;
    int32_t rowHeight = 0, tiles = 0, required = 0;
    int32_t half = m_childPadding / 2;
    for (size_t i = 0; i < m_items.size(); ++i) {
        CControlUI* child = m_items[i];
        if (!child->IsVisible())
            continue;
        // The column follows the number of tiles placed, not the index, so a hidden child leaves
        // no gap.
        int32_t column = tiles % m_columns;
        RECT tile { x, y, x + columnWidth, y };
        if (column == 0)
            tile.right -= half;
        else if (column == m_columns - 1)
            tile.left += half;
        else
            tile.left += half, tile.right -= half;
        if (m_height == 0) {
            // The row is as tall as its tallest tile.
            for (size_t j = i;
                 j < m_items.size() && j - i < static_cast<size_t>(m_columns - column); ++j) {
                SIZE size = m_items[j]->MeasureSize({ tile.Width(), 9999 });
                rowHeight = std::max(rowHeight, size.cy);
            }
        }
        child->SetPos({ tile.left, y, tile.right, y + rowHeight });
        tile.bottom = y + rowHeight;
        if (++tiles % m_columns == 0) {
            y += rowHeight + m_childPadding;
            rowHeight = 0;
            x = inner.left;
        } else {
            x += columnWidth;
        }
        // Adding m_scrollPos back undoes the shift in y, so the needed height is the same at any
        // scroll position.
        required = tile.bottom - inner.top + m_scrollPos;
    }
    ProcessScrollbar(inner, required);
}

// ---- the dialog layout

void* CDialogLayoutUI::GetInterfaceByName(std::u16string_view name)
{
    if (name == u"DialogLayout")
        return this;
    return CContainerUI::GetInterfaceByName(name);
}

std::u16string_view CDialogLayoutUI::GetClass() const
{
    return u"DialogLayoutUI";
}

// The new control can widen the bounding box, so it is worked out again at the next measure or
// layout.
bool CDialogLayoutUI::Add(CControlUI* control)
{
    m_recompute = true;
    return CContainerUI::Add(control);
}

void CDialogLayoutUI::RemoveAll()
{
    m_recompute = true;
    CContainerUI::RemoveAll();
}

void CDialogLayoutUI::Recompute()
{
    // The area is the bounding box of the children's "pos" rectangles; children added later
    // are placed too.
    if (!m_recompute)
        return;
    m_recompute = false;
    if (m_items.empty()) {
        m_area = {};
        return;
    }
    // Starting from inverted extremes lets the first child replace all four edges. Children at
    // 20,30,120,60 and 50,80,90,100 give the area 20,30,120,100, measured as 100 by 70.
    m_area = { INT32_MAX, INT32_MAX, INT32_MIN, INT32_MIN };
    for (CControlUI* child : m_items) {
        RECT pos = child->GetConfiguredPos();
        m_area = { std::min(m_area.left, pos.left), std::min(m_area.top, pos.top),
            std::max(m_area.right, pos.right), std::max(m_area.bottom, pos.bottom) };
    }
}

SIZE CDialogLayoutUI::MeasureSize(SIZE)
{
    Recompute();
    return { m_area.Width(), m_area.Height() };
}

void CDialogLayoutUI::SetPos(RECT rect)
{
    CControlUI::SetPos(rect);
    Recompute();
    // This comes before the children are placed because it can reset m_scrollPos, which dy uses.
    ProcessScrollbar(rect, m_area.Height());
    for (CControlUI* child : m_items) {
        RECT pos = child->GetConfiguredPos();
        // The same shift applies to all children, which keeps their distances. An area starting at
        // 20,30 in a rectangle starting at 5,5 gives dx -15 and, unscrolled, dy -25.
        int32_t dx = rect.left - m_area.left, dy = rect.top - m_scrollPos - m_area.top;
        child->SetPos({ pos.left + dx, pos.top + dy, pos.right + dx, pos.bottom + dy });
    }
}

} // namespace ui
