// The interpreter loop. Script-to-script calls push a frame and stay in the loop; natives,
// metamethods and resumed generators nest a call of Execute.
//
// Sections:
//   value helpers .......... equality, integer arithmetic, comparisons
//   Interpreter ............ entering and leaving frames, saving and restoring generators
//   Vm::Execute ............ the dispatch loop, grouped as Opcodes.h lists the instructions:
//                            loads and moves, slots, calls and returns, closures and classes,
//                            arithmetic and comparisons, jumps, foreach, traps, varargs;
//                            then the exception label that unwinds to a trap or the caller
#include "Opcodes.h"
#include "Vm.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>
#include <new>

namespace squirrel {

namespace {

// Execute refuses to start once m_nativeCalls has reached this number, so a new run may begin at
// counts 0 to 99. Each nested run uses a piece of the machine's own stack, which a script cannot
// grow the way it grows m_stack.
constexpr int32_t kMaxNativeCalls = 100;

// Releases the references a frame's registers hold; numbers stay, as the compiler writes
// every register before it reads it. A function of its own, so that its loop keeps its
// pointer in a register rather than in the dispatch loop's crowded frame.
[[gnu::noinline]] void ReleaseRegisters(Value* registers, int32_t count)
{
    // The loop ends on equality, so count must not be negative; ReleaseFrom calls in here only
    // when at least one slot remains.
    for (Value *slot = registers, *end = registers + count; slot != end; ++slot)
        if (IsRefCounted(slot->GetType()))
            slot->SetNull();
}

// Values of one type are left to RawEquals. An integer against a float is compared after
// conversion to float, where large integers lose their low bits: 16777217 equals 16777216.0 here.
// Any other mix of types is simply unequal, and no metamethod is called, so this cannot fail or
// move the stack.
bool ValuesEqual(const Value& a, const Value& b)
{
    if (a.GetType() == b.GetType())
        return a.RawEquals(b);
    if (a.IsNumber() && b.IsNumber())
        return a.ToFloat() == b.ToFloat();
    return false;
}

SQ_ALWAYS_INLINE int32_t WrappingAdd(int32_t a, int32_t b)
{
    // Signed overflow is undefined in C++, so the sum is made on unsigned values, which wrap:
    // 2147483647 + 1 gives -2147483648. Subtraction and multiplication below go the same way.
    return static_cast<int32_t>(static_cast<uint32_t>(a) + static_cast<uint32_t>(b));
}
SQ_ALWAYS_INLINE int32_t WrappingSub(int32_t a, int32_t b)
{
    return static_cast<int32_t>(static_cast<uint32_t>(a) - static_cast<uint32_t>(b));
}
SQ_ALWAYS_INLINE int32_t WrappingMul(int32_t a, int32_t b)
{
    return static_cast<int32_t>(static_cast<uint32_t>(a) * static_cast<uint32_t>(b));
}

// Integer + - * / % with wrap-around; false for a division the general path must handle
// (by zero, or by -1, where INT_MIN would trap).
bool IntegerArith(int kind, int32_t left, int32_t right, int32_t& out)
{
    uint32_t a = static_cast<uint32_t>(left);
    uint32_t b = static_cast<uint32_t>(right);
    switch (kind) {
    case 0:
        out = static_cast<int32_t>(a + b);
        return true;
    case 1:
        out = static_cast<int32_t>(a - b);
        return true;
    case 2:
        out = static_cast<int32_t>(a * b);
        return true;
    default:
        break;
    }
    // INT_MIN / -1 does not fit in 32 bits, and % by -1 has the same trouble on common processors.
    // Returning false leaves `out` unset, and the callers then hand both operands to Arith.
    if (right == 0 || right == -1)
        return false;
    // C++ division truncates toward zero and the remainder takes the sign of the left operand: -7
    // / 2 is -3 and -7 % 2 is -1.
    out = kind == 3 ? left / right : left % right;
    return true;
}

// The order of two numbers exactly as Vm::Compare gives it (integers: the wrapped difference;
// two floats: 0 only for the same bits; mixed: compared as floats); false when either is not
// a number.
SQ_ALWAYS_INLINE bool NumberOrder(const Value& left, const Value& right, int32_t& order)
{
    // Only the sign of `order` carries meaning for integers; OrderHolds tests it against zero. For
    // 3 and 5 the order is -2, so < and <= hold.
    if (left.Is(Type::Integer) && right.Is(Type::Integer)) {
        order = static_cast<int32_t>(
            static_cast<uint32_t>(left.AsInt()) - static_cast<uint32_t>(right.AsInt()));
        return true;
    }
    if (!left.IsNumber() || !right.IsNumber())
        return false;
    if (left.Is(Type::Float) && right.Is(Type::Float)) {
        order = left.RawEquals(right) ? 0 : (left.AsFloat() < right.AsFloat() ? -1 : 1);
        return true;
    }
    // One integer and one float meet here, both as floats. If the float is NaN, neither == nor <
    // is true and the order comes out as 1.
    float a = left.ToFloat(), b = right.ToFloat();
    order = a == b ? 0 : (a < b ? -1 : 1);
    return true;
}

// + - * / % of two numbers of which at least one is a float, as Vm::Arith computes it.
SQ_ALWAYS_INLINE float FloatArith(int kind, float a, float b)
{
    switch (kind) {
    case 0:
        return a + b;
    case 1:
        return a - b;
    case 2:
        return a * b;
    case 3:
        return a / b;
    default:
        // fmod keeps the sign of the left operand, like the integer remainder: -7.5 % 2 gives
        // -1.5. A float divisor of zero needs no special case, as IEEE arithmetic gives an
        // infinity or NaN instead of trapping.
        return std::fmod(a, b);
    }
}

// Whether an order (<0, 0, >0) satisfies comparison kind 0 <, 1 <=, 2 >, 3 >=.
bool OrderHolds(int kind, int32_t order)
{
    // Callers get `kind` by subtracting OP_Lt or OP_LtI from the opcode, or straight from a
    // comparison jump's operand. The Lt, Le, Gt, Ge opcodes must therefore stay consecutive and in
    // this order.
    switch (kind) {
    case 0:
        return order < 0;
    case 1:
        return order <= 0;
    case 2:
        return order > 0;
    default:
        return order >= 0;
    }
}

// Comparison kind 0 <, 1 <=, 2 >, 3 >=, 4 ==, 5 != of two integers, ordered as Order orders
// them (by their wrapped difference).
SQ_ALWAYS_INLINE bool IntegersCompare(int kind, int32_t left, int32_t right)
{
    // Equality is tested directly. The right-hand side is true for == and false for !=, so one
    // expression serves both: 3 and 5 with kind 5 gives false == false, which holds.
    if (kind >= 4)
        return (left == right) == (kind == 4);
    return OrderHolds(kind, WrappingSub(left, right));
}

// Keeps the nested-call count balanced on every exit.
struct NativeDepth {
    // Holds a reference to the counter, not a copy, so the counter has to outlive the guard.
    // Execute returns from many places, and the destructor covers them all.
    explicit NativeDepth(int32_t& counter)
        : m_counter(counter)
    {
        ++m_counter;
    }
    ~NativeDepth() { --m_counter; }
    int32_t& m_counter;
};

} // namespace

class Interpreter {
public:
    // Pushes a frame for a script closure; for a generator function, makes the generator.
    static bool EnterFrame(Vm& vm, Closure* closure, int32_t target, int32_t nargs, int32_t base,
        bool root, Value& generatorOut, bool& isGenerator)
    {
        // Set on every path, before the first possible failure, as callers read it to tell a
        // pushed frame from a generator that was merely created.
        isGenerator = false;
        FunctionProto* proto = closure->Proto();
        int32_t params = static_cast<int32_t>(proto->m_parameters.size());
        // The parameter count includes `this`, which sits in slot 0. With 2 parameters, a plain
        // function accepts exactly 2 arguments and a varargs one 2 or more. Nothing has been
        // pushed or moved yet, so the arguments are still in place for the caller to deal with.
        if (proto->m_varParams ? nargs < params : nargs != params)
            return vm.Raise("wrong number of parameters");
        // A closure bound to an environment ignores the `this` it was called with: slot 0 is
        // overwritten before a generator copies it or a frame begins to use it.
        if (closure->m_environment.Is(Type::WeakRef))
            vm.m_stack[static_cast<size_t>(base)] = closure->m_environment.AsWeakRef()->Get();
        int32_t varargsBase = static_cast<int32_t>(vm.m_varargs.size());
        int32_t varargsCount = nargs - params;
        // Calling a generator function runs none of its body. The arguments are copied into the
        // generator's own stack, the extra ones into its m_varargs, and no frame is pushed;
        // RestoreGenerator moves them onto the Vm's stack at the first resume. The originals stay
        // in the caller's registers, which OP_Call clears afterwards.
        if (proto->m_isGenerator) {
            auto* generator = new Generator(vm.Shared(), closure);
            generatorOut = Value(generator);
            generator->m_stack.resize(static_cast<size_t>(proto->m_stackSize));
            for (int32_t i = 0; i < params; ++i)
                generator->m_stack[static_cast<size_t>(i)]
                    = vm.m_stack[static_cast<size_t>(base + i)];
            for (int32_t i = 0; i < varargsCount; ++i)
                generator->m_varargs.push_back(vm.m_stack[static_cast<size_t>(base + params + i)]);
            isGenerator = true;
            return true;
        }
        // Room is needed for the registers and one slot more. This must come before the raw
        // pointer `stack` is taken below, because growing m_stack may move it.
        if (base + proto->m_stackSize + 1 > static_cast<int32_t>(vm.m_stack.size())
            && !vm.CheckStack(base + proto->m_stackSize + 1))
            return false;
        // Each script call costs one unit of the budget. It is charged before the frame is pushed,
        // so a refusal leaves m_calls as it was.
        if (!vm.Shared().Spend())
            return vm.Raise("instruction budget exhausted");
        // Registers above the arguments may hold the caller's dead temporaries: the compiler
        // writes every register before reading it, and leaving the frame clears them all.
        Value* stack = vm.m_stack.data() + base;
        // Extra arguments lie where the callee's other registers begin, so they are moved out.
        // With 2 parameters and 5 arguments, slots 2 to 4 go to the end of m_varargs, and
        // varargsBase, taken before this loop, is where they start.
        for (int32_t i = 0; i < varargsCount; ++i)
            vm.m_varargs.push_back(std::move(stack[params + i]));
        // Push hands out a slot that earlier calls have used, without clearing it. Every field
        // assigned below could hold a stale value, so a field added to CallInfo must either be set
        // here and in the direct call of OP_Call, or be reset when a frame is left.
        Vm::CallInfo& call = vm.m_calls.Push();
        call.closure = Value(closure);
        call.pc = 0;
        call.base = base;
        call.target = target;
        call.varargsBase = varargsBase;
        call.varargsCount = varargsCount;
        // Traps from this index up belong to the new frame. LeaveFrame cuts m_traps back to it,
        // and OP_PopTrap never goes below it.
        call.trapBase = static_cast<int32_t>(vm.m_traps.size());
        call.root = root;
        call.generator = nullptr;
        call.thenReturn = false; // `constructed` is null: leaving a frame clears it
        // This frame may have varargs, a constructed instance or a host caller, so its return has
        // to go through ReturnFromFrame and LeaveFrame rather than the short path in OP_Return.
        call.plain = false;
        vm.m_top = base + proto->m_stackSize;
        // Called last, when the frame and m_top are complete, so that a hook looking at the stack
        // finds the new function on it.
        if (!vm.m_debugHook.IsNull())
            vm.CallDebugHook(u'c', proto->LineAt(0));
        return true;
    }

