// Text conversion between UTF-16, UTF-8 and the ANSI charset of the current locale.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace base {

// The charset that stands for the ANSI code page: CLIENTUPDATE_ANSI_CHARSET when set, else the
// locale's codeset, UTF-8 for the C/POSIX locale.
std::string AnsiCharset();

// Strict conversions: nothing on bytes or code units that cannot be converted.
std::optional<std::u16string> Utf8ToUtf16(std::string_view text);
std::optional<std::string> Utf16ToUtf8(std::u16string_view text);
std::optional<std::u16string> AnsiToUtf16(std::string_view text);
std::optional<std::string> Utf16ToAnsi(std::u16string_view text);

// Lenient forms for traces and file names: unconvertible units become U+FFFD or '?'.
std::u16string FromUtf8(std::string_view text);
std::string ToUtf8(std::u16string_view text);

} // namespace base
