// What the threads of one VM share: strings, the object list, default delegates, handlers.
#pragma once

#include "Objects.h"

#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <utility>

namespace squirrel {

// Writes text the scripts print (print(), the error reports).
using PrintFunction = void (*)(Vm* vm, std::u16string_view text);
// Receives compile errors: message, source name, line, column.
using CompileErrorHandler = void (*)(
    Vm* vm, std::u16string_view message, std::u16string_view source, int32_t line, int32_t column);

class SharedState {
public:
    SharedState();
    ~SharedState();
    SharedState(const SharedState&) = delete;
    SharedState& operator=(const SharedState&) = delete;

    StringTable& Strings() { return m_strings; }
    Value MakeString(std::u16string_view text) { return Value(m_strings.Intern(text)); }
    Value MakeString(std::string_view ascii);

    void Link(Collectable* object);
    void Unlink(Collectable* object);
    // Frees every group of objects that only reference each other; returns how many objects
    // were freed.
    int32_t CollectCycles();
    // Drops every reference any object holds (at VM close), so that everything is freed.
    void ReleaseAll();

    // Default delegates by value type.
    enum class DelegateKind {
        Table,
        Array,
        String,
        Number,
        Closure,
        Generator,
        Thread,
        Class,
        Instance,
        WeakRef,
        Count
    };
    Value m_delegates[static_cast<int>(DelegateKind::Count)];
    Value m_metamethodNames[static_cast<int>(Metamethod::Count)];
    Value m_constructorName;
    // The keys of a regular expression's match tables, made once.
    Value m_beginName;
    Value m_endName;
    Value m_registry;
    // Objects the host keeps alive with sq_addref, with their counts.
    std::unordered_map<Object*, std::pair<Value, int32_t>> m_hostReferences;
    PrintFunction m_print = nullptr;
    CompileErrorHandler m_compileErrorHandler = nullptr;
    bool m_debugInfo = false;
    // Limits for untrusted scripts. The stack of a thread grows to at most m_maxStack slots
    // ("stack overflow"); an array, string or blob made by a script holds at most m_maxSize
    // elements ("not enough memory"); m_budget, when not negative, counts down at every call
    // and backward jump, and a script that exhausts it fails ("instruction budget exhausted").
    // At 16 bytes a value, 2^24 elements keep one array at 256 MiB: large for any script, small
    // enough that a runaway one cannot take the process down.
    int32_t m_maxStack = 1 << 20;
    int64_t m_maxSize = int64_t(1) << 24;
    int64_t m_budget = -1;
    // When positive, every call from the host into the machine (one that does not come from a
    // running script) gets a fresh budget of this many units, so a runaway script ends in an
    // error instead of holding the host forever.
    int64_t m_hostCallBudget = -1;
    // Nested interpreter runs and native calls of all threads together: they share the one
    // machine stack, so a script cannot recurse through threads past what it holds. Twice a
    // thread's own limit of 100: about a hundred nested thread calls, well inside the stack.
    static constexpr int32_t kMaxMachineDepth = 200;
    int32_t m_machineDepth = 0;
    // Takes one unit of the budget; false once it is exhausted (it stays exhausted).
    bool Spend()
    {
        if (m_budget < 0)
            return true;
        if (m_budget == 0)
            return false;
        --m_budget;
        return true;
    }
    bool m_notifyAllExceptions = false;

private:
    StringTable m_strings;
    Collectable* m_head = nullptr; // every live collectable object
    // While a collection clears garbage: the unreachable objects not yet reached (an object
    // freed by reference counting meanwhile leaves it).
    std::unordered_set<Collectable*>* m_unreached = nullptr;
};

} // namespace squirrel