    // The first stack slot above the frame that called the top frame: a return clears only the
    // slots from there on, as 2.1.1 does, so the callee's `this` and arguments (and what else
    // of it lies in the caller's registers) keep their values until those registers are
    // reused. 0 (clear all) for a frame called from outside this loop.
    static int32_t CallerTop(Vm& vm)
    {
        size_t calls = vm.m_calls.size();
        if (calls < 2 || vm.m_calls.back().root)
            return 0;
        Vm::CallInfo& caller = vm.m_calls[calls - 2];
        if (!caller.closure.Is(Type::Closure))
            return 0;
        // For a caller at base 10 with 8 registers this is 18. A callee at base 14 with 9
        // registers spans 14 to 22, and its return then clears only 18 to 22.
        return caller.base + caller.closure.AsClosure()->Proto()->m_stackSize;
    }

    // Releases the registers of a frame at `base` of `size` slots from `keepBelow` on.
    static void ReleaseFrom(Value* stack, int32_t base, int32_t size, int32_t keepBelow)
    {
        int32_t from = std::max(base, keepBelow);
        // A callee lying wholly within its caller's registers leaves nothing to clear; without
        // this test the count would be zero or negative.
        if (from < base + size)
            ReleaseRegisters(stack + from, base + size - from);
    }

    // Pops the top frame, clearing its registers (from `keepBelow` on).
    static void LeaveFrame(Vm& vm, int32_t keepBelow = 0)
    {
        SQ_ASSERT(!vm.m_calls.empty());
        Vm::CallInfo& call = vm.m_calls.back();
        SQ_ASSERT(call.trapBase >= 0 && call.varargsBase >= 0);
        // Native frames have no prototype and thus no register count, so no registers are cleared
        // for them. The size is read while `call.closure` still holds the function, since dropping
        // that reference further down may free the prototype.
        if (call.closure.Is(Type::Closure)) {
            int32_t size = call.closure.AsClosure()->Proto()->m_stackSize;
            SQ_ASSERT(call.base >= 0
                && static_cast<size_t>(call.base) + static_cast<size_t>(size) <= vm.m_stack.size());
            ReleaseFrom(vm.m_stack.data(), call.base, size, keepBelow);
        }
        // Traps left by a return out of a try block must go with their frame, or a later error
        // would look for a handler in a call that no longer exists.
        if (static_cast<int32_t>(vm.m_traps.size()) > call.trapBase)
            vm.m_traps.resize(static_cast<size_t>(call.trapBase));
        if (call.varargsCount > 0)
            vm.m_varargs.resize(static_cast<size_t>(call.varargsBase));
        // A frame that ends while it still has its generator has returned or been unwound, so the
        // generator can never be resumed again. SaveGenerator detaches the generator first, which
        // is what lets a yield pass through here without killing it.
        if (call.generator) {
            call.generator->m_state = Generator::State::Dead;
            call.generator->m_stack.clear();
            call.generator = nullptr;
        }
        // PopReleased does not reset the slot, so its references are dropped by hand. A stale
        // `constructed` would be worse than a leak: EnterFrame counts on finding it null, and
        // ReturnFromFrame would otherwise return an old instance.
        call.closure.SetNull();
        if (!call.constructed.IsNull())
            call.constructed.SetNull();
        vm.m_calls.PopReleased();
    }

    // Rebuilds a suspended generator's frame at any base: registers, varargs and traps are moved
    // back from the generator, and pc continues where m_pc says. The generator gives its contents
    // away, so it must be saved again by SaveGenerator or end as dead.
    static void RestoreGenerator(Vm& vm, Generator* generator, int32_t base)
    {
        Closure* closure = generator->m_closure.AsClosure();
        FunctionProto* proto = closure->Proto();
        vm.CheckStack(base + proto->m_stackSize + 1);
        for (int32_t i = 0; i < proto->m_stackSize; ++i)
            vm.m_stack[static_cast<size_t>(base + i)]
                = std::move(generator->m_stack[static_cast<size_t>(i)]);
        Vm::CallInfo call;
        call.closure = generator->m_closure;
        call.pc = generator->m_pc;
        call.base = base;
        call.varargsBase = static_cast<int32_t>(vm.m_varargs.size());
        call.varargsCount = static_cast<int32_t>(generator->m_varargs.size());
        for (Value& value : generator->m_varargs)
            vm.m_varargs.push_back(std::move(value));
        generator->m_varargs.clear();
        call.trapBase = static_cast<int32_t>(vm.m_traps.size());
        // Set up as the outermost frame of a nested run, which is what Execute's ResumeGenerator
        // mode needs. EnterGenerator changes `root` and `target` afterwards when the frame is to
        // run inside the current loop.
        call.root = true;
        call.generator = generator;
        int32_t callIndex = static_cast<int32_t>(vm.m_calls.size());
        vm.m_calls.push_back(std::move(call));
        // A saved trap holds no call index or stack top, because the generator may be resumed at
        // another depth and base; both are worked out anew here. The flag for skipping them serves
        // one resume only and is cleared right after, while the saved traps are dropped either
        // way.
        if (!vm.m_resumeWithoutTraps)
            for (const Generator::SavedTrap& trap : generator->m_traps)
                vm.m_traps.push_back(
                    { callIndex, trap.handler, trap.target, base + proto->m_stackSize });
        vm.m_resumeWithoutTraps = false;
        generator->m_traps.clear();
        generator->m_state = Generator::State::Running;
        vm.m_top = base + proto->m_stackSize;
    }

