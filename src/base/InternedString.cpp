// Interned string values over the process-wide table.
#include "InternedString.h"

#include "Charset.h"
#include "StringTable.h"

#include <algorithm>
#include <cstring>

namespace base {

namespace {

StringTable& Table()
{
    return StringTable::Instance();
}

// The wide buffer of an 8-bit conversion holds 4,096 characters, NUL included.
constexpr size_t kAnsiLimit = 4095;

} // namespace

// Null becomes handle 0, the empty text, without a call to the table.
InternedString::InternedString(const char16_t* text)
    : m_handle(text ? Table().Intern(text, -1) : 0)
{
}

InternedString::InternedString(std::u16string_view text)
    : m_handle(Table().Intern(text))
{
}

// Each early return leaves m_handle at 0, so text that is refused looks the same as empty text; a
// caller that must tell them apart has to check beforehand.
InternedString::InternedString(const char* text)
{
    if (!text || !*text)
        return;
    auto wide = AnsiToUtf16(std::string_view(text, std::strlen(text)));
    if (!wide || wide->empty() || wide->size() > kAnsiLimit)
        return;
    m_handle = Table().Intern(*wide);
}

InternedString InternedString::FromUtf8(std::string_view text)
{
    return InternedString(std::u16string_view(base::FromUtf8(text)));
}

// No AddRef here: the caller's reference moves into the value, whose destructor will release it.
// The caller must not release it as well.
InternedString InternedString::Adopt(int32_t handle)
{
    InternedString value;
    value.m_handle = handle;
    return value;
}

// The copy needs a reference of its own because both destructors release one. Handle 0 is not
// counted, here or in the other members that add or release references.
InternedString::InternedString(const InternedString& other)
    : m_handle(other.m_handle)
{
    if (m_handle)
        Table().AddRef(m_handle);
}

// The new reference is taken before the old one is released. With self-assignment, or two values
// of the same text, the opposite order could drop the last reference to a text still needed.
InternedString& InternedString::operator=(const InternedString& other)
{
    if (other.m_handle)
        Table().AddRef(other.m_handle);
    int32_t old = std::exchange(m_handle, other.m_handle);
    if (old)
        Table().Release(old);
    return *this;
}

InternedString& InternedString::operator=(InternedString&& other) noexcept
{
    if (this != &other) {
        // The source is left with handle 0, so its destructor releases nothing and the reference
        // count does not change.
        int32_t old = std::exchange(m_handle, std::exchange(other.m_handle, 0));
        if (old)
            Table().Release(old);
    }
    return *this;
}

InternedString::~InternedString()
{
    if (m_handle)
        Table().Release(m_handle);
}

int32_t InternedString::Length() const
{
    return m_handle ? Table().Length(m_handle) : 0;
}

const char16_t* InternedString::Text() const
{
    return Table().Text(m_handle);
}

std::u16string InternedString::ToU16String() const
{
    return m_handle ? Table().Copy(m_handle) : std::u16string();
}

std::string InternedString::ToUtf8() const
{
    return base::ToUtf8(ToU16String());
}

int32_t InternedString::Find(const InternedString& other) const
{
    return Table().Find(m_handle, other.m_handle);
}

// Positions outside the text are pulled to its ends instead of failing: on "hello", (-2, 3) gives
// "hel", (3, 99) gives "lo" and (4, 2) gives the empty text.
InternedString InternedString::Substring(int32_t start, int32_t end) const
{
    std::u16string text = ToU16String();
    int32_t length = static_cast<int32_t>(text.size());
    start = std::clamp(start, 0, length);
    end = std::clamp(end, 0, length);
    if (end <= start)
        return InternedString();
    return InternedString(std::u16string_view(text).substr(
        static_cast<size_t>(start), static_cast<size_t>(end - start)));
}

// Joins copies of both texts and interns the result, so neither operand changes.
InternedString InternedString::operator+(const InternedString& other) const
{
    return InternedString(ToU16String() + other.ToU16String());
}

InternedString InternedString::operator+(const char16_t* text) const
{
    // A null text counts as empty.
    return InternedString(ToU16String() + (text ? text : u""));
}

int InternedString::Compare(const InternedString& other) const
{
    return Table().Compare(m_handle, other.m_handle);
}

// Follows the table's Compare and not the handle numbers, which serve for equality only.
bool InternedString::operator<(const InternedString& other) const
{
    return Compare(other) < 0;
}

} // namespace base
