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

// Strict conversion from a named charset (any that iconv knows); nothing when the text does not
// decode or the charset is unknown.
std::optional<std::u16string> CharsetToUtf16(std::string_view text, const std::string& charset);

// Lossless forms for files the launcher rewrites. Decoding never fails: a byte that does not
// decode becomes the lone surrogate U+DC80..U+DCFF of its value, and a NUL byte becomes U+DC00
// (real text never holds a lone low surrogate, so the escapes are unambiguous). Encoding turns
// the escapes back into the same bytes; it fails only on text the charset cannot represent.
enum class TextEncoding { Utf8, Ansi };
std::u16string DecodeLossless(std::string_view bytes, TextEncoding encoding);
std::optional<std::string> EncodeLossless(std::u16string_view text, TextEncoding encoding);
// True when the unit is one of the escapes above.
constexpr bool IsByteEscape(char16_t unit)
{
    return unit == 0xDC00 || (unit >= 0xDC80 && unit <= 0xDCFF);
}

// Generalized UTF-8: UTF-8 in which a lone surrogate keeps its own 3-byte form, so that any
// UTF-16 text (byte escapes included) passes through byte-oriented code and back unchanged.
std::string ToGeneralizedUtf8(std::u16string_view text);
std::u16string FromGeneralizedUtf8(std::string_view text);

// Lenient forms for traces and file names: unconvertible units become U+FFFD or '?'.
std::u16string FromUtf8(std::string_view text);
std::string ToUtf8(std::u16string_view text);

} // namespace base
