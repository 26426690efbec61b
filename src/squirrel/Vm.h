// A thread of the virtual machine: its stack, call frames and exception traps.
#pragma once

#include "Checked.h"
#include "FrameStack.h"
#include "Objects.h"
#include "SharedState.h"

#include <deque>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace squirrel {

enum class VmState { Idle = 0, Running = 1, Suspended = 2 };

// Native functions return one of these (or 1 for "the value on top is the result").
constexpr int32_t kNativeError = -1;
constexpr int32_t kNativeSuspend = -666;

class Generator final : public Collectable {
public:
    enum class State { Suspended, Running, Dead };
    Generator(SharedState& shared, Closure* closure);
    Value m_closure;
    std::vector<Value> m_stack; // the frame's registers while suspended
    std::vector<Value> m_varargs;
    struct SavedTrap {
        int32_t handler;
        int32_t target;
    };
    std::vector<SavedTrap> m_traps;
    int32_t m_pc = 0;
    State m_state = State::Suspended;
    void Traverse(Visitor& visitor) override;
    void ClearReferences() override;
};

class Vm final : public Collectable {
public:
    // A VM with its shared state (the first thread) or a thread of an existing VM.
    static Vm* Open(int32_t initialStack);
    Vm(SharedState& shared, Vm* creator, int32_t initialStack);
    ~Vm() override;
    // Closes a VM opened with Open: frees everything it owns.
    static void Close(Vm* vm);

    SharedState& Shared() { return *m_shared; }

    // ---- the stack window of the current native call (1 is the first, -1 the top)
    int32_t GetTop() const { return m_top - m_stackBase; }
    void SetTop(int32_t top);
    Value& At(int32_t index);
    int32_t AbsoluteIndex(int32_t index) const
    {
        return index > 0 ? m_stackBase + index - 1 : m_top + index;
    }
    void Push(Value value);
    void Pop(int32_t count);
    void Remove(int32_t index);
    void ReserveStack(int32_t size);

    // ---- errors
    // Sets the last error to a text and returns kNativeError.
    int32_t ThrowError(std::u16string_view message);
    int32_t ThrowError(const std::string& message);
    bool Raise(const std::string& message);
    // False (with "not enough memory") when a script asks for more elements than allowed.
    bool CheckSize(int64_t size);
    Value m_lastError;

    // ---- calls
    // Calls the value at stack[base - 1]... the callee with `this` at absolute index base and
    // nargs values (this included). The result goes to `result`.
    bool Call(const Value& callee, int32_t nargs, int32_t base, Value& result, bool raiseError);
    // Calls a value from native code with this and arguments given.
    bool CallValue(const Value& callee, const Value& self, const std::vector<Value>& arguments,
        Value& result, bool raiseError);
    // Resumes a generator from the host (a script's resume and foreach run it in their own
    // loop).
    bool Resume(Generator* generator, Value& result);
    // Set for a resume driven by foreach: the generator's try blocks that enclose the yield it
    // stopped at do not catch (errors escape to the loop), as scripts have always seen.
    bool m_resumeWithoutTraps = false;
    // Runs this thread's function with `this` = the root table; false when it failed (or was
    // already run: a thread runs once).
    bool StartThread(const std::vector<Value>& arguments, Value& result);
    // Resumes a suspended thread; the value becomes the result of its suspend().
    bool WakeUp(const Value& value, Value& result, bool raiseError);
    void CallErrorHandler(const Value& error);
    // Calls the debug hook with an event ('c' call, 'r' return, 'l' line) for a script frame.
    void CallDebugHook(char16_t event, int32_t line);
    bool m_inDebugHook = false;

