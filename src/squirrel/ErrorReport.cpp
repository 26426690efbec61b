// Stack information and the standard error reports.
#include "BaseLib.h"
#include "Text.h"

namespace squirrel {

namespace {

// Level 0 is the innermost frame, the last entry of m_calls: with 5 calls, level 0 is index 4 and
// level 4 is index 0. Any level outside that range gives null, which GetStackInfo turns into false
// and so ends PrintCallStack's walk.
Vm::CallInfo* FrameAt(Vm& vm, int32_t level)
{
    if (level < 0 || level >= static_cast<int32_t>(vm.m_calls.size()))
        return nullptr;
    return &vm.m_calls[vm.m_calls.size() - 1 - static_cast<size_t>(level)];
}

std::u16string NameOr(const Value& name, const char16_t* fallback)
{
    return name.Is(Type::String) ? name.AsString()->Text() : std::u16string(fallback);
}

std::u16string LocalText(Vm& vm, const Value& value)
{
    switch (value.GetType()) {
    case Type::Null:
        return u"NULL";
    case Type::Integer:
        return ToWide(std::to_string(value.AsInt()));
    case Type::Float:
        return ToWide(FormatFloat("%.14g", value.AsFloat()));
    case Type::String:
        return u"\"" + value.AsString()->Text() + u"\"";
    case Type::Bool:
        return value.AsBool() ? u"true" : u"false";
    case Type::Table:
        return u"TABLE";
    case Type::Array:
        return u"ARRAY";
    case Type::Closure:
        return u"CLOSURE";
    case Type::NativeClosure:
        return u"NATIVECLOSURE";
    case Type::Generator:
        return u"NATIVECLOSURE";
    case Type::UserData:
        return u"USERDATA";
    case Type::UserPointer:
        return u"USERPOINTER";
    case Type::Thread:
        return u"THREAD";
    case Type::Class:
        return u"CLASS";
    case Type::Instance:
        return u"INSTANCE";
    case Type::WeakRef:
        return u"WEAKREF";
    default:
        (void)vm;
        return u"";
    }
}

int32_t StandardRuntimeHandler(Vm* vm)
{
    // Slot 2 holds the error when one was passed; with a shorter stack the error counts as null.
    // Anything that is not a string is reported as "unknown".
    Value error = vm->GetTop() >= 2 ? vm->At(2) : Value();
    std::u16string message = error.Is(Type::String) ? error.AsString()->Text() : u"unknown";
    PrintText(*vm, u"\nAN ERROR HAS OCCURED [" + message + u"]\n");
    PrintCallStack(*vm);
    return 0;
}

void StandardCompileHandler(
    Vm* vm, std::u16string_view message, std::u16string_view source, int32_t line, int32_t column)
{
    std::u16string text(source);
    text += u" line = (" + ToWide(std::to_string(line)) + u") column = ("
        + ToWide(std::to_string(column)) + u") : error ";
    text += message;
    text += u"\n";
    PrintText(*vm, text);
}

} // namespace

bool GetStackInfo(Vm& vm, int32_t level, StackInfo& info)
{
    Vm::CallInfo* call = FrameAt(vm, level);
    if (!call)
        return false;
    // The closure is filled in before the native and script cases part, so both leave it set in
    // info.
    info.function = call->closure;
    if (call->closure.Is(Type::NativeClosure)) {
        info.name = NameOr(call->closure.AsNative()->m_name, u"unknown");
        info.source = u"NATIVE";
        info.line = -1;
        return true;
    }
    FunctionProto* proto = call->closure.AsClosure()->Proto();
    info.name = NameOr(proto->m_name, u"unknown");
    info.source = NameOr(proto->m_sourceName, u"unknown");
    // A frame's pc already points past the instruction being run, so the line is looked up one
    // instruction back.
    info.line = proto->LineAt(call->pc - 1);
    return true;
}

void GetStackLocals(Vm& vm, int32_t level, std::vector<std::pair<Value, Value>>& locals)
{
    Vm::CallInfo* call = FrameAt(vm, level);
    // Native frames have no prototype to name their locals, so they add nothing, just like a level
    // that does not exist.
    if (!call || !call->closure.Is(Type::Closure))
        return;
    Closure* closure = call->closure.AsClosure();
    FunctionProto* proto = closure->Proto();
    // Outer variables come first, paired by index: the prototype holds the names and the closure
    // the values. Stopping at the shorter list keeps a closure that is still being filled from
    // being read past its end.
    for (size_t i = 0; i < proto->m_outers.size() && i < closure->m_outers.size(); ++i)
        locals.emplace_back(proto->m_outers[i].name, closure->m_outers[i]);
    int32_t current = call->pc - 1;
    for (const LocalVariableInfo& local : proto->m_locals) {
        // Registers are shared by locals whose ranges do not overlap, so a local is listed only
        // while the current instruction lies in its range, both ends included. With a range of
        // 4..9, a frame whose pc is 10 is running instruction 9 and still lists it.
        if (local.startPc <= current && current <= local.endPc)
            locals.emplace_back(
                local.name, vm.m_stack[static_cast<size_t>(call->base + local.position)]);
    }
}

void PrintCallStack(Vm& vm)
{
    PrintText(vm, u"\nCALLSTACK\n");
    StackInfo info;
    // Starts at 1 because, while the runtime handler runs, level 0 is that native handler's own
    // frame. GetStackInfo returning false past the outermost frame ends the loop.
    for (int32_t level = 1; GetStackInfo(vm, level, info); ++level)
        PrintText(vm,
            u"*FUNCTION [" + info.name + u"()] " + info.source + u" line ["
                + ToWide(std::to_string(info.line)) + u"]\n");
    PrintText(vm, u"\nLOCALS\n");
    // Starting at 0 is harmless here, since a native frame yields no locals. Only the ten
    // innermost levels are looked at, which bounds the output of a deep recursion; levels that do
    // not exist add nothing.
    for (int32_t level = 0; level < 10; ++level) {
        std::vector<std::pair<Value, Value>> locals;
        GetStackLocals(vm, level, locals);
        for (auto& [name, value] : locals)
            PrintText(vm, u"[" + NameOr(name, u"") + u"] " + LocalText(vm, value) + u"\n");
    }
}

void InstallStandardErrorHandlers(Vm& vm)
{
    // The runtime handler belongs to this Vm alone, while the compile handler set below is stored
    // in the shared state and so serves every Vm that uses that state.
    vm.m_errorHandler = MakeNative(vm, "errorhandler", StandardRuntimeHandler, 0, nullptr);
    vm.Shared().m_compileErrorHandler = StandardCompileHandler;
}

} // namespace squirrel
