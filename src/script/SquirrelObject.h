// A native handle on one script value, and the error the script binding throws.
#pragma once

#include "squirrel/Api.h"

#include <cstdint>
#include <functional>
#include <string>

namespace script {

using squirrel::HSQUIRRELVM;
using squirrel::SQInteger;
using squirrel::SQRESULT;

// The exception of the script binding: one wide text, the error description.
class SquirrelError {
public:
    explicit SquirrelError(std::u16string description)
        : m_description(std::move(description))
    {
    }
    const std::u16string& Description() const { return m_description; }

private:
    std::u16string m_description;
};

// Holds one script value (a strong reference). After the engine has stopped it reads as null;
// the machine has already cleared what the value held, and releasing it then only frees the
// emptied object.
class SquirrelObject {
public:
    SquirrelObject();
    // The value at stack index `index` of the engine's machine.
    static SquirrelObject FromStack(SQInteger index);
    explicit SquirrelObject(const squirrel::Value& value);
    SquirrelObject(const SquirrelObject& other);
    SquirrelObject& operator=(const SquirrelObject& other);
    ~SquirrelObject();

    squirrel::Type GetType() const { return Value().GetType(); }
    bool IsNull() const { return Value().IsNull(); }
    const squirrel::Value& Value() const;
    // Pushes the value onto the engine's stack.
    void Push() const;

    // The slot `key` (null when missing or when this is not a table, class, instance or array).
    SquirrelObject GetValue(const char16_t* key) const;
    SquirrelObject GetValue(int32_t index) const;
    // Sets (creating when missing) the slot `key`; false when this cannot hold slots.
    bool SetValue(const char16_t* key, int32_t value);
    bool SetValue(const char16_t* key, const std::u16string& value);
    bool SetValue(const char16_t* key, const SquirrelObject& value);
    // Elements of a table, array or string; 0 for anything else.
    int32_t Len() const;
    // Calls `visit(key, value)` for each slot of a table, in the table's order.
    void ForEach(
        const std::function<void(const SquirrelObject&, const SquirrelObject&)>& visit) const;

    // Integers as they are, floats truncated toward zero, anything else 0.
    int32_t ToInteger() const;
    // The text of a string, empty for anything else.
    std::u16string ToString() const;
    // Script truth: null, 0, 0.0 and false are false.
    bool ToBool() const;
    // The native pointer of a class instance (null for anything else).
    void* GetInstanceUp() const;
    bool SetInstanceUp(void* pointer);

private:
    bool Alive() const;

    squirrel::Value m_value;
    uint32_t m_generation;
};

} // namespace script
