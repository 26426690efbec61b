// The safe formatter: translations are formats, and no format can reach past its arguments.
#include "base/SafeFormat.h"

#include "base/Charset.h"

#include <gtest/gtest.h>

namespace {

using base::FormatText;

std::string Format(const char* format, const std::vector<base::FormatArgument>& arguments)
{
    return base::ToUtf8(FormatText(base::FromUtf8(format), arguments));
}

TEST(SafeFormat, FillsWhatItIsGivenAndCopiesTheRest)
{
    struct Case {
        const char* format;
        std::vector<base::FormatArgument> arguments;
        const char* expected;
    } cases[] = {
        { "Download %s fail!!", { u"http://a/:80 p.exe" }, "Download http://a/:80 p.exe fail!!" },
        { "%s:%d %s", { u"u", int64_t { 80 }, u"f" }, "u:80 f" },
        { "%s has %.1f MiB left", { u"/game/", 12.345 }, "/game/ has 12.3 MiB left" },
        { "%5d|%-4s|%04x|%X", { int64_t { 42 }, u"ab", int64_t { 255 }, int64_t { 255 } },
            "   42|ab  |00ff|FF" },
        { "100%% done %ls", { u"now" }, "100% done now" },
        { "%I64d bytes", { int64_t { 5000000000 } }, "5000000000 bytes" },
        // Too few arguments, a wrong kind, %n, unknown and cut-off conversions stay as text.
        { "%s and %s", { u"one" }, "one and %s" },
        { "%d files", { u"text" }, "%d files" },
        { "%n%s", { u"x" }, "%nx" },
        { "%y %", {}, "%y %" },
        { "%.99999999f", { 1.0 }, "%.99999999f" },
        { "%s", {}, "%s" },
        { "%c%c", { int64_t { 'o' }, int64_t { 'k' } }, "ok" },
    };
    for (const Case& c : cases)
        EXPECT_EQ(Format(c.format, c.arguments), c.expected) << c.format;
}

} // namespace
