// The markup text renderer: measurements, tags, links and their rectangles, line breaks,
// ellipsis, indents and icons, and texts that end in the middle of a tag.
#include "Probes.h"
#include "base/Charset.h"
#include "support/HeadlessScreen.h"
#include "ui/Drawing.h"
#include "ui/ThemeTables.h"

#include <gtest/gtest.h>

namespace {

using namespace toolkit_test;

class MarkupTextTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        testing_support::UseHeadlessScreen();
        SelectObject(m_dc, CreateBitmap(300, 100, 1, 32, nullptr));
        Clear();
        m_font1 = GetThemeFontInfo(1, m_dc);
    }
    void TearDown() override { DeleteDC(m_dc); }
    void Clear() { FillRect(m_dc, { 0, 0, 300, 100 }, CreateSolidBrush(RGB(255, 255, 255))); }

    // The width of plain text in a theme font.
    int32_t Width(std::u16string_view text, int32_t font = 1)
    {
        SelectObject(m_dc, GetThemeFont(font));
        SIZE size;
        GetTextExtentPoint32(m_dc, text.data(), static_cast<int32_t>(text.size()), &size);
        return size.cx;
    }
    RECT Measure(
        std::u16string_view text, uint32_t style = DT_SINGLELINE, RECT rect = { 0, 0, 9999, 100 })
    {
        DrawMarkupText(
            m_dc, &m_manager, rect, text, ThemeColorAt(65), kNoThemeColor, style | DT_CALCRECT);
        return rect;
    }
    int32_t LineHeight() const { return m_font1.tmHeight + m_font1.tmExternalLeading; }
    int32_t LineStep() const { return LineHeight() - m_font1.tmDescent; }
    // Whether any pixel of the area is darker than light grey.
    bool Inked(RECT area)
    {
        for (int y = area.top; y < area.bottom; ++y)
            for (int x = area.left; x < area.right; ++x)
                if ((GetPixel(m_dc, x, y) & 0xFF) < 160)
                    return true;
        return false;
    }

    CPaintManagerUI m_manager;
    HDC m_dc = CreateCompatibleDC(nullptr);
    TEXTMETRIC m_font1;
};

TEST_F(MarkupTextTest, MeasuresPlainTextAndWhatTagsChange)
{
    struct Case {
        std::u16string text;
        int32_t width;
    };
    int32_t hello = Width(u"Hello");
    ASSERT_GT(Width(u"Hello", 2), hello); // theme font 2 is bold
    const std::vector<Case> cases = {
        { u"Hello", hello }, { u"<b>Hello</b>", Width(u"Hello", 2) },
        { u"<b>He</b>llo", Width(u"He", 2) + Width(u"llo") },
        { u"<q>Hello</q>", hello }, // an unknown letter is consumed
        { u"<1>", Width(u"<1>") }, // not a tag: drawn as text
        { u"<ab>", Width(u"<ab>") }, { u"&Hello", hello },
        { u"He llo", Width(u"He") + Width(u" ") + Width(u"llo") }, { u"<c 81>Hello</c>", hello },
        { u"<c #FF0000>Hello</c>", hello }, { u"<x 30>Hello", 30 + hello },
        { u"<i 2>Hello", 18 + hello }, // an icon of 16 and an eighth of it
        { u"<i 2 32>", 36 }, { u"<i nosuchicon>Hello", hello },
        { u"<f 7>Hello</f>", Width(u"Hello", 7) },
        { u"Hello\nworld", hello + 3 }, // one line only: stopped early
    };
    for (const Case& c : cases) {
        RECT rect = Measure(c.text);
        EXPECT_EQ(rect.right, c.width) << base::ToUtf8(c.text);
    }
    int32_t withPrefix = Measure(u"&Hello", DT_SINGLELINE | DT_NOPREFIX).right;
    EXPECT_EQ(withPrefix, Width(u"&") + hello);
    // A narrower rectangle keeps its right edge.
    EXPECT_EQ(Measure(u"Hello", DT_SINGLELINE, { 0, 0, 200, 100 }).right, 200);
    // Heights: one line, an icon taller than the line, a paragraph.
    EXPECT_EQ(Measure(u"Hello").bottom, LineHeight());
    EXPECT_EQ(Measure(u"x<i 2 32>").bottom, std::max(LineHeight(), 32));
    EXPECT_EQ(Measure(u"A<p>B", 0).bottom, LineHeight() + 5 - m_font1.tmDescent + LineHeight());
}

