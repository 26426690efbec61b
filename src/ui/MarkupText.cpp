// The markup text renderer. Tags: <a>..</a> link, <b>..</b> bold, <c N>/<c #RRGGBB>..</c>
// colour, <f N>..</f> font, <h> rule, <i N [S]>/<i name> icon, <p> paragraph, <x N> indent.
// The walk never reads past the end of the text (or its first NUL), whatever the tags.
#include "Drawing.h"
#include "PaintManager.h"
#include "ThemeTables.h"
#include "platform/ImageList.h"

#include <algorithm>
#include <climits>

namespace ui {

using platform::HDC;
using platform::RECT;

namespace {

// Lays out and draws a tagged string in one pass, or only measures it under DT_CALCRECT.
// DrawMarkupText builds a Renderer per call; its Run loop looks at the current character and
// passes it to LineEnd, OpeningTag, ClosingTag or TextRun, which share the pen position, line
// height, indent and font metrics. A line break is requested by moving m_x to the right edge or
// setting m_breakLine, and the loop carries it out on its next step. Link rectangles go into the
// caller's array, and the next call reads them back to see whether the mouse is over a link.
constexpr size_t kMaxIconName = 256;
// Icon sizes and indents are kept within sizes that fit a screen, so that positions never
// overflow.
constexpr int32_t kMaxIconSize = 256, kMaxIndent = 16384;

bool IsLower(char16_t c)
{
    return c >= u'a' && c <= u'z';
}

bool IsLetter(char16_t c)
{
    return IsLower(c) || (c >= u'A' && c <= u'Z');
}

bool IsDigit(char16_t c)
{
    return c >= u'0' && c <= u'9';
}

int32_t HexValue(char16_t c)
{
    if (IsDigit(c))
        return c - u'0';
    if (c >= u'a' && c <= u'f')
        return c - u'a' + 10;
    if (c >= u'A' && c <= u'F')
        return c - u'A' + 10;
    return -1;
}

// Reads a number the way the C library's wide conversion does (blanks, a sign, digits,
// saturated), from `at` up to `end`; `at` moves past what was read.
int32_t ReadNumber(std::u16string_view text, size_t& at, int32_t base)
{
    while (at < text.size() && (text[at] == u' ' || text[at] == u'\t'))
        ++at;
    bool negative = false;
    if (at < text.size() && (text[at] == u'-' || text[at] == u'+'))
        negative = text[at++] == u'-';
    int64_t value = 0;
    for (; at < text.size(); ++at) {
        int32_t digit = base == 16 ? HexValue(text[at]) : IsDigit(text[at]) ? text[at] - u'0' : -1;
        if (digit < 0)
            break;
        // The cap is one above INT32_MAX so that negation can still reach INT32_MIN: "-2147483648"
        // gives exactly that, while the same digits without the sign clamp to 2147483647. Capping
        // at each digit also keeps the 64-bit product from overflowing. With no digits the result
        // is 0.
        value = std::min<int64_t>(value * base + digit, int64_t { INT32_MAX } + 1);
    }
    if (negative)
        value = -value;
    return static_cast<int32_t>(std::clamp<int64_t>(value, INT32_MIN, INT32_MAX));
}

// One call's walk over the text.
class Renderer {
public:
    // linkCount works both ways: on entry it is the capacity of links, and Run overwrites it with
    // the number of pieces stored. A caller must therefore set it to the capacity again before
    // each call.
    Renderer(HDC dc, CPaintManagerUI* manager, RECT& rect, std::u16string_view text,
        ThemeColor textColor, RECT* links, int32_t& linkCount, uint32_t style)
        : m_dc(dc)
        , m_manager(manager)
        , m_rect(rect)
        , m_text(text.substr(0, std::min(text.size(), text.find(u'\0'))))
        , m_textColor(textColor)
        , m_links(links)
        , m_capacity(links ? std::max(linkCount, 0) : 0)
        , m_linkCount(linkCount)
        , m_style(style)
        , m_drawing(!(style & platform::DT_CALCRECT))
    {
    }

