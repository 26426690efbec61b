// EncodeBranches and DecodeBranches. An operand is converted only when its top byte is 0x00 or
// 0xFF (a displacement within ±2^24); the result is sign-extended from bit 24, so its top byte
// is again 0x00 or 0xFF: the decoder sees the same opcodes and the same condition, and the
// conversion is exactly undone.
#include "BranchFilter.h"

#include <cstring>

namespace install {

namespace {

int32_t SignExtend25(int64_t value)
{
    uint32_t bits = static_cast<uint32_t>(value) & ((1u << 25) - 1);
    return static_cast<int32_t>(bits & (1u << 24) ? bits | ~((1u << 25) - 1) : bits);
}

template <int Direction> void Filter(uint8_t* data, uint64_t size)
{
    for (uint64_t i = 0; i + 5 <= size;) {
        if (data[i] != 0xE8 && data[i] != 0xE9) {
            ++i;
            continue;
        }
        if (data[i + 4] == 0x00 || data[i + 4] == 0xFF) {
            uint32_t bits = uint32_t(data[i + 1]) | uint32_t(data[i + 2]) << 8
                | uint32_t(data[i + 3]) << 16 | uint32_t(data[i + 4]) << 24;
            int64_t position = static_cast<int64_t>(i + 5);
            auto converted = static_cast<uint32_t>(
                SignExtend25(static_cast<int32_t>(bits) + Direction * position));
            for (int byte = 0; byte < 4; ++byte)
                data[i + 1 + byte] = static_cast<uint8_t>(converted >> (8 * byte));
        }
        i += 5;
    }
}

} // namespace

bool LooksLikeProgram(const uint8_t* data, uint64_t size)
{
    return (size >= 4
               && std::memcmp(data,
                      "\x7f"
                      "ELF",
                      4)
                   == 0)
        || (size >= 2 && data[0] == 'M' && data[1] == 'Z');
}

void EncodeBranches(uint8_t* data, uint64_t size)
{
    Filter<1>(data, size);
}

void DecodeBranches(uint8_t* data, uint64_t size)
{
    Filter<-1>(data, size);
}

} // namespace install
