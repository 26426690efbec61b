// Message formatting for the base library's exceptions.
#include "Exception.h"

#include "Charset.h"
#include "DebugTrace.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

namespace base {

namespace {

// The values index kPatterns in ThrowFormatError, so both lists must keep the same order.
enum class FormatError { BraceNotFound, IndexNotFound, DigitExpected, InvalidIndex };

// Passes the faulty pattern as argument 0 instead of splicing it into the message, so its braces
// and backslashes are not parsed again. That matters because constructing the FormatException runs
// FormatPattern once more.
[[noreturn]] void ThrowFormatError(FormatError error, const std::u16string& pattern, size_t at)
{
    static const char16_t* const kPatterns[] = {
        u"Failed to format \"{0}\", '}' not found after {1}",
        u"Failed to format \"{0}\", argument index not found at {1}",
        u"Failed to format \"{0}\", digit expected at {1}",
        u"Failed to format \"{0}\", invalid argument index at {1}",
    };
    // The error patterns quote with plain double quotes; escape nothing else.
    throw FormatException(InternedString(kPatterns[static_cast<int>(error)]),
        { InternedString(std::u16string_view(pattern)), static_cast<double>(at) });
}

// A number format after the comma is a printf conversion for one number: flags, width,
// precision and one of d i u x X e E f F g G. Anything else falls back to "%g".
std::string NumberFormat(const std::u16string& spec, bool& integral)
{
    integral = false;
    std::string format = "%";
    size_t i = 0;
    while (
        i < spec.size() && std::u16string_view(u"-+ #0").find(spec[i]) != std::u16string_view::npos)
        format.push_back(static_cast<char>(spec[i++]));
    while (i < spec.size() && spec[i] >= u'0' && spec[i] <= u'9')
        format.push_back(static_cast<char>(spec[i++]));
    if (i < spec.size() && spec[i] == u'.') {
        format.push_back('.');
        ++i;
        while (i < spec.size() && spec[i] >= u'0' && spec[i] <= u'9')
            format.push_back(static_cast<char>(spec[i++]));
    }
    // Exactly one character, the conversion, must be left. A missing conversion or trailing text
    // gives "%g", and so does a prefix of more than 12 characters, the percent sign included.
    if (i + 1 != spec.size() || format.size() > 12)
        return "%g";
    char conversion = static_cast<char>(spec[i]);
    if (std::strchr("diuxX", conversion)) {
        // FormatNumber passes a long long when this is set, so the conversion needs the "ll"
        // length: "5d" becomes "%5lld", while ".2f" becomes "%.2f".
        integral = true;
        format += "ll";
    } else if (!std::strchr("eEfFgG", conversion)) {
        return "%g";
    }
    format.push_back(conversion);
    return format;
}

std::u16string FormatNumber(double value, const std::u16string& spec)
{
    bool integral = false;
    std::string format = spec.empty() ? "%g" : NumberFormat(spec, integral);
    char buffer[512];
    // The argument type has to match the conversion chosen above. The cast drops the fraction, so
    // 3.9 with "d" prints 3. A large width is cut to the buffer by snprintf.
    if (integral)
        std::snprintf(buffer, sizeof buffer, format.c_str(), static_cast<long long>(value));
    else
        std::snprintf(buffer, sizeof buffer, format.c_str(), value);
    return FromUtf8(buffer);
}

} // namespace

std::u16string FormatPattern(
    const std::u16string& pattern, const MessageArgument* arguments, int argumentCount)
{
    std::u16string out;
    for (size_t i = 0; i < pattern.size(); ++i) {
        char16_t c = pattern[i];
        // The next character is copied without being looked at, so an escaped brace opens no
        // placeholder. A lone backslash at the end of the pattern is dropped.
        if (c == u'\\') {
            if (i + 1 < pattern.size())
                out.push_back(pattern[++i]);
            continue;
        }
        if (c != u'{') {
            out.push_back(c);
            continue;
        }
        // This search takes the first closing brace and does not honour backslashes inside a
        // placeholder.
        size_t close = pattern.find(u'}', i + 1);
        if (close == std::u16string::npos)
            ThrowFormatError(FormatError::BraceNotFound, pattern, i);
        if (close == i + 1)
            ThrowFormatError(FormatError::IndexNotFound, pattern, i + 1);
        char16_t digit = pattern[i + 1];
        if (digit < u'0' || digit > u'9')
            ThrowFormatError(FormatError::DigitExpected, pattern, i + 1);
        int index = digit - u'0';
        // An index is a single digit, followed by the closing brace or a comma. "{10}" is
        // therefore an invalid index, not argument 10.
        bool wellFormed = close == i + 2 || pattern[i + 2] == u',';
        if (!wellFormed || index >= argumentCount)
            ThrowFormatError(FormatError::InvalidIndex, pattern, i + 1);
        const MessageArgument& argument = arguments[index];
        if (argument.isNumber) {
            // For "{0,.2f}" at i = 0 the brace closes at 6, so the format is the 3 characters from
            // 3, ".2f". "{0}" and "{0,}" leave it empty, which means "%g".
            std::u16string spec = close > i + 3 ? pattern.substr(i + 3, close - i - 3) : u"";
            out += FormatNumber(argument.number, spec);
        } else {
            out += argument.text.ToU16String();
        }
        i = close;
    }
    return out;
}

// Arguments past the tenth are dropped. A placeholder without an argument makes Created throw
// FormatException, which then leaves this constructor in place of the exception being built.
Throwable::Throwable(InternedString pattern, std::initializer_list<MessageArgument> arguments)
    : m_pattern(std::move(pattern))
    , m_argumentCount(static_cast<int>(std::min<size_t>(arguments.size(), kMaxArguments)))
{
    std::copy_n(arguments.begin(), m_argumentCount, m_arguments);
    Created();
}

// The pattern is formatted before the size is looked at, so a malformed one throws even for size
// 0, which otherwise returns 0. A 5-character message in a buffer of 4 is cut to 3 characters plus
// the NUL, and the result is 4.
size_t Throwable::FormatMessage(char16_t* buffer, size_t size) const
{
    std::u16string text = FormatPattern(m_pattern.ToU16String(), m_arguments, m_argumentCount);
    if (size == 0)
        return 0;
    size_t length = std::min(text.size(), size - 1);
    std::memcpy(buffer, text.data(), length * sizeof(char16_t));
    buffer[length] = 0;
    return length + 1;
}

void Throwable::Created()
{
    char16_t buffer[kMessageBuffer];
    size_t length = FormatMessage(buffer, kMessageBuffer);
    // The returned length counts the NUL, which the string must not hold. The fixed buffer limits
    // the kept message to 2,047 characters.
    m_message.assign(buffer, length ? length - 1 : 0);
    DebugTrace("Created Throwable( \"%s\" )\n", ToUtf8(m_message).c_str());
}

} // namespace base
