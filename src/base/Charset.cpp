// UTF-8 and UTF-16 by hand (hot, exact); other charsets through iconv.
#include "Charset.h"

#include "Environment.h"

#include <iconv.h>
#include <langinfo.h>

#include <cctype>
#include <cerrno>
#include <clocale>
#include <cstdlib>
#include <cstring>
#include <mutex>

namespace base {

namespace {

// Decodes one UTF-8 sequence at text[i]; returns the code point or -1 for invalid input.
// `surrogates` also takes the 3-byte forms of U+D800..U+DFFF (generalized UTF-8).
long DecodeUtf8(std::string_view text, size_t& i, bool surrogates = false)
{
    // On failure `i` stays where it was, so each caller must step over a byte itself or it would
    // loop forever.
    auto byte = [&](size_t k) { return static_cast<unsigned char>(text[k]); };
    unsigned char lead = byte(i);
    if (lead < 0x80) {
        ++i;
        return lead;
    }
    int extra;
    long code;
    // The smallest code point that needs this many bytes; a lower result is an overlong form. C0
    // AF decodes to 0x2F, below 0x80, and is refused.
    long minimum;
    if ((lead & 0xE0) == 0xC0) {
        extra = 1, code = lead & 0x1F, minimum = 0x80;
    } else if ((lead & 0xF0) == 0xE0) {
        extra = 2, code = lead & 0x0F, minimum = 0x800;
    } else if ((lead & 0xF8) == 0xF0) {
        extra = 3, code = lead & 0x07, minimum = 0x10000;
    } else {
        // A continuation byte (80..BF) or F8..FF cannot start a sequence.
        return -1;
    }
    // The last continuation byte sits at `i + extra`, so a sequence cut off by the end of the text
    // is refused before anything past it is read.
    if (i + extra >= text.size())
        return -1;
    for (int k = 1; k <= extra; ++k) {
        unsigned char next = byte(i + k);
        if ((next & 0xC0) != 0x80)
            return -1;
        code = (code << 6) | (next & 0x3F);
    }
    if (code < minimum || code > 0x10FFFF || (!surrogates && code >= 0xD800 && code <= 0xDFFF))
        return -1;
    i += extra + 1;
    return code;
}

// Expects a code point up to 0x10FFFF. U+1F600 less 0x10000 is 0xF600: its upper ten bits give
// D83D, its lower ten DE00. A surrogate code passes through as a single unit.
void AppendUtf16(std::u16string& out, long code)
{
    if (code < 0x10000) {
        out.push_back(static_cast<char16_t>(code));
    } else {
        code -= 0x10000;
        out.push_back(static_cast<char16_t>(0xD800 + (code >> 10)));
        out.push_back(static_cast<char16_t>(0xDC00 + (code & 0x3FF)));
    }
}

// With `strict` false there is always a result, which FromUtf8 relies on.
std::optional<std::u16string> Utf8ToUtf16Impl(std::string_view text, bool strict)
{
    std::u16string out;
    // Enough for any input: one to three bytes give one unit, four bytes give two.
    out.reserve(text.size());
    size_t i = 0;
    while (i < text.size()) {
        long code = DecodeUtf8(text, i);
        if (code < 0) {
            if (strict)
                return std::nullopt;
            code = 0xFFFD;
            // Only one byte is skipped, so a cut-off E2 82 becomes two U+FFFD, and a valid
            // character right after a bad byte is still read.
            ++i;
        }
        AppendUtf16(out, code);
    }
    return out;
}

// What a lone surrogate becomes: a failure, U+FFFD, or its own 3-byte form.
enum class LoneSurrogate { Fail, Replace, Keep };

// Only LoneSurrogate::Fail can return nothing; callers passing Replace or Keep dereference the
// result unchecked.
std::optional<std::string> Utf16ToUtf8Impl(std::u16string_view text, LoneSurrogate lone)
{
    std::string out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size(); ++i) {
        long code = text[i];
        if (code >= 0xD800 && code <= 0xDBFF && i + 1 < text.size() && text[i + 1] >= 0xDC00
            && text[i + 1] <= 0xDFFF) {
            // D83D DE00 gives 0x10000 + 0xF400 + 0x200 = 0x1F600. The low half is consumed here,
            // so the next pass does not take it for a lone surrogate.
            code = 0x10000 + ((code - 0xD800) << 10) + (text[i + 1] - 0xDC00);
            ++i;
        } else if (code >= 0xD800 && code <= 0xDFFF && lone != LoneSurrogate::Keep) {
            if (lone == LoneSurrogate::Fail)
                return std::nullopt;
            code = 0xFFFD;
        }
        if (code < 0x80) {
            out.push_back(static_cast<char>(code));
        } else if (code < 0x800) {
            out.push_back(static_cast<char>(0xC0 | (code >> 6)));
            out.push_back(static_cast<char>(0x80 | (code & 0x3F)));
        } else if (code < 0x10000) {
            // With Keep a lone surrogate also ends up here: D800 is written as ED A0 80.
            out.push_back(static_cast<char>(0xE0 | (code >> 12)));
            out.push_back(static_cast<char>(0x80 | ((code >> 6) & 0x3F)));
            out.push_back(static_cast<char>(0x80 | (code & 0x3F)));
        } else {
            out.push_back(static_cast<char>(0xF0 | (code >> 18)));
            out.push_back(static_cast<char>(0x80 | ((code >> 12) & 0x3F)));
            out.push_back(static_cast<char>(0x80 | ((code >> 6) & 0x3F)));
            out.push_back(static_cast<char>(0x80 | (code & 0x3F)));
        }
    }
    return out;
}

// Ignores case, hyphens and underscores, so "utf-8" and "UTF_8" both go to the hand-written codec
// instead of iconv.
bool IsUtf8Name(const std::string& charset)
{
    std::string upper;
    for (char c : charset)
        if (c != '-' && c != '_')
            upper.push_back(static_cast<char>(std::toupper(static_cast<unsigned char>(c))));
    return upper == "UTF8";
}

// Runs iconv over the whole input; nothing when a unit cannot be converted.
std::optional<std::string> Iconv(const char* to, const char* from, const char* data, size_t size)
{
    iconv_t cd = iconv_open(to, from);
    if (cd == reinterpret_cast<iconv_t>(-1))
        return std::nullopt;
    std::string out;
    // The extra 16 keeps the size above zero for tiny inputs; the buffer doubles below if this
    // guess is too small.
    out.resize(size * 4 + 16);
    char* in = const_cast<char*>(data);
    size_t inLeft = size;
    size_t used = 0;
    bool ok = true;
    while (inLeft > 0) {
        // Worked out anew on each pass, because the resize below may move the buffer.
        char* outPtr = out.data() + used;
        size_t outLeft = out.size() - used;
        size_t result = iconv(cd, &in, &inLeft, &outPtr, &outLeft);
        used = out.size() - outLeft;
        if (result == static_cast<size_t>(-1)) {
            // iconv has already moved `in` and `inLeft` past what it converted, so after growing
            // the buffer the loop resumes there and nothing is converted twice.
            if (errno == E2BIG) {
                out.resize(out.size() * 2);
                continue;
            }
            ok = false;
            break;
        }
    }
    iconv_close(cd);
    if (!ok)
        return std::nullopt;
    out.resize(used);
    return out;
}

// Maps a byte into DC00..DCFF, so E9 becomes DCE9; EncodeLossless takes the low eight bits to get
// it back.
char16_t EscapeByte(unsigned char byte)
{
    return byte == 0 ? char16_t(0xDC00) : static_cast<char16_t>(0xDC00 + byte);
}

void AppendEscapes(std::u16string& out, std::string_view bytes)
{
    for (char c : bytes)
        out.push_back(EscapeByte(static_cast<unsigned char>(c)));
}

// UTF-8 with escapes for invalid sequences and NUL.
std::u16string DecodeUtf8Lossless(std::string_view text)
{
    std::u16string out;
    out.reserve(text.size());
    size_t i = 0;
    while (i < text.size()) {
        // Surrogates are refused here, so ED B3 A9 (the 3-byte form of DCE9) becomes three escapes
        // and cannot be mistaken for the escape of a single E9.
        long code = DecodeUtf8(text, i);
        if (code < 0) {
            out.push_back(EscapeByte(static_cast<unsigned char>(text[i++])));
            continue;
        }
        if (code == 0)
            code = 0xDC00;
        AppendUtf16(out, code);
    }
    return out;
}

// A charset through iconv, one escape for each byte iconv refuses and for each NUL.
std::u16string DecodeIconvLossless(const std::string& charset, std::string_view text)
{
    std::u16string out;
    iconv_t cd = iconv_open("UTF-16LE", charset.c_str());
    if (cd == reinterpret_cast<iconv_t>(-1)) {
        // With no converter for the charset, every byte is kept as an escape, ASCII included: "A"
        // becomes DC41.
        AppendEscapes(out, text);
        return out;
    }
    std::string buffer(text.size() * 4 + 16, '\0');
    char* in = const_cast<char*>(text.data());
    size_t inLeft = text.size();
    // Appends the units written up to `outEnd`; the buffer is then reused from its start.
    auto flush = [&](char* outEnd) {
        size_t units = static_cast<size_t>(outEnd - buffer.data()) / 2;
        size_t start = out.size();
        out.resize(start + units);
        std::memcpy(out.data() + start, buffer.data(), units * 2);
    };
    while (inLeft > 0) {
        char* outPtr = buffer.data();
        size_t outLeft = buffer.size();
        size_t result = iconv(cd, &in, &inLeft, &outPtr, &outLeft);
        // Comes before the error check, so that text converted ahead of a bad byte also lands
        // ahead of its escape.
        flush(outPtr);
        if (result != static_cast<size_t>(-1) || errno == E2BIG)
            continue;
        // EILSEQ or EINVAL (a sequence cut off at the end): keep the byte, go on after it.
        out.push_back(EscapeByte(static_cast<unsigned char>(*in)));
        ++in;
        --inLeft;
        // Puts the converter back in its initial state, so the refused byte does not affect what
        // follows.
        iconv(cd, nullptr, nullptr, nullptr, nullptr);
    }
    iconv_close(cd);
    for (char16_t& unit : out)
        if (unit == 0)
            unit = 0xDC00;
    return out;
}

} // namespace

