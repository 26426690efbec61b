// The safe formatter: each conversion is parsed, checked against its argument and formatted
// on its own with snprintf on a known type.
#include "SafeFormat.h"

#include "Charset.h"

#include <algorithm>
#include <cstdio>
#include <vector>

namespace base {

namespace {

struct Conversion {
    std::string flags; // "-+ #0" as given
    std::string width;
    std::string precision; // with its '.', or empty
    char type = 0;
    size_t length = 0; // characters of the whole conversion in the format
};

bool IsFlag(char16_t c)
{
    return c == u'-' || c == u'+' || c == u' ' || c == u'#' || c == u'0';
}

bool IsDigit(char16_t c)
{
    return c >= u'0' && c <= u'9';
}

// Parses "%[flags][width][.precision][length]type" at format[at] (the '%'). Widths and
// precisions of more than four digits are not conversions: they would only waste memory.
bool Parse(std::u16string_view format, size_t at, Conversion& conversion)
{
    size_t i = at + 1;
    while (i < format.size() && IsFlag(format[i]) && conversion.flags.size() < 5)
        conversion.flags.push_back(static_cast<char>(format[i++]));
    while (i < format.size() && IsDigit(format[i]) && conversion.width.size() < 4)
        conversion.width.push_back(static_cast<char>(format[i++]));
    if (i < format.size() && format[i] == u'.') {
        conversion.precision.push_back('.');
        ++i;
        while (i < format.size() && IsDigit(format[i]) && conversion.precision.size() < 5)
            conversion.precision.push_back(static_cast<char>(format[i++]));
    }
    // Length modifiers change nothing here: every argument has its own known type.
    if (format.substr(i, 3) == u"I64")
        i += 3;
    while (i < format.size()
        && std::u16string_view(u"lhLqjzt").find(format[i]) != std::u16string_view::npos)
        ++i;
    if (i >= format.size())
        return false;
    char16_t type = format[i];
    static constexpr std::u16string_view kTypes = u"diuxXocfFeEgGsS";
    if (kTypes.find(type) == std::u16string_view::npos)
        return false;
    conversion.type = static_cast<char>(type);
    conversion.length = i + 1 - at;
    return true;
}

std::string Spec(const Conversion& conversion, const char* lengthModifier, char type)
{
    return "%" + conversion.flags + conversion.width + conversion.precision + lengthModifier + type;
}

std::u16string Printf(const std::string& spec, auto value)
{
    char buffer[512];
    int written = std::snprintf(buffer, sizeof buffer, spec.c_str(), value);
    if (written < 0)
        return {};
    std::string text(buffer, std::min<size_t>(static_cast<size_t>(written), sizeof buffer - 1));
    return FromUtf8(text);
}

// The formatted argument, or nothing when its kind does not fit the conversion.
bool Convert(const Conversion& conversion, const FormatArgument& argument, std::u16string& out)
{
    switch (conversion.type) {
    case 'd':
    case 'i':
    case 'u':
    case 'x':
    case 'X':
    case 'o':
        if (!std::holds_alternative<int64_t>(argument))
            return false;
        out += Printf(Spec(conversion, "ll", conversion.type),
            static_cast<long long>(std::get<int64_t>(argument)));
        return true;
    case 'c': {
        if (!std::holds_alternative<int64_t>(argument))
            return false;
        auto code = std::get<int64_t>(argument);
        if (code > 0 && code <= 0xFFFF)
            out.push_back(static_cast<char16_t>(code));
        return true;
    }
    case 'f':
    case 'F':
    case 'e':
    case 'E':
    case 'g':
    case 'G':
        if (!std::holds_alternative<double>(argument))
            return false;
        out += Printf(Spec(conversion, "", conversion.type), std::get<double>(argument));
        return true;
    case 's':
    case 'S': {
        if (!std::holds_alternative<std::u16string>(argument))
            return false;
        std::u16string text = std::get<std::u16string>(argument);
        if (conversion.precision.size() > 1) {
            size_t limit = std::stoul(conversion.precision.substr(1));
            if (text.size() > limit)
                text.resize(limit);
        }
        size_t width = conversion.width.empty() ? 0 : std::stoul(conversion.width);
        bool left = conversion.flags.find('-') != std::string::npos;
        if (text.size() < width) {
            std::u16string padding(width - text.size(), u' ');
            text = left ? text + padding : padding + text;
        }
        out += text;
        return true;
    }
    default:
        return false;
    }
}

} // namespace

std::u16string FormatText(std::u16string_view format, const std::vector<FormatArgument>& left)
{
    size_t next = 0;
    std::u16string out;
    out.reserve(format.size() + 16);
    for (size_t at = 0; at < format.size();) {
        if (format[at] != u'%') {
            out.push_back(format[at++]);
            continue;
        }
        if (at + 1 < format.size() && format[at + 1] == u'%') {
            out.push_back(u'%');
            at += 2;
            continue;
        }
        Conversion conversion;
        if (Parse(format, at, conversion) && next < left.size()
            && Convert(conversion, left[next], out)) {
            ++next;
            at += conversion.length;
            continue;
        }
        // Not a conversion we can fill: the text stays as written.
        out.push_back(u'%');
        ++at;
    }
    return out;
}

} // namespace base
