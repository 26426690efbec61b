// The base library's exceptions: a message pattern with up to ten number or text arguments.
#pragma once

#include "InternedString.h"

#include <cstddef>
#include <initializer_list>
#include <string>

namespace base {

// One argument of a message: a number or a text.
struct MessageArgument {
    MessageArgument(double value)
        : isNumber(true)
        , number(value)
    {
    }
    MessageArgument(int value)
        : MessageArgument(static_cast<double>(value))
    {
    }
    MessageArgument(InternedString value)
        : text(std::move(value))
    {
    }
    MessageArgument(const char16_t* value)
        : text(value)
    {
    }

    bool isNumber = false;
    double number = 0;
    InternedString text;
};

// The root of the library's exceptions, thrown by value. The message pattern takes "{d}" or
// "{d,format}" placeholders for argument d (0 to 9) and "\" to make the next character literal.
// Construction formats the message and writes the trace line "Created Throwable( "..." )".
class Throwable {
public:
    static constexpr int kMaxArguments = 10;
    static constexpr size_t kMessageBuffer = 2048;

    Throwable() { Created(); }
    Throwable(InternedString pattern, std::initializer_list<MessageArgument> arguments = {});
    virtual ~Throwable() = default;

    // Formats the message into buffer (size in characters), cut to fit and NUL-terminated;
    // returns the length + 1. Throws FormatException for a malformed pattern.
    size_t FormatMessage(char16_t* buffer, size_t size) const;
    // The message formatted at construction.
    const std::u16string& Message() const { return m_message; }

    const InternedString& Pattern() const { return m_pattern; }
    int ArgumentCount() const { return m_argumentCount; }

protected:
    void Created();

private:
    InternedString m_pattern;
    int m_argumentCount = 0;
    MessageArgument m_arguments[kMaxArguments] = { 0, 0, 0, 0, 0, 0, 0, 0, 0, 0 };
    std::u16string m_message;
};

class Exception : public Throwable {
public:
    using Throwable::Throwable;
};

// A message pattern could not be formatted.
class FormatException : public Exception {
public:
    using Exception::Exception;
};

// The memory pool cannot grow; carries no message.
class OutOfMemoryException : public Exception {
public:
    OutOfMemoryException() = default;
};

// Formats pattern with the given arguments (the formatter of the exceptions).
std::u16string FormatPattern(
    const std::u16string& pattern, const MessageArgument* arguments, int argumentCount);

} // namespace base
