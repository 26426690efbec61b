// Script values: a type code and a payload; reference types count their references.
#pragma once

#include "Inline.h"

#include <bit>
#include <cstdint>
#include <cstring>
#include <utility>

namespace squirrel {

static_assert(std::endian::native == std::endian::little, "values keep numbers in the low half");

// Type codes: a type bit and flag bits, as the host API exposes them.
namespace TypeBits {
constexpr uint32_t Null = 0x1, Integer = 0x2, Float = 0x4, Bool = 0x8, String = 0x10, Table = 0x20,
                   Array = 0x40, UserData = 0x80, Closure = 0x100, NativeClosure = 0x200,
                   Generator = 0x400, UserPointer = 0x800, Thread = 0x1000, FuncProto = 0x2000,
                   Class = 0x4000, Instance = 0x8000, WeakRef = 0x10000;
constexpr uint32_t RefCounted = 0x08000000, Numeric = 0x04000000, Delegable = 0x02000000,
                   CanBeFalse = 0x01000000;
constexpr uint32_t TypeMask = 0x00FFFFFF;
} // namespace TypeBits

enum class Type : uint32_t {
    Null = TypeBits::Null | TypeBits::CanBeFalse,
    Integer = TypeBits::Integer | TypeBits::Numeric | TypeBits::CanBeFalse,
    Float = TypeBits::Float | TypeBits::Numeric | TypeBits::CanBeFalse,
    Bool = TypeBits::Bool | TypeBits::CanBeFalse,
    String = TypeBits::String | TypeBits::RefCounted,
    Table = TypeBits::Table | TypeBits::RefCounted | TypeBits::Delegable,
    Array = TypeBits::Array | TypeBits::RefCounted,
    UserData = TypeBits::UserData | TypeBits::RefCounted | TypeBits::Delegable,
    Closure = TypeBits::Closure | TypeBits::RefCounted,
    NativeClosure = TypeBits::NativeClosure | TypeBits::RefCounted,
    Generator = TypeBits::Generator | TypeBits::RefCounted,
    UserPointer = TypeBits::UserPointer,
    Thread = TypeBits::Thread | TypeBits::RefCounted,
    FuncProto = TypeBits::FuncProto | TypeBits::RefCounted,
    Class = TypeBits::Class | TypeBits::RefCounted,
    Instance = TypeBits::Instance | TypeBits::RefCounted | TypeBits::Delegable,
    WeakRef = TypeBits::WeakRef | TypeBits::RefCounted,
};

inline bool IsRefCounted(Type type)
{
    return static_cast<uint32_t>(type) & TypeBits::RefCounted;
}
inline bool IsNumeric(Type type)
{
    return static_cast<uint32_t>(type) & TypeBits::Numeric;
}
inline uint32_t RawType(Type type)
{
    return static_cast<uint32_t>(type) & TypeBits::TypeMask;
}

// The type name that typeof and the error messages use.
const char* TypeName(Type type);

class Object;
class String;
class Table;
class Array;
class Closure;
class NativeClosure;
class FunctionProto;
class Generator;
class Class;
class Instance;
class WeakRef;
class UserData;
class Vm;

class Object {
public:
    explicit Object(Type type)
        : m_type(type)
    {
    }
    Object(const Object&) = delete;
    Object& operator=(const Object&) = delete;
    virtual ~Object();

    SQ_ALWAYS_INLINE void AddRef() { ++m_refs; }
    SQ_ALWAYS_INLINE void Release()
    {
        if (--m_refs == 0)
            ReleaseLast(this);
    }
    int32_t RefCount() const { return m_refs; }
    Type ObjectType() const { return m_type; }

    // The weak reference that points at this object, made on first request.
    WeakRef* m_weakRef = nullptr;

protected:
    // Frees the object.
    virtual void Destroy() { delete this; }

private:
    // Frees an object whose last reference went. Objects that become free while another is
    // being freed wait in a queue, so that freeing a long chain never recurses deeply.
    static void ReleaseLast(Object* object);

private:
    int32_t m_refs = 0;
    Type m_type;
};

class Value {
public:
    Value()
        : m_type(Type::Null)
    {
        m_raw = 0;
    }
    Value(std::nullptr_t)
        : Value()
    {
    }
    // Numbers are written as the whole payload at once (the number in its low half, as on
    // the little-endian machines we run on): a value made and then copied is read back whole,
    // which a write of half the payload would stall.
    static Value Integer(int32_t i)
    {
        Value v;
        v.m_type = Type::Integer;
        v.m_raw = static_cast<uint32_t>(i);
        return v;
    }
    static Value Float(float f)
    {
        Value v;
        v.m_type = Type::Float;
        v.m_raw = std::bit_cast<uint32_t>(f);
        return v;
    }
    static Value Bool(bool b)
    {
        Value v;
        v.m_type = Type::Bool;
        v.m_raw = b ? 1 : 0;
        return v;
    }
    static Value UserPointer(void* p)
    {
        Value v;
        v.m_type = Type::UserPointer;
        v.m_pointer = p;
        return v;
    }
    // A reference to an object (counted).
    Value(Object* object)
    {
        if (!object) {
            m_type = Type::Null;
            m_raw = 0;
            return;
        }
        m_type = object->ObjectType();
        m_object = object;
        object->AddRef();
    }