TEST_F(MarkupTextTest, BreaksAfterTheLastSpaceThatFits)
{
    int32_t twoWords = Width(u"aaa bbb ");
    RECT narrow { 0, 0, twoWords + 2, 100 };
    RECT one = Measure(u"aaa bbb", DT_WORDBREAK, narrow);
    EXPECT_EQ(one.bottom, LineHeight());
    RECT two = Measure(u"aaa bbb ccc", DT_WORDBREAK, narrow);
    EXPECT_EQ(two.bottom, LineStep() + LineHeight());
    // A word longer than the line goes on on the next line.
    RECT longWord = Measure(u"aaaaaaaaaaaaaaaaaaaaaaaa", 0, { 0, 0, Width(u"aaaaa"), 100 });
    EXPECT_GT(longWord.bottom, LineHeight());
    // An indent holds for the lines that follow.
    RECT indented = Measure(u"<i 2>aaa bbb ccc", DT_WORDBREAK, { 0, 0, 18 + twoWords + 2, 100 });
    EXPECT_EQ(indented.bottom, LineStep() + LineHeight());
}

TEST_F(MarkupTextTest, LinksReportOnePiecePerLineAndNeverMoreThanTheArrayHolds)
{
    RECT links[3] = { { 1, 1, 1, 1 }, { 2, 2, 2, 2 }, { 3, 3, 3, 3 } };
    int32_t count = 3;
    RECT rect { 0, 0, 280, 100 };
    DrawMarkupText(m_dc, &m_manager, rect, u"go <a>here</a> now", ThemeColorAt(65), kNoThemeColor,
        links, count, 0);
    ASSERT_EQ(count, 1);
    TEXTMETRIC link = GetThemeFontInfo(5, m_dc);
    int32_t start = Width(u"go") + Width(u" ");
    EXPECT_EQ(links[0],
        (RECT { start, 0, start + Width(u"here", 5), link.tmHeight + link.tmExternalLeading }));
    EXPECT_EQ(links[1], RECT {});
    EXPECT_EQ(links[2], RECT {});

    // A link that wraps gives two pieces; an array of one takes one.
    RECT narrow { 0, 0, Width(u"aaa bbb ") + 2, 100 };
    count = 3;
    DrawMarkupText(m_dc, &m_manager, narrow, u"<a>aaa bbb ccc</a>", ThemeColorAt(65), kNoThemeColor,
        links, count, DT_WORDBREAK);
    EXPECT_EQ(count, 2);
    EXPECT_EQ(links[1].top, LineStep());
    // A link whose first word does not fit where it starts begins the next line whole.
    RECT after { 0, 0, Width(u"aaa ") + Width(u"bbb", 5), 100 };
    count = 3;
    DrawMarkupText(m_dc, &m_manager, after, u"aaa <a>bbbbbb</a>", ThemeColorAt(65), kNoThemeColor,
        links, count, DT_WORDBREAK);
    ASSERT_EQ(count, 1);
    EXPECT_EQ(links[0],
        (RECT { 0, LineStep(), Width(u"bbbbbb", 5),
            LineStep() + link.tmHeight + link.tmExternalLeading }));
    narrow = { 0, 0, Width(u"aaa bbb ") + 2, 100 };
    count = 1;
    DrawMarkupText(m_dc, &m_manager, narrow, u"<a>aaa bbb ccc</a>", ThemeColorAt(65), kNoThemeColor,
        links, count, DT_WORDBREAK);
    EXPECT_EQ(count, 1);
}