    // The reverse of RestoreGenerator, for the top frame only. That function emptied m_varargs and
    // m_traps, so appending here rebuilds them without duplicates.
    static void SaveGenerator(Vm& vm, int32_t pc)
    {
        Vm::CallInfo& call = vm.m_calls.back();
        Generator* generator = call.generator;
        FunctionProto* proto = call.closure.AsClosure()->Proto();
        generator->m_stack.resize(static_cast<size_t>(proto->m_stackSize));
        for (int32_t i = 0; i < proto->m_stackSize; ++i)
            generator->m_stack[static_cast<size_t>(i)]
                = std::move(vm.m_stack[static_cast<size_t>(call.base + i)]);
        for (int32_t i = 0; i < call.varargsCount; ++i)
            generator->m_varargs.push_back(
                std::move(vm.m_varargs[static_cast<size_t>(call.varargsBase + i)]));
        // The yielding frame is the top one, so all traps from its trapBase up are its own. They
        // are saved before LeaveFrame cuts them off.
        for (size_t i = static_cast<size_t>(call.trapBase); i < vm.m_traps.size(); ++i)
            generator->m_traps.push_back({ vm.m_traps[i].handler, vm.m_traps[i].target });
        // This pc is already past the yield, so the next resume goes on with the instruction after
        // it.
        generator->m_pc = pc;
        generator->m_state = Generator::State::Suspended;
        call.generator = nullptr; // leaving the frame must not kill it
        LeaveFrame(vm);
    }
};

// Runs script code until the frame it began with ends, yields or suspends. True means that
// `result` holds the value; false means that the call failed and m_lastError tells why. Call
// pushes a frame for the closure, ResumeGenerator restores a saved one, and ResumeThread goes on
// with the frames already in m_calls. `raiseError` decides whether an error no trap catches is
// passed to the error handler.
bool Vm::Execute(const Value& closureValue, int32_t nargs, int32_t stackBase, Value& result,
    bool raiseError, ExecMode mode, Generator* generator)
{
    // Tested before the guards below are made, so a refused run leaves both counters untouched.
    // m_nativeCalls counts for this Vm alone, while m_machineDepth is in the shared state and adds
    // up the nesting of all Vms that share it.
    if (m_nativeCalls >= kMaxNativeCalls
        || m_shared->m_machineDepth >= SharedState::kMaxMachineDepth)
        return Raise("Native stack overflow");
    NativeDepth depth(m_nativeCalls);
    NativeDepth machineDepth(m_shared->m_machineDepth);
    // A resumed thread continues frames that all belong to this run.
    const bool resumingThread = mode == ExecMode::ResumeThread;
    // The floor of this run. Frames and traps below these counts belong to runs further out, so
    // the exception code neither unwinds those frames nor jumps to those handlers.
    const size_t entryCalls = resumingThread ? 0 : m_calls.size();
    const size_t entryTraps = resumingThread ? 0 : m_traps.size();
    // The m_top to put back when this run ends. A resumed thread uses the one its first run stored
    // when it suspended, as the current m_top is not what that run began with.
    const int32_t savedTop = resumingThread ? m_threadTop : m_top;
    // closureValue is only a reference, perhaps to a slot that is overwritten while the callee
    // runs, so this copy keeps the function alive for the whole run.
    Value keepAlive = closureValue;

    if (mode == ExecMode::Call) {
        bool isGenerator;
        // A call refused before the callee runs (wrong parameter count) reports nothing.
        if (!Interpreter::EnterFrame(
                *this, closureValue.AsClosure(), -1, nargs, stackBase, true, result, isGenerator))
            return false;
        // EnterFrame has already put the new generator in `result`, and no frame was pushed, so
        // there is nothing to run.
        if (isGenerator)
            return true;
    } else if (mode == ExecMode::ResumeGenerator) {
        Interpreter::RestoreGenerator(*this, generator, stackBase);
    }

    CallInfo* ci;
    FunctionProto* proto;
    const Instruction* code;
    const Value* literals;
    InlineCache* hints; // the inline caches of literal-key lookups, one per instruction
    int32_t base;
    int32_t pc;
    // The frame's registers: set at the top of the loop, as any slow path may move the stack,
    // and by the direct call and return, which change the frame; NEXT keeps it, since no fast
    // path moves the stack.
    Value* stk;

// Reloads the loop's view of the top frame. It is needed after anything that pushes or pops a
// frame or may have grown m_calls or the stack. pc comes back from ci->pc, so a jump made only in
// the local pc before this would be lost. `stk` is not set here: a handler must break to the top
// of the loop or set it itself.
#define REFRESH()                                                                                  \
    do {                                                                                           \
        SQ_ASSERT(!m_calls.empty() && m_calls.back().closure.Is(Type::Closure));                   \
        ci = &m_calls.back();                                                                      \
        proto = ci->closure.AsClosure()->Proto();                                                  \
        code = proto->m_code.data();                                                               \
        literals = proto->m_literals.data();                                                       \
        hints = proto->Hints();                                                                    \
        base = ci->base;                                                                           \
        pc = ci->pc;                                                                               \
        SQ_ASSERT(base >= 0 && base + proto->m_stackSize <= static_cast<int32_t>(m_stack.size())); \
        SQ_ASSERT(pc >= 0 && pc <= static_cast<int32_t>(proto->m_code.size()));                    \
    } while (0)
// R looks the register up through m_stack each time, so it stays right after a call that moved the
// stack. Results of slow paths are stored through it for that reason.
#define R(x) m_stack[static_cast<size_t>(base + (x))]
// S goes through the cached pointer, which is cheaper but valid only until something can grow the
// stack.
#define S(x) stk[x]
// For calls that report failure by returning false. The jump carries no message, so the failing
// call must have left the error in m_lastError already.
#define THROW_IF(condition)                                                                        \
    do {                                                                                           \
        if (condition)                                                                             \
            goto exception;                                                                        \
    } while (0)

    // Leaves the current frame, which is at `at`, with a value (a constructor's frame with its
    // instance, and the frame that tail-called a class with it too); true when that ends this
    // Execute. The caller refreshes its view of the frame afterwards. (It takes no reference
    // to the loop's locals, so that they can live in registers.)
    auto ReturnFromFrame = [this, &result, savedTop](Value value, int32_t at) -> bool {
        // Goes round once for an ordinary return. It repeats only when a constructor's frame was
        // entered by a tail call, because the frame that made that call has to return the same
        // value too.
        for (;;) {
            // The hook is shown the frame as it is at the return, so pc is stored first; the line
            // is that of the instruction before `at`, the one being run.
            if (!m_debugHook.IsNull()) {
                m_calls.back().pc = at;
                CallDebugHook(u'r', m_calls.back().closure.AsClosure()->Proto()->LineAt(at - 1));
            }
            CallInfo& leaving = m_calls.back();
            // These fields are read out before LeaveFrame, which gives the slot back for reuse.
            bool root = leaving.root;
            int32_t target = leaving.target;
            bool thenReturn = leaving.thenReturn;
            // Whatever a constructor returns is thrown away in favour of the instance, as `new`
            // objects are the value of calling a class.
            if (!leaving.constructed.IsNull())
                value = leaving.constructed;
            // With thenReturn the caller is about to leave as well and will not look at its
            // registers again, so nothing needs to be kept for it.
            Interpreter::LeaveFrame(*this, thenReturn ? 0 : Interpreter::CallerTop(*this));
            // A root frame was entered from outside the loop. Its target register means nothing,
            // so the value goes to `result`, and m_top returns to what it was on entry.
            if (root) {
                result = std::move(value);
                m_top = savedTop;
                return true;
            }
            CallInfo& caller = m_calls.back();
            // The caller's own pc, stored when it fetched its tail call, becomes the place of the
            // second return, so that the hook reports the right line.
            if (thenReturn) {
                at = caller.pc;
                continue;
            }
            m_stack[static_cast<size_t>(caller.base + target)] = std::move(value);
            m_top = caller.base + caller.closure.AsClosure()->Proto()->m_stackSize;
            return false;
        }
    };

    // Resumes a generator as a frame of this loop: its next yield, or its return, lands in
    // `target` of the current frame.
    auto EnterGenerator = [&](Generator* resumed, int32_t target, bool fromForeach) {
        // Only a suspended generator may be resumed. A running one has its registers on the Vm's
        // stack at this moment, so restoring it again would build a frame from emptied storage.
        if (resumed->m_state == Generator::State::Dead)
            return Raise("resuming dead generator");
        if (resumed->m_state == Generator::State::Running)
            return Raise("resuming active generator");
        // The frame is placed at m_top, just above the current frame's registers, so the two do
        // not overlap. Room is checked first, so that a failure leaves the generator suspended and
        // whole.
        int32_t frameBase = m_top;
        if (!CheckStack(frameBase + resumed->m_closure.AsClosure()->Proto()->m_stackSize + 1))
            return false;
        m_resumeWithoutTraps = fromForeach;
        Interpreter::RestoreGenerator(*this, resumed, frameBase);
        // RestoreGenerator has marked the frame as a root. Clearing that makes its yield or return
        // store into `target` and go on in this loop instead of ending Execute.
        m_calls.back().root = false;
        m_calls.back().target = target;
        return true;
    };

    // A class called from a script frame: its instance, and the frame of a script constructor
    // run in this loop (so that an error inside it reports and unwinds like any other frame).
    // False when there is no such constructor (the caller calls the class the other way).
    auto EnterConstructor = [&](const Value& callee, int32_t count, int32_t callBase,
                                int32_t target, bool thenReturn, bool& failed) {
        // There are three outcomes. False means that the class has no script constructor to run
        // here; true with `failed` unset means that its frame was pushed; true with `failed` set
        // means that the push was refused and an error is pending.
        failed = false;
        Class* cls = callee.AsClass();
        if (cls->m_constructor < 0)
            return false;
        Value constructor = cls->m_methods[static_cast<size_t>(cls->m_constructor)].value;
        if (!constructor.Is(Type::Closure) || constructor.AsClosure()->Proto()->m_isGenerator)
            return false;
        Value instance;
        CreateClassInstance(cls, instance);
        // The instance becomes the constructor's `this`, replacing what the call had put in slot
        // 0. It must be there before EnterFrame, which takes its parameters from these slots.
        m_stack[static_cast<size_t>(callBase)] = instance;
        Value unused;
        bool isGenerator;
        if (!Interpreter::EnterFrame(*this, constructor.AsClosure(), target, count, callBase, false,
                unused, isGenerator)) {
            failed = true;
            return true;
        }
        // Stored after the push, on the frame itself, which keeps the instance alive and tells
        // ReturnFromFrame what to return.
        m_calls.back().constructed = std::move(instance);
        m_calls.back().thenReturn = thenReturn;
        return true;
    };

    // The order of two values: integers directly, anything else through Compare (on copies,
    // since a _cmp metamethod may move the stack).
    auto Order = [&](const Value& left, const Value& right, int32_t& order) {
        // The numeric path makes no call, so references into the stack remain valid for it. After
        // the Compare path they may not, and callers must store results through R.
        if (NumberOrder(left, right, order))
            return true;
        Value l = left, r = right;
        return Compare(l, r, order);
    };

    // Calls a native closure, class or callable object from the current frame. A suspend()
    // at the outermost level of a running thread parks the thread; anywhere else it fails.
    enum class Outcome { Done, Failed, Suspended };
    auto CallOther = [&](const Value& callee, int32_t count, int32_t callBase, Value& out,
                         int32_t target, bool returns) {
        // Only a native closure can ask for suspension, so everything else goes through Call and
        // ends as done or failed.
        if (!callee.Is(Type::NativeClosure))
            return Call(callee, count, callBase, out, false) ? Outcome::Done : Outcome::Failed;
        bool suspended;
        bool ok = CallNative(callee.AsNative(), count, callBase, out, suspended);
        if (!suspended)
            return ok ? Outcome::Done : Outcome::Failed;
        // A count of 1 means that this Execute is the only one active in the Vm. Any further run
        // would have its state on the machine's stack, which cannot be kept for later.
        if (m_state != VmState::Running || m_nativeCalls != 1) {
            Raise("cannot suspend through native calls/metamethods");
            return Outcome::Failed;
        }
        // What a later ResumeThread run needs: the register of the pending result, whether that
        // result is to be returned at once because the call was a tail call, and the m_top to
        // restore at the end. The frames themselves stay in m_calls.
        m_suspendTarget = target;
        m_suspendReturns = returns;
        m_threadTop = savedTop;
        m_state = VmState::Suspended;
        return Outcome::Suspended;
    };

    REFRESH();
    // The thread was suspended inside a tail call, so its frame has nothing left to run but the
    // return. The flag is cleared first so that it applies to this resume alone. If the returning
    // frame was the root, the thread is finished and Execute ends here.
    if (resumingThread && m_suspendReturns) {
        m_suspendReturns = false;
        if (ReturnFromFrame(R(m_suspendTarget), pc))
            return true;
        REFRESH();
    }
    // Dispatch: every instruction is fetched at the top of the loop and chosen by the switch.
    // With GCC's labels as values, each case also carries a label (LABEL, an empty statement
    // after it), and the simplest instructions fetch and jump to the next one themselves
    // (NEXT), each from its own place, which the processor predicts far better than the one
    // jump of the switch.
#if defined(__GNUC__)
#define LABEL(name) L_##name:
// Expands to the address of each opcode's label in the order of SQUIRREL_OPCODES. NEXT indexes the
// table by opcode, so that order has to match the opcodes' values, and each opcode in the list
// needs a LABEL in the switch.
#define SQUIRREL_OPCODE_LABEL(name, ...) &&L_##name,
#define SQUIRREL_BAD_LABEL4 &&L_BadOpcode, &&L_BadOpcode, &&L_BadOpcode, &&L_BadOpcode,
#define SQUIRREL_BAD_LABEL16                                                                       \
    SQUIRREL_BAD_LABEL4 SQUIRREL_BAD_LABEL4 SQUIRREL_BAD_LABEL4 SQUIRREL_BAD_LABEL4
#define SQUIRREL_BAD_LABEL64                                                                       \
    SQUIRREL_BAD_LABEL16 SQUIRREL_BAD_LABEL16 SQUIRREL_BAD_LABEL16 SQUIRREL_BAD_LABEL16
    // Every byte value has an entry, so that NEXT needs no range check: the opcodes, then
    // more than enough entries for the bad ones.
    static const void* const kLabels[] = { SQUIRREL_OPCODES(SQUIRREL_OPCODE_LABEL)
            SQUIRREL_BAD_LABEL64 SQUIRREL_BAD_LABEL64 SQUIRREL_BAD_LABEL64 SQUIRREL_BAD_LABEL64 };
    // The padding alone is 4 times 64, or 256 entries, so an op byte of any value finds a label,
    // and those past the last opcode reach the same code as the switch's default.
    static_assert(std::size(kLabels) > 255);
#undef SQUIRREL_BAD_LABEL64
#undef SQUIRREL_BAD_LABEL16
#undef SQUIRREL_BAD_LABEL4
#undef SQUIRREL_OPCODE_LABEL
// Does the work of the loop's top except for setting `stk`, so it may be used only where the stack
// cannot have moved. A computed goto should not be relied on to destroy locals whose scope it
// leaves; a Value must have gone out of scope before NEXT, and handlers that still hold one use
// break.
#define NEXT()                                                                                     \
    do {                                                                                           \
        ip = &code[pc++];                                                                          \
        ci->pc = pc;                                                                               \
        goto* kLabels[ip->op];                                                                     \
    } while (0)
#else
#define LABEL(name)
// As a plain break, this leaves the innermost loop or switch, so NEXT must stand directly in the
// dispatch switch and not inside a nested one.
#define NEXT() break
#endif
    const Instruction* ip;
    for (;;) {
        // pc moves on before the instruction runs, so jump offsets count from the next
        // instruction: at 10, an offset of -3 leads to 8. It also makes pc - 1 the current
        // instruction's index, as used for `hints`.
        ip = &code[pc++];
        // Stored at each fetch so that REFRESH, line lookups and a later return to this frame all
        // find the right place.
        ci->pc = pc;
        stk = m_stack.data() + base;
        try {
            switch (ip->op) {
            case OP_LoadNulls:
                LABEL(LoadNulls);
                // Clears ip->b registers in a row from ip->a on; with a count of 0 it does
                // nothing.
                for (int32_t i = 0; i < ip->b; ++i)
                    S(ip->a + i).SetNull();
                break;
            case OP_Load:
                LABEL(Load);
                S(ip->a) = literals[ip->b];
                NEXT();
            case OP_LoadInt:
                LABEL(LoadInt);
                S(ip->a).SetInteger(ip->b);
                NEXT();
            case OP_LoadFloat: {
                LABEL(LoadFloat);
                // The operand holds the float's bits: 1065353216, which is 0x3F800000, loads as
                // 1.0.
                R(ip->a) = Value::Float(std::bit_cast<float>(ip->b));
                NEXT();
            }
            case OP_LoadBool:
                LABEL(LoadBool);
                R(ip->a) = Value::Bool(ip->b != 0);
                NEXT();
            case OP_LoadRoot:
                LABEL(LoadRoot);
                R(ip->a) = m_root;
                break;
            case OP_Move:
                LABEL(Move);
                S(ip->a) = S(ip->b);
                NEXT();
            case OP_GetK: {
                LABEL(GetK);
                // Three attempts, cheapest first: a table slot through the instruction's cached
                // position, an instance member through its cache, then the full Get. A miss in
                // either cache path is no error by itself; it just falls through to Get, which has
                // the last word on whether the key exists.
                if (S(ip->c).Is(Type::Table)) [[likely]] {
                    if (Value* slot = S(ip->c).AsTable()->FindHinted(
                            literals[ip->b], hints[pc - 1].position)) [[likely]] {
                        S(ip->a) = Unweak(*slot);
                        NEXT();
                    }
                } else if (S(ip->c).Is(Type::Instance)) {
                    Value out;
                    if (S(ip->c).AsInstance()->GetHinted(literals[ip->b], out, hints[pc - 1])) {
                        S(ip->a) = std::move(out);
                        break;
                    }
                }
                // Copied because Get may run a metamethod, which can move the stack and overwrite
                // registers. The last argument tells Get whether the container is the frame's own
                // `this`.
                Value self = R(ip->c);
                Value out;
                if (!Get(self, literals[ip->b], out, self.RawEquals(R(0)))) {
                    Raise("the index '" + PrintableKey(literals[ip->b]) + "' does not exist");
                    goto exception;
                }
                R(ip->a) = std::move(out);
                break;
            }
            case OP_Get: {
                LABEL(Get);
                const Value& container = S(ip->c);
                const Value& index = S(ip->d);
                if (container.Is(Type::Array) && index.Is(Type::Integer)) [[likely]] {
                    std::vector<Value>& values = container.AsArray()->m_values;
                    // The cast makes one comparison check both ends: an index of -1 becomes
                    // 4294967295 and fails like one that is too large. Both then go to Get below.
                    if (static_cast<uint32_t>(index.AsInt()) < values.size()) [[likely]] {
                        S(ip->a) = Unweak(values[static_cast<size_t>(index.AsInt())]);
                        NEXT();
                    }
                } else if (container.Is(Type::Table)) {
                    if (Value* slot = container.AsTable()->Find(index)) {
                        S(ip->a) = Unweak(*slot);
                        NEXT();
                    }
                }
                // `container` and `index` are references into the stack, so Get is given copies,
                // and the result is stored through R in case the stack has moved.
                Value self = R(ip->c);
                Value key = R(ip->d);
                Value out;
                if (!Get(self, key, out, self.RawEquals(R(0)))) {
                    Raise("the index '" + PrintableKey(key) + "' does not exist");
                    goto exception;
                }
                R(ip->a) = std::move(out);
                break;
            }
            case OP_GetParent: {
                LABEL(GetParent);
                Value self = R(ip->b);
                // A table's parent is its delegate and a class's is its base; either can be
                // absent, and the result is then whatever the field holds. Other types raise an
                // error.
                if (self.Is(Type::Table))
                    R(ip->a) = self.AsTable()->m_delegate;
                else if (self.Is(Type::Class))
                    R(ip->a) = self.AsClass()->m_base;
                else {
                    Raise(std::string("the ") + TypeName(self.GetType())
                        + " type doesn't have a parent slot");
                    goto exception;
                }
                break;
            }
            case OP_Set: {
                LABEL(Set);
                // Working on copies lets the same value be written to the result register after
                // Set, even if a metamethod has changed or moved the registers. The result
                // register is optional, for assignments whose value nobody uses.
                Value self = R(ip->b);
                Value value = R(ip->d);
                THROW_IF(!Set(self, R(ip->c), value, self.RawEquals(R(0))));
                if (ip->a != kNoRegister)
                    R(ip->a) = std::move(value);
                break;
            }
            case OP_SetKeep: {
                LABEL(SetKeep);
                // Compound assignments, ++ and --: a slot that can be read but not written (a
                // class's static member through an instance, a locked class, an instance with
                // _get and no _set, a character of a string) keeps its value, and the
                // expression's value is the new one.
                Value self = R(ip->b);
                Value value = R(ip->d);
                Set(self, R(ip->c), value, self.RawEquals(R(0)));
                if (ip->a != kNoRegister)
                    R(ip->a) = std::move(value);
                break;
            }
            case OP_SetK: {
                LABEL(SetK);
                // The instance cache is tried first. When SetHinted declines, nothing has been
                // decided yet, and the full Set below either stores the value or raises the error.
                if (S(ip->c).Is(Type::Instance)
                    && S(ip->c).AsInstance()->SetHinted(literals[ip->b], S(ip->d), hints[pc - 1])) {
                    if (ip->a != kNoRegister)
                        S(ip->a) = S(ip->d);
                    break;
                }
                Value self = R(ip->c);
                Value value = R(ip->d);
                THROW_IF(!Set(self, literals[ip->b], value, self.RawEquals(R(0))));
                if (ip->a != kNoRegister)
                    R(ip->a) = std::move(value);
                break;
            }
            case OP_NewSlot: {
                LABEL(NewSlot);
                // The direct store is limited to tables without a delegate, since a delegate could
                // supply a metamethod that has to be asked, and to keys that are not null. All
                // other cases, errors included, are left to the NewSlot method.
                if (S(ip->b).Is(Type::Table) && S(ip->b).AsTable()->m_delegate.IsNull()
                    && !S(ip->c).IsNull()) {
                    S(ip->b).AsTable()->Set(S(ip->c), S(ip->d));
                    if (ip->a != kNoRegister)
                        S(ip->a) = S(ip->d);
                    break;
                }
                Value self = R(ip->b);
                Value value = R(ip->d);
                THROW_IF(!NewSlot(self, R(ip->c), value, false));
                if (ip->a != kNoRegister)
                    R(ip->a) = std::move(value);
                break;
            }
            case OP_NewMember: {
                LABEL(NewMember);
                Value self = R(ip->b & 0xFFFF);
                // One operand carries two things: the register in the low 16 bits and the static
                // flag in bit 16. For 0x10005 the class is in register 5 and the member is static.
                bool isStatic = (ip->b & 0x10000) != 0;
                Value key = R(ip->c);
                Value value = R(ip->d);
                Value attributes = ip->a == kNoRegister ? Value() : R(ip->a);
                Class* cls = self.AsClass();
                const Value& hook = cls->GetMetamethod(Metamethod::NewMember);
                // A _newmember that fails leaves the member to the plain operation.
                Value ignored;
                // A hook that succeeds takes the member over entirely, so neither the slot nor its
                // attributes are set here. Key, value and attributes were copied to locals
                // beforehand, as the hook may move the stack.
                if (!hook.IsNull()
                    && CallMetamethod(hook, self, { key, value, attributes }, ignored))
                    break;
                THROW_IF(!NewSlot(self, key, value, isStatic));
                if (!attributes.IsNull())
                    cls->SetAttributes(key, attributes);
                break;
            }
            case OP_GetOuter:
                LABEL(GetOuter);
                R(ip->a) = ci->closure.AsClosure()->m_outers[static_cast<size_t>(ip->b)];
                break;
            case OP_Delete: {
                LABEL(Delete);
                Value out;
                THROW_IF(!DeleteSlot(R(ip->b), R(ip->c), out));
                R(ip->a) = std::move(out);
                break;
            }
            case OP_PrepCall:
                LABEL(PrepCall);
            case OP_PrepCallK: {
                LABEL(PrepCallK);
                // Both forms share this code: PrepCallK takes its key from the literals, PrepCall
                // from a register. The function lands in register ip->a and the `this` for the
                // call in ip->d, ready for the OP_Call that follows.
                if (ip->op == OP_PrepCallK && S(ip->c).Is(Type::Table)) [[likely]] {
                    if (Value* slot = S(ip->c).AsTable()->FindHinted(
                            literals[ip->b], hints[pc - 1].position)) [[likely]] {
                        {
                            // Copied before `this` is stored, as the target may be the
                            // container's register.
                            Value function = Unweak(*slot);
                            S(ip->d) = S(ip->c);
                            S(ip->a) = std::move(function);
                        }
                        NEXT();
                    }
                } else if (ip->op == OP_PrepCallK && S(ip->c).Is(Type::Instance)) {
                    Value function;
                    if (S(ip->c).AsInstance()->GetHinted(
                            literals[ip->b], function, hints[pc - 1])) {
                        // `this` is stored before the function, because ip->a may be the same
                        // register as the container and storing the function first would destroy
                        // it. The function itself is safe in a local.
                        S(ip->d) = S(ip->c);
                        S(ip->a) = std::move(function);
                        break;
                    }
                }
                Value self = R(ip->c);
                Value key = ip->op == OP_PrepCallK ? literals[ip->b] : R(ip->b);
                Value function;
                if (!Get(self, key, function, self.RawEquals(R(0)))) {
                    Raise("the index '" + PrintableKey(key) + "' does not exist");
                    goto exception;
                }
                // A method fetched from a class runs on the caller's `this` (base-class calls);
                // the class's built-in methods run on the class.
                Value member;
                // Looked up again directly on the class to learn whether the key is a member of
                // its own or something Get found elsewhere. In the first case R(0) is passed on,
                // so a method fetched from a base class works on the current object.
                bool classMember = self.Is(Type::Class) && self.AsClass()->Get(key, member);
                R(ip->d) = classMember ? R(0) : self;
                R(ip->a) = std::move(function);
                break;
            }
            case OP_Call: {
                LABEL(Call);
                if (S(ip->b).Is(Type::Closure)) [[likely]] {
                    // The common call, without EnterFrame's general cases: a plain function
                    // given exactly its parameters, its registers already on the stack, no
                    // debug hook.
                    Closure* closure = S(ip->b).AsClosure();
                    FunctionProto* callee = closure->Proto();
                    // The callee's registers overlap the caller's: its slot 0 is the register
                    // right after the function. With base 10 and the function in register 4, the
                    // callee starts at 15, so the arguments need not be copied.
                    int32_t callBase = base + ip->b + 1;
                    if (ip->c == closure->m_directParams
                        && callBase + callee->m_stackSize + 1
                            <= static_cast<int32_t>(m_stack.size())
                        && m_debugHook.IsNull()) [[likely]] {
                        // Charged before the frame is pushed, as in EnterFrame, so that on a
                        // refusal the error belongs to the calling frame.
                        if (!Shared().Spend()) [[unlikely]] {
                            Raise("instruction budget exhausted");
                            goto exception;
                        }
                        CallInfo& call = m_calls.Push();
                        // The result replaces the function's register, so the frame can take
                        // the function from it rather than share it.
                        if (ip->a == ip->b)
                            call.closure = std::move(S(ip->b));
                        else
                            call.closure = S(ip->b);
                        call.pc = 0;
                        call.base = callBase;
                        call.target = ip->a;
                        call.varargsBase = static_cast<int32_t>(m_varargs.size());
                        call.varargsCount = 0;
                        call.trapBase = static_cast<int32_t>(m_traps.size());
                        call.root = false;
                        call.generator = nullptr;
                        call.thenReturn = false;
                        // Promises OP_Return that the frame has no varargs, traps, generator or
                        // constructed instance and is not a root. OP_PushTrap withdraws the
                        // promise when it adds a trap.
                        call.plain = true;
                        m_top = callBase + callee->m_stackSize;
                        // Does by hand what REFRESH would do, from values already at hand, and
                        // sets `stk` as well because NEXT goes straight to the callee's first
                        // instruction. From here on, ip still points into the caller's code and
                        // its operands no longer match `base`.
                        ci = &call;
                        proto = callee;
                        code = callee->m_code.data();
                        literals = callee->m_literals.data();
                        hints = callee->Hints();
                        base = callBase;
                        pc = 0;
                        stk = m_stack.data() + base;
                        NEXT();
                    }
                }
                // The general call, for other callables and for closures the direct path turned
                // down. The callee is copied, as its register may be cleared or the stack moved
                // before the call is over.
                Value callee = R(ip->b);
                int32_t callBase = base + ip->b + 1;
                if (callee.Is(Type::Closure)) {
                    Value generatorOut;
                    bool isGenerator;
                    THROW_IF(!Interpreter::EnterFrame(*this, callee.AsClosure(), ip->a, ip->c,
                        callBase, false, generatorOut, isGenerator));
                    if (isGenerator) {
                        // The generator took copies of the arguments, so the registers are cleared
                        // to let go of them. The result is stored after that, since its register
                        // could be one of those cleared.
                        for (int32_t i = 0; i < ip->c; ++i)
                            R(ip->b + 1 + i).SetNull();
                        R(ip->a) = std::move(generatorOut);
                        break;
                    }
                    REFRESH();
                    break;
                }
                if (callee.Is(Type::Class)) {
                    bool failed;
                    // A class with a script constructor gets a frame in this loop; its instance
                    // reaches ip->a when that frame returns. Otherwise the class falls through to
                    // CallOther.
                    if (EnterConstructor(callee, ip->c, callBase, ip->a, false, failed)) {
                        THROW_IF(failed);
                        REFRESH();
                        break;
                    }
                }
                Value out;
                Outcome outcome = CallOther(callee, ip->c, callBase, out, ip->a, false);
                THROW_IF(outcome == Outcome::Failed);
                // The thread is parked with its frames left in place, so Execute returns success
                // without unwinding, and `out` goes to whoever was running the thread.
                if (outcome == Outcome::Suspended) {
                    result = std::move(out);
                    return true;
                }
                // Native code may have grown the stack or the call list, so the view is reloaded
                // before any register is touched.
                REFRESH();
                for (int32_t i = 0; i < ip->c; ++i)
                    R(ip->b + 1 + i).SetNull();
                R(ip->a) = std::move(out);
                break;
            }
            case OP_TailCall: {
                LABEL(TailCall);
                Value callee = R(ip->b);
                // A generator's frame is not replaced, because the frame is tied to the generator
                // that must be saved or marked dead. Calling a generator function is excluded as
                // well, since that pushes no frame to take this one's place.
                bool isPlainClosure = callee.Is(Type::Closure)
                    && !callee.AsClosure()->Proto()->m_isGenerator && !ci->generator;
                if (!isPlainClosure) {
                    if (callee.Is(Type::Class) && !ci->generator) {
                        bool failed;
                        // The constructor runs above this frame, which stays until it is done. The
                        // `true` is thenReturn: when the constructor returns, ReturnFromFrame
                        // leaves this frame too, with the instance as its value.
                        if (EnterConstructor(
                                callee, ip->c, base + ip->b + 1, ip->b, true, failed)) {
                            THROW_IF(failed);
                            REFRESH();
                            break;
                        }
                    }
                    // Not a script frame to replace: call, then return the result.
                    Value out;
                    Outcome outcome = CallOther(callee, ip->c, base + ip->b + 1, out, ip->b, true);
                    THROW_IF(outcome == Outcome::Failed);
                    if (outcome == Outcome::Suspended) {
                        result = std::move(out);
                        return true;
                    }
                    REFRESH();
                    if (ReturnFromFrame(std::move(out), pc))
                        return true;
                    REFRESH();
                    break;
                }
                // The new frame inherits target and root, so its result goes straight to the
                // original caller, and if this was the outermost frame the new one ends Execute in
                // its stead. They are read now, because LeaveFrame gives the slot back.
                int32_t target = ci->target;
                bool root = ci->root;
                int32_t frameBase = base;
                // Leaving the frame may free its function, and with it the instruction.
                const int32_t count = ip->c;
                // The arguments lie inside the registers that LeaveFrame is about to clear, and
                // their new place at the start of the frame may overlap the old one, so they go by
                // way of a separate vector.
                std::vector<Value> arguments;
                arguments.reserve(static_cast<size_t>(count));
                for (int32_t i = 0; i < count; ++i)
                    arguments.push_back(std::move(R(ip->b + 1 + i)));
                Interpreter::LeaveFrame(*this);
                // The callee starts at the base of the frame just left rather than above it, so a
                // long chain of tail calls does not make the stack or m_calls deeper.
                for (int32_t i = 0; i < count; ++i)
                    m_stack[static_cast<size_t>(frameBase + i)]
                        = std::move(arguments[static_cast<size_t>(i)]);
                Value unused;
                bool isGenerator;
                if (!Interpreter::EnterFrame(*this, callee.AsClosure(), target, count, frameBase,
                        root, unused, isGenerator)) {
                    for (int32_t i = 0; i < count; ++i)
                        m_stack[static_cast<size_t>(frameBase + i)].SetNull();
                    // The replaced frame was this run's outermost, so no frame is left to refresh
                    // from or unwind. The steps that end the exception code are done here: report,
                    // restore m_top, fail. If an outer frame of this run remains, the error is
                    // raised there instead and its traps may catch it.
                    if (m_calls.size() <= entryCalls) {
                        if (raiseError)
                            CallErrorHandler(m_lastError);
                        m_top = savedTop;
                        return false;
                    }
                    REFRESH();
                    goto exception;
                }
                REFRESH();
                break;
            }
            case OP_Return: {
                LABEL(Return);
                // A debug hook can be set while a plain frame is running, so it is tested again
                // here; only ReturnFromFrame reports returns to it.
                if (ci->plain && m_debugHook.IsNull()) [[likely]] {
                    // The common return, without LeaveFrame's general cases: from a frame of
                    // the direct call, with no trap left, into the caller's register.
                    {
                        Value value;
                        if (ip->a != kNoRegister)
                            value = std::move(S(ip->a));
                        // Read before the frame is popped. The value was moved out of its register
                        // for the same reason: that register may be among those ReleaseFrom
                        // clears.
                        int32_t target = ci->target;
                        Interpreter::ReleaseFrom(m_stack.data(), base, proto->m_stackSize,
                            Interpreter::CallerTop(*this));
                        // PopReleased leaves the slot as it is, and of the references it could
                        // hold only the closure is set in a plain frame. This may free the
                        // function and the instruction ip points to, so neither ip nor the old
                        // `proto` is used until they have been reloaded.
                        ci->closure.SetNull();
                        m_calls.PopReleased();
                        REFRESH();
                        stk = m_stack.data() + base;
                        S(target) = std::move(value);
                        m_top = base + proto->m_stackSize;
                    }
                    // Outside the block above, so that `value` has been destroyed before the jump.
                    NEXT();
                }
                if (ReturnFromFrame(ip->a == kNoRegister ? Value() : R(ip->a), pc))
                    return true;
                REFRESH();
                break;
            }
            case OP_Yield: {
                LABEL(Yield);
                if (!ci->generator) {
                    Raise("internal error: yield outside a generator");
                    goto exception;
                }
                // Copied, not moved, as the register is part of what SaveGenerator keeps and the
                // generator may read it again after resuming.
                Value value = ip->a == kNoRegister ? Value() : R(ip->a);
                // Taken before SaveGenerator pops the frame. A root generator was resumed from
                // outside the loop and ends this Execute; otherwise the value goes to a register
                // of the frame that resumed it.
                bool root = ci->root;
                int32_t target = ci->target;
                Interpreter::SaveGenerator(*this, pc);
                if (root) {
                    result = std::move(value);
                    m_top = savedTop;
                    return true;
                }
                REFRESH();
                R(target) = std::move(value);
                m_top = base + proto->m_stackSize;
                break;
            }
            case OP_Closure: {
                LABEL(Closure);
                FunctionProto* child = proto->m_functions[static_cast<size_t>(ip->b)].AsProto();
                auto* closure = new Closure(Shared(), child);
                // Holds the new closure while its outer variables are collected, so that it is
                // freed properly if a lookup below fails.
                Value closureRef(closure);
                for (const OuterVariable& outer : child->m_outers) {
                    // Outer variables are captured by value when the closure is made: from a
                    // register of this frame, from this function's own outers, or by a lookup on
                    // `this`. Later assignments to the local do not reach the closure. The order
                    // must be that of the prototype's m_outers, as OP_GetOuter finds them by
                    // index.
                    switch (outer.source) {
                    case OuterVariable::Source::Local:
                        closure->m_outers.push_back(R(outer.index));
                        break;
                    case OuterVariable::Source::Outer:
                        closure->m_outers.push_back(
                            ci->closure.AsClosure()->m_outers[static_cast<size_t>(outer.index)]);
                        break;
                    case OuterVariable::Source::Symbol: {
                        Value out;
                        Value self = R(0);
                        if (!Get(self, outer.name, out, true)) {
                            Raise("the index '" + PrintableKey(outer.name) + "' does not exist");
                            goto exception;
                        }
                        closure->m_outers.push_back(std::move(out));
                        break;
                    }
                    }
                }
                R(ip->a) = std::move(closureRef);
                break;
            }
            case OP_NewTable:
                LABEL(NewTable);
                R(ip->a) = Value(new Table(Shared(), ip->b));
                break;
            case OP_NewArray: {
                LABEL(NewArray);
                auto* array = new Array(Shared());
                // Reserves room but leaves the array empty; the elements arrive one by one through
                // OP_Append.
                array->m_values.reserve(static_cast<size_t>(ip->b));
                R(ip->a) = Value(array);
                break;
            }
            case OP_Append:
                LABEL(Append);
                R(ip->a).AsArray()->m_values.push_back(R(ip->b));
                break;
            case OP_NewClass: {
                LABEL(NewClass);
                Class* baseClass = nullptr;
                // A negative operand means that no base class is given, unlike most optional
                // registers here, which use kNoRegister.
                if (ip->b >= 0) {
                    Value baseValue = R(ip->b);
                    if (!baseValue.Is(Type::Class)) {
                        Raise(std::string("trying to inherit from a ")
                            + TypeName(baseValue.GetType()));
                        goto exception;
                    }
                    baseClass = baseValue.AsClass();
                }
                auto* cls = new Class(Shared(), baseClass);
                Value classRef(cls);
                if (ip->c != kNoRegister)
                    cls->m_attributes = R(ip->c);
                // The base's hook runs on the new class before it is stored in its register, and
                // before any member has been added by this function's later instructions. The
                // attributes are set first, since they are passed to it.
                if (baseClass && !baseClass->GetMetamethod(Metamethod::Inherited).IsNull()) {
                    Value ignored; // a failure of _inherited is ignored
                    CallMetamethod(baseClass->GetMetamethod(Metamethod::Inherited), classRef,
                        { cls->m_attributes }, ignored);
                }
                R(ip->a) = std::move(classRef);
                break;
            }
            // Numbers: each instruction computes its own result (two integers with
            // wrap-around, else 32-bit floats); integer division, strings and metamethods go
            // to the shared code below.
            case OP_Add:
                LABEL(Add);
                if (S(ip->b).Is(Type::Integer) && S(ip->c).Is(Type::Integer)) [[likely]] {
                    S(ip->a).SetInteger(WrappingAdd(S(ip->b).AsInt(), S(ip->c).AsInt()));
                    NEXT();
                }
                // At least one operand is a float here, so the other is converted: 1 + 0.5 gives
                // 1.5. Anything that is not a number goes on to the shared code, which knows
                // strings and metamethods.
                if (S(ip->b).IsNumber() && S(ip->c).IsNumber()) {
                    S(ip->a) = Value::Float(S(ip->b).ToFloat() + S(ip->c).ToFloat());
                    NEXT();
                }
                goto arithmetic;
            case OP_Sub:
                LABEL(Sub);
                if (S(ip->b).Is(Type::Integer) && S(ip->c).Is(Type::Integer)) [[likely]] {
                    S(ip->a).SetInteger(WrappingSub(S(ip->b).AsInt(), S(ip->c).AsInt()));
                    NEXT();
                }
                if (S(ip->b).IsNumber() && S(ip->c).IsNumber()) {
                    S(ip->a) = Value::Float(S(ip->b).ToFloat() - S(ip->c).ToFloat());
                    NEXT();
                }
                goto arithmetic;
            case OP_Mul:
                LABEL(Mul);
                if (S(ip->b).Is(Type::Integer) && S(ip->c).Is(Type::Integer)) [[likely]] {
                    S(ip->a).SetInteger(WrappingMul(S(ip->b).AsInt(), S(ip->c).AsInt()));
                    NEXT();
                }
                if (S(ip->b).IsNumber() && S(ip->c).IsNumber()) {
                    S(ip->a) = Value::Float(S(ip->b).ToFloat() * S(ip->c).ToFloat());
                    NEXT();
                }
                goto arithmetic;
            case OP_Div:
                LABEL(Div);
                // Two integers are left out on purpose: they need the checks for 0 and -1 that
                // IntegerArith makes in the shared code.
                if (!(S(ip->b).Is(Type::Integer) && S(ip->c).Is(Type::Integer))
                    && S(ip->b).IsNumber() && S(ip->c).IsNumber()) {
                    S(ip->a) = Value::Float(S(ip->b).ToFloat() / S(ip->c).ToFloat());
                    NEXT();
                }
                goto arithmetic;
            case OP_Mod:
                LABEL(Mod);
            arithmetic : {
                const Value& left = S(ip->b);
                const Value& right = S(ip->c);
                int32_t sum;
                if (left.Is(Type::Integer) && right.Is(Type::Integer)) {
                    // Subtracting OP_Add turns the opcode into the kind 0 to 4, so Add, Sub, Mul,
                    // Div and Mod must stay consecutive in that order. OP_Div as kind 3 is / and
                    // OP_Mod as 4 is %.
                    if (IntegerArith(ip->op - OP_Add, left.AsInt(), right.AsInt(), sum)) {
                        S(ip->a).SetInteger(sum);
                        NEXT();
                    }
                } else if (left.IsNumber() && right.IsNumber()) {
                    float value = FloatArith(ip->op - OP_Add, left.ToFloat(), right.ToFloat());
                    S(ip->a) = Value::Float(value);
                    NEXT();
                }
                // Appending in place changes the string object itself. That is allowed only when
                // the result replaces the operand and no other reference exists, or another
                // variable with the same string would see its text change. It spares a loop of s
                // += x from copying the whole string each time.
                if (ip->op == OP_Add && ip->a == ip->b && left.Is(Type::String)
                    && left.AsString()->IsSoleReference()
                    && (right.Is(Type::String) || right.Is(Type::Integer))) {
                    // s += x on a string nothing else holds: append in place instead of copying.
                    std::u16string tail;
                    AppendText(right, tail);
                    // The lengths are added in 64 bits, so the sum cannot overflow before the
                    // check sees it. The tail is built beforehand because its length is unknown
                    // for an integer: appending 42 adds two characters.
                    if (!CheckSize(static_cast<int64_t>(left.AsString()->Length())
                            + static_cast<int64_t>(tail.size())))
                        goto exception;
                    String* grown = Shared().Strings().AppendInPlace(left.AsString(), tail);
                    // Growing may yield a different object; only then does the register need a new
                    // value.
                    if (grown != left.AsString())
                        S(ip->a) = Value(grown);
                    break;
                }
                // Arith can call a metamethod, so it gets copies, and the result is stored through
                // R. Integer division by 0 and -1 ends up here as well.
                Value l = left, r = right, out;
                THROW_IF(!Arith(ip->op - OP_Add, l, r, out));
                R(ip->a) = std::move(out);
                break;
            }
            case OP_BitAnd:
                LABEL(BitAnd);
            case OP_BitOr:
                LABEL(BitOr);
            case OP_BitXor:
                LABEL(BitXor);
            case OP_Shl:
                LABEL(Shl);
            case OP_Shr:
                LABEL(Shr);
            case OP_UShr: {
                LABEL(UShr);
                const Value& left = R(ip->b);
                const Value& right = R(ip->c);
                if (!left.Is(Type::Integer) || !right.Is(Type::Integer)) {
                    Raise(std::string("bitwise op between '") + TypeName(left.GetType()) + "' and '"
                        + TypeName(right.GetType()) + "'");
                    goto exception;
                }
                int32_t a = left.AsInt();
                int32_t b = right.AsInt();
                int32_t value = 0;
                switch (ip->op) {
                case OP_BitAnd:
                    value = a & b;
                    break;
                case OP_BitOr:
                    value = a | b;
                    break;
                case OP_BitXor:
                    value = a ^ b;
                    break;
                case OP_Shl:
                    // Only the low 5 bits of the count are used, as shifting by 32 or more is
                    // undefined in C++: 1 << 33 gives 2. The shift is done unsigned so that bits
                    // may pass through the sign.
                    value = static_cast<int32_t>(static_cast<uint32_t>(a) << (b & 31));
                    break;
                case OP_Shr:
                    value = a >> (b & 31);
                    break;
                case OP_UShr:
                    // Zeros come in from the left, whereas Shr above copies the sign: for -8
                    // shifted by 1, this gives 2147483644 and Shr gives -4.
                    value = static_cast<int32_t>(static_cast<uint32_t>(a) >> (b & 31));
                    break;
                }
                R(ip->a).SetInteger(value);
                break;
            }
            case OP_AddI:
                LABEL(AddI);
                // In the immediate forms ip->b is the constant itself and the register operand is
                // ip->c, the left-hand side: SubI computes the register minus the constant.
                if (S(ip->c).Is(Type::Integer)) [[likely]] {
                    S(ip->a).SetInteger(WrappingAdd(S(ip->c).AsInt(), ip->b));
                    NEXT();
                }
                goto arithmeticImmediate;
            case OP_SubI:
                LABEL(SubI);
                if (S(ip->c).Is(Type::Integer)) [[likely]] {
                    S(ip->a).SetInteger(WrappingSub(S(ip->c).AsInt(), ip->b));
                    NEXT();
                }
                goto arithmeticImmediate;
            case OP_MulI:
                LABEL(MulI);
                if (S(ip->c).Is(Type::Integer)) [[likely]] {
                    S(ip->a).SetInteger(WrappingMul(S(ip->c).AsInt(), ip->b));
                    NEXT();
                }
                goto arithmeticImmediate;
            case OP_DivI:
                LABEL(DivI);
                // The divisors that IntegerArith refuses are sent to the shared code below, where
                // Arith deals with them.
                if (S(ip->c).Is(Type::Integer) && ip->b != 0 && ip->b != -1) [[likely]] {
                    S(ip->a).SetInteger(S(ip->c).AsInt() / ip->b);
                    NEXT();
                }
                goto arithmeticImmediate;
            case OP_ModI:
                LABEL(ModI);
                if (S(ip->c).Is(Type::Integer) && ip->b != 0 && ip->b != -1) [[likely]] {
                    S(ip->a).SetInteger(S(ip->c).AsInt() % ip->b);
                    NEXT();
                }
            arithmeticImmediate : {
                const Value& left = S(ip->c);
                int32_t b = ip->b;
                int32_t sum;
                // As with OP_Add, the kind is the distance from OP_AddI, so the five immediate
                // opcodes must keep the order of their register forms.
                if (left.Is(Type::Integer)
                    && IntegerArith(ip->op - OP_AddI, left.AsInt(), b, sum)) {
                    S(ip->a).SetInteger(sum);
                    NEXT();
                }
                if (left.Is(Type::Float)) {
                    S(ip->a) = Value::Float(
                        FloatArith(ip->op - OP_AddI, left.AsFloat(), static_cast<float>(b)));
                    NEXT();
                }
                Value l = left, out;
                // Reached for operands that are not numbers and for the refused integer divisions.
                // The constant is wrapped as an integer value, so a metamethod sees an ordinary
                // right operand.
                THROW_IF(!Arith(ip->op - OP_AddI, l, Value::Integer(b), out));
                R(ip->a) = std::move(out);
                break;
            }
            case OP_LtI:
                LABEL(LtI);
            case OP_LeI:
                LABEL(LeI);
            case OP_GtI:
                LABEL(GtI);
            case OP_GeI: {
                LABEL(GeI);
                int32_t order;
                // Order may call _cmp and move the stack, hence R for the result and a break
                // instead of NEXT. The constant is the right operand, and the kind is the distance
                // from OP_LtI.
                THROW_IF(!Order(S(ip->c), Value::Integer(ip->b), order));
                R(ip->a) = Value::Bool(OrderHolds(ip->op - OP_LtI, order));
                break;
            }
            case OP_Eq:
                LABEL(Eq);
                R(ip->a) = Value::Bool(ValuesEqual(R(ip->b), R(ip->c)));
                break;
            case OP_Ne:
                LABEL(Ne);
                R(ip->a) = Value::Bool(!ValuesEqual(R(ip->b), R(ip->c)));
                break;
            case OP_Lt:
                LABEL(Lt);
            case OP_Le:
                LABEL(Le);
            case OP_Gt:
                LABEL(Gt);
            case OP_Ge: {
                LABEL(Ge);
                int32_t order;
                THROW_IF(!Order(S(ip->b), S(ip->c), order));
                R(ip->a) = Value::Bool(OrderHolds(ip->op - OP_Lt, order));
                break;
            }
            case OP_In: {
                LABEL(In);
                Value key = R(ip->b);
                Value self = R(ip->c);
                Value out;
                bool found = false;
                switch (self.GetType()) {
                case Type::Table:
                case Type::Instance:
                case Type::Class:
                    // A raw lookup whose failure only means "not in": no error is raised, and the
                    // value found is dropped.
                    found = Get(self, key, out, false, GetMode::Raw);
                    break;
                case Type::Array:
                    // For arrays `in` asks about the index, not the contents: in an array of 3, 2
                    // is found and 3 is not. Keys that are not numbers are not found.
                    found = key.IsNumber() && key.ToInt() >= 0
                        && static_cast<size_t>(key.ToInt()) < self.AsArray()->m_values.size();
                    break;
                case Type::String:
                    found = key.IsNumber() && std::abs(key.ToInt()) < self.AsString()->Length();
                    break;
                default:
                    break;
                }
                R(ip->a) = Value::Bool(found);
                break;
            }
            case OP_InstanceOf: {
                LABEL(InstanceOf);
                Value left = R(ip->b);
                Value right = R(ip->c);
                if (!right.Is(Type::Class) || !left.Is(Type::Instance)) {
                    Raise(std::string("cannot apply instanceof between a ")
                        + TypeName(right.GetType()) + " and a " + TypeName(left.GetType()));
                    goto exception;
                }
                R(ip->a) = Value::Bool(left.AsInstance()->InstanceOf(right.AsClass()));
                break;
            }
            case OP_Neg: {
                LABEL(Neg);
                Value value = R(ip->b);
                if (value.Is(Type::Integer)) {
                    // Negating through unsigned wraps, so -2147483648 stays -2147483648 instead of
                    // overflowing.
                    R(ip->a).SetInteger(
                        static_cast<int32_t>(0u - static_cast<uint32_t>(value.AsInt())));
                } else if (value.Is(Type::Float)) {
                    R(ip->a) = Value::Float(-value.AsFloat());
                } else {
                    // A _unm that fails gives the plain error.
                    Value function, out;
                    if (!GetMetamethod(value, Metamethod::Unm, function)
                        || !CallMetamethod(function, value, {}, out)) {
                        Raise(std::string("attempt to negate a ") + TypeName(value.GetType()));
                        goto exception;
                    }
                    R(ip->a) = std::move(out);
                }
                break;
            }
            case OP_Not:
                LABEL(Not);
                // The test is for falseness, the same one the conditional jumps use, so the result
                // is a boolean for a value of any type.
                R(ip->a) = Value::Bool(R(ip->b).IsFalse());
                break;
            case OP_BitNot: {
                LABEL(BitNot);
                const Value& value = R(ip->b);
                if (!value.Is(Type::Integer)) {
                    Raise(std::string("attempt to perform a bitwise op on a ")
                        + TypeName(value.GetType()));
                    goto exception;
                }
                R(ip->a).SetInteger(~value.AsInt());
                break;
            }
            case OP_TypeOf: {
                LABEL(TypeOf);
                Value out;
                THROW_IF(!TypeOf(R(ip->b), out));
                R(ip->a) = std::move(out);
                break;
            }
            case OP_Clone: {
                LABEL(Clone);
                Value out;
                THROW_IF(!Clone(R(ip->b), out));
                R(ip->a) = std::move(out);
                break;
            }
            case OP_Resume: {
                LABEL(Resume);
                Value value = R(ip->b);
                if (!value.Is(Type::Generator)) {
                    Raise(std::string("trying to resume a '") + TypeName(value.GetType())
                        + "',only genenerator can be resumed");
                    goto exception;
                }
                // Pushes the generator's frame and returns to the loop. The register ip->a gets
                // its value only later, when that frame yields or returns.
                THROW_IF(!EnterGenerator(value.AsGenerator(), ip->a, false));
                REFRESH();
                break;
            }
            case OP_Delegate: {
                LABEL(Delegate);
                Value delegate = R(ip->b);
                Value table = R(ip->c);
                if (!table.Is(Type::Table)) {
                    Raise(std::string("delegating a '") + TypeName(table.GetType()) + "'");
                    goto exception;
                }
                if (!delegate.Is(Type::Table) && !delegate.IsNull()) {
                    Raise(std::string("using '") + TypeName(delegate.GetType()) + "' as delegate");
                    goto exception;
                }
                // Walks the delegate's chain, starting with the delegate itself, so making a table
                // its own delegate is caught as well. A cycle would leave any walk along the chain
                // without an end. A null delegate skips the loop and simply removes the old one.
                for (Value at = delegate; at.Is(Type::Table); at = at.AsTable()->m_delegate) {
                    if (at.RawEquals(table)) {
                        Raise("delegate cycle detected");
                        goto exception;
                    }
                }
                table.AsTable()->m_delegate = delegate;
                R(ip->a) = table;
                break;
            }
            case OP_Inc: {
                LABEL(Inc);
                const Value& value = S(ip->b);
                // Any operand other than 1 counts as a decrement. For values that are not numbers,
                // the step is expressed as Arith kind 0 or 1 with the integer 1, so a metamethod
                // sees x + 1 or x - 1.
                int32_t delta = ip->d == 1 ? 1 : -1;
                if (value.Is(Type::Integer)) {
                    S(ip->a).SetInteger(static_cast<int32_t>(
                        static_cast<uint32_t>(value.AsInt()) + static_cast<uint32_t>(delta)));
                    NEXT();
                } else if (value.Is(Type::Float)) {
                    R(ip->a) = Value::Float(value.AsFloat() + static_cast<float>(delta));
                } else {
                    Value v = value, out;
                    THROW_IF(!Arith(delta > 0 ? 0 : 1, v, Value::Integer(1), out));
                    R(ip->a) = std::move(out);
                }
                break;
            }
            case OP_Jmp:
                LABEL(Jmp);
                // Only backward jumps are charged to the budget, as they are what makes a loop
                // repeat. The test comes before pc changes, so an error is reported at the jump
                // itself.
                if (ip->b < 0 && !Shared().Spend()) {
                    Raise("instruction budget exhausted");
                    goto exception;
                }
                pc += ip->b;
                NEXT();
            case OP_Jz:
                LABEL(Jz);
                if (S(ip->a).IsFalse())
                    pc += ip->b;
                NEXT();
            case OP_Jnz:
                LABEL(Jnz);
                if (!S(ip->a).IsFalse()) {
                    if (ip->b < 0 && !Shared().Spend()) [[unlikely]] {
                        Raise("instruction budget exhausted");
                        goto exception;
                    }
                    pc += ip->b;
                }
                NEXT();
            // Comparison jumps: CmpJz and CmpJzI jump when the comparison fails (an `if`, the
            // entry of a loop), CmpJnz and CmpJnzI when it holds (the test at a loop's bottom).
            // Integers take each one's own fast path; anything else the shared code below.
            case OP_CmpJz:
                LABEL(CmpJz);
                // ip->a is the comparison kind and ip->b the offset. For `if (i < 10)` with i at
                // 10, the comparison fails and the jump skips the body; with i at 3, execution
                // goes on into it.
                if (S(ip->c).Is(Type::Integer) && S(ip->d).Is(Type::Integer)) [[likely]] {
                    if (!IntegersCompare(ip->a, S(ip->c).AsInt(), S(ip->d).AsInt()))
                        pc += ip->b;
                    NEXT();
                }
                goto compareJump;
            case OP_CmpJzI:
                LABEL(CmpJzI);
                if (S(ip->c).Is(Type::Integer)) [[likely]] {
                    // The immediate form has no operand left for the offset, so it sits in the
                    // OP_Data instruction that follows. pc steps over that before the offset is
                    // added: with CmpJzI at 10 and its data at 11, an offset of 4 leads to 16.
                    int32_t jump = code[pc++].b;
                    if (!IntegersCompare(ip->a, S(ip->c).AsInt(), ip->b))
                        pc += jump;
                    NEXT();
                }
                goto compareJump;
            case OP_CmpJnz:
                LABEL(CmpJnz);
                if (S(ip->c).Is(Type::Integer) && S(ip->d).Is(Type::Integer)) [[likely]] {
                    if (IntegersCompare(ip->a, S(ip->c).AsInt(), S(ip->d).AsInt())) {
                        if (ip->b < 0 && !Shared().Spend()) [[unlikely]]
                            goto compareJump; // which reports the exhausted budget
                        pc += ip->b;
                    }
                    NEXT();
                }
                goto compareJump;
            case OP_CmpJnzI:
                LABEL(CmpJnzI);
                if (S(ip->c).Is(Type::Integer)) [[likely]] {
                    if (IntegersCompare(ip->a, S(ip->c).AsInt(), ip->b)) {
                        // The data word is only read here, and pc stays on it, because the way out
                        // to compareJump reads it again and steps over it there. On the normal
                        // path the ++pc below does that, whether or not the jump was taken.
                        int32_t jump = code[pc].b;
                        if (jump < 0 && !Shared().Spend()) [[unlikely]]
                            goto compareJump; // which reports the exhausted budget
                        pc += jump;
                    }
                    ++pc;
                    NEXT();
                }
                goto compareJump;
            compareJump : {
                const bool immediateForm = ip->op == OP_CmpJzI || ip->op == OP_CmpJnzI;
                const bool jumpWhenHolds = ip->op == OP_CmpJnz || ip->op == OP_CmpJnzI;
                // One offset for all four instructions. For the immediate forms this also steps
                // over the data word, which has to happen even if the jump is not taken.
                const int32_t offset = immediateForm ? code[pc++].b : ip->b;
                // Two numbers need no call, so the stack stays where it is and NEXT may follow.
                const bool numbers
                    = !immediateForm && ip->a < 4 && S(ip->c).IsNumber() && S(ip->d).IsNumber();
                bool holds;
                if (numbers) {
                    int32_t order;
                    // Its result needs no check, since `numbers` has already made sure that both
                    // operands are numbers and `order` will be set.
                    NumberOrder(S(ip->c), S(ip->d), order);
                    holds = OrderHolds(ip->a, order);
                } else {
                    Value immediate = Value::Integer(ip->b);
                    const Value& right = immediateForm ? immediate : S(ip->d);
                    if (ip->a >= 4) {
                        // ValuesEqual gives true or false and the right side says which one is
                        // wanted, so kind 4 is == and kind 5 is !=. Neither calls a metamethod, so
                        // this branch cannot fail.
                        holds = ValuesEqual(S(ip->c), right) == (ip->a == 4);
                    } else {
                        int32_t order;
                        // May run a _cmp metamethod that moves the stack, which is why this path
                        // ends with break and has `stk` set afresh.
                        THROW_IF(!Order(S(ip->c), right, order));
                        holds = OrderHolds(ip->a, order);
                    }
                }
                // Jumps when the outcome is the one the instruction waits for: the Jnz forms want
                // it to hold, the Jz forms want it to fail.
                if (holds == jumpWhenHolds) {
                    if (offset < 0 && !Shared().Spend()) {
                        Raise("instruction budget exhausted");
                        goto exception;
                    }
                    pc += offset;
                }
                if (numbers)
                    NEXT();
                break;
            }
            case OP_Data:
                LABEL(Data);
                // Carries operands for the instruction before it, which steps over it. Reached on
                // its own, it does nothing.
                break;
            case OP_Foreach: {
                LABEL(Foreach);
                // Four registers in a row serve the loop: the container, then the key, the value
                // and the iterator. The iterator is null before the first pass. Each execution of
                // this instruction produces one pair, or jumps by ip->b when there is none left.
                Value container = R(ip->a);
                Value& iterator = R(ip->a + 3);
                bool done = false;
                switch (container.GetType()) {
                case Type::Array: {
                    int32_t at = iterator.IsNull() ? 0 : iterator.AsInt();
                    Array* array = container.AsArray();
                    // The size is read again on every pass, so elements appended by the loop's
                    // body are visited too, and an array that shrinks ends the loop early.
                    if (static_cast<size_t>(at) >= array->m_values.size()) {
                        done = true;
                        break;
                    }
                    R(ip->a + 1).SetInteger(at);
                    R(ip->a + 2) = Unweak(array->m_values[static_cast<size_t>(at)]);
                    R(ip->a + 3).SetInteger(at + 1);
                    break;
                }
                case Type::String: {
                    int32_t at = iterator.IsNull() ? 0 : iterator.AsInt();
                    String* string = container.AsString();
                    if (at >= string->Length()) {
                        done = true;
                        break;
                    }
                    R(ip->a + 1).SetInteger(at);
                    // A character is delivered as its integer code, not as a string of length one.
                    R(ip->a + 2).SetInteger(string->View()[static_cast<size_t>(at)]);
                    R(ip->a + 3).SetInteger(at + 1);
                    break;
                }
                case Type::Table: {
                    int32_t at = iterator.IsNull() ? 0 : iterator.AsInt();
                    Value key, value;
                    // Next looks for an entry from position `at` on and returns where it found
                    // one, or a negative number at the end. Empty slots may be skipped: starting
                    // at 0 it may find position 2, and the iterator becomes 3.
                    int32_t found = container.AsTable()->Next(at, key, value);
                    if (found < 0) {
                        done = true;
                        break;
                    }
                    R(ip->a + 1) = std::move(key);
                    R(ip->a + 2) = Unweak(value);
                    R(ip->a + 3).SetInteger(found + 1);
                    break;
                }
                case Type::Class: {
                    int32_t at = iterator.IsNull() ? 0 : iterator.AsInt();
                    Value key, descriptor;
                    Class* cls = container.AsClass();
                    int32_t found = cls->Members()->Next(at, key, descriptor);
                    if (found < 0) {
                        done = true;
                        break;
                    }
                    // The member table holds only a descriptor for the key, so the value itself is
                    // fetched through the class.
                    Value value;
                    cls->Get(key, value);
                    R(ip->a + 1) = std::move(key);
                    R(ip->a + 2) = std::move(value);
                    R(ip->a + 3).SetInteger(found + 1);
                    break;
                }
                case Type::Generator: {
                    Generator* gen = container.AsGenerator();
                    if (gen->m_state == Generator::State::Dead) {
                        done = true;
                        break;
                    }
                    // The index moves on first; the value is what the generator yields next.
                    // The iterator holds the index itself (0 on the first pass), as error
                    // reports show it.
                    int32_t index = R(ip->a + 3).IsNull() ? 0 : R(ip->a + 3).AsInt() + 1;
                    R(ip->a + 1).SetInteger(index);
                    R(ip->a + 3).SetInteger(index);
                    // The generator's next yield is delivered straight into the value register.
                    // Its frame runs before the loop's body does, and `true` makes it resume
                    // without its saved traps.
                    THROW_IF(!EnterGenerator(gen, ip->a + 2, true));
                    REFRESH();
                    break;
                }
                case Type::Instance:
                case Type::UserData: {
                    Value function;
                    if (!GetMetamethod(container, Metamethod::NextI, function)) {
                        Raise("_nexti failed");
                        goto exception;
                    }
                    // The call may move the stack and leave `iterator` dangling, so its value is
                    // copied first and the registers are reached through R afterwards.
                    Value previous = iterator;
                    Value next;
                    if (!CallMetamethod(function, container, { previous }, next)) {
                        Raise("_nexti failed");
                        goto exception;
                    }
                    // Needed before ip->b can be added to pc below, and before R is used with a
                    // current `base`.
                    REFRESH();
                    if (next.IsNull()) {
                        done = true;
                        break;
                    }
                    Value value;
                    if (!Get(container, next, value, false, GetMode::NoRootFallback)) {
                        Raise("_nexti returned an invalid idx");
                        goto exception;
                    }
                    // The index that _nexti returned is both the key shown to the script and the
                    // iterator passed to the next call; a null one ended the loop above.
                    R(ip->a + 1) = next;
                    R(ip->a + 2) = std::move(value);
                    R(ip->a + 3) = std::move(next);
                    break;
                }
                default:
                    Raise(std::string("cannot iterate ") + TypeName(container.GetType()));
                    goto exception;
                }
                if (done)
                    pc += ip->b;
                break;
            }
            case OP_PushTrap:
                LABEL(PushTrap);
                // Records the frame's index in m_calls, the handler as an absolute position, and
                // the register for the error. With this instruction at 10, pc is 11, and an
                // operand of 20 puts the handler at 31.
                m_traps.push_back(
                    { static_cast<int32_t>(m_calls.size()) - 1, pc + ip->b, ip->a, m_top });
                ci->plain = false; // its return has traps to drop
                break;
            case OP_PopTrap: {
                LABEL(PopTrap);
                // A generator resumed by foreach runs without the traps it had; never pop below
                // the frame's own.
                int32_t own = static_cast<int32_t>(m_traps.size()) - ci->trapBase;
                // Pops at most what the frame owns: asked for 2 with only 1 of its own, it pops 1
                // and leaves the caller's traps alone.
                m_traps.resize(
                    m_traps.size() - static_cast<size_t>(std::max(0, std::min(ip->b, own))));
                break;
            }
            case OP_Throw:
                LABEL(Throw);
                m_lastError = R(ip->a);
                goto exception;
            case OP_Line:
                LABEL(Line);
                if (!m_debugHook.IsNull()) {
                    // The hook can run code that moves the stack or the call list, so the view is
                    // reloaded after it.
                    CallDebugHook(u'l', ip->b);
                    REFRESH();
                }
                break;
            case OP_VargC:
                LABEL(VargC);
                R(ip->a).SetInteger(ci->varargsCount);
                break;
            case OP_GetVargv: {
                LABEL(GetVargv);
                Value index = R(ip->b);
                if (ci->varargsCount == 0) {
                    Raise("the function doesn't have var args");
                    goto exception;
                }
                if (!index.IsNumber()) {
                    Raise(std::string("indexing 'vargv' with ") + TypeName(index.GetType()));
                    goto exception;
                }
                int32_t at = index.ToInt();
                // `at` counts from the frame's own part of m_varargs: with varargsBase 7 and 3
                // extra arguments, index 2 reads entry 9 and index 3 is refused. Without the check
                // a script could read another call's arguments.
                if (at < 0 || at >= ci->varargsCount) {
                    Raise("vargv index out of range");
                    goto exception;
                }
                R(ip->a) = m_varargs[static_cast<size_t>(ci->varargsBase + at)];
                break;
            }
            default:
                LABEL(BadOpcode);
                Raise("internal error: bad opcode");
                goto exception;
            }
        } catch (const std::bad_alloc&) {
            // An allocation the machine could not make is a script error like any other.
            Raise("not enough memory");
            goto exception;
        }
        // A break out of the switch ends up here and goes on with the next fetch. The exception
        // code below is reached only by a goto.
        continue;

    exception : {
        // A copy, because the error handler called below may raise errors of its own and replace
        // m_lastError; the original is put back before Execute fails.
        Value error = m_lastError;
        // Only traps set during this run count. If there are none, the run fails, and the code
        // that started it passes the error on, where an outer run may catch it with its own trap.
        if (m_traps.size() > entryTraps) {
            if (Shared().m_notifyAllExceptions)
                CallErrorHandler(error);
            Trap trap = m_traps.back();
            m_traps.pop_back();
            SQ_ASSERT(trap.callIndex >= 0 && static_cast<size_t>(trap.callIndex) < m_calls.size());
            // Leaves the frames above the one that set the trap, innermost first, so each releases
            // its registers and varargs and marks its generator dead. The trap's own frame stays.
            while (static_cast<int32_t>(m_calls.size()) - 1 > trap.callIndex)
                Interpreter::LeaveFrame(*this);
            REFRESH();
            // Set after REFRESH, which has just loaded the old pc from the frame. The handler then
            // finds the error in its register, and m_top is back at the end of this frame.
            pc = trap.handler;
            R(trap.target) = error;
            m_top = base + proto->m_stackSize;
            continue;
        }
        // The handler is called before the frames are left, so that it can still walk the call
        // stack and list the locals at the point of the error.
        if (raiseError)
            CallErrorHandler(error);
        // Drops the frames this run pushed and no others, so the caller finds m_calls as it was on
        // entry; for a resumed thread the floor is 0 and all its frames go.
        while (m_calls.size() > entryCalls)
            Interpreter::LeaveFrame(*this);
        m_lastError = error;
        m_top = savedTop;
        return false;
    }
    }
#undef R
#undef S
#undef REFRESH
#undef THROW_IF
#undef LABEL
#undef NEXT
}

} // namespace squirrel
