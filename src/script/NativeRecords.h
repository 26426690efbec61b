// The records by which native functions, constants and classes are made visible to scripts.
#pragma once

#include "squirrel/Api.h"

#include <cstdint>
#include <vector>

namespace script {

// A native function: its name, the function, the parameter-count check (a positive count is
// exactly that many parameters including `this`, a negative one at least that many, 0 none) and
// the type mask (null: none).
struct NativeFunctionRow {
    const char16_t* name;
    squirrel::SQFUNCTION function;
    int32_t paramsCheck;
    const char* typeMask;
};

enum class ConstantType { Integer, Float, String };

// A constant slot of a native table.
struct ConstantRow {
    const char16_t* name;
    ConstantType type;
    int32_t integer = 0;
    float number = 0;
    const char16_t* text = nullptr;
};

// A table of natives and constants registered in the root table.
struct NativeTableRecord {
    const char16_t* name;
    std::vector<NativeFunctionRow> functions;
    std::vector<ConstantRow> constants;
};

// A script class whose methods are natives. The record's address is the class's type tag: a
// method that checks `this` looks for its class's record in the instance's class chain.
struct ScriptClassRecord {
    const char16_t* name;
    const char16_t* baseName; // null: no base class
    std::vector<NativeFunctionRow> methods;
};

} // namespace script