// Worked out once, under call_once, and then fixed for the life of the process.
std::string AnsiCharset()
{
    static std::once_flag once;
    static std::string charset;
    std::call_once(once, [] {
        if (std::optional<std::string> forced = env::Text(env::Setting::AnsiCharset)) {
            charset = *forced;
            return;
        }
        // The locale of the environment, not the "C" locale every program starts in.
        locale_t locale = newlocale(LC_CTYPE_MASK, "", static_cast<locale_t>(0));
        const char* codeset = locale ? nl_langinfo_l(CODESET, locale) : nullptr;
        // Copied before the locale is freed, since the name may live in its data. Without a usable
        // locale the answer is UTF-8.
        charset = codeset && *codeset ? codeset : "UTF-8";
        // ASCII is a subset of UTF-8, so plain text reads the same and other characters become
        // possible.
        if (charset == "ANSI_X3.4-1968" || charset == "ASCII")
            charset = "UTF-8";
        if (locale)
            freelocale(locale);
    });
    return charset;
}

std::optional<std::u16string> Utf8ToUtf16(std::string_view text)
{
    return Utf8ToUtf16Impl(text, true);
}

std::optional<std::string> Utf16ToUtf8(std::u16string_view text)
{
    return Utf16ToUtf8Impl(text, LoneSurrogate::Fail);
}

