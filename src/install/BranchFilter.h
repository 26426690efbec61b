// The x86 branch filter: the 32-bit displacement after each CALL (E8) and JMP (E9) opcode that
// reaches within ±16 MiB is turned into the absolute target, so that a call to a function that
// did not move reads the same in two builds even where the code around it moved. Both builds
// are filtered before the delta, and the applier filters back what it decompressed.
#pragma once

#include <cstdint>

namespace install {

// True when the bytes start as an x86 or x86-64 program does (ELF or PE).
bool LooksLikeProgram(const uint8_t* data, uint64_t size);

// Filters `size` bytes in place (their offsets in the file start at 0).
void EncodeBranches(uint8_t* data, uint64_t size);
// Undoes EncodeBranches in place.
void DecodeBranches(uint8_t* data, uint64_t size);

} // namespace install
