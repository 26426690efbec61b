// The base library (globals every VM has) and the default delegates of the value types.
#pragma once

#include "Vm.h"

#include <cstddef>

namespace squirrel {

struct NativeEntry {
    const char* name;
    NativeFunction function;
    int32_t paramsCheck;
    const char* typeMask; // null: no type check
};

// A named native closure with its parameter checks.
Value MakeNative(
    Vm& vm, const char* name, NativeFunction function, int32_t paramsCheck, const char* typeMask);
// A class whose members are natives, marked with a type tag (derived from base when given).
Value MakeNativeClass(Vm& vm, Class* base, void* typeTag, const NativeEntry* methods, size_t count);
// Adds natives as slots of a table.
void RegisterFunctions(Vm& vm, Table* table, const NativeEntry* entries, size_t count);

// A copy of a closure or native closure whose `this` is always the environment (held weakly).
Value BindEnvironment(Vm& vm, const Value& function, const Value& environment);

void RegisterDefaultDelegates(Vm& vm);
void RegisterBaseLibrary(Vm& vm);

// The standard error reports through the VM's print function: the call stack with locals, and
// compile errors.
void PrintCallStack(Vm& vm);
void InstallStandardErrorHandlers(Vm& vm);

// Information about call level `level` (0: the innermost frame).
struct StackInfo {
    Value function; // the closure or native closure
    std::u16string name;
    std::u16string source;
    int32_t line;
};
bool GetStackInfo(Vm& vm, int32_t level, StackInfo& info);
// The locals alive at that level, in the order the error report prints them.
void GetStackLocals(Vm& vm, int32_t level, std::vector<std::pair<Value, Value>>& locals);

// Calls the print function with text.
void PrintText(Vm& vm, std::u16string_view text);

} // namespace squirrel
