// Attribute values.
#include "Attributes.h"

#include <algorithm>
#include <cstdint>

namespace ui {

namespace {

bool IsBlank(char16_t c)
{
    return c == u' ' || (c >= u'\t' && c <= u'\r');
}

// One number at `at` (which moves past it; it does not move when there are no digits).
int32_t ReadNumber(std::u16string_view text, size_t& at)
{
    size_t i = at;
    while (i < text.size() && IsBlank(text[i]))
        ++i;
    bool negative = false;
    if (i < text.size() && (text[i] == u'+' || text[i] == u'-'))
        negative = text[i++] == u'-';
    size_t digits = i;
    int64_t value = 0;
    for (; i < text.size() && text[i] >= u'0' && text[i] <= u'9'; ++i)
        value = std::min<int64_t>(value * 10 + (text[i] - u'0'), INT64_C(0x80000000));
    if (i == digits)
        return 0;
    at = i;
    value = negative ? -value : value;
    return static_cast<int32_t>(std::clamp<int64_t>(value, INT32_MIN, INT32_MAX));
}

} // namespace

platform::RECT ParsePos(std::u16string_view text)
{
    int32_t values[4] = {};
    size_t at = 0;
    for (int32_t& value : values) {
        value = ReadNumber(text, at);
        if (at < text.size())
            ++at; // the separator, whatever it is
    }
    return { values[0], values[1], values[2], values[3] };
}

int32_t ParseInteger(std::u16string_view text)
{
    size_t at = 0;
    return ReadNumber(text, at);
}

} // namespace ui
