// The bytecode file format of compiled scripts: writing, and reading with full validation.
#pragma once

#include "Objects.h"

#include <optional>
#include <string>
#include <string_view>

namespace squirrel {

// The two bytes every bytecode file starts with (the tag 0xFAFA, little-endian).
constexpr unsigned char kBytecodeTag = 0xFA;

// The prototype as bytes.
std::string WriteBytecode(const FunctionProto& proto);
// A prototype from bytes; nothing when the bytes are damaged or describe code that could read
// or jump outside its function.
std::optional<Value> ReadBytecode(SharedState& shared, std::string_view bytes);

} // namespace squirrel