std::optional<std::u16string> AnsiToUtf16(std::string_view text)
{
    return CharsetToUtf16(text, AnsiCharset());
}

std::optional<std::u16string> CharsetToUtf16(std::string_view text, const std::string& charset)
{
    if (IsUtf8Name(charset))
        return Utf8ToUtf16(text);
    auto bytes = Iconv("UTF-16LE", charset.c_str(), text.data(), text.size());
    if (!bytes)
        return std::nullopt;
    std::u16string out(bytes->size() / 2, u'\0');
    std::memcpy(out.data(), bytes->data(), out.size() * 2);
    return out;
}

std::optional<std::string> Utf16ToAnsi(std::u16string_view text)
{
    std::string charset = AnsiCharset();
    if (IsUtf8Name(charset))
        return Utf16ToUtf8(text);
    // iconv counts bytes, hence two for each unit.
    return Iconv(
        charset.c_str(), "UTF-16LE", reinterpret_cast<const char*>(text.data()), text.size() * 2);
}

std::u16string DecodeLossless(std::string_view bytes, TextEncoding encoding)
{
    std::string charset = encoding == TextEncoding::Utf8 ? "UTF-8" : AnsiCharset();
    if (IsUtf8Name(charset))
        return DecodeUtf8Lossless(bytes);
    return DecodeIconvLossless(charset, bytes);
}

// Text between escapes is converted in runs, and each escape is written as its raw byte: "a",
// DCFF, "b" gives 61 FF 62. One run that cannot be converted fails the whole text.
std::optional<std::string> EncodeLossless(std::u16string_view text, TextEncoding encoding)
{
    std::string out;
    size_t runStart = 0;
    auto flushRun = [&](size_t end) {
        // Two escapes in a row, or one at either end, leave an empty run, which counts as success.
        if (end == runStart)
            return true;
        std::u16string_view run = text.substr(runStart, end - runStart);
        auto bytes = encoding == TextEncoding::Utf8 ? Utf16ToUtf8(run) : Utf16ToAnsi(run);
        if (!bytes)
            return false;
        out += *bytes;
        return true;
    };
    for (size_t i = 0; i < text.size(); ++i) {
        // An escape is a lone low surrogate: one after a high surrogate is half of a pair.
        bool paired = i > 0 && text[i - 1] >= 0xD800 && text[i - 1] <= 0xDBFF;
        // U+1F44D is D83D DC4D, whose second unit lies in the range of escapes; without the pair
        // test the character would be torn apart.
        if (!IsByteEscape(text[i]) || paired)
            continue;
        if (!flushRun(i))
            return std::nullopt;
        out.push_back(static_cast<char>(text[i] & 0xFF));
        runStart = i + 1;
    }
    if (!flushRun(text.size()))
        return std::nullopt;
    return out;
}

std::string ToGeneralizedUtf8(std::u16string_view text)
{
    // Keep never fails, so the dereference holds.
    return *Utf16ToUtf8Impl(text, LoneSurrogate::Keep);
}

std::u16string FromGeneralizedUtf8(std::string_view text)
{
    std::u16string out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size();) {
        // Takes surrogates, so lone ones written by ToGeneralizedUtf8 come back as the same units.
        long code = DecodeUtf8(text, i, true);
        if (code < 0) {
            code = 0xFFFD;
            ++i;
        }
        AppendUtf16(out, code);
    }
    return out;
}

std::u16string FromUtf8(std::string_view text)
{
    return *Utf8ToUtf16Impl(text, false);
}

std::string ToUtf8(std::u16string_view text)
{
    return *Utf16ToUtf8Impl(text, LoneSurrogate::Replace);
}

} // namespace base
