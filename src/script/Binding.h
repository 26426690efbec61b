// What native functions use to read their arguments and to bind native objects to script
// class instances.
#pragma once

#include "NativeRecords.h"
#include "SquirrelObject.h"

#include <string>

namespace script {

// The native pointer of `this` (parameter 1) when it is an instance whose class chain contains
// `record`'s class, else null: the native then returns InvalidInstance.
void* GetThisPointer(HSQUIRRELVM vm, const ScriptClassRecord& record);
// Whether the value at `index` is an instance whose class chain contains `record`'s class;
// `pointer` receives its native pointer then (null when it has none).
bool InstanceOf(HSQUIRRELVM vm, SQInteger index, const ScriptClassRecord& record, void** pointer);
// Fails the native with the script error "invalid instance type".
SQRESULT InvalidInstance(HSQUIRRELVM vm);
// The native pointer of the value at `index` with no class check; null when it is not an
// instance (arguments that hold controls are read this way).
void* GetNativePointer(HSQUIRRELVM vm, SQInteger index);

// Number arguments: integers as they are, floats truncated toward zero; a missing or
// non-number argument reads as 0.
int32_t ReadInteger(HSQUIRRELVM vm, SQInteger index);
// A string argument, or empty; `present` says whether there was a string.
std::u16string ReadString(HSQUIRRELVM vm, SQInteger index, bool* present = nullptr);
// Script truth of an argument; a missing one is false.
bool ReadBool(HSQUIRRELVM vm, SQInteger index);

// Which release line an instance writes when the script lets go of it.
enum class NativeKind { Control, Window };
// Stores `pointer` as the native pointer of the instance at parameter 1 (a constructor's new
// instance) and sets its release hook. The hook only writes a trace line: native objects are
// owned by the toolkit, never by the script instance.
void BindInstance(HSQUIRRELVM vm, void* pointer, NativeKind kind);

} // namespace script
