// Regular expressions: the non-backtracking rules and the capture rules.
#include "squirrel/Regexp.h"

#include <gtest/gtest.h>

namespace {

using squirrel::Regexp;

TEST(Regexp, RepetitionsStopAsSoonAsWhatFollowsMatches)
{
    struct Case {
        const char16_t* pattern;
        const char16_t* text;
        bool matches;
    } cases[] = {
        { u"(a|ab)c", u"abc", false }, // an alternative, once taken, is not reconsidered
        { u"(ab|a)c", u"abc", true },
        { u"a*a", u"aaa", false },
        { u"a.*b", u"axbxb", false },
        { u"a.*b", u"axb", true },
        { u"x*y*z", u"z", true }, // no look-ahead into a repetition that may match nothing
        { u"[a-c]{2,3}", u"abc", true },
        { u"[z-a]", u"m", false },
        // A repetition whose body matched nothing ends at once with the count it would reach
        // (it used to repeat forever when what follows did not match).
        { u"((a?)+b{2,}(a|b){2,})+b", u"abababababababab", false },
        { u"x(a?)*y", u"xy", true },
        { u"x(a?)*y", u"xaay", true },
        { u"x(a?){2,4}y", u"xy", true },
        { u"x(b?)+z", u"xaz", false },
    };
    for (const Case& c : cases) {
        Regexp regexp(c.pattern);
        ASSERT_TRUE(regexp.Ok()) << regexp.Error();
        EXPECT_EQ(regexp.Match(c.text), c.matches)
            << std::string(c.pattern, c.pattern + std::char_traits<char16_t>::length(c.pattern));
    }
}

TEST(Regexp, SearchAndBoundaries)
{
    Regexp word(u"\\w+\\b");
    int32_t begin = -1, end = -1;
    ASSERT_TRUE(word.Search(u"ab cd", 0, begin, end));
    EXPECT_EQ(begin, 0);
    EXPECT_EQ(end, 1) << "the boundary test looks at the next character";
    Regexp anchored(u"^b");
    EXPECT_TRUE(anchored.Search(u"ab", 1, begin, end))
        << "the subject starts at the start position";
    EXPECT_FALSE(Regexp(u"x*").Search(u"", 0, begin, end)) << "never an empty match at the end";
    EXPECT_FALSE(Regexp(u"(a?)*b").Search(u"xxxx", 0, begin, end));
}

TEST(Regexp, GroupsTriedByLookAheadReportNothing)
{
    Regexp regexp(u"([a-z]+)(\\p)");
    int32_t begin, end;
    ASSERT_TRUE(regexp.Search(u"abc;", 0, begin, end));
    EXPECT_EQ(regexp.Group(1).begin, 0);
    EXPECT_EQ(regexp.Group(1).length, 3);
    EXPECT_EQ(regexp.Group(2).length, 0) << "entered first by the look-ahead of the repetition";
}

TEST(Regexp, ErrorsOnBadPatterns)
{
    struct Case {
        const char16_t* pattern;
        const char* error;
    } cases[] = {
        { u"(abc", "expected paren" },
        { u"(?x)", "expected paren" },
        { u"[abc", "letter expected" },
        { u"[]", "empty class" },
        { u"a{", "number expected" },
        { u"a{1x}", ", or } expected" },
        { u"a{1,2", "expected paren" },
        { u"abc)", "unexpected character" },
        { u"a**", "unexpected character" },
        { u"[\\d-z]", "cannot use character classes in ranges" },
        { u"a{1234567890}", "overflow in numeric constant" },
        { u"a{1", ", or } expected" },
        { u"\x01", "letter expected" },
    };
    for (const Case& c : cases)
        EXPECT_EQ(Regexp(c.pattern).Error(), c.error);
    // Counts are kept in 16 bits: a{99999} compiles (as a{34463}) and matches nothing short.
    EXPECT_TRUE(Regexp(u"a{99999}").Ok());
    std::u16string deep(300, u'(');
    EXPECT_FALSE(Regexp(deep).Ok()) << "nesting is bounded";
}

} // namespace
