// The interned string table and InternedString values.
#include "base/StringTable.h"

#include "base/Charset.h"
#include "base/DebugTrace.h"
#include "base/InternedString.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

std::vector<std::string> g_trace;
void CaptureTrace(std::string_view line)
{
    // The view need not outlive the call, so the text is copied.
    g_trace.emplace_back(line);
}

TEST(StringTable, EmptyTextIsHandleZeroAndNeverCounted)
{
    base::StringTable table;
    EXPECT_EQ(table.Intern(u""), 0);
    EXPECT_EQ(table.Intern(u"", 0), 0);
    int32_t before = table.RefCountOf(0);
    table.Intern(u"");
    table.Release(0);
    EXPECT_EQ(table.RefCountOf(0), before);
    // The empty text has an entry of its own, so a table that holds nothing else counts 1.
    EXPECT_EQ(table.EntryCount(), 1);
}

TEST(StringTable, SameTextSharesHandleUntilLastRelease)
{
    base::StringTable table;
    int32_t first = table.Intern(u"hello");
    int32_t second = table.Intern(u"hello");
    EXPECT_EQ(first, second);
    EXPECT_EQ(table.RefCountOf(first), 2);
    table.Release(first);
    EXPECT_EQ(table.RefCountOf(first), 1);
    table.Release(first);
    EXPECT_EQ(table.RefCountOf(first), 0);
    // Only the empty text's entry is left: the last Release removed the other one at once.
    EXPECT_EQ(table.EntryCount(), 1);
    // The freed slot is reused by the next new text.
    EXPECT_EQ(table.Intern(u"other"), first);
    EXPECT_EQ(table.Copy(first), u"other");
}

TEST(StringTable, FifthEntryDoublesTheBuckets)
{
    g_trace.clear();
    base::SetTraceSink(CaptureTrace);
    base::StringTable table;
    EXPECT_EQ(table.BucketCount(), 4);
    for (const char16_t* text : { u"a", u"b", u"c" })
        table.Intern(text);
    EXPECT_EQ(table.BucketCount(), 4);
    table.Intern(u"d"); // with the empty text, the fifth entry
    EXPECT_EQ(table.BucketCount(), 8);
    base::SetTraceSink(nullptr);
    // Calling back() on an empty vector is undefined, so the test must stop here when nothing was
    // traced.
    ASSERT_FALSE(g_trace.empty());
    EXPECT_EQ(g_trace.back(), "StringTable::Resize 8\n");
    // Every entry is still found after the rehash.
    for (const char16_t* text : { u"a", u"b", u"c", u"d" })
        EXPECT_EQ(table.Copy(table.Intern(text)), text);
}

TEST(StringTable, LongTextsHashOnlyAStrideButInternSeparately)
{
    std::u16string a(64, u'x');
    std::u16string b = a;
    b[40] = u'y'; // beyond the 21 code units a stride of 3 covers
    EXPECT_EQ(base::HashText(a.data(), 64), base::HashText(b.data(), 64));
    std::u16string c = a;
    // Unit 20 is the last of the 21 that are hashed (64 / 3 = 21, units 0 to 20), so a change here
    // must show in the hash.
    c[20] = u'y';
    EXPECT_NE(base::HashText(a.data(), 64), base::HashText(c.data(), 64));
    base::StringTable table;
    // With equal hashes the two texts meet in the same bucket; only a comparison of the whole text
    // keeps them apart.
    EXPECT_NE(table.Intern(a), table.Intern(b));
}

TEST(StringTable, HashMatchesTheDefinition)
{
    // h = n; h ^= (h << 5) + (h >> 2) + c for each unit.
    uint32_t h = 2;
    // The start value 2 is the length. Unit 'a' gives 2 ^ (64 + 0 + 97) = 163, and 'b' then gives
    // 163 ^ (5216 + 40 + 98) = 5193.
    h ^= (h << 5) + (h >> 2) + u'a';
    h ^= (h << 5) + (h >> 2) + u'b';
    EXPECT_EQ(base::HashText(u"ab", 2), h);
}

TEST(StringTable, ManyEntriesSurviveGrowthAndCompaction)
{
    base::StringTable table;
    std::vector<int32_t> handles;
    for (int i = 0; i < 30000; ++i) {
        std::string text = "entry number " + std::to_string(i);
        handles.push_back(table.Intern(std::u16string(text.begin(), text.end())));
    }
    // Frees every other entry, so that live texts lie between gaps. The 20,000 new texts that
    // follow outnumber the 15,000 freed slots, which makes the table both reuse slots and add new
    // ones.
    for (int i = 0; i < 30000; i += 2)
        table.Release(handles[static_cast<size_t>(i)]);
    for (int i = 0; i < 20000; ++i) {
        std::string text = "second round " + std::to_string(i);
        table.Intern(std::u16string(text.begin(), text.end()));
    }
    // Only the odd entries still hold a reference. Their handles must give the same text however
    // often the storage was moved or the buckets rebuilt.
    for (int i = 1; i < 30000; i += 2) {
        std::string text = "entry number " + std::to_string(i);
        ASSERT_EQ(
            table.Copy(handles[static_cast<size_t>(i)]), std::u16string(text.begin(), text.end()));
    }
}