    void Run(ThemeColor backColor);

private:
    void SelectFont(int32_t index)
    {
        // A number outside the range changes nothing, so the selected font and m_metrics keep
        // matching each other.
        if (index < 1 || index > kThemeFontCount)
            return;
        platform::SelectObject(m_dc, GetThemeFont(index));
        m_metrics = GetThemeFontInfo(index, MetricsDC());
    }
    // Metrics are measured once per font, with the window's device context when there is one.
    HDC MetricsDC() const
    {
        return m_manager && m_manager->GetPaintDC() ? m_manager->GetPaintDC() : m_dc;
    }
    int32_t FullHeight() const { return m_metrics.tmHeight + m_metrics.tmExternalLeading; }
    void RaiseLineHeight() { m_lineHeight = std::max(m_lineHeight, FullHeight()); }
    void SetColor(ThemeColor color) { platform::SetTextColor(m_dc, GetThemeColor(color)); }
    void AddLinkPiece(int32_t bottom)
    {
        // Pieces beyond the caller's capacity are dropped; the text itself is still drawn.
        if (m_piece < m_capacity)
            m_links[m_piece++] = { m_linkStart.x, m_linkStart.y, m_x, bottom };
    }
    int32_t Width(const char16_t* text, int32_t count) const
    {
        platform::SIZE size;
        platform::GetTextExtentPoint32(m_dc, text, count, &size);
        return size.cx;
    }
    void Draw(int32_t x, const char16_t* text, int32_t count) const
    {
        if (m_drawing)
            platform::TextOut(m_dc, x, m_y, text, count);
    }
    // Returns false when the walk ends.
    bool LineEnd();
    void OpeningTag(char16_t letter, size_t& at);
    void ClosingTag(char16_t letter);
    void Icon(size_t& at);
    void TextRun(size_t& at);

    HDC m_dc;
    CPaintManagerUI* m_manager;
    RECT& m_rect;
    std::u16string_view m_text;
    ThemeColor m_textColor;
    RECT* m_links;
    int32_t m_capacity;
    int32_t& m_linkCount;
    uint32_t m_style;
    bool m_drawing;

