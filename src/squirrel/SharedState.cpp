// The shared state of a VM and the cycle collector.
#include "SharedState.h"

#include <unordered_set>
#include <vector>

namespace squirrel {

SharedState::SharedState()
{
    m_strings.m_shared = this;
    for (int i = 0; i < static_cast<int>(Metamethod::Count); ++i)
        m_metamethodNames[i]
            = MakeString(std::u16string_view(MetamethodName(static_cast<Metamethod>(i))));
    m_constructorName = MakeString(std::u16string_view(u"constructor"));
    m_beginName = MakeString(std::u16string_view(u"begin"));
    m_endName = MakeString(std::u16string_view(u"end"));
}

SharedState::~SharedState()
{
    for (Value& value : m_delegates)
        value.SetNull();
    for (Value& value : m_metamethodNames)
        value.SetNull();
    m_constructorName.SetNull();
    m_beginName.SetNull();
    m_endName.SetNull();
    m_registry.SetNull();
    m_hostReferences.clear();
    ReleaseAll();
    // Objects the host still holds lose their way back to this state.
    for (Collectable* at = m_head; at; at = at->m_next)
        at->m_shared = nullptr;
}

Value SharedState::MakeString(std::string_view ascii)
{
    std::u16string wide(ascii.begin(), ascii.end());
    return MakeString(std::u16string_view(wide));
}

void SharedState::Link(Collectable* object)
{
    object->m_previous = nullptr;
    object->m_next = m_head;
    if (m_head)
        m_head->m_previous = object;
    m_head = object;
}

void SharedState::Unlink(Collectable* object)
{
    if (object->m_previous)
        object->m_previous->m_next = object->m_next;
    else if (m_head == object)
        m_head = object->m_next;
    if (object->m_next)
        object->m_next->m_previous = object->m_previous;
    object->m_previous = object->m_next = nullptr;
    if (m_unreached)
        m_unreached->erase(object);
}

namespace {

// Subtracts the references objects hold to each other.
class SubtractInternal : public Visitor {
public:
    void Visit(Value& value) override
    {
        if (IsCollectableType(value.GetType()))
            --static_cast<Collectable*>(value.AsObject())->m_gcRefs;
    }
    static bool IsCollectableType(Type type)
    {
        switch (type) {
        case Type::Table:
        case Type::Array:
        case Type::UserData:
        case Type::Closure:
        case Type::NativeClosure:
        case Type::Generator:
        case Type::Thread:
        case Type::Class:
        case Type::Instance:
            return true;
        default:
            return false;
        }
    }
};

// Marks everything reachable from an externally referenced object.
class MarkReachable : public Visitor {
public:
    std::vector<Collectable*> pending;
    void Visit(Value& value) override
    {
        if (!SubtractInternal::IsCollectableType(value.GetType()))
            return;
        auto* object = static_cast<Collectable*>(value.AsObject());
        if (object->m_gcRefs != INT32_MAX) {
            object->m_gcRefs = INT32_MAX;
            pending.push_back(object);
        }
    }
};

} // namespace

int32_t SharedState::CollectCycles()
{
    // Trial deletion: an object whose count is not explained by references from other objects
    // is referenced from outside (the stack, the host, a string-keyed native) and so is alive.
    std::vector<Collectable*> all;
    for (Collectable* at = m_head; at; at = at->m_next) {
        at->m_gcRefs = at->RefCount();
        all.push_back(at);
    }
    SubtractInternal subtract;
    for (Collectable* object : all)
        object->Traverse(subtract);
    MarkReachable mark;
    for (Collectable* object : all) {
        if (object->m_gcRefs > 0 && object->m_gcRefs != INT32_MAX) {
            object->m_gcRefs = INT32_MAX;
            mark.pending.push_back(object);
        }
    }
    while (!mark.pending.empty()) {
        Collectable* object = mark.pending.back();
        mark.pending.pop_back();
        object->Traverse(mark);
    }
    // The garbage is cleared in chain order, each object held while its references go. An
    // object that clearing another frees by reference counting is gone before it is reached
    // and is not counted: the count is of the unreachable objects still there when reached.
    std::vector<Collectable*> garbage;
    std::unordered_set<Collectable*> unreached;
    for (Collectable* object : all) {
        if (object->m_gcRefs != INT32_MAX) {
            garbage.push_back(object);
            unreached.insert(object);
        }
    }
    m_unreached = &unreached;
    int32_t count = 0;
    for (Collectable* object : garbage) {
        if (unreached.erase(object) == 0)
            continue; // freed meanwhile
        Value hold(object);
        ++count;
        object->ClearReferences();
    }
    m_unreached = nullptr;
    return count;
}

void SharedState::ReleaseAll()
{
    std::vector<Value> all;
    for (Collectable* at = m_head; at; at = at->m_next)
        all.emplace_back(at);
    for (Value& value : all)
        static_cast<Collectable*>(value.AsObject())->ClearReferences();
}

} // namespace squirrel
