// The "pos" attribute, whatever text a skin gives it.
#include "ui/Attributes.h"

#include "base/Charset.h"

#include <gtest/gtest.h>

namespace {

TEST(Attributes, PosReadsFourNumbersAndNeverPastTheText)
{
    struct Case {
        const char16_t* text;
        platform::RECT expected;
    } cases[] = {
        { u"10,20,110,40", { 10, 20, 110, 40 } },
        { u" -5; +6 x7 8", { -5, 6, 0, 7 } }, // "x7" holds no number: 0, then the x is skipped
        { u"10,20", { 10, 20, 0, 0 } },
        { u"10,", { 10, 0, 0, 0 } },
        { u"1", { 1, 0, 0, 0 } },
        { u"", { 0, 0, 0, 0 } },
        { u",,,", { 0, 0, 0, 0 } },
        { u"99999999999,-99999999999,3,4", { INT32_MAX, INT32_MIN, 3, 4 } },
        { u"1,,3,4", { 1, 0, 3, 4 } },
        { u"-", { 0, 0, 0, 0 } },
    };
    for (const Case& c : cases)
        EXPECT_EQ(ui::ParsePos(c.text), c.expected) << base::ToUtf8(c.text);
    // A view that ends inside a longer text: nothing after its end is read.
    std::u16string whole = u"1,2,3,456789";
    EXPECT_EQ(
        ui::ParsePos(std::u16string_view(whole).substr(0, 7)), (platform::RECT { 1, 2, 3, 4 }));
}

} // namespace