    bool m_hot = false;
    platform::TEXTMETRIC m_metrics;
    int32_t m_lineHeight = 0;
    int32_t m_x = 0;
    int32_t m_y = 0;
    int32_t m_indent = 0;
    int32_t m_piece = 0;
    bool m_inLink = false;
    platform::POINT m_linkStart;
    int32_t m_iconBottom = INT32_MIN;
    bool m_stoppedEarly = false;
    bool m_breakLine = false;
};

// Closes the current line. A link that is still open gets a rectangle for this line, and
// m_linkStart moves to the new line so that its next piece begins there.
bool Renderer::LineEnd()
{
    m_breakLine = false;
    if (m_inLink && m_x > m_linkStart.x)
        AddLinkPiece(m_y + m_metrics.tmHeight);
    if (m_style & platform::DT_SINGLELINE)
        return false;
    m_y += m_lineHeight - m_metrics.tmDescent;
    m_x = m_rect.left + m_indent;
    m_linkStart = { m_x, m_y };
    m_lineHeight = FullHeight();
    // With no room right of the indent the walk has to stop: the loop would otherwise find m_x at
    // the edge again and break lines forever.
    return m_x < m_rect.right;
}

void Renderer::Icon(size_t& at)
{
    int32_t size = 0;
    platform::HICON icon;
    if (at < m_text.size() && IsDigit(m_text[at])) {
        int32_t index = ReadNumber(m_text, at, 10);
        size = 16;
        if (at < m_text.size() && m_text[at] == u' ') {
            ++at;
            size = std::clamp(ReadNumber(m_text, at, 10), 16, kMaxIconSize);
        }
        icon = GetThemeIcon(size, index);
    } else {
        // A named icon of the program's own: there are none, so it draws nothing and takes no
        // room; the name is only skipped.
        size_t start = at;
        while (at < m_text.size() && at - start < kMaxIconName
            && (IsLetter(m_text[at]) || IsDigit(m_text[at]) || m_text[at] == u'.'
                || m_text[at] == u'_'))
            ++at;
    }
    if (icon && m_drawing)
        platform::DrawIconEx(m_dc, m_x, m_y, icon, size, size);
    // An icon at the left edge sets a hanging indent, so following lines align beside it: size 16
    // gives 16 + 2 = 18. Elsewhere in the line it only makes the line taller.
    if (m_x == m_rect.left)
        m_indent = size + size / 8;
    else
        m_lineHeight = std::max(m_lineHeight, size);
    m_x += size + size / 8;
    m_iconBottom = m_y + size;
}

void Renderer::OpeningTag(char16_t letter, size_t& at)
{
    switch (letter) {
    case u'a':
        SetColor(m_hot ? ThemeColor::HotLink : ThemeColor::Link);
        SelectFont(5);
        RaiseLineHeight();
        m_linkStart = { m_x, m_y };
        m_inLink = true;
        return;
    case u'b':
        SelectFont(2);
        RaiseLineHeight();
        return;
    case u'c':
        if (at < m_text.size() && m_text[at] == u' ')
            ++at;
        if (at < m_text.size() && m_text[at] == u'#') {
            ++at;
            // The digits are read as one number and split by shifts: "FF8000" gives red 255, green
            // 128 and blue 0.
            auto rgb = static_cast<uint32_t>(ReadNumber(m_text, at, 16));
            platform::SetTextColor(m_dc,
                platform::RGB(static_cast<uint8_t>(rgb >> 16), static_cast<uint8_t>(rgb >> 8),
                    static_cast<uint8_t>(rgb)));
        } else {
            SetColor(ThemeColorAt(ReadNumber(m_text, at, 10)));
        }
        return;
    case u'f':
        SelectFont(ReadNumber(m_text, at, 10));
        RaiseLineHeight();
        return;
    case u'h':
        if (m_drawing) {
            if (platform::HPEN pen = GetThemePen(ThemeColor::TextPanelFrame))
                platform::SelectObject(m_dc, pen);
            platform::MoveToEx(m_dc, m_x, m_y + 5, nullptr);
            platform::LineTo(m_dc, m_rect.right - m_indent, m_y + 5);
        }
        m_lineHeight = 12;
        return;
    case u'i':
        if (at < m_text.size() && m_text[at] == u' ')
            ++at;
        Icon(at);
        return;
    case u'p':
        // Moving to the right edge makes the loop end the line next. The height is raised before
        // font 1 returns, so the old font still counts, and the extra 5 becomes the gap between
        // paragraphs.
        m_x = m_rect.right;
        RaiseLineHeight();
        m_lineHeight += 5;
        m_indent = 0;
        SelectFont(1);
        SetColor(m_textColor);
        return;
    case u'x':
        m_indent = std::clamp(ReadNumber(m_text, at, 10), -kMaxIndent, kMaxIndent);
        // The indent holds for later lines too, but on this line the position only moves right:
        // text already past the indent is not overdrawn.
        m_x = std::max(m_x, m_rect.left + m_indent);
        return;
    default:
        return;
    }
}

// Nothing is stacked: closing returns to font 1 or the base colour, not to the enclosing tag's. In
// "<f 3><b>x</b>y" the y is drawn in font 1.
void Renderer::ClosingTag(char16_t letter)
{
    switch (letter) {
    case u'a':
        AddLinkPiece(m_y + FullHeight());
        SetColor(m_textColor);
        SelectFont(1);
        m_inLink = false;
        return;
    case u'b':
    case u'f':
        SelectFont(1);
        return;
    case u'c':
        SetColor(m_textColor);
        return;
    default:
        return;
    }
}

void Renderer::TextRun(size_t& at)
{
    // Starts one past the current character, so a '<' that opens no valid tag is drawn as text and
    // the walk still advances.
    size_t end = at + 1;
    while (
        end < m_text.size() && m_text[end] != u'\n' && m_text[end] != u'&' && m_text[end] != u'<')
        ++end;
    const char16_t* run = m_text.data() + at;
    auto count = static_cast<int32_t>(end - at);
    int32_t lastSpace = 0;
    bool toRight = false;
    int32_t exact = -1; // the exact width of run[0, k) once it is needed
    for (int32_t k = 0; k < count; ++k) {
        // A cheap estimate first; the exact width only near the right edge, where widths (sums
        // of whole-pixel advances) grow by one character at a time.
        int64_t estimate = int64_t { k + 1 } * m_metrics.tmMaxCharWidth;
        bool fits = m_x + estimate < m_rect.right;
        if (!fits) {
            // Once the estimate fails it fails for each later character too, so exact stays in
            // step with k. With m_x 0, right edge 100 and maximum width 12, eight characters pass
            // unmeasured (96), and the ninth (108) triggers the first measurement.
            if (exact < 0)
                exact = Width(run, k);
            int32_t next = exact + Width(run + k, 1);
            fits = m_x + next < m_rect.right;
            if (fits)
                exact = next;
        }
        if (fits) {
            if (run[k] == u' ')
                lastSpace = k + 1;
            continue;
        }
        // Requiring m_x beyond the line's start prevents an endless retry: on the fresh line the
        // same run fails this test and is clipped instead.
        if ((m_style & platform::DT_WORDBREAK) && lastSpace == 0 && m_x > m_rect.left + m_indent) {
            // Its first word does not fit after what the line holds: the run starts the next
            // line rather than being split inside the word.
            m_breakLine = true;
            return;
        }
        count = k + 1; // the character that does not fit stays, clipped
        // Breaks after the last space that fitted. If "one two three" fails at the r, lastSpace is
        // 8, so "one two " is drawn and "three" is left for the next line.
        if ((m_style & platform::DT_WORDBREAK) && lastSpace > 0) {
            count = lastSpace;
            toRight = true;
        }
        if ((m_style & platform::DT_END_ELLIPSIS) && count > 2) {
            count -= 2;
            toRight = true;
        }
        break;
    }
    int32_t start = m_x;
    int32_t width = Width(run, count);
    Draw(start, run, count);
    if (toRight && (m_style & platform::DT_END_ELLIPSIS))
        Draw(m_rect.right - 10, u"...", 3);
    // A shortened run ends before the edge, so m_x is pushed there to make the loop break the
    // line.
    m_x = toRight ? std::max(m_rect.right, start + width) : start + width;
    at += static_cast<size_t>(count);
}

void Renderer::Run(ThemeColor backColor)
{
    platform::HFONT previousFont = platform::SelectObject(m_dc, GetThemeFont(1));
    std::optional<ClipState> clip;
    if (m_drawing)
        clip = PushClip(m_dc, m_rect);
    platform::SetBkMode(m_dc, platform::TRANSPARENT);
    SetColor(m_textColor);

    if (m_drawing && (m_style & platform::DT_SINGLELINE)) {
        // Alignment needs the text's size first, so a second Renderer measures it in a wide
        // rectangle. DT_CALCRECT turns drawing off there, which also stops this step from nesting
        // again.
        RECT measured { 0, 0, 9999, 100 };
        int32_t none = 0;
        Renderer(m_dc, m_manager, measured, m_text, m_textColor, nullptr, none,
            m_style | platform::DT_CALCRECT)
            .Run(kNoThemeColor);
        // The measuring pass ran its tags on the same device context, so the font and colour are
        // set again before drawing.
        platform::SelectObject(m_dc, GetThemeFont(1));
        SetColor(m_textColor);
        if (m_style & platform::DT_VCENTER) {
            // For top 10, height 30 and measured height 16 the new top is 10 + 15 - 8 = 17. m_rect
            // refers to the caller's rectangle, so the caller sees the shift.
            m_rect.top = m_rect.top + m_rect.Height() / 2 - measured.Height() / 2;
            m_rect.bottom = m_rect.top + measured.Height();
        }
        if (m_style & platform::DT_CENTER) {
            int32_t shift = m_rect.Width() / 2 - measured.Width() / 2;
            m_rect.left += shift;
            m_rect.right += shift;
        } else if (m_style & platform::DT_RIGHT) {
            m_rect.left = m_rect.right - measured.Width();
        }
    }
    if (backColor != kNoThemeColor)
        FillThemeRect(backColor, m_dc, m_rect);
    if (m_manager) {
        platform::POINT mouse = m_manager->GetLastMousePos();
        // The array still holds the pieces of the previous call. One hit turns all links of the
        // text hot, not just the one under the mouse.
        for (int32_t i = 0; i < m_capacity && !m_hot; ++i)
            m_hot = m_links[i].Contains(mouse);
    }

    m_metrics = GetThemeFontInfo(1, MetricsDC());
    m_lineHeight = FullHeight();
    m_x = m_rect.left;
    m_y = m_rect.top;
    m_linkStart = { m_x, m_y };
    size_t at = 0;
    while (at < m_text.size()) {
        char16_t c = m_text[at];
        if (m_x >= m_rect.right || c == u'\n' || m_breakLine) {
            bool goesOn = LineEnd();
            // A newline met at the right edge is consumed by this same break, so it does not add
            // an empty line.
            if (c == u'\n' && !(m_style & platform::DT_SINGLELINE))
                ++at;
            if (!goesOn) {
                m_stoppedEarly = true;
                break;
            }
            while (at < m_text.size() && m_text[at] == u' ')
                ++at;
            continue;
        }
        if (c == u'<' && at + 2 < m_text.size() && IsLower(m_text[at + 1])
            && (m_text[at + 2] == u' ' || m_text[at + 2] == u'>')) {
            char16_t letter = m_text[at + 1];
            size_t argument = at + 2;
            size_t close = m_text.find(u'>', at + 2);
            // The argument is read within the tag only.
            std::u16string_view whole = m_text;
            // Cutting the view at the '>' keeps the offsets valid and stops number reading there:
            // in "<f>3" the argument is empty, reads as 0 and leaves the font alone.
            m_text = m_text.substr(0, close == std::u16string_view::npos ? m_text.size() : close);
            OpeningTag(letter, argument);
            m_text = whole;
            // A tag without '>' still takes effect, but nothing after it is drawn.
            if (close == std::u16string_view::npos)
                break;
            at = close + 1;
            continue;
        }
        if (c == u'<' && at + 2 < m_text.size() && m_text[at + 1] == u'/'
            && IsLetter(m_text[at + 2])) {
            ClosingTag(m_text[at + 2]);
            size_t close = m_text.find(u'>', at + 3);
            if (close == std::u16string_view::npos)
                break;
            at = close + 1;
            continue;
        }
        if (c == u'&') {
            if (m_style & platform::DT_NOPREFIX) {
                Draw(m_x, u"&", 1);
                m_x += Width(u"&", 1);
            } else if (m_drawing && m_manager && m_manager->ShowsKeyboardCues()) {
                Draw(m_x, u"_", 1);
            }
            ++at;
            continue;
        }
        // A space that starts a run is handled alone, so the word after it begins its own run and
        // can move whole to the next line.
        if (c == u' ') {
            Draw(m_x, u" ", 1);
            m_x += Width(u" ", 1);
            ++at;
            continue;
        }
        TextRun(at);
    }

    // Clears the unused slots, so rectangles left from an earlier call cannot match the mouse next
    // time.
    for (int32_t i = m_piece; i < m_capacity; ++i)
        m_links[i] = {};
    m_linkCount = m_piece;
    if (!m_drawing) {
        // An icon can reach below the last line of text, so the lower of the two bottoms wins;
        // without icons m_iconBottom is INT32_MIN and never does.
        m_rect.bottom = std::max(m_y + m_lineHeight, m_iconBottom);
        // A right edge of 9999 or more means the width is wanted; a smaller one is kept as the
        // caller's wrapping width.
        if (m_rect.right >= 9999)
            m_rect.right = m_x + (m_stoppedEarly ? 3 : 0);
    }
    if (clip)
        PopClip(*clip);
    platform::SelectObject(m_dc, previousFont);
}

} // namespace

void DrawMarkupText(HDC dc, CPaintManagerUI* manager, RECT& rect, std::u16string_view text,
    ThemeColor textColor, ThemeColor backColor, RECT* links, int32_t& linkCount, uint32_t style)
{
    if (!links)
        linkCount = 0;
    // Measuring also needs a rectangle that is not empty. On this return a non-null links array
    // and its count stay as they were passed in.
    if (!dc || rect.IsEmpty())
        return;
    Renderer(dc, manager, rect, text, textColor, links, linkCount, style).Run(backColor);
}

} // namespace ui
