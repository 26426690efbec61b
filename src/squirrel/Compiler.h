// The compiler: source text to a function prototype, in one pass.
#pragma once

#include "Lexer.h"
#include "Objects.h"

#include <functional>
#include <string_view>

namespace squirrel {

// Compiles a script (a chunk whose only parameter is `this`). Returns the prototype, or
// throws CompileError with the message, line and column.
Value Compile(
    SharedState& shared, std::function<char16_t()> reader, std::u16string_view sourceName);

} // namespace squirrel
