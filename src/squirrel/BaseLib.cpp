// The base library: print, assert, array, type, compilestring, the root table, handlers,
// stack information, threads and the collector.
#include "BaseLib.h"

#include "Text.h"

namespace squirrel {

// Builds the natives that scripts call as globals and puts them in a VM's root table, with the
// same building blocks open to other tables and to classes. RegisterBaseLibrary passes a static
// list to RegisterFunctions, which wraps each row through MakeNative and stores it under its name.
// The natives share one convention: At(1) is `this`, At(2) the first argument, and the result is 1
// with a value pushed, 0 without one, or an error or suspend code. New objects go into a Value at
// once, so that a reference holds them while later steps allocate.
Value MakeNative(
    Vm& vm, const char* name, NativeFunction function, int32_t paramsCheck, const char* typeMask)
{
    auto* native = new NativeClosure(vm.Shared(), function);
    Value result(native);
    native->m_name = vm.Shared().MakeString(std::string_view(name));
    native->m_paramsCheck = paramsCheck;
    if (typeMask)
        CompileTypeMask(typeMask, native->m_typeCheck);
    return result;
}

// The list has no end marker, so count must be the exact number of rows in methods.
Value MakeNativeClass(Vm& vm, Class* base, void* typeTag, const NativeEntry* methods, size_t count)
{
    auto* cls = new Class(vm.Shared(), base);
    Value result(cls);
    cls->m_typeTag = typeTag;
    for (size_t i = 0; i < count; ++i) {
        const NativeEntry& entry = methods[i];
        cls->NewSlot(vm.Shared().MakeString(std::string_view(entry.name)),
            MakeNative(vm, entry.name, entry.function, entry.paramsCheck, entry.typeMask), false);
    }
    return result;
}

void RegisterFunctions(Vm& vm, Table* table, const NativeEntry* entries, size_t count)
{
    for (size_t i = 0; i < count; ++i) {
        const NativeEntry& entry = entries[i];
        table->Set(vm.Shared().MakeString(std::string_view(entry.name)),
            MakeNative(vm, entry.name, entry.function, entry.paramsCheck, entry.typeMask));
    }
}

// The function must be a closure or a native closure, since whatever is not the first is taken as
// the second. The original stays unbound, so one function can be bound to several environments.
Value BindEnvironment(Vm& vm, const Value& function, const Value& environment)
{
    // Held weakly, an object can store its own bound method without keeping itself alive through
    // it.
    Value weak = MakeWeakRef(environment);
    if (function.Is(Type::Closure)) {
        Closure* original = function.AsClosure();
        auto* copy = new Closure(vm.Shared(), original->Proto());
        Value result(copy);
        copy->m_outers = original->m_outers;
        copy->SetEnvironment(weak);
        return result;
    }
    NativeClosure* original = function.AsNative();
    auto* copy = new NativeClosure(vm.Shared(), original->m_function);
    Value result(copy);
    copy->m_outers = original->m_outers;
    copy->m_typeCheck = original->m_typeCheck;
    copy->m_paramsCheck = original->m_paramsCheck;
    copy->m_name = original->m_name;
    copy->m_environment = weak;
    return result;
}

void PrintText(Vm& vm, std::u16string_view text)
{
    // A host that set no print function gets no output, and the text is dropped without an error.
    if (vm.Shared().m_print)
        vm.Shared().m_print(&vm, text);
}

namespace {

int32_t BasePrint(Vm* vm)
{
    Value text;
    if (!vm->ToString(vm->At(2), text))
        return kNativeError;
    // Printed as a C string: up to its first NUL.
    std::u16string_view view = text.AsString()->View();
    // Without a NUL, find gives npos and substr takes the whole view.
    PrintText(*vm, view.substr(0, view.find(u'\0')));
    return 0;
}

int32_t BaseAssert(Vm* vm)
{
    if (vm->At(2).IsFalse())
        return vm->ThrowError(std::string("assertion failed"));
    return 0;
}

int32_t BaseArray(Vm* vm)
{
    int32_t size = vm->At(2).ToInt();
    // Refused before the cast to size_t below, where -1 would turn into a huge count. Zero passes
    // and gives an empty array.
    if (size < 0)
        return vm->ThrowError(std::string("size must be a positive number"));
    if (!vm->CheckSize(size))
        return kNativeError;
    auto* array = new Array(vm->Shared(), static_cast<size_t>(size));
    Value result(array);
    // The top counts `this`, so array(3, 0) has a top of 3 and fills its three elements from
    // At(3). A table or other object given here is shared by the elements, not cloned.
    if (vm->GetTop() > 2)
        for (Value& value : array->m_values)
            value = vm->At(3);
    vm->Push(result);
    return 1;
}

int32_t BaseType(Vm* vm)
{
    vm->Push(vm->Shared().MakeString(std::string_view(TypeName(vm->At(2).GetType()))));
    return 1;
}

int32_t BaseCompileString(Vm* vm)
{
    std::u16string_view source = vm->At(2).AsString()->View();
    std::u16string name
        = vm->GetTop() > 2 ? vm->At(3).AsString()->Text() : std::u16string(u"unnamedbuffer");
    Value closure;
    if (!vm->CompileBuffer(source, name, false, closure))
        return kNativeError;
    vm->Push(closure);
    return 1;
}

int32_t BaseGetRootTable(Vm* vm)
{
    vm->Push(vm->m_root);
    return 1;
}

int32_t BaseSetRootTable(Vm* vm)
{
    Value root = vm->At(2);
    // Null is accepted as well, so m_root need not be a table after this call.
    if (!root.Is(Type::Table) && !root.IsNull())
        return vm->ThrowError(std::string("ivalid type"));
    vm->m_root = root;
    return 0;
}

int32_t BaseSetErrorHandler(Vm* vm)
{
    Value handler = vm->At(2);
    // Null removes the handler. A value of another type is ignored without an error, and the
    // earlier handler stays.
    if (handler.Is(Type::Closure) || handler.Is(Type::NativeClosure) || handler.IsNull())
        vm->m_errorHandler = handler;
    return 0;
}

int32_t BaseSetDebugHook(Vm* vm)
{
    Value hook = vm->At(2);
    if (hook.Is(Type::Closure) || hook.Is(Type::NativeClosure) || hook.IsNull())
        vm->m_debugHook = hook;
    return 0;
}

int32_t BaseEnableDebugInfo(Vm* vm)
{
    // The test is for null, not for truth: false and 0 also turn the flag on. It lies in the
    // shared state, not in this VM.
    vm->Shared().m_debugInfo = !vm->At(2).IsNull();
    return 0;
}

int32_t BaseGetStackInfos(Vm* vm)
{
    int32_t level = vm->At(2).ToInt();
    StackInfo info;
    // A level without a frame gives the script null rather than an error, so a script can walk up
    // the levels until null comes back.
    if (!GetStackInfo(*vm, level, info)) {
        vm->Push(Value());
        return 1;
    }
    SharedState& shared = vm->Shared();
    auto* table = new Table(shared);
    Value result(table);
    table->Set(shared.MakeString(std::string_view("func")),
        shared.MakeString(std::u16string_view(info.name)));
    table->Set(shared.MakeString(std::string_view("src")),
        shared.MakeString(std::u16string_view(info.source)));
    table->Set(shared.MakeString(std::string_view("line")), Value::Integer(info.line));
    auto* locals = new Table(shared);
    Value localsRef(locals);
    std::vector<std::pair<Value, Value>> list;
    GetStackLocals(*vm, level, list);
    // A table has one slot for a name, so of two listed locals with the same name the one set last
    // remains.
    for (auto& [name, value] : list)
        locals->Set(name, value);
    table->Set(shared.MakeString(std::string_view("locals")), localsRef);
    vm->Push(result);
    return 1;
}

int32_t BaseCollectGarbage(Vm* vm)
{
    vm->Push(Value::Integer(vm->Shared().CollectCycles()));
    return 1;
}

int32_t BaseDummy(Vm*)
{
    return 0;
}

int32_t BaseNewThread(Vm* vm)
{
    Value function = vm->At(2);
    Vm* thread = new Vm(vm->Shared(), vm, 1024);
    Value result(thread);
    // Nothing runs yet: the function only waits on the new thread's own stack.
    thread->Push(function);
    vm->Push(result);
    return 1;
}

int32_t BaseSuspend(Vm* vm)
{
    // Only the frames of a running thread's own run may be parked, not a nested native call.
    if (vm->m_state != VmState::Running || vm->m_nativeCalls != 2)
        return vm->ThrowError(std::string("cannot suspend through native calls/metamethods"));
    // The value handed back to the waker: the argument, or `this` without one.
    if (vm->GetTop() < 2)
        vm->Push(vm->At(1));
    // With suspend() the top was 1, so `this` has just become slot 2; with suspend(5) the 5 was
    // already there.
    return kNativeSuspend;
}

} // namespace

void RegisterBaseLibrary(Vm& vm)
{
    // The counts include `this`. A positive count is exact and a negative one a minimum: -2 for
    // array demands the size and leaves the fill value optional. The mask has one character for
    // each position, and the natives rely on it: "n" for array is why ToInt can be called
    // unchecked.
    static const NativeEntry kBase[] = {
        { "print", BasePrint, 2, nullptr },
        { "assert", BaseAssert, 2, nullptr },
        { "array", BaseArray, -2, ".n" },
        { "type", BaseType, 2, nullptr },
        { "compilestring", BaseCompileString, -2, ".ss" },
        { "getroottable", BaseGetRootTable, 1, nullptr },
        { "setroottable", BaseSetRootTable, 2, nullptr },
        { "seterrorhandler", BaseSetErrorHandler, 2, nullptr },
        { "setdebughook", BaseSetDebugHook, 2, nullptr },
        { "enabledebuginfo", BaseEnableDebugInfo, 2, nullptr },
        { "getstackinfos", BaseGetStackInfos, 2, ".n" },
        { "newthread", BaseNewThread, 2, ".c" },
        { "suspend", BaseSuspend, -1, nullptr },
        { "collectgarbage", BaseCollectGarbage, 1, "t" },
        { "dummy", BaseDummy, 0, nullptr },
    };
    // The root must already be a table here, as AsTable is called without a type test.
    Table* root = vm.m_root.AsTable();
    RegisterFunctions(vm, root, kBase, std::size(kBase));
    SharedState& shared = vm.Shared();
    root->Set(shared.MakeString(std::string_view("_version_")),
        shared.MakeString(std::string_view("Squirrel 2.1.1 stable")));
    // Sizes in bytes: strings are made of 16-bit units and integers are int32_t.
    root->Set(shared.MakeString(std::string_view("_charsize_")), Value::Integer(2));
    root->Set(shared.MakeString(std::string_view("_intsize_")), Value::Integer(4));
}

} // namespace squirrel
