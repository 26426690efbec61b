// IniFile over SimpleIni, with our UTF-8/ANSI converter.
#include "IniFile.h"

#include "base/Charset.h"
#include "base/DebugTrace.h"
#include "platform/FileSystem.h"

#include <algorithm>
#include <cstring>
#include <optional>

#define SI_NO_CONVERSION
#define SI_IMPLEMENTATION
#include <SimpleIni.h>

namespace config {

namespace {

// How the bytes handed to SimpleIni are decoded. It depends on the signature of the text being
// loaded, not on the document's mode, so IniFile sets it around each load.
thread_local bool t_loadIsUtf8 = false;

// SimpleIni's converter for char16_t: loads UTF-8 or ANSI per t_loadIsUtf8, stores UTF-8 in
// UTF-8 mode and ANSI otherwise. A failed conversion is an error, never a silent loss.
class Utf16Converter {
public:
    Utf16Converter() = default;
    explicit Utf16Converter(bool storeIsUtf8)
        : m_storeIsUtf8(storeIsUtf8)
    {
    }

    size_t SizeFromStore(const char* data, size_t size)
    {
        m_decoded = Decode(data, size);
        return m_decoded ? m_decoded->size() : static_cast<size_t>(-1);
    }

    bool ConvertFromStore(const char* data, size_t size, char16_t* out, size_t outSize)
    {
        if (!m_decoded)
            m_decoded = Decode(data, size);
        if (!m_decoded || m_decoded->size() > outSize)
            return false;
        std::memcpy(out, m_decoded->data(), m_decoded->size() * sizeof(char16_t));
        m_decoded.reset();
        return true;
    }

    // Size in bytes including the NUL.
    size_t SizeToStore(const char16_t* text)
    {
        auto bytes = Encode(text);
        return bytes ? bytes->size() + 1 : static_cast<size_t>(-1);
    }

    bool ConvertToStore(const char16_t* text, char* out, size_t outSize)
    {
        auto bytes = Encode(text);
        if (!bytes || bytes->size() + 1 > outSize)
            return false;
        std::memcpy(out, bytes->data(), bytes->size());
        out[bytes->size()] = 0;
        return true;
    }

private:
    static std::optional<std::u16string> Decode(const char* data, size_t size)
    {
        // SimpleIni stops at an embedded NUL; so does the decoder.
        std::string_view text(data, strnlen(data, size));
        return t_loadIsUtf8 ? base::Utf8ToUtf16(text) : base::AnsiToUtf16(text);
    }

    std::optional<std::string> Encode(const char16_t* text) const
    {
        std::u16string_view view(text);
        return m_storeIsUtf8 ? base::Utf16ToUtf8(view) : base::Utf16ToAnsi(view);
    }

    bool m_storeIsUtf8 = false;
    std::optional<std::u16string> m_decoded;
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

bool IniFile::Load(const std::string& fileName)
{
    std::string path = fileName;
    if (!platform::FileExists(path))
        path = platform::CurrentFolder() + "/" + fileName;
    std::optional<std::string> bytes = platform::ReadWholeFile(path);
    if (!bytes)
        return false;
    return LoadFromMemory(bytes->data(), bytes->size()) == SI_OK;
}

int IniFile::LoadFromMemory(const char* bytes, size_t size)
{
    bool utf8 = size >= 3 && std::memcmp(bytes, kSignature, 3) == 0;
    if (utf8) {
        bytes += 3;
        size -= 3;
    }
    if (size == 0)
        return SI_OK;
    // The whole text is decoded before SimpleIni parses anything, so text that fails to decode
    // loads nothing. A document that already holds data takes the new sections and keys too.
    t_loadIsUtf8 = utf8;
    return m_document->LoadData(bytes, size);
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

bool IniFile::SetString(const char16_t* value, const char16_t* key)
{
    std::u16string section = m_section.ToU16String();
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
    std::string text;
    if (m_document->Save(text, addSignature) < 0)
        return false;
    // SimpleIni ends lines with LF on this platform; the files use CR LF.
    out.clear();
    out.reserve(text.size() + text.size() / 16);
    for (char c : text) {
        if (c == '\n')
            out.push_back('\r');
        out.push_back(c);
    }
    return true;
}

bool IniFile::Save(const std::string& fileName) const
{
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
