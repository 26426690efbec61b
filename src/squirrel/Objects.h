// The object model: strings, tables, arrays, functions, classes, instances, weak references.
#pragma once

#include "BlockAllocator.h"
#include "Value.h"

#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

namespace squirrel {

class SharedState;

// Visits every value an object holds (the cycle collector's view of the object graph).
class Visitor {
public:
    virtual ~Visitor() = default;
    virtual void Visit(Value& value) = 0;
};

// An object that can take part in reference cycles. Every collectable object is linked into
// its VM's list so that the cycle collector can find unreachable groups.
class Collectable : public Object {
public:
    Collectable(Type type, SharedState& shared);
    ~Collectable() override;
    virtual void Traverse(Visitor& visitor) = 0;
    // Drops every value the object holds (breaks cycles before a group is freed).
    virtual void ClearReferences() = 0;

    SharedState* m_shared;
    Collectable* m_previous = nullptr;
    Collectable* m_next = nullptr;
    int32_t m_gcRefs = 0; // scratch for the collector
};

// Interned, immutable UTF-16 text. Equal texts are one object, so identity is equality.
class String final : public Object {
public:
    String(SharedState* shared, std::u16string text, uint32_t hash);
    ~String() override;

    std::u16string_view View() const { return m_text; }
    bool IsSoleReference() const { return RefCount() == 1 && !m_weakRef; }
    const std::u16string& Text() const { return m_text; }
    int32_t Length() const { return static_cast<int32_t>(m_text.size()); }
    uint32_t Hash() const { return m_hash; }

    SharedState* m_shared;

private:
    friend class StringTable;
    std::u16string m_text;
    uint32_t m_hash;
};

// The per-VM set of interned strings: open addressing with linear probing on each string's
// cached hash (mixed), the hash compared before the characters. Every new string is looked up
// here, and every freed one leaves: one probe sequence each, no node to allocate.
class StringTable {
public:
    StringTable();
    ~StringTable();
    String* Intern(std::u16string_view text);
    String* Intern(std::u16string&& text);
    void Remove(String* string);
    // Appends to a string that nothing else references (no other holder, no weak reference),
    // reusing its buffer; returns the interned result, which may be another, equal string.
    String* AppendInPlace(String* string, std::u16string_view tail);

private:
    size_t Home(uint32_t hash) const
    {
        return static_cast<size_t>((hash * 0x9E3779B9u) >> m_shift) & (m_slots.size() - 1);
    }
    String* Find(std::u16string_view text, uint32_t hash) const;
    void Insert(String* string); // not there yet
    void Grow();

    friend class SharedState;
    SharedState* m_shared = nullptr;
    std::vector<String*> m_slots; // a power of two of them; null: free
    size_t m_count = 0;
    uint32_t m_shift = 0; // 32 - log2(slots)
};

uint32_t HashText(std::u16string_view text);

// A hash table of slots. Slots keep their positions while they live, so iteration by
// position survives deletions and growth.
class Table final : public Collectable {
public:
    explicit Table(SharedState& shared, int32_t capacity = 0);

    // Own slots only.
    bool Get(const Value& key, Value& out) const;
    Value* Find(const Value& key);
    const Value* Find(const Value& key) const;
    // Find through a remembered node position (an instruction's inline cache): the node at
    // `hint` when it holds the key, else the lookup, which leaves the key's position in `hint`.
    // Any position is safe to give: it is checked, never trusted.
    Value* FindHinted(const Value& key, int32_t& hint)
    {
        if (static_cast<uint32_t>(hint) < m_nodes.size()
            && m_nodes[static_cast<size_t>(hint)].key.RawEquals(key))
            return &m_nodes[static_cast<size_t>(hint)].value;
        int32_t at = Locate(key);
        if (at < 0)
            return nullptr;
        hint = at;
        return &m_nodes[static_cast<size_t>(at)].value;
    }
    // Creates or assigns an own slot (the key must not be null).
    void Set(const Value& key, const Value& value);
    // Assigns an existing own slot; false when there is none.
    bool Update(const Value& key, const Value& value);
    bool Remove(const Value& key);
    int32_t Count() const { return m_count; }
    // Iteration by position: the next used position at or after `from`, or -1.
    int32_t Next(int32_t from, Value& key, Value& value) const;
    Table* CloneTable() const;
    void Clear();

    Value m_delegate; // a table or null

