// printf-style formatting of texts that come from files (translations): only the typed
// arguments given are consumed, and nothing in the format can reach past them.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace base {

// One argument: an integer, a floating-point number or a text.
using FormatArgument = std::variant<int64_t, double, std::u16string>;

// Formats like swprintf for the conversions d i u x X o c (integers), f F e E g G (numbers)
// and s S (texts), with flags, width and precision ("*" is not taken). A conversion whose
// argument is missing or of another kind, "%n", and anything unknown are copied literally;
// "%%" is a percent sign. Never reads more arguments than it was given.
std::u16string FormatText(std::u16string_view format, const std::vector<FormatArgument>& arguments);
inline std::u16string FormatText(
    std::u16string_view format, std::initializer_list<FormatArgument> arguments)
{
    return FormatText(format, std::vector<FormatArgument>(arguments));
}

} // namespace base
