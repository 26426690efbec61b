// The byte-wise diff of a new file against an old one, for executables: a build moves code, so
// most of a new binary is an old region with a few bytes changed in each instruction that
// points elsewhere. Matches are found through a suffix array of the old file and extended while
// more bytes agree than differ; each is carried as the byte-wise difference to the old region
// (mostly zeros, which compress to almost nothing), the rest as new bytes.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace install {

// One step of the new file: `copy` bytes of old region plus difference, then `insert` new
// bytes, then the old position moves by `seek` (which may be negative).
struct DiffStep {
    int64_t copy = 0, insert = 0, seek = 0;
};

struct ByteDiff {
    std::vector<DiffStep> steps;
    std::vector<uint8_t> difference; // one byte per copied byte: new - old
    std::vector<uint8_t> inserted;
};

// The old file the diff is made against may be at most this long: its suffix array has 32-bit
// entries. Its search takes minutes for files of hundreds of MiB: those get the zstd delta.
inline constexpr uint64_t kByteDiffOldLimit = 64ull << 20;

// The memory MakeByteDiff takes for files of these sizes: four bytes per old byte for the
// suffix array, and the difference and inserted bytes (together the new size) with room.
inline uint64_t ByteDiffMemory(uint64_t oldSize, uint64_t newSize)
{
    return 4 * oldSize + 2 * newSize;
}

// Makes the diff of `now` against `old` (at most kByteDiffOldLimit bytes); false when the
// suffix array cannot be made.
bool MakeByteDiff(
    const uint8_t* old, uint64_t oldSize, const uint8_t* now, uint64_t newSize, ByteDiff& diff);

// Makes `newLength` bytes at `out` from the segment `frame` (`frameSize` bytes: the lengths of
// the three compressed streams, then the streams) against `old`. Every step is checked against
// the lengths; the streams are decompressed as they are read, in windows of at most 16 MiB.
// False with the reason in `error` when the frame is damaged.
bool ApplyByteDiff(const uint8_t* old, uint64_t oldLength, uint8_t* out, uint64_t newLength,
    const uint8_t* frame, uint64_t frameSize, std::string& error);

} // namespace install
