// A readable listing of compiled functions, for debugging the compiler.
#pragma once

#include "Objects.h"

#include <string>

namespace squirrel {

// Lists the instructions, literals and locals of a prototype and its nested functions.
std::string Disassemble(const FunctionProto& proto);

} // namespace squirrel