TEST_F(MarkupTextTest, DrawsColoursAlignmentAndEllipsis)
{
    RECT rect { 0, 0, 300, 30 };
    DrawMarkupText(
        m_dc, &m_manager, rect, u"<c #FF0000>HHHH</c>", ThemeColorAt(65), kNoThemeColor, 0);
    bool red = false;
    for (int y = 0; y < 30 && !red; ++y)
        for (int x = 0; x < 60 && !red; ++x)
            red = (GetPixel(m_dc, x, y) & 0xFFFFFF) == RGB(255, 0, 0);
    EXPECT_TRUE(red);

    // Centred on one line: the caller's rectangle moves to the text.
    Clear();
    RECT centred { 0, 0, 300, 40 };
    DrawMarkupText(m_dc, &m_manager, centred, u"HHHH", ThemeColorAt(65), ThemeColorAt(16),
        DT_SINGLELINE | DT_CENTER | DT_VCENTER);
    int32_t width = Width(u"HHHH");
    EXPECT_EQ(centred.left, 150 - width / 2);
    EXPECT_EQ(centred.top, 20 - LineHeight() / 2);
    EXPECT_EQ(GetPixel(m_dc, 149, centred.top) & 0xFFFFFF,
        GetThemeColor(ThemeColorAt(16))); // the background

    // The ellipsis stands 10 pixels left of the right edge, where the clipped letters would be.
    Clear();
    RECT cut { 0, 0, 60, 20 };
    DrawMarkupText(m_dc, &m_manager, cut, u"HHHHHHHHHHHHHHHH", ThemeColorAt(65), kNoThemeColor,
        DT_SINGLELINE | DT_END_ELLIPSIS);
    EXPECT_FALSE(Inked({ 50, 0, 60, LineHeight() / 2 })); // only the dots, low on the line
    EXPECT_TRUE(Inked({ 50, LineHeight() / 2, 60, LineHeight() }));
    EXPECT_FALSE(Inked({ 60, 0, 100, 20 })); // clipped
    Clear();
    RECT plain { 0, 0, 60, 20 };
    DrawMarkupText(m_dc, &m_manager, plain, u"HHHHHHHHHHHHHHHH", ThemeColorAt(65), kNoThemeColor,
        DT_SINGLELINE);
    EXPECT_TRUE(Inked({ 50, 0, 60, LineHeight() / 2 }));
}

TEST_F(MarkupTextTest, TheKeyboardCuesUnderlineTheMnemonic)
{
    RECT below { 0, m_font1.tmAscent, Width(u"H"), LineHeight() };
    RECT rect { 0, 0, 100, 20 };
    DrawMarkupText(m_dc, &m_manager, rect, u"&H", ThemeColorAt(65), kNoThemeColor, 0);
    EXPECT_FALSE(Inked(below));
    m_manager.TranslateKeys(WM_SYSKEYDOWN, VK_MENU, 0); // Alt shows the cues
    ASSERT_TRUE(m_manager.ShowsKeyboardCues());
    rect = { 0, 0, 100, 20 };
    DrawMarkupText(m_dc, &m_manager, rect, u"&H", ThemeColorAt(65), kNoThemeColor, 0);
    EXPECT_TRUE(Inked(below));
}

TEST_F(MarkupTextTest, TextsThatEndInsideATagStaySafe)
{
    for (const char16_t* text : { u"<", u"<a", u"<a ", u"<c #12", u"<c #", u"<i", u"<i ", u"<i 1 ",
             u"<i 1 999999999999>", u"<x 99999999999>x", u"<x -99999999999>x", u"<f 0>x",
             u"<f 99>x", u"</", u"</a", u"&", u"a&", u"<b><b><b><b>deep</b>", u"<h>", u"<p><p><p>",
             u"<i abc_def.ghi", u"\n\n\n", u"a\0<b>hidden" }) {
        RECT measure { 0, 0, 9999, 100 };
        DrawMarkupText(
            m_dc, &m_manager, measure, text, ThemeColorAt(65), kNoThemeColor, DT_CALCRECT);
        RECT draw { 0, 0, 50, 40 };
        RECT links[2];
        int32_t count = 2;
        DrawMarkupText(m_dc, &m_manager, draw, text, ThemeColorAt(65), ThemeColorAt(16), links,
            count, DT_WORDBREAK);
        EXPECT_LE(count, 2);
    }
    RECT empty { 10, 10, 10, 30 };
    DrawMarkupText(
        m_dc, &m_manager, empty, u"Hello", ThemeColorAt(65), ThemeColorAt(16), DT_CALCRECT);
    EXPECT_EQ(empty, (RECT { 10, 10, 10, 30 }));
}

} // namespace
