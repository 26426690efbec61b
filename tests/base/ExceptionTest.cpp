// Exception messages and the pattern formatter.
#include "base/Exception.h"

#include <gtest/gtest.h>

namespace {

std::u16string Format(const char16_t* pattern, std::initializer_list<base::MessageArgument> args)
{
    std::vector<base::MessageArgument> list(args);
    return base::FormatPattern(pattern, list.data(), static_cast<int>(list.size()));
}

TEST(Exception, FormatsPlaceholders)
{
    // Placeholder 1 is the double 2.5: ".2f" pads it to 2.50, "d" drops the fraction, and a
    // specifier that is not understood falls back to the plain form.
    struct Case {
        const char16_t* pattern;
        std::u16string expected;
    } cases[] = {
        { u"plain", u"plain" },
        { u"{0} and {1}", u"name and 2.5" },
        { u"{1,.2f}", u"2.50" },
        { u"{1,d}", u"2" },
        { u"\\{0\\} literal", u"{0} literal" },
        { u"{0}{0}", u"namename" },
        { u"{1,bogus}", u"2.5" },
    };
    for (const Case& c : cases)
        EXPECT_EQ(Format(c.pattern, { u"name", 2.5 }), c.expected);
}

TEST(Exception, ReportsTheFourPatternErrors)
{
    // Positions count from 0 in the pattern: the open brace of "ab{0" is at 2, as is the bad
    // character of "x{a}". Index 3 is refused because only two arguments are passed.
    struct Case {
        const char16_t* pattern;
        std::u16string message;
    } cases[] = {
        { u"ab{0", u"Failed to format \"ab{0\", '}' not found after 2" },
        { u"{}", u"Failed to format \"{}\", argument index not found at 1" },
        { u"x{a}", u"Failed to format \"x{a}\", digit expected at 2" },
        { u"{3}", u"Failed to format \"{3}\", invalid argument index at 1" },
    };
    for (const Case& c : cases) {
        try {
            Format(c.pattern, { u"only", 1 });
            // Reached only when the pattern was accepted; without it such a case would pass
            // unnoticed.
            ADD_FAILURE() << "no exception";
        } catch (const base::FormatException& error) {
            EXPECT_EQ(error.Message(), c.message);
        }
    }
}

TEST(Exception, ConstructionFormatsIntoABoundedBuffer)
{
    base::Exception error(InternedString(u"code {0}: {1}"), { 42, u"refused" });
    EXPECT_EQ(error.Message(), u"code 42: refused");
    char16_t small[6];
    // Six units hold the five of "code " and the terminator; the call returns 6 although the
    // message has 16.
    EXPECT_EQ(error.FormatMessage(small, 6), 6u);
    EXPECT_EQ(std::u16string(small), u"code ");
    EXPECT_TRUE(base::OutOfMemoryException().Message().empty());
}

} // namespace
