// A value holding one reference to an interned text.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>

namespace base {

// Equal texts have equal handles, so equality is a handle comparison. Handle 0 is the empty
// text and is what a default-constructed value holds.
class InternedString {
public:
    InternedString() = default;
    // Interns a NUL-terminated wide text.
    InternedString(const char16_t* text);
    InternedString(std::u16string_view text);
    // Converts an 8-bit text in the ANSI charset; empty when it does not convert or is longer
    // than 4,095 characters.
    explicit InternedString(const char* text);
    // Interns UTF-8 text.
    static InternedString FromUtf8(std::string_view text);
    // Takes over a handle whose reference the caller owns.
    static InternedString Adopt(int32_t handle);

    InternedString(const InternedString& other);
    InternedString(InternedString&& other) noexcept
        : m_handle(std::exchange(other.m_handle, 0))
    {
    }
    InternedString& operator=(const InternedString& other);
    InternedString& operator=(InternedString&& other) noexcept;
    ~InternedString();

    int32_t Handle() const { return m_handle; }
    int32_t Length() const;
    bool IsEmpty() const { return m_handle == 0 || Length() == 0; }

    // A NUL-terminated copy in the table's scratch ring: use it at once, never store it.
    const char16_t* Text() const;
    std::u16string ToU16String() const;
    std::string ToUtf8() const;

    // Index of the first occurrence of other's text, or -1.
    int32_t Find(const InternedString& other) const;
    // The characters from start up to, not including, end (empty when end <= start).
    InternedString Substring(int32_t start, int32_t end) const;

    InternedString operator+(const InternedString& other) const;
    InternedString operator+(const char16_t* text) const;

    bool operator==(const InternedString& other) const { return m_handle == other.m_handle; }
    bool operator!=(const InternedString& other) const { return m_handle != other.m_handle; }
    bool operator<(const InternedString& other) const;
    int Compare(const InternedString& other) const;

private:
    int32_t m_handle = 0;
};

} // namespace base

using base::InternedString;