    void Traverse(Visitor& visitor) override;
    void ClearReferences() override;

private:
    // Iteration order is node order, and scripts see it (a control's attributes are applied
    // in it), so the node layout is that of the reference implementation: a power-of-two array
    // of at least 4 nodes, each key at its hash's main position or chained from it into a free
    // node found by scanning down from the end (Lua 5.0's scheme).
    struct Node {
        Node() { key.Extra() = -1; }
        Value key; // null when the node is free (a removed key's node keeps its chain link)
        Value value;
        // The next node of the chain, or -1; kept in the key's spare word, so that a node
        // takes 32 bytes.
        int32_t& Next() { return key.Extra(); }
        int32_t Next() const { return key.Extra(); }
    };
    static_assert(sizeof(Value) == 16);
    static uint32_t HashOf(const Value& key);
    int32_t Locate(const Value& key) const;
    int32_t MainPosition(const Value& key) const
    {
        return static_cast<int32_t>(HashOf(key) & (m_nodes.size() - 1));
    }
    void AllocateNodes(size_t size);
    void Insert(Value key, Value value);
    // Resizes when at least three quarters are used (twice the size) or at most a quarter
    // (half, down to 4); `force` rebuilds at the same size otherwise. Keys are re-inserted
    // in iteration order.
    void Rehash(bool force);

    std::vector<Node, BlockAllocator<Node>> m_nodes;
    int32_t m_firstFree = 0; // no node above it is taken for a collision
    int32_t m_count = 0;
};

class Array final : public Collectable {
public:
    explicit Array(SharedState& shared, size_t size = 0);
    std::vector<Value> m_values;
    void Traverse(Visitor& visitor) override;
    void ClearReferences() override;
};

// What a compiled function is made of.
struct LocalVariableInfo {
    Value name;
    int32_t startPc;
    int32_t endPc;
    int32_t position;
};

struct LineInfo {
    int32_t line;
    int32_t pc;
};

// An outer variable: captured from a local of the enclosing function (register), from one of
// its outer variables, or by name from `this` when the closure is created.
struct OuterVariable {
    enum class Source : uint8_t { Local, Outer, Symbol };
    Source source;
    int32_t index;
    Value name;
};

struct Instruction {
    uint8_t op;
    uint8_t a;
    uint8_t c;
    uint8_t d;
    int32_t b;
};

// What an instruction remembers of its last lookup of a literal key: the node position in the
// table it searched (Table::FindHinted), and on an instance, the class (by serial) and the
// member descriptor it found, which hold as long as that class is the instance's.
struct InlineCache {
    int32_t position = 0;
    uint32_t owner = 0; // the serial of a locked class; 0 for none
    int32_t descriptor = 0;
};

class FunctionProto final : public Object {
public:
    FunctionProto()
        : Object(Type::FuncProto)
    {
    }
    std::vector<Instruction> m_code;
    std::vector<Value> m_literals;
    std::vector<Value> m_functions; // nested prototypes
    std::vector<Value> m_parameters; // names, "this" first
    std::vector<OuterVariable> m_outers;
    std::vector<LocalVariableInfo> m_locals;
    std::vector<LineInfo> m_lines;
    Value m_name;
    Value m_sourceName;
    int32_t m_stackSize = 0;
    bool m_varParams = false;
    bool m_isGenerator = false;

    int32_t LineAt(int32_t pc) const;
    // One inline cache per instruction, for the lookups of literal keys; made on the first
    // run, when the code is complete (a function's code never changes after that).
    SQ_ALWAYS_INLINE InlineCache* Hints()
    {
        if (m_hintsData) [[likely]]
            return m_hintsData;
        return MakeHints();
    }

private:
    InlineCache* MakeHints();
    std::vector<InlineCache> m_hints;
    InlineCache* m_hintsData = nullptr; // m_hints.data() once made
};

class Closure final : public Collectable {
public:
    Closure(SharedState& shared, FunctionProto* proto);
    Value m_proto;
    std::vector<Value> m_outers;
    Value m_environment; // a weak reference when bound, else null; set with SetEnvironment
    // The number of parameters when a call needs no general case (no varargs, not a
    // generator, no bound environment), else -1: the interpreter's direct call tests only this.
    int32_t m_directParams;
    FunctionProto* Proto() const { return m_proto.AsProto(); }
    void SetEnvironment(Value environment);
    void Traverse(Visitor& visitor) override;
    void ClearReferences() override;
};

using NativeFunction = int32_t (*)(Vm* vm);

class NativeClosure final : public Collectable {
public:
    NativeClosure(SharedState& shared, NativeFunction function);
    NativeFunction m_function;
    std::vector<Value> m_outers;
    std::vector<uint32_t> m_typeCheck; // raw type bits per parameter; all bits for any
    int32_t m_paramsCheck = 0;
    Value m_name;
    Value m_environment;
    void Traverse(Visitor& visitor) override;
    void ClearReferences() override;
};

enum class Metamethod {
    Add,
    Sub,
    Mul,
    Div,
    Modulo,
    Unm,
    TypeOf,
    ToString,
    Call,
    Get,
    Set,
    NewSlot,
    DelSlot,
    NextI,
    Cmp,
    Cloned,
    Inherited,
    NewMember,
    Count
};
const char16_t* MetamethodName(Metamethod which);

struct ClassMember {
    Value value;
    Value attributes;
};

using ReleaseHook = int32_t (*)(void* pointer, int32_t size);

class Class final : public Collectable {
public:
    Class(SharedState& shared, Class* base);
    ~Class() override;