    SQ_ALWAYS_INLINE Value(const Value& other)
        : m_type(other.m_type)
        , m_raw(other.m_raw)
    {
        if (IsRefCounted(m_type))
            m_object->AddRef();
    }
    SQ_ALWAYS_INLINE Value(Value&& other) noexcept
        : m_type(other.m_type)
        , m_raw(other.m_raw)
    {
        other.m_type = Type::Null;
        other.m_raw = 0;
    }
    SQ_ALWAYS_INLINE Value& operator=(const Value& other)
    {
        if (IsRefCounted(other.m_type))
            other.m_object->AddRef();
        Type oldType = m_type;
        Object* oldObject = m_object;
        m_type = other.m_type;
        m_raw = other.m_raw;
        if (IsRefCounted(oldType))
            oldObject->Release();
        return *this;
    }
    SQ_ALWAYS_INLINE Value& operator=(Value&& other) noexcept
    {
        if (this == &other)
            return *this;
        Type oldType = m_type;
        Object* oldObject = m_object;
        m_type = other.m_type;
        m_raw = other.m_raw;
        other.m_type = Type::Null;
        other.m_raw = 0;
        if (IsRefCounted(oldType))
            oldObject->Release();
        return *this;
    }
    SQ_ALWAYS_INLINE ~Value()
    {
        if (IsRefCounted(m_type))
            m_object->Release();
    }
    SQ_ALWAYS_INLINE void SetNull()
    {
        Type oldType = m_type;
        Object* oldObject = m_object;
        m_type = Type::Null;
        m_raw = 0;
        if (IsRefCounted(oldType))
            oldObject->Release();
    }
    SQ_ALWAYS_INLINE void SetInteger(int32_t i)
    {
        if (IsRefCounted(m_type))
            SetNull();
        m_type = Type::Integer;
        m_raw = static_cast<uint32_t>(i);
    }

    Type GetType() const { return m_type; }
    bool Is(Type type) const { return m_type == type; }
    bool IsNull() const { return m_type == Type::Null; }
    bool IsNumber() const { return IsNumeric(m_type); }

    int32_t AsInt() const { return m_int; }
    float AsFloat() const { return m_float; }
    bool AsBool() const { return m_int != 0; }
    void* AsPointer() const { return m_pointer; }
    Object* AsObject() const { return m_object; }
    String* AsString() const { return reinterpret_cast<String*>(m_object); }
    Table* AsTable() const { return reinterpret_cast<Table*>(m_object); }
    Array* AsArray() const { return reinterpret_cast<Array*>(m_object); }
    Closure* AsClosure() const { return reinterpret_cast<Closure*>(m_object); }
    NativeClosure* AsNative() const { return reinterpret_cast<NativeClosure*>(m_object); }
    FunctionProto* AsProto() const { return reinterpret_cast<FunctionProto*>(m_object); }
    Generator* AsGenerator() const { return reinterpret_cast<Generator*>(m_object); }
    Class* AsClass() const { return reinterpret_cast<Class*>(m_object); }
    Instance* AsInstance() const { return reinterpret_cast<Instance*>(m_object); }
    WeakRef* AsWeakRef() const { return reinterpret_cast<WeakRef*>(m_object); }
    UserData* AsUserData() const { return reinterpret_cast<UserData*>(m_object); }
    Vm* AsThread() const { return reinterpret_cast<Vm*>(m_object); }

    // Numbers as int or float, converting.
    int32_t ToInt() const { return m_type == Type::Float ? static_cast<int32_t>(m_float) : m_int; }
    float ToFloat() const { return m_type == Type::Float ? m_float : static_cast<float>(m_int); }

    // Truth: null, 0, 0.0 and false are false.
    bool IsFalse() const
    {
        switch (m_type) {
        case Type::Null:
            return true;
        case Type::Integer:
        case Type::Bool:
            return m_int == 0;
        case Type::Float:
            return m_float == 0.0f;
        default:
            return false;
        }
    }

    // Same type and same payload: identity for references, bits for numbers.
    bool RawEquals(const Value& other) const
    {
        return m_type == other.m_type && m_raw == other.m_raw;
    }
    uint64_t RawBits() const { return m_raw; }
    // A word beside the payload that the value never reads, writes or copies: a container may
    // keep its own data in its values there (the table keeps its chain links in its keys).
    int32_t& Extra() { return m_extra; }
    int32_t Extra() const { return m_extra; }

private:
    Type m_type;
    int32_t m_extra;
    union {
        uint64_t m_raw;
        int32_t m_int;
        float m_float;
        void* m_pointer;
        Object* m_object;
    };
};

} // namespace squirrel
