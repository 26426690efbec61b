// Conversions between UTF-16, UTF-8 and the ANSI charset.
#include "base/Charset.h"

#include <gtest/gtest.h>

namespace {

TEST(Charset, Utf8RoundTripsAndRejectsBadInput)
{
    std::u16string text = u"a\u00e9\u4e2d\U0001F600";
    auto bytes = base::Utf16ToUtf8(text);
    ASSERT_TRUE(bytes);
    EXPECT_EQ(*bytes, "a\xC3\xA9\xE4\xB8\xAD\xF0\x9F\x98\x80");
    EXPECT_EQ(base::Utf8ToUtf16(*bytes), text);
    for (const char* bad : { "\xC3", "\xC0\xAF", "\xED\xA0\x80", "\xFF" })
        EXPECT_FALSE(base::Utf8ToUtf16(bad)) << bad;
    EXPECT_FALSE(base::Utf16ToUtf8(std::u16string(1, u'\xD800')));
    EXPECT_EQ(base::FromUtf8("x\xFFy"), u"x\uFFFDy");
}

TEST(Charset, AnsiFollowsTheOverride)
{
    // The override is read once per process; this test only runs where it names CP1252.
    if (base::AnsiCharset() != "CP1252")
        GTEST_SKIP() << "run with CLIENTUPDATE_ANSI_CHARSET=CP1252";
    EXPECT_EQ(base::AnsiToUtf16("caf\xE9"), u"caf\u00e9");
    EXPECT_EQ(base::Utf16ToAnsi(u"caf\u00e9"), "caf\xE9");
    EXPECT_FALSE(base::Utf16ToAnsi(u"\u4e2d"));
}

} // namespace
