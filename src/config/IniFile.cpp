// IniFile over SimpleIni, with our UTF-8/ANSI converter.
#include "IniFile.h"

#include "base/Charset.h"
#include "base/DebugTrace.h"
#include "platform/FileSystem.h"

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <optional>

#define SI_NO_CONVERSION
#define SI_IMPLEMENTATION
#include <SimpleIni.h>

namespace config {

namespace {

// The text of the load in progress, decoded by IniFile before SimpleIni parses it (the
// decoding depends on the signature of the text, not on the document's mode).
thread_local const std::u16string* t_decoded = nullptr;

// UTF-16LE bytes after a byte-order mark to units; NUL units become the NUL escape U+DC00 (as
// in the other encodings), a final odd byte becomes the escape of its value.
std::u16string DecodeUtf16Le(std::string_view bytes)
{
    std::u16string out;
    out.reserve(bytes.size() / 2 + 1);
    for (size_t at = 0; at + 1 < bytes.size(); at += 2) {
        char16_t unit = static_cast<char16_t>(
            static_cast<unsigned char>(bytes[at]) | static_cast<unsigned char>(bytes[at + 1]) << 8);
        out.push_back(unit == 0 ? char16_t(0xDC00) : unit);
    }
    if (bytes.size() % 2)
        out.push_back(static_cast<char16_t>(0xDC00 + static_cast<unsigned char>(bytes.back())));
    return out;
}

// A line that opens a section name without closing it is meant to be skipped, but the parser
// then files the next key under a name that runs across the line break, and that name comes
// back out as several lines. Such a line becomes a comment: it is kept, and harms nothing.
void CommentOutOpenSectionLines(std::u16string& text)
{
    size_t lineStart = 0;
    while (lineStart < text.size()) {
        size_t lineEnd = text.find_first_of(u"\r\n", lineStart);
        if (lineEnd == std::u16string::npos)
            lineEnd = text.size();
        size_t first = lineStart;
        while (first < lineEnd && (text[first] == u' ' || text[first] == u'\t'))
            ++first;
        std::u16string_view line(text.data() + first, lineEnd - first);
        if (!line.empty() && line[0] == u'[' && line.find(u']') == std::u16string_view::npos) {
            text.insert(lineStart, 1, u';');
            ++lineEnd;
        }
        lineStart = lineEnd + 1;
    }
}

// SimpleIni's converter for char16_t: loads what IniFile decoded, and stores generalized UTF-8
// (lone surrogates kept), which IniFile::Render encodes as the file's text afterwards.
class Utf16Converter {
public:
    Utf16Converter() = default;
    explicit Utf16Converter(bool) { }

    size_t SizeFromStore(const char*, size_t)
    {
        return t_decoded ? t_decoded->size() : static_cast<size_t>(-1);
    }

    bool ConvertFromStore(const char*, size_t, char16_t* out, size_t outSize)
    {
        if (!t_decoded || t_decoded->size() > outSize)
            return false;
        std::memcpy(out, t_decoded->data(), t_decoded->size() * sizeof(char16_t));
        return true;
    }

    // Size in bytes including the NUL.
    size_t SizeToStore(const char16_t* text) { return base::ToGeneralizedUtf8(text).size() + 1; }

