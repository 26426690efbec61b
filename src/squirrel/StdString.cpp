// The string library: format, strip, lstrip, rstrip, split (the regexp class is in Regexp).
#include "BaseLib.h"
#include "Regexp.h"
#include "StdLib.h"
#include "Text.h"

#include <algorithm>
#include <charconv>
#include <cstdio>
#include <cstring>
#include <memory>

namespace squirrel {

namespace {

// The text up to its first NUL: the C library functions that format, split and match see no
// further.
std::u16string_view UpToNul(std::u16string_view text)
{
    // With no NUL, find gives npos and substr then keeps the whole text.
    return text.substr(0, text.find(u'\0'));
}

// The ASCII blanks only: space and the run from tab to carriage return, 9 to 13. Wider Unicode
// blanks such as U+00A0 count as text.
bool IsSpace(char16_t c)
{
    return c == u' ' || (c >= u'\t' && c <= u'\r');
}

// One printf conversion of `format` (a '%' spec) with one argument, appended to out.
// Appends what printf wrote: ASCII as it is, anything else read as UTF-8.
void AppendFormatted(std::u16string& out, std::string_view text)
{
    // One byte of 0x80 or more sends the whole text through ToWide, because a multi-byte character
    // can't be converted byte by byte. Pure ASCII skips that decoding.
    for (char c : text)
        if (static_cast<unsigned char>(c) >= 0x80) {
            out += ToWide(text);
            return;
        }
    out.append(text.begin(), text.end());
}

// A conversion with no flag but '-', a width and perhaps a precision, which we lay out
// ourselves exactly as printf does for %d and %s.
struct SimpleSpec {
    bool left = false;
    int width = 0;
    // -1 means no precision was written. A lone '.' gives 0, which is different: "%.s" keeps no
    // characters at all.
    int precision = -1;
};

// Reads the spec from left to right and succeeds only if the conversion letter is all that
// remains. "%-8.3s" gives left, width 8, precision 3. "%+d" stops at the '+' with two characters
// left and returns false, so the caller falls back to snprintf. After a false return `simple` may
// be half filled and must not be used.
bool ParseSimpleSpec(const std::string& spec, SimpleSpec& simple)
{
    size_t at = 1;
    if (at < spec.size() && spec[at] == '-')
        simple.left = true, ++at;
    for (; at < spec.size() && spec[at] >= '0' && spec[at] <= '9'; ++at) {
        // Only a leading zero is the flag: "%05d" is refused here, while in "%10d" the width is
        // already 1 when the zero comes.
        if (simple.width == 0 && spec[at] == '0')
            return false; // the zero flag
        simple.width = simple.width * 10 + (spec[at] - '0');
    }
    if (at < spec.size() && spec[at] == '.') {
        simple.precision = 0;
        for (++at; at < spec.size() && spec[at] >= '0' && spec[at] <= '9'; ++at)
            simple.precision = simple.precision * 10 + (spec[at] - '0');
    }
    return at + 1 == spec.size();
}

// Appends `text` (ASCII) padded with blanks to the width.
template <typename Text> void AppendPadded(std::u16string& out, const SimpleSpec& simple, Text text)
{
    // The sizes are unsigned, so the comparison has to come before the subtraction; a text wider
    // than the width gets no padding and is never cut here.
    size_t pad = static_cast<size_t>(simple.width) > text.size()
        ? static_cast<size_t>(simple.width) - text.size()
        : 0;
    if (!simple.left)
        out.append(pad, u' ');
    out.append(text.begin(), text.end());
    if (simple.left)
        out.append(pad, u' ');
}

// Formats one argument by the conversion letter, which is also the last character of `spec`.
// Success is 0; a wrong argument type or an unknown letter raises an error, and the caller stops
// on a negative result. Integers and strings append to `out` inside their case, while the float
// cases leave their text in `buffer` for the shared append at the end.
int32_t FormatOne(
    Vm* vm, const std::string& spec, char conversion, const Value& argument, std::u16string& out)
{
    char buffer[512];
    switch (conversion) {
    case 'd':
    case 'i':
    case 'c':
    case 'o':
    case 'u':
    case 'x':
    case 'X': {
        if (!argument.IsNumber())
            return vm->ThrowError(std::string("integer expected for the specified format"));
        int32_t value = argument.ToInt();
        // A bare "%c" with a value outside ASCII goes out as a UTF-16 unit. Through snprintf, 0xE9
        // would become a single byte, which AppendFormatted would then try to read as UTF-8.
        if (conversion == 'c' && spec.size() == 2 && (value < 0 || value > 0x7F)) {
            out.push_back(static_cast<char16_t>(value));
            return 0;
        }
        SimpleSpec simple;
        // A precision on %d means a minimum number of digits, which AppendPadded can't produce:
        // "%5.3d" of 7 must read "  007". Such specs go on to snprintf.
        if (conversion == 'd' && ParseSimpleSpec(spec, simple) && simple.precision < 0) {
            // The decimal form, padded, without printf's parsing.
            auto [end, error] = std::to_chars(buffer, buffer + sizeof buffer, value);
            AppendPadded(out, simple, std::string_view(buffer, static_cast<size_t>(end - buffer)));
            return 0;
        }
        // A NUL character counts: the length written, not the C string, is appended.
        int written = std::snprintf(buffer, sizeof buffer, spec.c_str(), value);
        // snprintf returns the length it wanted to write, or a negative number on failure. The
        // clamp keeps the view inside the characters really stored, without the terminator.
        written = std::clamp(written, 0, static_cast<int>(sizeof buffer) - 1);
        AppendFormatted(out, std::string_view(buffer, static_cast<size_t>(written)));
        return 0;
    }
    case 'f':
    case 'e':
    case 'E':
    case 'g':
    case 'G':
        if (!argument.IsNumber())
            return vm->ThrowError(std::string("float expected for the specified format"));
        // The float conversions read a double from the variable arguments, so the value must be
        // passed as one.
        std::snprintf(buffer, sizeof buffer, spec.c_str(), static_cast<double>(argument.ToFloat()));
        break;
    case 's': {
        if (!argument.Is(Type::String))
            return vm->ThrowError(std::string("string expected for the specified format"));
        std::u16string_view view = argument.AsString()->View();
        SimpleSpec simple;
        // The shortcut needs plain ASCII because printf counts width and precision in bytes, and
        // only there is one character one byte. A NUL rules it out as well, since printf would
        // stop at it.
        if (ParseSimpleSpec(spec, simple) && std::all_of(view.begin(), view.end(), [](char16_t c) {
                return c > 0 && c < 0x80;
            })) {
            // ASCII without NUL: cut to the precision and padded to the width, as printf would.
            if (simple.precision >= 0 && view.size() > static_cast<size_t>(simple.precision))
                view = view.substr(0, static_cast<size_t>(simple.precision));
            // With "%-6.2s" and "abc" the view is now "ab", followed by four blanks.
            AppendPadded(out, simple, view);
            return 0;
        }
        std::string text = ToNarrow(view);
        // The first call only measures, since a string can be longer than `buffer`. The second
        // writes into a string with one extra place for the terminator, which the resize then
        // drops. A failed measurement counts as length 0.
        int length = std::snprintf(nullptr, 0, spec.c_str(), text.c_str());
        std::string formatted(static_cast<size_t>(length < 0 ? 0 : length) + 1, '\0');
        std::snprintf(formatted.data(), formatted.size(), spec.c_str(), text.c_str());
        formatted.resize(formatted.size() - 1);
        AppendFormatted(out, formatted);
        return 0;
    }
    default:
        return vm->ThrowError(std::string("invalid format"));
    }
    AppendFormatted(out, buffer);
    return 0;
}

// Copies literal text and turns each '%' into a narrow spec that FormatOne handles with the next
// argument. Slot 2 holds the format, so arguments start at 3; surplus ones are ignored. For
// "a=%-4d|" and 7, the spec is "%-4d" and the result "a=7   |".
int32_t StringFormat(Vm* vm)
{
    std::u16string_view format = UpToNul(vm->At(2).AsString()->View());
    int32_t next = 3;
    std::u16string out;
    for (size_t i = 0; i < format.size(); ++i) {
        char16_t c = format[i];
        if (c != u'%') {
            out.push_back(c);
            continue;
        }
        // Only a '%' directly after the first is an escape. In "%5%" the second one is taken as a
        // conversion letter, which FormatOne rejects.
        if (i + 1 < format.size() && format[i + 1] == u'%') {
            out.push_back(u'%');
            ++i;
            continue;
        }
        std::string spec = "%";
        size_t at = i + 1;
        // strchr alone would accept too much: it finds the terminator when asked for 0, and the
        // cast to char can fold a wide character onto a flag, as U+012D becomes '-'. The two tests
        // after it exclude both.
        while (at < format.size() && std::strchr("-+ #0", static_cast<char>(format[at]))
            && format[at] < 0x80 && format[at] != 0)
            spec.push_back(static_cast<char>(format[at++]));
        size_t digits = 0;
        while (at < format.size() && format[at] >= u'0' && format[at] <= u'9') {
            spec.push_back(static_cast<char>(format[at++]));
            // The third digit raises the error, so 99 is the largest width. Leading zeros were
            // already taken as flags and don't count.
            if (++digits > 2)
                return vm->ThrowError(std::string("width format too long"));
        }
        if (at < format.size() && format[at] == u'.') {
            spec.push_back('.');
            ++at;
            digits = 0;
            while (at < format.size() && format[at] >= u'0' && format[at] <= u'9') {
                spec.push_back(static_cast<char>(format[at++]));
                if (++digits > 2)
                    return vm->ThrowError(std::string("precision format too long"));
            }
        }
        // Checked before the conversion letter is looked at, so a lone '%' with no argument left
        // reports this error and not "invalid format".
        if (next > vm->GetTop())
            return vm->ThrowError(std::string("not enough paramters for the given format string"));
        // The end of the format or a non-ASCII character becomes NUL, which no case in FormatOne
        // accepts, so it ends in "invalid format".
        char conversion
            = at < format.size() && format[at] < 0x80 ? static_cast<char>(format[at]) : '\0';
        spec.push_back(conversion);
        if (FormatOne(vm, spec, conversion, vm->At(next), out) < 0)
            return kNativeError;
        ++next;
        // Leaves i on the conversion letter; the loop's own ++i steps past it.
        i = at;
    }
    // The size is checked before the script string is made, and a refusal ends the call as an
    // error.
    if (!vm->CheckSize(static_cast<int64_t>(out.size())))
        return kNativeError;
    vm->Push(vm->Shared().MakeString(std::u16string_view(out)));
    return 1;
}

// Moves `begin` and `end` towards each other over the blanks and pushes what lies between. The
// left side goes first, because its result is the lower limit for the right side.
int32_t Strip(Vm* vm, bool left, bool right)
{
    std::u16string_view text = vm->At(2).AsString()->View();
    size_t begin = 0;
    size_t end = text.size();
    while (left && begin < end && IsSpace(text[begin]))
        ++begin;
    // rstrip alone never looks at the first character: "   " keeps one blank (as 2.1.1 does).
    size_t floor = left || text.empty() ? begin : 1;
    // For strip the floor equals `begin`, so a text of blanks alone ends up empty and `end` can't
    // pass below `begin`.
    while (right && end > floor && IsSpace(text[end - 1]))
        --end;
    vm->Push(vm->Shared().MakeString(text.substr(begin, end - begin)));
    return 1;
}

int32_t StringStrip(Vm* vm)
{
    return Strip(vm, true, true);
}

int32_t StringLStrip(Vm* vm)
{
    return Strip(vm, true, false);
}

int32_t StringRStrip(Vm* vm)
{
    return Strip(vm, false, true);
}

// Cuts the text at any one of the separator characters and drops empty pieces: "a,,b," split at
// "," gives "a" and "b". The separator string is a set of characters, not a sequence to be matched
// as a whole.
int32_t StringSplit(Vm* vm)
{
    std::u16string_view text = UpToNul(vm->At(2).AsString()->View());
    std::u16string_view separators = vm->At(3).AsString()->View();
    // Tested before the cut at NUL. Separators that begin with a NUL pass this test, are then
    // empty, and the text comes back as a single piece.
    if (separators.empty())
        return vm->ThrowError(std::string("empty separators string"));
    separators = UpToNul(separators);
    auto* pieces = new Array(vm->Shared());
    Value result(pieces);
    size_t start = 0;
    // Runs one step past the last character: i == text.size() acts as a closing separator and
    // stores the final piece.
    for (size_t i = 0; i <= text.size(); ++i) {
        if (i < text.size() && separators.find(text[i]) == std::u16string_view::npos)
            continue;
        if (i > start)
            pieces->m_values.push_back(vm->Shared().MakeString(text.substr(start, i - start)));
        start = i + 1;
    }
    vm->Push(result);
    return 1;
}

// ---- the regexp class

int kRegexpTag;

// Installed as the instance's hook by RegexpConstructor; it takes back the pointer that the
// constructor released from its unique_ptr.
int32_t DeleteRegexp(void* pointer, int32_t)
{
    delete static_cast<Regexp*>(pointer);
    return 1;
}

// Finds the Regexp behind `this`, or raises an error and returns nullptr, in which case the caller
// must return kNativeError without raising again. The address of kRegexpTag is the mark, not its
// value. Base classes are searched too, so instances of derived classes are accepted.
Regexp* ThisRegexp(Vm* vm)
{
    const Value& self = vm->At(1);
    bool tagged = false;
    if (self.Is(Type::Instance))
        for (Class* at = self.AsInstance()->GetClass(); at && !tagged; at = at->Base())
            tagged = at->m_typeTag == &kRegexpTag;
    // A tagged instance can still have no Regexp, for example when its constructor hasn't run, and
    // gets the same error.
    if (tagged)
        if (auto* regexp = static_cast<Regexp*>(self.AsInstance()->m_userPointer))
            return regexp;
    vm->ThrowError(std::string("invalid type tag"));
    return nullptr;
}

int32_t RegexpConstructor(Vm* vm)
{
    // Only a fresh regexp: `constructor.call` on another object must not replace its pointer.
    const Value& self = vm->At(1);
    // A pointer already set means the constructor has succeeded on this object before; running it
    // again would lose the first Regexp.
    bool fresh = self.Is(Type::Instance) && self.AsInstance()->m_userPointer == nullptr;
    for (Class* at = fresh ? self.AsInstance()->GetClass() : nullptr; fresh; at = at->Base()) {
        if (!at)
            fresh = false;
        else if (at->m_typeTag == &kRegexpTag)
            break;
    }
    if (!fresh)
        return vm->ThrowError(std::string("invalid type tag"));
    // The unique_ptr frees the Regexp if the pattern turns out bad and the function returns with
    // the error.
    auto regexp = std::make_unique<Regexp>(UpToNul(vm->At(2).AsString()->View()));
    if (!regexp->Ok())
        return vm->ThrowError(regexp->Error());
    Instance* instance = vm->At(1).AsInstance();
    // Ownership passes to the instance only after the pattern compiled. The hook belongs with the
    // pointer: set one without the other and the Regexp is never deleted.
    instance->m_userPointer = regexp.release();
    instance->m_hook = DeleteRegexp;
    return 0;
}

int32_t RegexpMatch(Vm* vm)
{
    Regexp* regexp = ThisRegexp(vm);
    if (!regexp)
        return kNativeError;
    vm->Push(Value::Bool(regexp->Match(UpToNul(vm->At(2).AsString()->View()))));
    return 1;
}

// What a search from `start` sees: the text up to the first NUL at or after `start`.
std::u16string_view SearchedText(std::u16string_view text, int32_t start)
{
    // A start outside the text is not judged here; the whole text and the start go on to
    // Regexp::Search. The test also keeps a negative start from turning into a huge offset in
    // find. For "ab\0cd", start 0 sees "ab", while start 3 sees all five characters, so offsets
    // still count from the beginning of the string.
    if (start < 0 || static_cast<size_t>(start) > text.size())
        return text;
    return text.substr(0, text.find(u'\0', static_cast<size_t>(start)));
}

Value Span(Vm* vm, int32_t begin, int32_t end)
{
    SharedState& shared = vm->Shared();
    auto* table = new Table(shared);
    Value result(table);
    table->Set(shared.m_beginName, Value::Integer(begin));
    table->Set(shared.m_endName, Value::Integer(end));
    return result;
}

// Pushes a begin/end table for the match, or null if there is none. The third argument is
// optional, and the search starts at 0 without it.
int32_t RegexpSearch(Vm* vm)
{
    Regexp* regexp = ThisRegexp(vm);
    if (!regexp)
        return kNativeError;
    // Neither is initialised; they may be read only after Search has returned true.
    int32_t begin, end;
    int32_t start = vm->GetTop() > 2 ? vm->At(3).ToInt() : 0;
    if (!regexp->Search(SearchedText(vm->At(2).AsString()->View(), start), start, begin, end)) {
        vm->Push(Value());
        return 1;
    }
    vm->Push(Span(vm, begin, end));
    return 1;
}

// Like search, but pushes an array with one begin/end table for each subexpression, or null
// without a match. Search has to run first, as the groups are read from the same Regexp
// afterwards.
int32_t RegexpCapture(Vm* vm)
{
    Regexp* regexp = ThisRegexp(vm);
    if (!regexp)
        return kNativeError;
    int32_t begin, end;
    int32_t start = vm->GetTop() > 2 ? vm->At(3).ToInt() : 0;
    if (!regexp->Search(SearchedText(vm->At(2).AsString()->View(), start), start, begin, end)) {
        vm->Push(Value());
        return 1;
    }
    auto* groups = new Array(vm->Shared());
    Value result(groups);
    for (int32_t i = 0; i < regexp->SubexpressionCount(); ++i) {
        // Captures hold a start and a length, while scripts get an end just past the last
        // character: begin 4 with length 3 reads as 4/7.
        const Regexp::Capture& capture = regexp->Group(i);
        // An empty capture reads as 0/0, wherever it was.
        groups->m_values.push_back(capture.length > 0
                ? Span(vm, capture.begin, capture.begin + capture.length)
                : Span(vm, 0, 0));
    }
    vm->Push(result);
    return 1;
}

int32_t RegexpSubexpCount(Vm* vm)
{
    Regexp* regexp = ThisRegexp(vm);
    if (!regexp)
        return kNativeError;
    vm->Push(Value::Integer(regexp->SubexpressionCount()));
    return 1;
}

int32_t RegexpTypeOf(Vm* vm)
{
    vm->Push(vm->Shared().MakeString(std::string_view("regexp")));
    return 1;
}

} // namespace

// Puts the regexp class and the string functions in the root table.
void RegisterStringLibrary(Vm& vm)
{
    // Each count includes `this`, and a negative one is a minimum, so -2 leaves room for the
    // optional start. In the masks 'x' is an instance, 's' a string, 'n' a number and '.'
    // anything. The functions call AsString on their arguments without a test of their own, so a
    // mask must change together with its function.
    static const NativeEntry kRegexp[] = {
        { "constructor", RegexpConstructor, 2, "xs" },
        { "match", RegexpMatch, 2, "xs" },
        { "search", RegexpSearch, -2, "xsn" },
        { "capture", RegexpCapture, -2, "xsn" },
        { "subexpcount", RegexpSubexpCount, 1, "x" },
        { "_typeof", RegexpTypeOf, 1, "x" },
    };
    // The tag address given here is the one ThisRegexp looks for along the class chain.
    Value regexpClass = MakeNativeClass(vm, nullptr, &kRegexpTag, kRegexp, std::size(kRegexp));
    vm.m_root.AsTable()->Set(vm.Shared().MakeString(std::string_view("regexp")), regexpClass);

    static const NativeEntry kString[] = {
        { "format", StringFormat, -2, ".s" },
        { "strip", StringStrip, 2, ".s" },
        { "lstrip", StringLStrip, 2, ".s" },
        { "rstrip", StringRStrip, 2, ".s" },
        { "split", StringSplit, 3, ".ss" },
    };
    RegisterFunctions(vm, vm.m_root.AsTable(), kString, std::size(kString));
}

} // namespace squirrel
