// The object model.
#include "Objects.h"

#include "SharedState.h"

#include <atomic>
#include <cstring>

namespace squirrel {

// Implements the runtime objects: strings, tables, arrays, closures, classes, instances, user data
// and weak references. StringTable interns strings, so one text has one String, which takes itself
// out of the table when it dies. A Class keeps a Table from member names to descriptors, and these
// index its own vectors and the m_values of its Instances. Collectable types link themselves to
// SharedState, show what they refer to in Traverse and drop it in ClearReferences. Releasing a
// value may run other code, so objects are put in order before old values go.
const char* TypeName(Type type)
{
    switch (type) {
    case Type::Null:
        return "null";
    case Type::Integer:
        return "integer";
    case Type::Float:
        return "float";
    case Type::Bool:
        return "bool";
    case Type::String:
        return "string";
    case Type::Table:
        return "table";
    case Type::Array:
        return "array";
    case Type::UserData:
        return "userdata";
    case Type::Closure:
        return "function";
    case Type::NativeClosure:
        return "function";
    case Type::Generator:
        return "generator";
    case Type::UserPointer:
        return "userdata";
    case Type::Thread:
        return "thread";
    case Type::FuncProto:
        return "function";
    case Type::Class:
        return "class";
    case Type::Instance:
        return "instance";
    case Type::WeakRef:
        return "weakref";
    }
    return "unknown";
}

void Object::ReleaseLast(Object* object)
{
    // Objects are destroyed in a loop instead of by recursion. When Destroy leads to another
    // release, the nested call only queues that object and returns, and the outermost call
    // destroys it later, so a long chain of objects does not deepen the stack.
    thread_local std::vector<Object*> pending;
    thread_local bool draining = false;
    pending.push_back(object);
    if (draining)
        return;
    draining = true;
    while (!pending.empty()) {
        Object* next = pending.back();
        pending.pop_back();
        next->Destroy();
    }
    draining = false;
}

Object::~Object()
{
    // The weak reference can outlive its target: from here on WeakRef::Get gives a null Value, and
    // ~WeakRef no longer writes to this object.
    if (m_weakRef) {
        m_weakRef->m_target = nullptr;
        m_weakRef->m_targetType = Type::Null;
    }
}

Collectable::Collectable(Type type, SharedState& shared)
    : Object(type)
    , m_shared(&shared)
{
    shared.Link(this);
}

Collectable::~Collectable()
{
    if (m_shared)
        m_shared->Unlink(this);
}

// ---- strings

uint32_t HashText(std::u16string_view text)
{
    // The same stride hash as the launcher's string table.
    uint32_t length = static_cast<uint32_t>(text.size());
    uint32_t hash = length;
    // Up to 63 characters the step is 1 and the whole text counts. At 64 it is 3 and the loop runs
    // 21 times, reading characters 0 to 20, so texts that differ only further on share a hash. An
    // empty text gives 0.
    uint32_t step = (length >> 5) | 1;
    for (uint32_t remaining = length, i = 0; remaining >= step; remaining -= step, ++i)
        hash ^= (hash << 5) + (hash >> 2) + text[i];
    return hash;
}

String::String(SharedState* shared, std::u16string text, uint32_t hash)
    : Object(Type::String)
    , m_shared(shared)
    , m_text(std::move(text))
    , m_hash(hash)
{
}

String::~String()
{
    // The table holds plain pointers, so a string has to take itself out. m_shared is null once
    // the table is gone.
    if (m_shared)
        m_shared->Strings().Remove(this);
}

namespace {

// Has to be a power of two, as probing wraps with a mask of size - 1. m_shift goes with it as 32
// minus its base-2 logarithm: 22 for 1024 slots, 21 after one Grow.
constexpr size_t kFirstStringSlots = 1024;

} // namespace

StringTable::StringTable()
    : m_slots(kFirstStringSlots, nullptr)
    , m_shift(32 - 10)
{
}

StringTable::~StringTable()
{
    // Strings still held by the host outlive the table; they must not reach back into it.
    for (String* string : m_slots)
        if (string)
            string->m_shared = nullptr;
}

String* StringTable::Find(std::u16string_view text, uint32_t hash) const
{
    // The search ends at a match or an empty slot, and Insert keeps at least half of the slots
    // empty, so it does end.
    size_t mask = m_slots.size() - 1;
    for (size_t at = Home(hash);; at = (at + 1) & mask) {
        String* string = m_slots[at];
        if (!string)
            return nullptr;
        if (string->m_hash == hash && string->View() == text)
            return string;
    }
}

void StringTable::Insert(String* string)
{
    // 1024 slots take 512 strings, and the 513th doubles the table. No equal text is looked for
    // here, so the caller must have tried Find first.
    if ((m_count + 1) * 2 > m_slots.size())
        Grow();
    size_t mask = m_slots.size() - 1;
    size_t at = Home(string->m_hash);
    while (m_slots[at])
        at = (at + 1) & mask;
    m_slots[at] = string;
    ++m_count;
}

void StringTable::Grow()
{
    std::vector<String*> old(m_slots.size() * 2, nullptr);
    old.swap(m_slots);
    // Has to match the new slot count before the strings are placed again. Insert then counts them
    // anew from 0.
    --m_shift;
    m_count = 0;
    for (String* string : old)
        if (string)
            Insert(string);
}

String* StringTable::Intern(std::u16string_view text)
{
    uint32_t hash = HashText(text);
    if (String* found = Find(text, hash))
        return found;
    String* string = new String(m_shared, std::u16string(text), hash);
    Insert(string);
    return string;
}

String* StringTable::Intern(std::u16string&& text)
{
    uint32_t hash = HashText(text);
    if (String* found = Find(text, hash))
        return found;
    String* string = new String(m_shared, std::move(text), hash);
    Insert(string);
    return string;
}

String* StringTable::AppendInPlace(String* string, std::u16string_view tail)
{
    // The string must leave the table while m_hash still leads to its slot. Its text changes for
    // whoever holds it, so the caller must be the only holder. If "ab" gets "c" and "abc" is
    // already interned, that other string is returned.
    Remove(string);
    string->m_text.append(tail);
    string->m_hash = HashText(string->m_text);
    // An equal text already interned must be the one found, or two strings of one text would
    // exist and neither compare nor hash as one key.
    if (String* found = Find(string->View(), string->m_hash))
        return found; // the caller drops `string`, which then leaves nothing behind
    Insert(string);
    return string;
}

void StringTable::Remove(String* string)
{
    // Linear probing without tombstones: the entries after the freed slot move back when their
    // home lies at or before it (cyclically), so that every probe sequence stays unbroken.
    size_t mask = m_slots.size() - 1;
    size_t at = Home(string->m_hash);
    while (m_slots[at] != string) {
        if (!m_slots[at])
            return; // not interned here (already removed)
        at = (at + 1) & mask;
    }
    // Just emptying the slot would cut probe sequences that run across it. With the hole at 5, an
    // entry at 6 with home 5 moves back and the hole becomes 6; one with home 6 stays. Past the
    // end, with the hole at 1023, an entry at 0 with home 1023 moves as well.
    size_t hole = at;
    for (size_t next = (hole + 1) & mask; m_slots[next]; next = (next + 1) & mask) {
        size_t home = Home(m_slots[next]->m_hash);
        // Moves back unless its home lies cyclically in (hole, next].
        bool stays = hole <= next ? (home > hole && home <= next) : (home > hole || home <= next);
        if (!stays) {
            m_slots[hole] = m_slots[next];
            hole = next;
        }
    }
    m_slots[hole] = nullptr;
    --m_count;
}

// ---- tables

Table::Table(SharedState& shared, int32_t capacity)
    : Collectable(Type::Table, shared)
{
    // Rounds the capacity up to a power of two, at least 4: 0 gives 4 and 5 gives 8. It must not
    // be negative.
    size_t size = 4;
    while (static_cast<size_t>(capacity) > size)
        size <<= 1;
    AllocateNodes(size);
}

void Table::AllocateNodes(size_t size)
{
    m_nodes = decltype(m_nodes)(size);
    m_firstFree = static_cast<int32_t>(size) - 1;
}

// Only chooses where the search starts, so different keys may share a hash: 1 and 1.5 both give 1,
// and RawEquals decides.
uint32_t Table::HashOf(const Value& key)
{
    switch (key.GetType()) {
    case Type::String:
        return key.AsString()->Hash();
    case Type::Integer:
    case Type::Bool:
        return static_cast<uint32_t>(key.AsInt());
    case Type::Float: {
        // Truncated to an integer; out of range (or NaN) gives the x86 conversion's
        // "indefinite" value.
        float f = key.AsFloat();
        if (!(f > -2147483904.0f && f < 2147483648.0f))
            return 0x80000000u;
        return static_cast<uint32_t>(static_cast<int32_t>(f));
    }
    default:
        return static_cast<uint32_t>(reinterpret_cast<uintptr_t>(key.AsObject()) >> 3);
    }
}

int32_t Table::Locate(const Value& key) const
{
    if (m_nodes.empty() || key.IsNull())
        return -1;
    // Colliding keys are linked by node index, and -1 ends the chain. A removed node has a null
    // key but keeps its link, so the search passes through it.
    int32_t at = MainPosition(key);
    do {
        const Node& node = m_nodes[static_cast<size_t>(at)];
        if (node.key.RawEquals(key))
            return at;
        at = node.Next();
    } while (at != -1);
    return -1;
}

bool Table::Get(const Value& key, Value& out) const
{
    int32_t at = Locate(key);
    if (at < 0)
        return false;
    out = m_nodes[static_cast<size_t>(at)].value;
    return true;
}

// The pointer leads into m_nodes and holds only until the nodes are rebuilt, which an insertion or
// a removal can cause.
const Value* Table::Find(const Value& key) const
{
    int32_t at = Locate(key);
    return at < 0 ? nullptr : &m_nodes[static_cast<size_t>(at)].value;
}

Value* Table::Find(const Value& key)
{
    int32_t at = Locate(key);
    return at < 0 ? nullptr : &m_nodes[static_cast<size_t>(at)].value;
}

void Table::Rehash(bool force)
{
    size_t oldSize = m_nodes.size() < 4 ? 4 : m_nodes.size();
    size_t used = static_cast<size_t>(m_count);
    size_t size;
    // For 8 nodes, 6 or more entries give 16, 2 or fewer give 4, and 3 to 5 are rebuilt at 8 only
    // when forced, which makes nodes freed by Remove usable again. Free nodes remain in each case,
    // so the insertions below do not rebuild once more.
    if (used >= oldSize - oldSize / 4)
        size = oldSize * 2;
    else if (used <= oldSize / 4 && oldSize > 4)
        size = oldSize / 2;
    else if (force)
        size = oldSize;
    else
        return;
    decltype(m_nodes) old;
    old.swap(m_nodes);
    AllocateNodes(size);
    m_count = 0;
    // Every key is new to the rebuilt table: inserted without a lookup, and moved.
    for (Node& node : old)
        if (!node.key.IsNull())
            Insert(std::move(node.key), std::move(node.value));
}

void Table::Set(const Value& key, const Value& value)
{
    // The key must not be null, which would read as a free node.
    if (Value* slot = Find(key)) {
        *slot = value;
        return;
    }
    // Copies: `key` or `value` may live in this table's nodes, which a rehash replaces.
    Insert(Value(key), Value(value));
}

// Adds a key that the table does not have.
void Table::Insert(Value key, Value value)
{
    if (m_nodes.empty())
        AllocateNodes(4); // cleared by the collector and used again
    int32_t at = MainPosition(key);
    if (!m_nodes[static_cast<size_t>(at)].key.IsNull()) {
        // The main position is taken. Its key moves to the free node when it is not in its own
        // main position and the free node lies below; otherwise the new key goes there.
        int32_t free = m_firstFree;
        Node& taken = m_nodes[static_cast<size_t>(at)];
        // Where the occupant itself belongs. If that is `at`, it must stay, since lookups for it
        // start there.
        int32_t other = MainPosition(taken.key);
        if (at > free && other != at) {
            while (m_nodes[static_cast<size_t>(other)].Next() != at)
                other = m_nodes[static_cast<size_t>(other)].Next();
            m_nodes[static_cast<size_t>(other)].Next() = free;
            Node& moved = m_nodes[static_cast<size_t>(free)];
            moved.key = std::move(taken.key);
            moved.value = std::move(taken.value);
            moved.Next() = taken.Next();
            taken.key.SetNull();
            taken.value.SetNull();
            taken.Next() = -1;
        } else {
            // The new node goes in right after the main position. The old link is copied first, or
            // the rest of the chain would be lost.
            m_nodes[static_cast<size_t>(free)].Next() = taken.Next();
            taken.Next() = free;
            at = free;
        }
    }
    // Copied, not moved, because Find below needs the key after a rebuild. A free main position
    // keeps the link it has, so a chain through a removed node stays whole.
    m_nodes[static_cast<size_t>(at)].key = key;
    for (;;) {
        const Node& candidate = m_nodes[static_cast<size_t>(m_firstFree)];
        // A removed node may still carry the rest of a chain, so a null key alone is not enough.
        // Stopping here leaves m_firstFree ready for the next collision. In a new table of 4 nodes
        // the fourth key finds none, and Rehash, with m_count at 3, doubles it to 8.
        if (candidate.key.IsNull() && candidate.Next() == -1) {
            m_nodes[static_cast<size_t>(at)].value = std::move(value);
            ++m_count;
            return;
        }
        if (m_firstFree == 0)
            break;
        --m_firstFree;
    }
    // No free node left: the new key is re-inserted with the others (so it takes its place
    // in their order), then gets its value.
    Rehash(true);
    *Find(key) = std::move(value);
}

bool Table::Update(const Value& key, const Value& value)
{
    Value* slot = Find(key);
    if (!slot)
        return false;
    *slot = value;
    return true;
}

bool Table::Remove(const Value& key)
{
    int32_t at = Locate(key);
    if (at < 0)
        return false;
    Node& node = m_nodes[static_cast<size_t>(at)];
    // Move the values out first: releasing them may run code that touches the table.
    Value oldKey = std::move(node.key);
    Value oldValue = std::move(node.value);
    node.key.SetNull();
    node.value.SetNull();
    --m_count;
    // `node` must not be used after this, as the nodes may be replaced. The old key and value are
    // released on return, when the table is in order.
    Rehash(false);
    return true;
}

int32_t Table::Next(int32_t from, Value& key, Value& value) const
{
    // Starts at `from` itself, so to go on the caller passes the returned index plus one. At the
    // end key and value are left alone.
    for (size_t i = static_cast<size_t>(from < 0 ? 0 : from); i < m_nodes.size(); ++i) {
        if (!m_nodes[i].key.IsNull()) {
            key = m_nodes[i].key;
            value = m_nodes[i].value;
            return static_cast<int32_t>(i);
        }
    }
    return -1;
}

Table* Table::CloneTable() const
{
    Table* copy = new Table(*m_shared, static_cast<int32_t>(m_nodes.size()));
    for (const Node& node : m_nodes)
        if (!node.key.IsNull())
            copy->Set(node.key, node.value);
    copy->m_delegate = m_delegate;
    return copy;
}

void Table::Clear()
{
    // Released only once the table is consistent again (a release may run a hook).
    decltype(m_nodes) nodes;
    nodes.swap(m_nodes);
    size_t size = nodes.size();
    m_count = 0;
    AllocateNodes(size > 4 ? size / 2 : 4);
}

void Table::Traverse(Visitor& visitor)
{
    visitor.Visit(m_delegate);
    for (Node& node : m_nodes) {
        if (node.key.IsNull())
            continue;
        visitor.Visit(node.key);
        visitor.Visit(node.value);
    }
}

void Table::ClearReferences()
{
    // Held in a local until Clear is done, so it is released when the table is already empty.
    Value delegate = std::move(m_delegate);
    Clear();
}

// ---- arrays

Array::Array(SharedState& shared, size_t size)
    : Collectable(Type::Array, shared)
    , m_values(size)
{
}

void Array::Traverse(Visitor& visitor)
{
    for (Value& value : m_values)
        visitor.Visit(value);
}

void Array::ClearReferences()
{
    std::vector<Value> values;
    values.swap(m_values);
}

// ---- functions

int32_t FunctionProto::LineAt(int32_t pc) const
{
    int32_t line = m_lines.empty() ? 0 : m_lines.front().line;
    for (const LineInfo& info : m_lines) {
        if (info.pc > pc)
            break;
        line = info.line;
    }
    return line;
}

// m_directParams is the parameter count for a plain function and -1 for varargs and generators; a
// weak environment set later makes it -1 too.
Closure::Closure(SharedState& shared, FunctionProto* proto)
    : Collectable(Type::Closure, shared)
    , m_proto(proto)
    , m_directParams(proto->m_varParams || proto->m_isGenerator
              ? -1
              : static_cast<int32_t>(proto->m_parameters.size()))
{
}

void Closure::SetEnvironment(Value environment)
{
    m_environment = std::move(environment);
    if (m_environment.Is(Type::WeakRef))
        m_directParams = -1;
}

void Closure::Traverse(Visitor& visitor)
{
    for (Value& value : m_outers)
        visitor.Visit(value);
    visitor.Visit(m_environment);
}

void Closure::ClearReferences()
{
    std::vector<Value> outers;
    outers.swap(m_outers);
    Value environment = std::move(m_environment);
}

NativeClosure::NativeClosure(SharedState& shared, NativeFunction function)
    : Collectable(Type::NativeClosure, shared)
    , m_function(function)
{
}

void NativeClosure::Traverse(Visitor& visitor)
{
    for (Value& value : m_outers)
        visitor.Visit(value);
    visitor.Visit(m_environment);
}

void NativeClosure::ClearReferences()
{
    std::vector<Value> outers;
    outers.swap(m_outers);
    Value environment = std::move(m_environment);
}

// ---- classes

const char16_t* MetamethodName(Metamethod which)
{
    // Indexed by the enum value without a range check, so the names must follow the order of
    // Metamethod and reach up to Count.
    static const char16_t* const kNames[] = { u"_add", u"_sub", u"_mul", u"_div", u"_modulo",
        u"_unm", u"_typeof", u"_tostring", u"_call", u"_get", u"_set", u"_newslot", u"_delslot",
        u"_nexti", u"_cmp", u"_cloned", u"_inherited", u"_newmember" };
    return kNames[static_cast<int>(which)];
}

// Class serials start at 1, so that a fresh inline cache (owner 0) matches no class.
static uint32_t NextClassSerial()
{
    static std::atomic<uint32_t> next { 1 };
    // The counter can wrap to 0, which is passed over. Relaxed order is enough, as no other data
    // is published with the number.
    uint32_t serial = next.fetch_add(1, std::memory_order_relaxed);
    return serial != 0 ? serial : next.fetch_add(1, std::memory_order_relaxed);
}

Class::Class(SharedState& shared, Class* base)
    : Collectable(Type::Class, shared)
    , m_base(base)
    , m_serial(NextClassSerial())
{
    Table* members;
    if (base) {
        // Descriptors in the cloned table stay valid because both vectors are copied with the same
        // indexes, and new members go behind the inherited ones. Members added to the base later
        // do not arrive here.
        members = base->Members()->CloneTable();
        m_defaultValues = base->m_defaultValues;
        m_methods = base->m_methods;
        for (int i = 0; i < static_cast<int>(Metamethod::Count); ++i)
            m_metamethods[i] = base->m_metamethods[i];
        m_constructor = base->m_constructor;
    } else {
        members = new Table(shared);
    }
    m_members = Value(members);
}

Class::~Class()
{
    if (m_hook)
        m_hook(m_typeTag, 0);
}

bool Class::NewSlot(const Value& key, const Value& value, bool isStatic)
{
    if (m_locked)
        return false;
    bool isClosure = value.Is(Type::Closure) || value.Is(Type::NativeClosure);
    // A function under a metamethod name goes to m_metamethods and not into the member table, so
    // Get does not find it. Other values under such a name are ordinary members.
    if (key.Is(Type::String) && isClosure) {
        for (int i = 0; i < static_cast<int>(Metamethod::Count); ++i) {
            if (key.AsString()->View() == MetamethodName(static_cast<Metamethod>(i))) {
                m_metamethods[i] = value;
                return true;
            }
        }
    }
    Value* existing = Members()->Find(key);
    if (existing) {
        // A descriptor is the index shifted left by two, with the kind in the low bits: index 3
        // gives 12 plus the kind. A member of the same kind is overwritten in place and keeps its
        // attributes. If the kind changes, a new entry is added and the old one stays, so other
        // indexes hold.
        int32_t descriptor = existing->AsInt();
        int32_t index = descriptor >> 2;
        if ((descriptor & 3) == kField && !isClosure && !isStatic) {
            m_defaultValues[static_cast<size_t>(index)].value = value;
            return true;
        }
        if ((descriptor & 3) == kMethod && (isClosure || isStatic)) {
            m_methods[static_cast<size_t>(index)].value = value;
            return true;
        }
    }
    // Static data is stored with the methods, so it is not copied into instances.
    if (isClosure || isStatic) {
        int32_t index = static_cast<int32_t>(m_methods.size());
        m_methods.push_back({ value, Value() });
        Members()->Set(key, Value::Integer((index << 2) | kMethod));
        // Overriding an inherited constructor does not come here: it replaces the entry in place,
        // and the index copied from the base still fits.
        if (key.Is(Type::String) && key.AsString()->View() == u"constructor")
            m_constructor = index;
    } else {
        int32_t index = static_cast<int32_t>(m_defaultValues.size());
        m_defaultValues.push_back({ value, Value() });
        Members()->Set(key, Value::Integer((index << 2) | kField));
    }
    return true;
}

bool Class::Get(const Value& key, Value& out) const
{
    Value descriptor;
    if (!Members()->Get(key, descriptor))
        return false;
    size_t index = static_cast<size_t>(descriptor.AsInt() >> 2);
    if ((descriptor.AsInt() & 3) == kField)
        out = Unweak(m_defaultValues[index].value);
    else
        out = Unweak(m_methods[index].value);
    return true;
}

bool Class::GetAttributes(const Value& key, Value& out) const
{
    // A null key stands for the class itself, here and in SetAttributes.
    if (key.IsNull()) {
        out = m_attributes;
        return true;
    }
    Value descriptor;
    if (!Members()->Get(key, descriptor))
        return false;
    size_t index = static_cast<size_t>(descriptor.AsInt() >> 2);
    out = (descriptor.AsInt() & 3) == kField ? m_defaultValues[index].attributes
                                             : m_methods[index].attributes;
    return true;
}

bool Class::SetAttributes(const Value& key, const Value& value)
{
    if (key.IsNull()) {
        m_attributes = value;
        return true;
    }
    Value descriptor;
    if (!Members()->Get(key, descriptor))
        return false;
    size_t index = static_cast<size_t>(descriptor.AsInt() >> 2);
    if ((descriptor.AsInt() & 3) == kField)
        m_defaultValues[index].attributes = value;
    else
        m_methods[index].attributes = value;
    return true;
}

void Class::Lock()
{
    // From now on NewSlot refuses, so descriptors stay fixed and FindMember may cache them. The
    // bases are locked as well.
    m_locked = true;
    if (Class* base = Base())
        base->Lock();
}

void Class::Traverse(Visitor& visitor)
{
    visitor.Visit(m_base);
    visitor.Visit(m_members);
    for (ClassMember& member : m_defaultValues) {
        visitor.Visit(member.value);
        visitor.Visit(member.attributes);
    }
    for (ClassMember& member : m_methods) {
        visitor.Visit(member.value);
        visitor.Visit(member.attributes);
    }
    for (Value& value : m_metamethods)
        visitor.Visit(value);
    visitor.Visit(m_attributes);
}

void Class::ClearReferences()
{
    Value base = std::move(m_base);
    Value members = std::move(m_members);
    // Lookups use Members() without a null test, so a cleared class still gets an empty table.
    m_members = Value(new Table(*m_shared));
    std::vector<ClassMember> defaults, methods;
    defaults.swap(m_defaultValues);
    methods.swap(m_methods);
    for (Value& value : m_metamethods)
        value.SetNull();
    m_attributes.SetNull();
}

Instance::Instance(SharedState& shared, Class* cls)
    : Collectable(Type::Instance, shared)
    , m_class(cls)
{
    // m_values[i] belongs to m_defaultValues[i], so the index in a field's descriptor fits both.
    // This holds while the class gains no further field, which Lock ensures. A table as default is
    // the same table in each instance.
    m_values.reserve(cls->m_defaultValues.size());
    for (const ClassMember& member : cls->m_defaultValues)
        m_values.push_back(member.value);
}

Instance::~Instance()
{
    if (m_hook)
        m_hook(m_userPointer, 0);
}

InlineCache* FunctionProto::MakeHints()
{
    // One cache for each instruction, so m_code must be complete by now. A second call resets the
    // caches.
    m_hints.assign(m_code.size(), InlineCache());
    m_hintsData = m_hints.data();
    return m_hintsData;
}

bool Instance::Get(const Value& key, Value& out) const
{
    InlineCache cache;
    cache.position = -1;
    return GetCached(key, out, cache);
}

bool Instance::Set(const Value& key, const Value& value)
{
    InlineCache cache;
    cache.position = -1;
    return SetCached(key, value, cache);
}

// The member descriptor of `key` in the instance's class, through the cache's node position;
// remembered with the class when the class is locked, as its members can no longer change.
static const Value* FindMember(const Class* cls, const Value& key, InlineCache& cache)
{
    const Value* descriptor = cls ? cls->Members()->FindHinted(key, cache.position) : nullptr;
    if (descriptor && cls->m_locked) {
        // While the class is unlocked, NewSlot could still turn a field into a method, so nothing
        // is stored. The serial identifies the class better than its address, which a later class
        // could get again.
        cache.owner = cls->m_serial;
        cache.descriptor = descriptor->AsInt();
    }
    return descriptor;
}

bool Instance::GetCached(const Value& key, Value& out, InlineCache& cache) const
{
    Class* cls = GetClass();
    const Value* descriptor = FindMember(cls, key, cache);
    if (!descriptor)
        return false;
    out = Unweak(MemberAt(cls, descriptor->AsInt()));
    return true;
}

bool Instance::SetCached(const Value& key, const Value& value, InlineCache& cache)
{
    const Value* descriptor = FindMember(GetClass(), key, cache);
    // A method or static member gives false just like an unknown key; only fields have a place in
    // m_values.
    if (!descriptor || (descriptor->AsInt() & 3) != Class::kField)
        return false;
    m_values[static_cast<size_t>(descriptor->AsInt() >> 2)] = value;
    return true;
}

bool Instance::InstanceOf(const Class* cls) const
{
    for (const Class* at = GetClass(); at; at = at->Base())
        if (at == cls)
            return true;
    return false;
}

void Instance::Traverse(Visitor& visitor)
{
    visitor.Visit(m_class);
    for (Value& value : m_values)
        visitor.Visit(value);
}

void Instance::ClearReferences()
{
    std::vector<Value> values;
    values.swap(m_values);
    Value cls = std::move(m_class);
}

UserData::UserData(SharedState& shared, size_t size)
    : Collectable(Type::UserData, shared)
    , m_data(size)
{
}

UserData::~UserData()
{
    if (m_hook)
        m_hook(m_data.data(), static_cast<int32_t>(m_data.size()));
}

void UserData::Traverse(Visitor& visitor)
{
    visitor.Visit(m_delegate);
}

void UserData::ClearReferences()
{
    m_delegate.SetNull();
}

// ---- weak references

WeakRef::WeakRef(Object* target)
    : Object(Type::WeakRef)
    , m_target(target)
    , m_targetType(target->ObjectType())
{
}

WeakRef::~WeakRef()
{
    // Without this reset the target would keep a dangling pointer, which MakeWeakRef would then
    // hand out.
    if (m_target)
        m_target->m_weakRef = nullptr;
}

Value WeakRef::Get() const
{
    return m_target ? Value(m_target) : Value();
}

Value MakeWeakRef(const Value& value)
{
    if (!IsRefCounted(value.GetType()))
        return value;
    Object* target = value.AsObject();
    // An object has one WeakRef at a time, so weak references to the same object share it while it
    // lives.
    if (!target->m_weakRef)
        target->m_weakRef = new WeakRef(target);
    return Value(target->m_weakRef);
}

} // namespace squirrel