    bool ConvertToStore(const char16_t* text, char* out, size_t outSize)
    {
        std::string bytes = base::ToGeneralizedUtf8(text);
        if (bytes.size() + 1 > outSize)
            return false;
        std::memcpy(out, bytes.data(), bytes.size() + 1);
        return true;
    }
};

using Document = CSimpleIniTempl<char16_t, SI_GenericNoCase<char16_t>, Utf16Converter>;

constexpr char kSignature[] = "\xEF\xBB\xBF";

void TraceMissing(const char16_t* key)
{
    DebugTrace("IniFile : Name = %s not find!", base::ToUtf8(key ? key : u"").c_str());
}

// The C library's decimal conversion of a wide text: leading white space, an optional sign,
// digits up to the first non-digit; out-of-range values saturate.
int32_t ParseDecimal(const std::u16string& text)
{
    size_t i = 0;
    while (i < text.size() && (text[i] == u' ' || (text[i] >= u'\t' && text[i] <= u'\r')))
        ++i;
    bool negative = false;
    if (i < text.size() && (text[i] == u'+' || text[i] == u'-'))
        negative = text[i++] == u'-';
    int64_t value = 0;
    for (; i < text.size() && text[i] >= u'0' && text[i] <= u'9'; ++i) {
        value = value * 10 + (text[i] - u'0');
        if (value > INT64_C(0x80000000))
            value = INT64_C(0x80000000); // saturates, like the C conversion
    }
    if (negative)
        value = -value;
    return static_cast<int32_t>(std::clamp<int64_t>(value, INT32_MIN, INT32_MAX));
}

} // namespace

struct IniFile::Document : config::Document {
    Document()
        : config::Document(false, false, false)
    {
        SetSpaces(false);
    }
};

IniFile::IniFile()
    : m_section(u"BOOT")
    , m_document(std::make_unique<Document>())
{
}

IniFile::~IniFile() = default;

void IniFile::SelectSection(const InternedString& section)
{
    m_section = section;
}

namespace {

// The full path of a file name, links resolved, for comparing a save target with a refused load.
std::string CanonicalPath(const std::string& fileName)
{
    std::error_code error;
    std::filesystem::path path
        = std::filesystem::weakly_canonical(std::filesystem::absolute(fileName, error), error);
    return error ? fileName : path.string();
}

const char* FailureText(platform::ReadFailure failure)
{
    switch (failure) {
    case platform::ReadFailure::NotRegular:
        return "not a regular file";
    case platform::ReadFailure::TooLarge:
        return "larger than 16 MiB";
    default:
        return "cannot be read";
    }
}

} // namespace

bool IniFile::Load(const std::string& fileName)
{
    std::string path = fileName;
    if (!platform::FileExists(path))
        path = platform::CurrentFolder() + "/" + fileName;
    platform::ReadFailure failure;
    std::optional<std::string> bytes = platform::ReadRegularFile(path, kMaxIniFileSize, &failure);
    if (!bytes) {
        if (failure != platform::ReadFailure::Missing) {
            // Saving over a file we could not read would destroy what it holds.
            DebugTrace(
                "IniFile : %s is %s; it will not be written", path.c_str(), FailureText(failure));
            m_refusedPaths.push_back(CanonicalPath(path));
        }
        return false;
    }
    return LoadFromMemory(bytes->data(), bytes->size()) == SI_OK;
}

int IniFile::LoadFromMemory(const char* bytes, size_t size)
{
    std::string_view text(bytes, size);
    std::u16string decoded;
    if (text.substr(0, 3) == kSignature) {
        decoded = base::DecodeLossless(text.substr(3), base::TextEncoding::Utf8);
    } else if (text.substr(0, 2) == "\xFF\xFE") {
        decoded = DecodeUtf16Le(text.substr(2));
        m_utf16 = true;
    } else {
        decoded = base::DecodeLossless(text, base::TextEncoding::Ansi);
    }
    if (decoded.empty())
        return SI_OK;
    CommentOutOpenSectionLines(decoded);
    // SimpleIni takes the decoded text through the converter; the bytes it is handed only need
    // to be non-empty and free of a UTF-8 signature.
    t_decoded = &decoded;
    static const char kPlaceholder[] = " ";
    int result = m_document->LoadData(kPlaceholder, 1);
    t_decoded = nullptr;
    return result;
}

InternedString IniFile::GetText(const char16_t* key) const
{
    std::u16string section = m_section.ToU16String();
    const char16_t* value = m_document->GetValue(section.c_str(), key, nullptr);
    if (!value) {
        TraceMissing(key);
        return InternedString();
    }
    return InternedString(value);
}

InternedString IniFile::GetString(const char16_t* key, const char16_t* defaultText) const
{
    InternedString value = GetText(key);
    if (value.IsEmpty())
        return InternedString(defaultText ? defaultText : u"");
    return value;
}

int32_t IniFile::GetInt(const char16_t* key) const
{
    return GetInt(key, 0);
}

int32_t IniFile::GetInt(const char16_t* key, int32_t defaultValue) const
{
    InternedString value = GetText(key);
    if (value.IsEmpty())
        return defaultValue;
    return ParseDecimal(value.ToU16String());
}

namespace {

bool HasLineBreak(std::u16string_view text)
{
    return text.find_first_of(u"\r\n") != std::u16string_view::npos;
}

} // namespace

bool IniFile::SetString(const char16_t* value, const char16_t* key)
{
    std::u16string section = m_section.ToU16String();
    // A line break would start a new key or section on the next load; "=" in a key or "]" in a
    // section name would split the name.
    std::u16string_view keyText = key ? key : u"";
    if ((value && HasLineBreak(value)) || HasLineBreak(keyText)
        || keyText.find(u'=') != std::u16string_view::npos || HasLineBreak(section)
        || section.find(u']') != std::u16string::npos) {
        DebugTrace("IniFile : Name = %s refused: a line break or separator in the text",
            base::ToUtf8(keyText).c_str());
        return false;
    }
    SI_Error result = m_document->SetValue(section.c_str(), value ? key : nullptr, value);
    if (result < 0) {
        TraceMissing(key);
        return false;
    }
    return true;
}

bool IniFile::SetInt(const char16_t* key, int32_t value)
{
    std::string digits = std::to_string(value);
    return SetString(base::FromUtf8(digits).c_str(), key);
}

bool IniFile::Render(std::string& out, bool addSignature) const
{
    // SimpleIni writes values through C strings, so it renders generalized UTF-8 (NUL and the
    // byte escapes stay multi-byte sequences); the result is then encoded as the file's text.
    std::string text;
    if (m_document->Save(text, false) < 0)
        return false;
    // SimpleIni ends lines with LF on this platform; the files use CR LF.
    std::string lines;
    lines.reserve(text.size() + text.size() / 16);
    for (char c : text) {
        if (c == '\n')
            lines.push_back('\r');
        lines.push_back(c);
    }
    std::u16string units = base::FromGeneralizedUtf8(lines);
    if (m_utf16) {
        // A document read from UTF-16 goes back as UTF-16LE with its byte-order mark.
        out.assign("\xFF\xFE");
        out.reserve(2 + units.size() * 2);
        for (char16_t unit : units) {
            if (unit == 0xDC00)
                unit = 0;
            out.push_back(static_cast<char>(unit & 0xFF));
            out.push_back(static_cast<char>(unit >> 8));
        }
        return true;
    }
    bool utf8 = m_document->IsUnicode();
    std::optional<std::string> bytes
        = base::EncodeLossless(units, utf8 ? base::TextEncoding::Utf8 : base::TextEncoding::Ansi);
    if (!bytes)
        return false;
    out = addSignature && utf8 ? kSignature + *bytes : std::move(*bytes);
    return true;
}

bool IniFile::Save(const std::string& fileName) const
{
    if (!m_refusedPaths.empty()) {
        std::string target = CanonicalPath(fileName);
        for (const std::string& refused : m_refusedPaths) {
            if (refused == target) {
                DebugTrace("IniFile : %s was not readable; it is not written", fileName.c_str());
                return false;
            }
        }
    }
    std::string text;
    if (!Render(text, true))
        return false;
    return platform::WriteFileAtomically(fileName, text);
}

std::string IniFile::SaveToText() const
{
    std::string text;
    Render(text, false);
    return text;
}

void IniFile::SetUtf8Mode()
{
    if (m_document->IsEmpty())
        m_document->SetUnicode(true);
}

bool IniFile::IsUtf8Mode() const
{
    return m_document->IsUnicode();
}

std::vector<std::u16string> IniFile::Sections() const
{
    Document::TNamesDepend names;
    m_document->GetAllSections(names);
    names.sort(Document::Entry::LoadOrder());
    std::vector<std::u16string> result;
    for (const Document::Entry& entry : names)
        result.emplace_back(entry.pItem);
    return result;
}

std::vector<std::pair<std::u16string, std::u16string>> IniFile::Entries(
    const std::u16string& section) const
{
    Document::TNamesDepend keys;
    m_document->GetAllKeys(section.c_str(), keys);
    keys.sort(Document::Entry::LoadOrder());
    std::vector<std::pair<std::u16string, std::u16string>> result;
    for (const Document::Entry& key : keys) {
        const char16_t* value = m_document->GetValue(section.c_str(), key.pItem, nullptr);
        result.emplace_back(key.pItem, value ? value : u"");
    }
    return result;
}

} // namespace config
