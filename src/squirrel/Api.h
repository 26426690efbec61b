// The embedding API: a host drives a VM through a stack of values, in the manner of the
// Squirrel 2 C API (same names and stack rules). Index 1 is the bottom of the current window,
// -1 the top; 0 is invalid.
#pragma once

#include "BaseLib.h"
#include "Vm.h"

#include <string>
#include <string_view>

namespace squirrel {

using HSQUIRRELVM = Vm*;
using SQRESULT = int32_t;
using SQInteger = int32_t;
using SQFloat = float;
using SQFUNCTION = NativeFunction;
using SQRELEASEHOOK = ReleaseHook;
using SQLEXREADFUNC = char16_t (*)(void* userData);
using SQPRINTFUNCTION = PrintFunction;
using SQCOMPILERERROR = CompileErrorHandler;

constexpr SQRESULT SQ_OK = 0;
constexpr SQRESULT SQ_ERROR = -1;
constexpr SQInteger SQ_MATCHTYPEMASKSTRING = -99999;
constexpr SQInteger SQ_VMSTATE_IDLE = 0, SQ_VMSTATE_RUNNING = 1, SQ_VMSTATE_SUSPENDED = 2;

inline bool SQ_FAILED(SQRESULT result)
{
    return result < 0;
}
inline bool SQ_SUCCEEDED(SQRESULT result)
{
    return result >= 0;
}

// A value held by the host. sq_addref/sq_release keep it alive outside the stack.
struct HSQOBJECT {
    Value value;
    Type _type() const { return value.GetType(); }
};

struct SQStackInfos {
    std::u16string funcname;
    std::u16string source;
    SQInteger line = 0;
};

// ---- the VM
HSQUIRRELVM sq_open(SQInteger initialStackSize);
void sq_close(HSQUIRRELVM v);
// Creates a thread sharing the root table of `friendVm` and pushes it.
HSQUIRRELVM sq_newthread(HSQUIRRELVM friendVm, SQInteger initialStackSize);
void sq_setprintfunc(HSQUIRRELVM v, SQPRINTFUNCTION printFunction);
SQPRINTFUNCTION sq_getprintfunc(HSQUIRRELVM v);
void sq_setforeignptr(HSQUIRRELVM v, void* pointer);
void* sq_getforeignptr(HSQUIRRELVM v);
SQInteger sq_getvmstate(HSQUIRRELVM v);
// Pops a closure, native closure or null as the runtime error handler.
void sq_seterrorhandler(HSQUIRRELVM v);
void sq_setcompilererrorhandler(HSQUIRRELVM v, SQCOMPILERERROR handler);
void sq_notifyallexceptions(HSQUIRRELVM v, bool enable);
void sq_enabledebuginfo(HSQUIRRELVM v, bool enable);
// Pops a closure, native closure or null as the debug hook.
void sq_setdebughook(HSQUIRRELVM v);

// ---- the stack
SQInteger sq_gettop(HSQUIRRELVM v);
void sq_settop(HSQUIRRELVM v, SQInteger newTop);
void sq_push(HSQUIRRELVM v, SQInteger index);
void sq_pop(HSQUIRRELVM v, SQInteger count);
void sq_poptop(HSQUIRRELVM v);
void sq_remove(HSQUIRRELVM v, SQInteger index);
SQRESULT sq_reservestack(HSQUIRRELVM v, SQInteger size);
// Compares -1 with -2 by the relational rules: >0, 0 or <0.
SQInteger sq_cmp(HSQUIRRELVM v);
// Pushes the value at `index` of `source` onto `destination`.
void sq_move(HSQUIRRELVM destination, HSQUIRRELVM source, SQInteger index);

void sq_pushnull(HSQUIRRELVM v);
void sq_pushinteger(HSQUIRRELVM v, SQInteger value);
void sq_pushfloat(HSQUIRRELVM v, SQFloat value);
void sq_pushbool(HSQUIRRELVM v, bool value);
// Pushes `length` characters (-1: up to the NUL); a null pointer pushes null.
void sq_pushstring(HSQUIRRELVM v, const char16_t* text, SQInteger length);
void sq_pushuserpointer(HSQUIRRELVM v, void* pointer);
void sq_pushroottable(HSQUIRRELVM v);
void sq_pushregistrytable(HSQUIRRELVM v);
// Pops a table (or null) and makes it the root table.
SQRESULT sq_setroottable(HSQUIRRELVM v);
void sq_pushobject(HSQUIRRELVM v, const HSQOBJECT& object);

Type sq_gettype(HSQUIRRELVM v, SQInteger index);
SQRESULT sq_getinteger(HSQUIRRELVM v, SQInteger index, SQInteger* value);
SQRESULT sq_getfloat(HSQUIRRELVM v, SQInteger index, SQFloat* value);
SQRESULT sq_getbool(HSQUIRRELVM v, SQInteger index, bool* value);
// The text stays valid while the string is on the stack.
SQRESULT sq_getstring(HSQUIRRELVM v, SQInteger index, const char16_t** text);
SQRESULT sq_getuserpointer(HSQUIRRELVM v, SQInteger index, void** pointer);
SQRESULT sq_getuserdata(HSQUIRRELVM v, SQInteger index, void** data, void** typeTag);
SQRESULT sq_getthread(HSQUIRRELVM v, SQInteger index, HSQUIRRELVM* thread);
// String length, table slot count, array length or userdata size; -1 with an error otherwise.
SQInteger sq_getsize(HSQUIRRELVM v, SQInteger index);
// Pushes the text of the value (print's conversion).
SQRESULT sq_tostring(HSQUIRRELVM v, SQInteger index);
void sq_tobool(HSQUIRRELVM v, SQInteger index, bool* value);

// ---- objects
void sq_newtable(HSQUIRRELVM v);
void sq_newarray(HSQUIRRELVM v, SQInteger size);
void* sq_newuserdata(HSQUIRRELVM v, SQInteger size);
// Pushes a new class; with hasBase, pops the base class first.
SQRESULT sq_newclass(HSQUIRRELVM v, bool hasBase);
// Pushes an instance of the class at index, without calling its constructor.
SQRESULT sq_createinstance(HSQUIRRELVM v, SQInteger index);
// Pops `freeVariables` values into a new native closure, which is pushed.
void sq_newclosure(HSQUIRRELVM v, SQFUNCTION function, SQInteger freeVariables);
SQRESULT sq_clone(HSQUIRRELVM v, SQInteger index);

// Slots of the object at index; key and value are on top and are popped.
SQRESULT sq_newslot(HSQUIRRELVM v, SQInteger index, bool isStatic);
SQRESULT sq_createslot(HSQUIRRELVM v, SQInteger index);
SQRESULT sq_set(HSQUIRRELVM v, SQInteger index);
// Pops the key and pushes the value (delegates and default delegates, no root fallback).
SQRESULT sq_get(HSQUIRRELVM v, SQInteger index);
SQRESULT sq_rawget(HSQUIRRELVM v, SQInteger index);
SQRESULT sq_rawset(HSQUIRRELVM v, SQInteger index);
SQRESULT sq_deleteslot(HSQUIRRELVM v, SQInteger index, bool pushValue);
SQRESULT sq_rawdeleteslot(HSQUIRRELVM v, SQInteger index, bool pushValue);

SQRESULT sq_arrayappend(HSQUIRRELVM v, SQInteger index);
SQRESULT sq_arraypop(HSQUIRRELVM v, SQInteger index, bool pushValue);
SQRESULT sq_arrayresize(HSQUIRRELVM v, SQInteger index, SQInteger newSize);
SQRESULT sq_arrayreverse(HSQUIRRELVM v, SQInteger index);

SQRESULT sq_setdelegate(HSQUIRRELVM v, SQInteger index);
SQRESULT sq_getdelegate(HSQUIRRELVM v, SQInteger index);
// With the container at index and an iterator on top: pushes key and value and advances the
// iterator; fails at the end.
SQRESULT sq_next(HSQUIRRELVM v, SQInteger index);

SQRESULT sq_settypetag(HSQUIRRELVM v, SQInteger index, void* typeTag);
SQRESULT sq_gettypetag(HSQUIRRELVM v, SQInteger index, void** typeTag);
SQRESULT sq_getclass(HSQUIRRELVM v, SQInteger index);
SQRESULT sq_getbase(HSQUIRRELVM v, SQInteger index);
// True when the instance at -1 is an instance of the class at -2.
bool sq_instanceof(HSQUIRRELVM v);
// Pops a member name (null: the class) and pushes its attributes.
SQRESULT sq_getattributes(HSQUIRRELVM v, SQInteger index);
// Pops a member name and a value; pushes the previous attributes.
SQRESULT sq_setattributes(HSQUIRRELVM v, SQInteger index);
SQRESULT sq_setinstanceup(HSQUIRRELVM v, SQInteger index, void* pointer);
// Reads an instance's pointer; a non-null typeTag must be the tag of its class or a base.
SQRESULT sq_getinstanceup(HSQUIRRELVM v, SQInteger index, void** pointer, void* typeTag);
void sq_setreleasehook(HSQUIRRELVM v, SQInteger index, SQRELEASEHOOK hook);

void sq_getstackobj(HSQUIRRELVM v, SQInteger index, HSQOBJECT* object);
void sq_addref(HSQUIRRELVM v, HSQOBJECT* object);
// Drops one host reference; true when it was the last.
bool sq_release(HSQUIRRELVM v, HSQOBJECT* object);
void sq_resetobject(HSQOBJECT* object);
const char16_t* sq_objtostring(const HSQOBJECT* object);
SQInteger sq_objtointeger(const HSQOBJECT* object);
SQFloat sq_objtofloat(const HSQOBJECT* object);
bool sq_objtobool(const HSQOBJECT* object);

void sq_weakref(HSQUIRRELVM v, SQInteger index);
SQRESULT sq_getweakrefval(HSQUIRRELVM v, SQInteger index);
SQRESULT sq_getdefaultdelegate(HSQUIRRELVM v, Type type);
SQRESULT sq_stackinfos(HSQUIRRELVM v, SQInteger level, SQStackInfos* info);
// The name of local `n` at call level `level`, pushing its value; null when there is none.
const char16_t* sq_getlocal(HSQUIRRELVM v, SQInteger level, SQInteger n);
SQRESULT sq_getclosureinfo(
    HSQUIRRELVM v, SQInteger index, SQInteger* parameters, SQInteger* freeVariables);
SQInteger sq_collectgarbage(HSQUIRRELVM v);

// ---- compiling and calling
SQRESULT sq_compile(
    HSQUIRRELVM v, SQLEXREADFUNC read, void* userData, const char16_t* sourceName, bool raiseError);
SQRESULT sq_compilebuffer(HSQUIRRELVM v, const char16_t* text, SQInteger length,
    const char16_t* sourceName, bool raiseError);
// Calls the closure below `parameters` values (this and the arguments), popping them.
SQRESULT sq_call(HSQUIRRELVM v, SQInteger parameters, bool pushResult, bool raiseError);
// Gives every call from the host (not from a running script) a budget of this many calls and
// backward jumps, after which it fails with "instruction budget exhausted"; 0 or less: none.
void sq_sethostcallbudget(HSQUIRRELVM v, int64_t units);
SQRESULT sq_resume(HSQUIRRELVM v, bool pushResult, bool raiseError);
SQRESULT sq_wakeupvm(HSQUIRRELVM v, bool wakeupValue, bool pushResult, bool raiseError);
SQRESULT sq_suspendvm(HSQUIRRELVM v);
void sq_getlasterror(HSQUIRRELVM v);
void sq_reseterror(HSQUIRRELVM v);
SQRESULT sq_throwerror(HSQUIRRELVM v, const char16_t* message);

// ---- native closures (the closure on top)
SQRESULT sq_setnativeclosurename(HSQUIRRELVM v, SQInteger index, const char16_t* name);
SQRESULT sq_setparamscheck(HSQUIRRELVM v, SQInteger parametersCheck, const char* typeMask);
// Pops an environment object and pushes a copy of the closure at index bound to it.
SQRESULT sq_bindenv(HSQUIRRELVM v, SQInteger index);

} // namespace squirrel