    // ---- object operations with script semantics
    enum class GetMode { Normal, NoRootFallback, Raw };
    bool Get(const Value& self, const Value& key, Value& out, bool isThisLookup,
        GetMode mode = GetMode::Normal);
    bool Set(const Value& self, const Value& key, const Value& value, bool isThisLookup);
    bool NewSlot(const Value& self, const Value& key, const Value& value, bool isStatic);
    // Reads a missing slot through the _get metamethod, if any; an error inside it is dropped.
    bool CallGetter(const Value& self, const Value& key, Value& out);
    // Calls the _set metamethod when there is one (`handled`); its success.
    bool CallSetter(const Value& self, const Value& key, const Value& value, bool& handled);
    bool DeleteSlot(const Value& self, const Value& key, Value& out);
    bool Arith(int op, const Value& left, const Value& right, Value& out);
    bool Compare(const Value& left, const Value& right, int32_t& result);
    bool ToString(const Value& value, Value& out);
    // Appends the text of a value (as ToString gives it).
    bool AppendText(const Value& value, std::u16string& out);
    bool TypeOf(const Value& value, Value& out);
    bool Clone(const Value& value, Value& out);
    bool CreateClassInstance(Class* cls, Value& out);
    bool CallMetamethod(
        const Value& function, const Value& self, std::vector<Value> arguments, Value& result);
    // The metamethod of a table (own slots of its delegate), instance (its class) or userdata.
    bool GetMetamethod(const Value& self, Metamethod which, Value& out);

    // The text of a value for error messages: numbers and strings as text, else the type.
    std::string PrintableKey(const Value& value);

    // ---- compile
    bool Compile(
        std::function<char16_t()> reader, std::u16string_view source, bool raiseError, Value& out);
    bool CompileBuffer(
        std::u16string_view text, std::u16string_view source, bool raiseError, Value& out);

    Value m_root;
    Value m_errorHandler;
    Value m_debugHook;
    void* m_foreignPointer = nullptr;
    VmState m_state = VmState::Idle;
    int32_t m_nativeCalls = 0;

    bool CheckStack(int32_t needed);

    // ---- frames (public for the debugging and error-report helpers)
    struct CallInfo {
        Value closure;
        int32_t pc = 0;
        int32_t base = 0; // absolute index of `this`
        int32_t target = -1; // caller's register for the result
        int32_t varargsBase = 0;
        int32_t varargsCount = 0;
        int32_t trapBase = 0;
        bool root = false; // returning leaves the current Execute
        Generator* generator = nullptr;
        // A constructor's frame: the instance it gives its caller, whatever it returns.
        Value constructed;
        // The caller returns as soon as this frame does (a tail call to a class).
        bool thenReturn = false;
        // Entered by the interpreter's direct call: not root, no varargs, generator, instance
        // or tail call to a class, so that returning needs none of LeaveFrame's general cases.
        bool plain = false;
    };
    struct Trap {
        int32_t callIndex;
        int32_t handler;
        int32_t target;
        int32_t top;
    };
    std::vector<Value> m_stack;
    FrameStack<CallInfo> m_calls;
    std::vector<Trap> m_traps;
    std::vector<Value> m_varargs;
    int32_t m_top = 0;
    int32_t m_stackBase = 0;

    void Traverse(Visitor& visitor) override;
    void ClearReferences() override;

private:
    friend class Interpreter;
    enum class ExecMode { Call, ResumeGenerator, ResumeThread };
    bool Execute(const Value& closure, int32_t nargs, int32_t base, Value& result, bool raiseError,
        ExecMode mode, Generator* generator = nullptr);
    bool CallNative(
        NativeClosure* native, int32_t nargs, int32_t base, Value& result, bool& suspended);
    bool FinishThreadRun(bool ok, Value& result);
    bool m_ownsShared = false;
    // A suspended thread: the register that receives the wakeup value, whether the frame then
    // returns (a suspend in tail position), and the stack top to restore when the run ends.
    int32_t m_suspendTarget = 0;
    bool m_suspendReturns = false;
    int32_t m_threadTop = 0;
    bool m_finished = false;
};

// Raw type bits of the type-mask letters; nothing for an invalid mask.
bool CompileTypeMask(std::string_view mask, std::vector<uint32_t>& out);

} // namespace squirrel