    // Member descriptors in m_members: (index << 2) | kind.
    static constexpr int32_t kField = 1;
    static constexpr int32_t kMethod = 2;

    // Adds or replaces a member the way `Class.name <- value` does. False when the class is
    // locked (already instantiated).
    bool NewSlot(const Value& key, const Value& value, bool isStatic);
    // A member's value (a field's default, a method or a static).
    bool Get(const Value& key, Value& out) const;
    bool GetAttributes(const Value& key, Value& out) const;
    bool SetAttributes(const Value& key, const Value& value);
    const Value& GetMetamethod(Metamethod which) const
    {
        return m_metamethods[static_cast<int>(which)];
    }
    void Lock();

    Value m_base;
    Value m_members; // a table
    std::vector<ClassMember> m_defaultValues;
    std::vector<ClassMember> m_methods;
    Value m_metamethods[static_cast<int>(Metamethod::Count)];
    Value m_attributes;
    bool m_locked = false;
    // Unique to this class in the process, for the inline caches: an address can be reused.
    const uint32_t m_serial;
    void* m_typeTag = nullptr;
    ReleaseHook m_hook = nullptr;
    int32_t m_constructor = -1; // index in m_methods

    Class* Base() const { return m_base.IsNull() ? nullptr : m_base.AsClass(); }
    Table* Members() const { return m_members.AsTable(); }
    void Traverse(Visitor& visitor) override;
    void ClearReferences() override;
};

class Instance final : public Collectable {
public:
    Instance(SharedState& shared, Class* cls);
    ~Instance() override;
    bool Get(const Value& key, Value& out) const;
    bool Set(const Value& key, const Value& value);
    // The same through an instruction's inline cache: a member found before in this
    // instance's class is read without a lookup.
    bool GetHinted(const Value& key, Value& out, InlineCache& cache) const;
    bool SetHinted(const Value& key, const Value& value, InlineCache& cache);
    // The lookups behind them, which fill the cache.
    bool GetCached(const Value& key, Value& out, InlineCache& cache) const;
    bool SetCached(const Value& key, const Value& value, InlineCache& cache);
    // The member a descriptor of this instance's class names: a field or a method.
    const Value& MemberAt(const Class* cls, int32_t descriptor) const
    {
        size_t index = static_cast<size_t>(descriptor >> 2);
        return (descriptor & 3) == Class::kField ? m_values[index] : cls->m_methods[index].value;
    }
    bool InstanceOf(const Class* cls) const;

    Value m_class;
    std::vector<Value> m_values;
    void* m_userPointer = nullptr;
    ReleaseHook m_hook = nullptr;
    Class* GetClass() const { return m_class.AsClass(); }
    void Traverse(Visitor& visitor) override;
    void ClearReferences() override;
};

class UserData final : public Collectable {
public:
    UserData(SharedState& shared, size_t size);
    ~UserData() override;
    std::vector<unsigned char> m_data;
    Value m_delegate;
    void* m_typeTag = nullptr;
    ReleaseHook m_hook = nullptr;
    void Traverse(Visitor& visitor) override;
    void ClearReferences() override;
};

// A weak reference: reading it gives the object while it lives, null afterwards.
class WeakRef final : public Object {
public:
    explicit WeakRef(Object* target);
    ~WeakRef() override;
    Value Get() const;
    Object* m_target;
    Type m_targetType;
};

// Returns the weak reference of a value (the value itself for non-references).
Value MakeWeakRef(const Value& value);
// Reading a stored slot: a weak reference stands for its object.
SQ_ALWAYS_INLINE Value Unweak(const Value& value)
{
    return value.Is(Type::WeakRef) ? value.AsWeakRef()->Get() : value;
}

SQ_ALWAYS_INLINE bool Instance::GetHinted(const Value& key, Value& out, InlineCache& cache) const
{
    const Class* cls = GetClass();
    if (!cls || cache.owner != cls->m_serial) [[unlikely]]
        return GetCached(key, out, cache);
    out = Unweak(MemberAt(cls, cache.descriptor));
    return true;
}

SQ_ALWAYS_INLINE bool Instance::SetHinted(const Value& key, const Value& value, InlineCache& cache)
{
    const Class* cls = GetClass();
    if (!cls || cache.owner != cls->m_serial || (cache.descriptor & 3) != Class::kField)
        [[unlikely]]
        return SetCached(key, value, cache);
    m_values[static_cast<size_t>(cache.descriptor >> 2)] = value;
    return true;
}

} // namespace squirrel
