// The single-line "Edit" window class.
#include "EditControl.h"

#include "Backend.h"
#include "Raster.h"

#include <algorithm>

namespace platform {

namespace {

struct EditState {
    std::u16string text;
    size_t anchor = 0; // where the selection started
    size_t caret = 0; // the other end of the selection, where the caret is
    int32_t leftMargin = 0;
    int32_t rightMargin = 0;
    int32_t scroll = 0; // pixels of text scrolled out at the left
    bool readOnly = false;
    bool modified = false;
    bool focused = false;
    size_t limit = 30000;
    HFONT font;
};

EditState* StateOf(HWND window)
{
    return reinterpret_cast<EditState*>(GetProp(window, u"EditState"));
}

size_t SelectionStart(const EditState& state)
{
    return std::min(state.anchor, state.caret);
}

size_t SelectionEnd(const EditState& state)
{
    return std::max(state.anchor, state.caret);
}

// Width of the first `count` characters in the edit's font.
int32_t TextWidth(HWND window, EditState& state, size_t count)
{
    HDC dc = GetDC(window);
    if (state.font)
        SelectObject(dc, state.font);
    SIZE size {};
    GetTextExtentPoint32(dc, state.text.c_str(), static_cast<int32_t>(count), &size);
    ReleaseDC(window, dc);
    return size.cx;
}

// The window text follows the edit's text (GetWindowText reads it).
void SyncTitle(HWND window, const EditState& state)
{
    DefWindowProc(window, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(state.text.c_str()));
}

void Changed(HWND window, EditState& state)
{
    state.modified = true;
    SyncTitle(window, state);
    InvalidateRect(window, nullptr, true);
    HWND parent = GetParent(window);
    auto id = static_cast<uint32_t>(GetWindowLongPtr(window, GWLP_ID));
    SendMessage(parent, WM_COMMAND, MakeWParam(id, EN_CHANGE), reinterpret_cast<LPARAM>(window));
}

void ReplaceSelection(HWND window, EditState& state, const std::u16string& insert, bool notify)
{
    size_t start = SelectionStart(state), end = SelectionEnd(state);
    std::u16string next = state.text.substr(0, start) + insert + state.text.substr(end);
    if (next.size() > state.limit)
        return;
    state.text = std::move(next);
    state.anchor = state.caret = start + insert.size();
    if (notify) {
        Changed(window, state);
    } else {
        SyncTitle(window, state);
        InvalidateRect(window, nullptr, true);
    }
}

// Keeps the caret inside the visible part of the text.
void ScrollToCaret(HWND window, EditState& state)
{
    RECT client;
    GetClientRect(window, &client);
    int32_t visible = client.Width() - state.leftMargin - state.rightMargin;
    int32_t caretX = TextWidth(window, state, state.caret);
    if (caretX - state.scroll > visible)
        state.scroll = caretX - visible;
    if (caretX < state.scroll)
        state.scroll = caretX;
}

void Paint(HWND window, EditState& state)
{
    PAINTSTRUCT paint;
    HDC dc = BeginPaint(window, &paint);
    RECT client;
    GetClientRect(window, &client);
    SetTextColor(dc, RGB(0, 0, 0));
    SetBkColor(dc, RGB(255, 255, 255));
    // The parent chooses the colours (and answers with the background brush).
    auto* brush = reinterpret_cast<Brush*>(SendMessage(GetParent(window), WM_CTLCOLOREDIT,
        reinterpret_cast<WPARAM>(dc), reinterpret_cast<LPARAM>(window)));
    HBRUSH background = brush ? HBRUSH(brush) : CreateSolidBrush(GetBkColor(dc));
    FillRect(dc, client, background);
    if (state.font)
        SelectObject(dc, state.font);
    SetBkMode(dc, TRANSPARENT);
    TEXTMETRIC metrics;
    GetTextMetrics(dc, &metrics);
    int32_t top = (client.Height() - metrics.tmHeight) / 2;
    int32_t x = state.leftMargin - state.scroll;
    IntersectClipRect(dc, state.leftMargin, 0, client.right - state.rightMargin, client.bottom);
    TextOut(dc, x, top, state.text.c_str(), static_cast<int32_t>(state.text.size()));
    size_t start = SelectionStart(state), end = SelectionEnd(state);
    if (state.focused && start != end) {
        // The selection in the system's highlight colours.
        int32_t from = x + TextWidth(window, state, start), to = x + TextWidth(window, state, end);
        FillRect(dc, { from, top, to, top + metrics.tmHeight }, CreateSolidBrush(RGB(0, 120, 215)));
        SetTextColor(dc, RGB(255, 255, 255));
        std::u16string selected = state.text.substr(start, end - start);
        TextOut(dc, from, top, selected.c_str(), static_cast<int32_t>(selected.size()));
    }
    if (state.focused && !state.readOnly) {
        int32_t caretX = x + TextWidth(window, state, state.caret);
        FillRect(dc, { caretX, top, caretX + 1, top + metrics.tmHeight },
            CreateSolidBrush(RGB(0, 0, 0)));
    }
    EndPaint(window, &paint);
}

// Ctrl+C, Ctrl+X and Ctrl+V, and WM_COPY, WM_CUT and WM_PASTE: the clipboard's text. A single
// line takes what a pasted text holds before its first line break.
void Copy(EditState& state)
{
    size_t start = SelectionStart(state), end = SelectionEnd(state);
    if (start < end)
        CurrentBackend().SetClipboardText(state.text.substr(start, end - start));
}

void Paste(HWND window, EditState& state)
{
    if (state.readOnly)
        return;
    std::optional<std::u16string> text = CurrentBackend().ClipboardText();
    if (!text)
        return;
    std::u16string line = text->substr(0, text->find_first_of(u"\r\n"));
    ReplaceSelection(window, state, line, true);
    ScrollToCaret(window, state);
}

void Cut(HWND window, EditState& state)
{
    Copy(state);
    if (state.readOnly || SelectionStart(state) == SelectionEnd(state))
        return;
    ReplaceSelection(window, state, u"", true);
    ScrollToCaret(window, state);
}

void KeyDown(HWND window, EditState& state, uint32_t key)
{
    bool shift = GetKeyState(VK_SHIFT) != 0;
    if (GetKeyState(VK_CONTROL) != 0 && (key == 'C' || key == 'X' || key == 'V')) {
        if (key == 'C')
            Copy(state);
        else if (key == 'X')
            Cut(window, state);
        else
            Paste(window, state);
        return;
    }
    size_t caret = state.caret;
    switch (key) {
    case VK_LEFT:
        caret = caret > 0 ? caret - 1 : 0;
        break;
    case VK_RIGHT:
        caret = std::min(caret + 1, state.text.size());
        break;
    case VK_HOME:
        caret = 0;
        break;
    case VK_END:
        caret = state.text.size();
        break;
    case VK_DELETE:
        if (state.readOnly)
            return;
        if (state.anchor == state.caret && state.caret < state.text.size())
            state.caret += 1;
        ReplaceSelection(window, state, u"", true);
        ScrollToCaret(window, state);
        return;
    default:
        return;
    }
    state.caret = caret;
    if (!shift)
        state.anchor = caret;
    ScrollToCaret(window, state);
    InvalidateRect(window, nullptr, true);
}

void Char(HWND window, EditState& state, char16_t character)
{
    if (state.readOnly)
        return;
    if (character == VK_BACK) {
        if (state.anchor == state.caret && state.caret > 0)
            state.caret -= 1;
        ReplaceSelection(window, state, u"", true);
    } else if (character >= 0x20) {
        ReplaceSelection(window, state, std::u16string(1, character), true);
    } else {
        return;
    }
    ScrollToCaret(window, state);
}

// The character boundary nearest to a client x position.
size_t PositionAt(HWND window, EditState& state, int32_t x)
{
    int32_t textX = x - state.leftMargin + state.scroll;
    size_t best = 0;
    for (size_t i = 0; i <= state.text.size(); ++i) {
        int32_t width = TextWidth(window, state, i);
        if (width <= textX)
            best = i;
        if (i > 0 && width > textX) {
            int32_t before = TextWidth(window, state, i - 1);
            return textX - before < width - textX ? i - 1 : i;
        }
    }
    return best;
}

LRESULT EditProcedure(HWND window, uint32_t message, WPARAM wParam, LPARAM lParam)
{
    EditState* state = StateOf(window);
    switch (message) {
    case WM_NCCREATE: {
        auto* created = new EditState;
        auto* create = reinterpret_cast<CREATESTRUCT*>(lParam);
        created->text = create->lpszName ? create->lpszName : u"";
        created->readOnly = (create->style & ES_READONLY) != 0;
        SetProp(window, u"EditState", created);
        return 1;
    }
    case WM_NCDESTROY:
        delete state;
        RemoveProp(window, u"EditState");
        return 0;
    default:
        break;
    }
    if (!state)
        return DefWindowProc(window, message, wParam, lParam);
    switch (message) {
    case WM_SETTEXT:
        state->text = lParam ? reinterpret_cast<const char16_t*>(lParam) : u"";
        state->anchor = state->caret = 0;
        state->scroll = 0;
        DefWindowProc(window, message, wParam, lParam);
        InvalidateRect(window, nullptr, true);
        return 1;
    case WM_GETTEXTLENGTH:
        return static_cast<LRESULT>(state->text.size());
    case WM_SETFONT:
        state->font = HFONT(reinterpret_cast<Font*>(wParam));
        if (lParam)
            InvalidateRect(window, nullptr, true);
        return 0;
    case WM_GETFONT:
        return reinterpret_cast<LRESULT>(state->font.Get());
    case EM_SETSEL: {
        auto clamp = [&](intptr_t value) {
            return value < 0 ? state->text.size()
                             : std::min(static_cast<size_t>(value), state->text.size());
        };
        state->anchor = clamp(static_cast<intptr_t>(wParam));
        state->caret = clamp(lParam);
        if (static_cast<intptr_t>(wParam) == -1)
            state->anchor = state->caret; // -1 removes the selection
        InvalidateRect(window, nullptr, true);
        return 0;
    }
    case EM_GETSEL:
        return static_cast<LRESULT>(MakeLParam(static_cast<int32_t>(SelectionStart(*state)),
            static_cast<int32_t>(SelectionEnd(*state))));
    case EM_REPLACESEL:
        ReplaceSelection(
            window, *state, lParam ? reinterpret_cast<const char16_t*>(lParam) : u"", false);
        return 0;
    case EM_SETMARGINS:
        if (wParam & EC_LEFTMARGIN)
            state->leftMargin = LowWordSigned(lParam);
        if (wParam & EC_RIGHTMARGIN)
            state->rightMargin = HighWordSigned(lParam);
        InvalidateRect(window, nullptr, true);
        return 0;
    case EM_SETREADONLY:
        state->readOnly = wParam != 0;
        return 1;
    case EM_SETMODIFY:
        state->modified = wParam != 0;
        return 0;
    case EM_GETMODIFY:
        return state->modified ? 1 : 0;
    case EM_LIMITTEXT:
        state->limit = wParam ? static_cast<size_t>(wParam) : 0x7FFFFFFE;
        return 0;
    case WM_SETFOCUS:
        state->focused = true;
        InvalidateRect(window, nullptr, true);
        return 0;
    case WM_KILLFOCUS:
        state->focused = false;
        InvalidateRect(window, nullptr, true);
        return 0;
    case WM_LBUTTONDOWN:
        SetFocus(window);
        state->anchor = state->caret = PositionAt(window, *state, LowWordSigned(lParam));
        InvalidateRect(window, nullptr, true);
        return 0;
    case WM_KEYDOWN:
        KeyDown(window, *state, static_cast<uint32_t>(wParam));
        return 0;
    case WM_COPY:
        Copy(*state);
        return 0;
    case WM_CUT:
        Cut(window, *state);
        return 0;
    case WM_PASTE:
        Paste(window, *state);
        return 0;
    case WM_CHAR:
        Char(window, *state, static_cast<char16_t>(wParam));
        return 0;
    case WM_SETCURSOR:
        SetCursor(Cursor::IBeam);
        return 1;
    case WM_PAINT:
        Paint(window, *state);
        return 0;
    default:
        return DefWindowProc(window, message, wParam, lParam);
    }
}

} // namespace

void RegisterEditClass()
{
    WNDCLASSEX edit;
    edit.style = CS_DBLCLKS;
    edit.lpfnWndProc = EditProcedure;
    edit.hCursor = Cursor::IBeam;
    edit.lpszClassName = u"Edit";
    RegisterClassEx(edit);
}

} // namespace platform
