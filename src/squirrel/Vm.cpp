// VM threads: opening and closing, the native stack window, calls and errors.
#include "Vm.h"

#include "BaseLib.h"
#include "Compiler.h"
#include "Text.h"

#include <cstdio>
#include <cstdlib>
#include <new>

namespace squirrel {

// Runs script threads: the value stack, the frames in m_calls and the ways into and out of a call.
// CallValue lays out self and the arguments above m_top, and Call picks a path by the callee's
// type: script closures go to Execute, natives to CallNative, which gives them a stack window
// between m_stackBase and m_top. Failures travel as false returns with the error value in
// m_lastError. StartThread and WakeUp run a whole thread and both end in FinishThreadRun. Open
// creates the SharedState that the objects are built on, and Close deletes it last.
void InvariantFailed(const char* condition, const char* file, int line)
{
    std::fprintf(stderr, "%s:%d: machine invariant broken: %s\n", file, line, condition);
    std::abort();
}

namespace {

// Nested calls that go through native code (metamethods, call(), sort comparators...).
constexpr int32_t kMaxNativeCalls = 100;
// Stack slots kept back for the error handler of a "stack overflow".
constexpr int32_t kErrorHandlerReserve = 4096;

} // namespace

Generator::Generator(SharedState& shared, Closure* closure)
    : Collectable(Type::Generator, shared)
    , m_closure(closure)
{
}

// Shows the visitor the closure, the saved stack and the varargs. ClearReferences empties the same
// three, so the two methods must stay in step.
void Generator::Traverse(Visitor& visitor)
{
    visitor.Visit(m_closure);
    for (Value& value : m_stack)
        visitor.Visit(value);
    for (Value& value : m_varargs)
        visitor.Visit(value);
}

void Generator::ClearReferences()
{
    // The values move into locals that die at the closing brace. By then the generator is empty
    // and Dead, so a destructor that leads back to it finds nothing half cleared.
    std::vector<Value> stack, varargs;
    stack.swap(m_stack);
    varargs.swap(m_varargs);
    Value closure = std::move(m_closure);
    m_state = State::Dead;
}

Vm* Vm::Open(int32_t initialStack)
{
    auto* shared = new SharedState();
    Vm* vm = new Vm(*shared, nullptr, initialStack);
    vm->m_ownsShared = true;
    // Objects start with a count of zero. Without this reference, the first temporary Value made
    // from the vm would free it on going away; Close gives the reference back.
    vm->AddRef();
    shared->m_registry = Value(new Table(*shared));
    RegisterDefaultDelegates(*vm);
    vm->m_root = Value(new Table(*shared));
    RegisterBaseLibrary(*vm);
    return vm;
}

Vm::Vm(SharedState& shared, Vm* creator, int32_t initialStack)
    : Collectable(Type::Thread, shared)
{
    // The minimum also keeps the size above zero, which the doubling in CheckStack and Push
    // depends on: twice zero would stay zero.
    m_stack.resize(static_cast<size_t>(std::max(initialStack, 64)));
    // A thread made from another one starts with the same root table, error handler and foreign
    // pointer, but has its own stack and frames.
    if (creator) {
        m_root = creator->m_root;
        m_errorHandler = creator->m_errorHandler;
        m_foreignPointer = creator->m_foreignPointer;
    }
}

Vm::~Vm() = default;

void Vm::Close(Vm* vm)
{
    // Read before Release, which may free the vm and this field with it.
    SharedState* shared = vm->m_shared;
    vm->ClearReferences();
    if (shared)
        shared->ReleaseAll();
    vm->Release();
    // Goes last, after the vm's reference to it is no longer needed.
    delete shared;
}

void Vm::Traverse(Visitor& visitor)
{
    // Slots from m_top up are not visited; the second test keeps the loop inside the vector.
    for (int32_t i = 0; i < m_top && i < static_cast<int32_t>(m_stack.size()); ++i)
        visitor.Visit(m_stack[static_cast<size_t>(i)]);
    m_calls.ForEach([&](CallInfo& call) {
        visitor.Visit(call.closure);
        visitor.Visit(call.constructed);
    });
    for (Value& value : m_varargs)
        visitor.Visit(value);
    visitor.Visit(m_root);
    visitor.Visit(m_errorHandler);
    visitor.Visit(m_debugHook);
    visitor.Visit(m_lastError);
}

void Vm::ClearReferences()
{
    // Swapping in a vector of equal size leaves the thread with as many slots as before, all null.
    // The old values are released at the closing brace, once the frames and fields are already
    // reset.
    std::vector<Value> stack(m_stack.size());
    stack.swap(m_stack);
    m_calls.clear();
    std::vector<Value> varargs;
    varargs.swap(m_varargs);
    m_traps.clear();
    m_top = m_stackBase = 0;
    Value root = std::move(m_root), handler = std::move(m_errorHandler),
          hook = std::move(m_debugHook), error = std::move(m_lastError);
}

// ---- stack window

Value& Vm::At(int32_t index)
{
    SQ_ASSERT(
        AbsoluteIndex(index) >= 0 && static_cast<size_t>(AbsoluteIndex(index)) < m_stack.size());
    // The reference points into m_stack, so it must not be kept across anything that can grow the
    // stack.
    return m_stack[static_cast<size_t>(AbsoluteIndex(index))];
}

// Takes the total number of slots wanted, not the extra room. Returns false with "stack overflow"
// as the last error when the total is above the shared limit.
bool Vm::CheckStack(int32_t needed)
{
    if (needed <= static_cast<int32_t>(m_stack.size()))
        return true;
    int32_t limit = m_shared->m_maxStack;
    if (needed > limit)
        return Raise("stack overflow");
    size_t size = m_stack.size();
    while (size < static_cast<size_t>(needed))
        size *= 2;
    // From 64 slots, a need of 200 doubles to 128 and then 256; a limit of 250 would cut that to
    // 250, which still covers the need.
    m_stack.resize(std::min<size_t>(size, static_cast<size_t>(limit)));
    return true;
}

void Vm::ReserveStack(int32_t size)
{
    // The room asked for is counted from m_top, while CheckStack expects a total.
    CheckStack(m_top + size);
}

// The value is taken by copy, so pushing one of the stack's own slots still works when the resize
// moves the vector.
void Vm::Push(Value value)
{
    if (m_top >= static_cast<int32_t>(m_stack.size()))
        m_stack.resize(m_stack.size() * 2);
    m_stack[static_cast<size_t>(m_top++)] = std::move(value);
}

void Vm::Pop(int32_t count)
{
    // Stops at m_stackBase, so a count that is too large cannot eat into the caller's slots. Each
    // slot is nulled to drop its reference at once.
    for (int32_t i = 0; i < count && m_top > m_stackBase; ++i)
        m_stack[static_cast<size_t>(--m_top)].SetNull();
}

void Vm::SetTop(int32_t top)
{
    // The new top counts from the window's base: with m_stackBase 10, a top of 3 means slot 13.
    int32_t target = m_stackBase + top;
    CheckStack(target + 1);
    // Growing nulls each slot, so nothing left from earlier use appears in the window.
    while (m_top < target)
        m_stack[static_cast<size_t>(m_top++)].SetNull();
    while (m_top > target)
        m_stack[static_cast<size_t>(--m_top)].SetNull();
}

void Vm::Remove(int32_t index)
{
    int32_t at = AbsoluteIndex(index);
    for (int32_t i = at; i < m_top - 1; ++i)
        m_stack[static_cast<size_t>(i)] = std::move(m_stack[static_cast<size_t>(i + 1)]);
    // After a shift this slot is already null. When the removed slot is the top one, the loop
    // moves nothing and this line does the release.
    m_stack[static_cast<size_t>(--m_top)].SetNull();
}

// ---- errors

int32_t Vm::ThrowError(std::u16string_view message)
{
    m_lastError = m_shared->MakeString(message);
    // Returned so that a native can record the error and leave in one statement, as the bad_alloc
    // handler in CallNative does.
    return kNativeError;
}

int32_t Vm::ThrowError(const std::string& message)
{
    m_lastError = m_shared->MakeString(std::u16string_view(ToWide(message)));
    return kNativeError;
}

bool Vm::CheckSize(int64_t size)
{
    // Sizes below zero are refused with the same message as those above the limit.
    if (size < 0 || size > m_shared->m_maxSize)
        return Raise("not enough memory");
    return true;
}

// Always returns false, so a bool method can record an error and fail with a single return.
bool Vm::Raise(const std::string& message)
{
    ThrowError(message);
    return false;
}

void Vm::CallErrorHandler(const Value& error)
{
    if (!m_errorHandler.Is(Type::Closure) && !m_errorHandler.Is(Type::NativeClosure))
        return;
    // The handler's own calls may overwrite m_lastError, so it is put back at the end. The handler
    // is copied too, which keeps it alive if it installs another one.
    Value saved = m_lastError;
    Value handler = m_errorHandler;
    Value ignored;
    // The handler must run even when the error is that the stack is full: it gets a reserve.
    int32_t limit = m_shared->m_maxStack;
    // The limit lives in the shared state, so the raise applies to every thread on it until the
    // line after the call restores it.
    m_shared->m_maxStack = limit + kErrorHandlerReserve;
    // raiseError is false: a failure inside the handler must not be reported to the handler again.
    CallValue(handler, m_root, { error }, ignored, false);
    m_shared->m_maxStack = limit;
    m_lastError = saved;
}

void Vm::CallDebugHook(char16_t event, int32_t line)
{
    // The flag keeps the hook from being called for its own code. The top frame must be a script
    // closure because its prototype supplies the names passed below.
    if (m_inDebugHook || m_calls.empty() || !m_calls.back().closure.Is(Type::Closure))
        return;
    FunctionProto* proto = m_calls.back().closure.AsClosure()->Proto();
    Value hook = m_debugHook;
    // Whatever the hook does, the pending error is the same afterwards.
    Value saved = m_lastError;
    m_inDebugHook = true;
    Value ignored;
    CallValue(hook, m_root,
        { Value::Integer(event), proto->m_sourceName, Value::Integer(line), proto->m_name },
        ignored, false);
    m_inDebugHook = false;
    m_lastError = saved;
}

// ---- calls

bool CompileTypeMask(std::string_view mask, std::vector<uint32_t>& out)
{
    // Builds one mask per parameter; letters joined by '|' share a mask. "ts|o" gives 0x20 for the
    // first parameter and 0x10 | 0x1 = 0x11 for the second. When the result is false, out may hold
    // the masks finished so far.
    out.clear();
    uint32_t current = 0;
    bool pendingBar = false;
    for (char c : mask) {
        uint32_t bits = 0;
        switch (c) {
        case ' ':
            continue;
        case 'o':
            bits = TypeBits::Null;
            break;
        case 'i':
            bits = TypeBits::Integer;
            break;
        case 'f':
            bits = TypeBits::Float;
            break;
        case 'n':
            bits = TypeBits::Integer | TypeBits::Float;
            break;
        case 's':
            bits = TypeBits::String;
            break;
        case 't':
            bits = TypeBits::Table;
            break;
        case 'a':
            bits = TypeBits::Array;
            break;
        case 'u':
            bits = TypeBits::UserData;
            break;
        case 'c':
            bits = TypeBits::Closure | TypeBits::NativeClosure;
            break;
        case 'b':
            bits = TypeBits::Bool;
            break;
        case 'g':
            bits = TypeBits::Generator;
            break;
        case 'p':
            bits = TypeBits::UserPointer;
            break;
        case 'v':
            bits = TypeBits::Thread;
            break;
        case 'x':
            bits = TypeBits::Instance;
            break;
        case 'y':
            bits = TypeBits::Class;
            break;
        case 'r':
            bits = TypeBits::WeakRef;
            break;
        case '.':
            // CallNative recognises this full mask and skips the type test for the parameter.
            bits = 0xFFFFFFFF;
            break;
        case '|':
            // A bar needs a type before it.
            if (current == 0)
                return false;
            pendingBar = true;
            continue;
        default:
            return false;
        }
        if (pendingBar) {
            current |= bits;
            pendingBar = false;
        } else {
            // A letter with no bar before it starts the next parameter, so the mask gathered until
            // now is complete.
            if (current)
                out.push_back(current);
            current = bits;
        }
    }
    // A bar at the end, as in "i|", has no type to add.
    if (pendingBar)
        return false;
    if (current)
        out.push_back(current);
    return true;
}

namespace {

std::string ExpectedTypes(uint32_t mask)
{
    // Joins the name of each set bit with '|', in table order: a mask of 0x6 reads
    // "integer|float".
    std::string text;
    static const std::pair<uint32_t, const char*> kNames[] = { { TypeBits::Null, "null" },
        { TypeBits::Integer, "integer" }, { TypeBits::Float, "float" }, { TypeBits::Bool, "bool" },
        { TypeBits::String, "string" }, { TypeBits::Table, "table" }, { TypeBits::Array, "array" },
        { TypeBits::UserData, "userdata" }, { TypeBits::Closure, "function" },
        { TypeBits::NativeClosure, "function" }, { TypeBits::Generator, "generator" },
        { TypeBits::UserPointer, "userpointer" }, { TypeBits::Thread, "thread" },
        { TypeBits::FuncProto, "function" }, { TypeBits::Class, "class" },
        { TypeBits::Instance, "instance" }, { TypeBits::WeakRef, "weakref" } };
    for (const auto& [bit, name] : kNames) {
        if (mask & bit) {
            if (!text.empty())
                text += "|";
            text += name;
        }
    }
    return text;
}

} // namespace

// Expects self in the slot at base and the other arguments right above it; nargs counts self. The
// checks up to the frame push can fail without anything to undo in the frames or the window.
bool Vm::CallNative(
    NativeClosure* native, int32_t nargs, int32_t base, Value& result, bool& suspended)
{
    suspended = false;
    int32_t check = native->m_paramsCheck;
    // A positive check demands exactly that many, a negative one at least that many, and zero
    // accepts any number. With -2, self and one argument are enough.
    if ((check > 0 && nargs != check) || (check < 0 && nargs < -check))
        return Raise("wrong number of parameters");
    // Stops at the arguments actually given, so masks for omitted optional ones are not applied.
    // Index 0 is self.
    for (size_t i = 0; i < native->m_typeCheck.size() && static_cast<int32_t>(i) < nargs; ++i) {
        uint32_t mask = native->m_typeCheck[i];
        Type type = m_stack[static_cast<size_t>(base) + i].GetType();
        if (mask != 0xFFFFFFFF && !(RawType(type) & mask))
            return Raise("parameter " + std::to_string(i) + " has an invalid type '"
                + TypeName(type) + "' ; expected: '" + ExpectedTypes(mask) + "'");
    }
    // m_nativeCalls belongs to this thread, while m_machineDepth is shared, since threads that run
    // one another nest on the same machine stack.
    if (m_nativeCalls >= kMaxNativeCalls
        || m_shared->m_machineDepth >= SharedState::kMaxMachineDepth)
        return Raise("Native stack overflow");
    // Covers the arguments, the outers and 32 slots for what the native pushes itself.
    int32_t outers = static_cast<int32_t>(native->m_outers.size());
    if (!CheckStack(base + nargs + outers + 32))
        return false;
    // A weakly held environment takes the place of self, as whatever the reference yields at this
    // moment.
    if (native->m_environment.Is(Type::WeakRef))
        m_stack[static_cast<size_t>(base)] = native->m_environment.AsWeakRef()->Get();

    // Holds the native for the whole call, even if its function drops the last other reference to
    // it.
    Value keep(native);
    int32_t savedBase = m_stackBase;
    int32_t savedTop = m_top;
    CallInfo call;
    call.closure = keep;
    call.base = base;
    call.trapBase = static_cast<int32_t>(m_traps.size());
    m_calls.push_back(std::move(call));
    m_stackBase = base;
    m_top = base + nargs;
    // The outers sit on top of the arguments: with two arguments, the first outer is at base + 2
    // and m_top ends past the last one.
    for (const Value& outer : native->m_outers)
        m_stack[static_cast<size_t>(m_top++)] = outer;

    ++m_nativeCalls;
    ++m_shared->m_machineDepth;
    int32_t code;
    try {
        code = native->m_function(this);
    } catch (const std::bad_alloc&) {
        code = ThrowError(std::string("not enough memory"));
    }
    --m_shared->m_machineDepth;
    --m_nativeCalls;

    bool ok = true;
    // Tested ahead of the sign, so a suspension is not taken for an ordinary failure or return.
    if (code == kNativeSuspend) {
        suspended = true;
        result = m_top > m_stackBase ? m_stack[static_cast<size_t>(m_top - 1)] : Value();
    } else if (code < 0) {
        ok = false;
    } else if (code > 0) {
        // The result is the native's top slot, or null if its window is empty. It must be copied
        // out before the loop below nulls the slots.
        result = m_top > m_stackBase ? m_stack[static_cast<size_t>(m_top - 1)] : Value();
    } else {
        result.SetNull();
    }
    // Clear what the native left above its arguments.
    for (int32_t i = base + 1; i < m_top; ++i)
        m_stack[static_cast<size_t>(i)].SetNull();
    m_calls.pop_back();
    // The caller gets its window back. The slot at base still holds self and is left for the
    // caller to clear.
    m_stackBase = savedBase;
    m_top = savedTop;
    return ok;
}

// Calls anything callable, with self at base and nargs counting it. On failure the result is false
// and the error is in m_lastError.
bool Vm::Call(const Value& callee, int32_t nargs, int32_t base, Value& result, bool raiseError)
{
    switch (callee.GetType()) {
    case Type::Closure:
        return Execute(callee, nargs, base, result, raiseError, ExecMode::Call);
    case Type::NativeClosure: {
        // A native's own failure is reported by the script frames it returns to.
        bool suspended;
        bool ok = CallNative(callee.AsNative(), nargs, base, result, suspended);
        // Native frames stand between this call and the script, and they cannot be left and
        // entered again later.
        if (suspended)
            return Raise("cannot suspend through native calls/metamethods");
        return ok;
    }
    case Type::Class: {
        Value instance;
        Class* cls = callee.AsClass();
        CreateClassInstance(cls, instance);
        // A negative index means there is no constructor; the arguments then go unused.
        if (cls->m_constructor >= 0) {
            // The new instance replaces self for the constructor, whose own return value is
            // discarded.
            m_stack[static_cast<size_t>(base)] = instance;
            Value ignored;
            if (!Call(cls->m_methods[static_cast<size_t>(cls->m_constructor)].value, nargs, base,
                    ignored, raiseError))
                return false;
        }
        result = instance;
        return true;
    }
    case Type::Table:
    case Type::Instance:
    case Type::UserData: {
        Value function;
        // A _call that fails is "attempt to call" (its own error is not reported).
        if (GetMetamethod(callee, Metamethod::Call, function)) {
            // The callee becomes self of the metamethod and the original self its first argument,
            // so all nargs slots are copied and passed on.
            std::vector<Value> arguments;
            for (int32_t i = 0; i < nargs; ++i)
                arguments.push_back(m_stack[static_cast<size_t>(base + i)]);
            if (CallValue(function, callee, arguments, result, false))
                return true;
        }
        break;
    }
    default:
        break;
    }
    // Reached for types that cannot be called and for a _call that is absent or failed; in the
    // last case this message replaces the earlier error.
    return Raise(std::string("attempt to call '") + TypeName(callee.GetType()) + "'");
}

bool Vm::CallValue(const Value& callee, const Value& self, const std::vector<Value>& arguments,
    Value& result, bool raiseError)
{
    int32_t savedTop = m_top;
    // The call's slots start at the current top: two arguments take base to base + 2, and nargs is
    // 3.
    int32_t base = m_top;
    if (!CheckStack(base + static_cast<int32_t>(arguments.size()) + 1 + 32))
        return false;
    m_stack[static_cast<size_t>(m_top++)] = self;
    for (const Value& argument : arguments)
        m_stack[static_cast<size_t>(m_top++)] = argument;
    // Holds a reference to the callee until the call is over.
    Value function = callee;
    bool ok = Call(function, static_cast<int32_t>(arguments.size()) + 1, base, result, raiseError);
    while (m_top > savedTop)
        m_stack[static_cast<size_t>(--m_top)].SetNull();
    // The callee may have left m_top lower than the arguments, in which case the loop above misses
    // them. This one clears their slots by position.
    for (int32_t i = savedTop; i < base + static_cast<int32_t>(arguments.size()) + 1; ++i)
        m_stack[static_cast<size_t>(i)].SetNull();
    m_top = savedTop;
    return ok;
}

bool Vm::Resume(Generator* generator, Value& result)
{
    if (generator->m_state == Generator::State::Dead)
        return Raise("resuming dead generator");
    if (generator->m_state == Generator::State::Running)
        return Raise("resuming active generator");
    // Keeps the generator alive while it runs, even if the script drops its last reference to it.
    Value keep(generator);
    // The base is m_top, so the generator's frame goes above everything now in use on this stack.
    return Execute(
        generator->m_closure, 0, m_top, result, false, ExecMode::ResumeGenerator, generator);
}

bool Vm::StartThread(const std::vector<Value>& arguments, Value& result)
{
    // A thread runs from the start only once; after that m_finished turns it away.
    if (m_finished || m_state != VmState::Idle)
        return false;
    // Slot 0 holds the thread's function. The root table follows in slot 1 as self, then the
    // arguments, which is why the call below uses base 1.
    Value function = m_stack[0];
    m_stackBase = 0;
    m_top = 1;
    Push(m_root);
    for (const Value& argument : arguments)
        Push(argument);
    m_state = VmState::Running;
    Value out;
    // An error ends the run without a report; the caller takes it over.
    bool ok = Call(function, static_cast<int32_t>(arguments.size()) + 1, 1, out, false);
    result = out;
    return FinishThreadRun(ok, result);
}

bool Vm::WakeUp(const Value& value, Value& result, bool raiseError)
{
    if (m_state != VmState::Suspended || m_calls.empty())
        return Raise("cannot wakeup a idle thread");
    // The value goes to the slot the suspended frame is waiting on, counted from that frame's
    // base: base 1 and target 3 mean slot 4.
    m_stack[static_cast<size_t>(m_calls.back().base + m_suspendTarget)] = value;
    m_state = VmState::Running;
    Value out;
    // The suspended frames are still in m_calls, so no callee or arguments are passed.
    bool ok = Execute(Value(), 0, 0, out, raiseError, ExecMode::ResumeThread);
    result = out;
    return FinishThreadRun(ok, result);
}

bool Vm::FinishThreadRun(bool ok, Value& result)
{
    // A suspended run keeps its frames and stack for WakeUp, and counts as success.
    if (m_state == VmState::Suspended)
        return true;
    m_state = VmState::Idle;
    m_finished = true;
    // Clears all but slot 0, the function. This happens after an error as well, and the thread is
    // finished either way.
    while (m_top > 1)
        m_stack[static_cast<size_t>(--m_top)].SetNull();
    if (!ok)
        result.SetNull();
    return ok;
}

// ---- compile

bool Vm::Compile(
    std::function<char16_t()> reader, std::u16string_view source, bool raiseError, Value& out)
{
    // Turns the compiler's exception into a false return, so that callers handle it like other
    // failures.
    try {
        Value proto = squirrel::Compile(*m_shared, std::move(reader), source);
        // The prototype is held by its own Value until the closure has been built from it.
        out = Value(new Closure(*m_shared, proto.AsProto()));
        return true;
    } catch (const CompileError& error) {
        std::u16string message = ToWide(error.message);
        // The host's handler hears of the error only when raiseError is set; the message becomes
        // the last error in both cases.
        if (raiseError && m_shared->m_compileErrorHandler)
            m_shared->m_compileErrorHandler(this, message, source, error.line, error.column);
        ThrowError(std::u16string_view(message));
        return false;
    }
}

bool Vm::CompileBuffer(
    std::u16string_view text, std::u16string_view source, bool raiseError, Value& out)
{
    size_t at = 0;
    // The reader returns 0 for each read past the end. It captures locals by reference, which
    // works because Compile is done with it before this method returns.
    return Compile(
        [&]() -> char16_t { return at < text.size() ? text[at++] : 0; }, source, raiseError, out);
}

} // namespace squirrel