TEST(InternedString, Operations)
{
    InternedString abc(u"abc");
    EXPECT_EQ(abc.Find(InternedString(u"b")), 1);
    EXPECT_EQ(abc.Find(InternedString(u"x")), -1);
    // The second argument is an end position, not a length: from 1 up to but not including 3 is
    // "bc", where a length of 3 would give "bcd". An end before the start gives the empty text.
    EXPECT_EQ(InternedString(u"abcd").Substring(1, 3), InternedString(u"bc"));
    EXPECT_TRUE(InternedString(u"abcd").Substring(3, 1).IsEmpty());
    EXPECT_EQ(abc + u"de", InternedString(u"abcde"));
    EXPECT_EQ(abc + InternedString(u"!"), InternedString(u"abc!"));
    EXPECT_EQ(abc.Length(), 3);
    EXPECT_TRUE(InternedString().IsEmpty());
    EXPECT_EQ(InternedString(u""), InternedString());

    // The case with U+FFFF fails if units are compared as signed 16-bit values, since it would
    // then be -1 and sort before U+00E9.
    struct Order {
        const char16_t* left;
        const char16_t* right;
        bool less;
    } cases[] = {
        { u"ab", u"abc", true }, // a prefix sorts first
        { u"abc", u"ab", false },
        { u"B", u"a", true }, // case-sensitive, by code unit
        { u"\u00e9", u"\uffff", true }, // unsigned units
        { u"same", u"same", false },
    };
    for (const Order& order : cases)
        EXPECT_EQ(InternedString(order.left) < InternedString(order.right), order.less)
            << base::ToUtf8(order.left);
}

TEST(InternedString, CopiesCountReferences)
{
    // InternedString values live in this shared table, so the counts below hold only while nothing
    // else in the process keeps the same text.
    base::StringTable& table = base::StringTable::Instance();
    InternedString original(u"counted text");
    int32_t handle = original.Handle();
    {
        InternedString copy = original;
        InternedString assigned;
        assigned = copy;
        // One reference each for original, copy and assigned; the two inner ones are given back at
        // the end of the scope.
        EXPECT_EQ(table.RefCountOf(handle), 3);
        assigned = assigned; // self-assignment keeps the reference
        EXPECT_EQ(table.RefCountOf(handle), 3);
    }
    EXPECT_EQ(table.RefCountOf(handle), 1);
}

TEST(InternedString, FromEightBitText)
{
    EXPECT_EQ(InternedString("plain"), InternedString(u"plain"));
    EXPECT_TRUE(InternedString("").IsEmpty());
    std::string longText(4096, 'x');
    // Eight-bit text of 4,096 characters is not cut but becomes empty as a whole; 4,095 is the
    // longest that is kept.
    EXPECT_TRUE(InternedString(longText.c_str()).IsEmpty());
    std::string fits(4095, 'x');
    EXPECT_EQ(InternedString(fits.c_str()).Length(), 4095);
}

TEST(InternedString, TextCopiesStayValidUntilTheRingWraps)
{
    InternedString first(u"first");
    InternedString second(u"second");
    // Text() hands out a copy in a shared ring, so the second call must leave the first pointer's
    // text intact while there is room behind it.
    const char16_t* a = first.Text();
    const char16_t* b = second.Text();
    EXPECT_EQ(std::u16string(a), u"first");
    EXPECT_EQ(std::u16string(b), u"second");

    // A text longer than the ring is cut to 40,959 units; the entry keeps its full length.
    std::u16string huge(50000, u'z');
    InternedString big(huge);
    EXPECT_EQ(big.Length(), 50000);
    // The ring has 40,960 units, one of which goes to the terminator.
    EXPECT_EQ(std::u16string(big.Text()).size(), 40959u);
}

TEST(StringTable, TextRingWrapsToTheStart)
{
    base::StringTable table;
    int32_t small = table.Intern(u"first");
    int32_t big = table.Intern(std::u16string(40000, u'x'));
    const char16_t* early = table.Text(small); // at the start of the ring
    const char16_t* second = table.Text(big);
    EXPECT_EQ(std::u16string(early), u"first") << "intact until the ring comes round";
    // "first" and its terminator take 6 units, and the next copy starts right behind them.
    EXPECT_EQ(second, early + 6);
    // The two copies fill 6 + 40,001 = 40,007 units, and another 40,001 would run past 40,960. A
    // copy is never split across the end.
    const char16_t* third = table.Text(big); // does not fit behind: starts again at 0
    EXPECT_EQ(third, early);
    // The old pointer now reads the new text, so a caller who needs the text for longer has to
    // copy it before more calls to Text().
    EXPECT_EQ(early[0], u'x');
}

} // namespace
