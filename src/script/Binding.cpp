// Argument reading and instance binding for native functions.
#include "Binding.h"

#include "ScriptEngine.h"
#include "base/DebugTrace.h"

namespace script {

using namespace squirrel;

namespace {

// The pointer is left unused because the hook must not free an object the instance does not own.
int32_t ReleaseControl(void*, int32_t)
{
    DebugTrace("SQ Delete UI");
    return 1;
}

int32_t ReleaseWindow(void*, int32_t)
{
    DebugTrace("SQ Delete Wnd");
    return 1;
}

bool HasArgument(HSQUIRRELVM vm, SQInteger index)
{
    // Stack positions count from 1, where `this` sits. Squirrel's negative positions, which count
    // from the top, are refused.
    return index >= 1 && index <= sq_gettop(vm);
}

} // namespace

void* GetThisPointer(HSQUIRRELVM vm, const ScriptClassRecord& record)
{
    void* pointer = nullptr;
    // The record's address serves as the class's type tag. It is only compared, so casting away
    // const changes nothing.
    if (!HasArgument(vm, 1)
        || SQ_FAILED(sq_getinstanceup(vm, 1, &pointer, const_cast<ScriptClassRecord*>(&record))))
        return nullptr;
    return pointer;
}

bool InstanceOf(HSQUIRRELVM vm, SQInteger index, const ScriptClassRecord& record, void** pointer)
{
    void* found = nullptr;
    if (!HasArgument(vm, index) || sq_gettype(vm, index) != Type::Instance
        || SQ_FAILED(sq_getinstanceup(vm, index, &found, const_cast<ScriptClassRecord*>(&record))))
        return false;
    if (pointer)
        *pointer = found;
    return true;
}

SQRESULT InvalidInstance(HSQUIRRELVM vm)
{
    return sq_throwerror(vm, u"invalid instance type");
}

void* GetNativePointer(HSQUIRRELVM vm, SQInteger index)
{
    void* pointer = nullptr;
    // A null tag turns off the class check, so the caller must know what kind of pointer the
    // instance holds.
    if (!HasArgument(vm, index) || sq_gettype(vm, index) != Type::Instance
        || SQ_FAILED(sq_getinstanceup(vm, index, &pointer, nullptr)))
        return nullptr;
    return pointer;
}

int32_t ReadInteger(HSQUIRRELVM vm, SQInteger index)
{
    SQInteger value = 0;
    if (!HasArgument(vm, index) || SQ_FAILED(sq_getinteger(vm, index, &value)))
        return 0;
    return value;
}

std::u16string ReadString(HSQUIRRELVM vm, SQInteger index, bool* present)
{
    const char16_t* text = nullptr;
    bool ok = HasArgument(vm, index) && SQ_SUCCEEDED(sq_getstring(vm, index, &text));
    // Lets a caller tell an empty string from an argument that is missing or not a string.
    if (present)
        *present = ok;
    // Copied because `text` points into the script's own string; the copy ends at the first zero
    // character.
    return ok ? std::u16string(text) : std::u16string();
}

bool ReadBool(HSQUIRRELVM vm, SQInteger index)
{
    if (!HasArgument(vm, index))
        return false;
    bool value = false;
    sq_tobool(vm, index, &value);
    return value;
}

void BindInstance(HSQUIRRELVM vm, void* pointer, NativeKind kind)
{
    sq_setinstanceup(vm, 1, pointer);
    // The hook belongs to the instance, not to the stack slot, so it still runs after the
    // constructor has returned.
    sq_setreleasehook(vm, 1, kind == NativeKind::Window ? ReleaseWindow : ReleaseControl);
}

} // namespace script
