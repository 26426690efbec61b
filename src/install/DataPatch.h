// The data patch: a file that turns one version of the game's files into the next (what each
// path becomes, and the compressed bytes for it). Reading and writing its header and index,
// and the rules every path in it keeps. The layout is in docs/formats/data-patch.md.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace install {

inline constexpr char kDataPatchMagic[8] = { 'C', 'U', 'D', 'P', 'A', 'T', 'C', 'H' };
inline constexpr uint32_t kDataPatchFormat = 1;
inline constexpr size_t kHeaderSize = 96;
inline constexpr size_t kEntrySize = 112;
inline constexpr size_t kSegmentSize = 32;

// Limits of what a reader accepts. A version name is a short text; a path fits the file
// system's PATH_MAX; four million files is far beyond any game, and an index that claims more
// is refused before anything is allocated for it.
inline constexpr size_t kMaxVersionLength = 255;
inline constexpr size_t kMaxPathLength = 4095;
inline constexpr uint32_t kMaxEntries = 4'000'000;
// One segment of a file is decompressed in one piece into its place in the staged file: its
// size bounds the address space mapped at once, never the memory used.
inline constexpr uint64_t kMaxSegmentLength = 256ull << 20;

enum class Operation : uint8_t {
    Add = 1, // a new file: its bytes
    Delete = 2, // an old file that goes
    Delta = 3, // the file changes: bytes made against the old file
    Mode = 4, // same bytes, other mode bits
    Move = 5, // an old file under another path (`source`), same bytes
    MoveDelta = 6, // an old file under another path, changed against its old bytes
};
const char* OperationName(Operation operation);

using Digest = std::array<uint8_t, 32>;
std::string DigestHex(const Digest& digest);

// What one path of the game becomes.
struct FileChange {
    Operation operation = Operation::Add;
    std::string path; // relative, '/'-separated
    std::string source; // Move and MoveDelta: the old path
    uint32_t mode = 0; // permission bits of the new file
    uint64_t oldSize = 0;
    Digest oldDigest {}; // SHA-256 of the old file (Delete, Delta, Mode, Move, MoveDelta)
    uint64_t newSize = 0;
    Digest newDigest {}; // SHA-256 of the new file (all but Delete)
    uint64_t payloadOffset = 0; // from the start of the payload area
    uint64_t payloadSize = 0;

    // The path whose old bytes the change reads or replaces (empty for Add).
    const std::string& OldPath() const { return source.empty() ? path : source; }
    bool HasOld() const { return operation != Operation::Add; }
    bool HasNew() const { return operation != Operation::Delete; }
    bool HasPayload() const
    {
        return operation == Operation::Add || operation == Operation::Delta
            || operation == Operation::MoveDelta;
    }
};

// How a payload's segments are made from their old bytes.
enum class PayloadMethod : uint32_t {
    // Each segment is one zstd frame, with its old bytes as prefix.
    Prefix = 0,
    // Each segment is a byte-wise diff against its old bytes (see ByteDiff.h): the lengths of
    // three zstd frames (8 bytes each), then the frames: the steps (copy, insert, seek as
    // three signed 8-byte numbers each), the differences, the inserted bytes.
    ByteDiff = 1,
    // One segment, one zstd frame, made and applied with the x86 branch filter (see
    // BranchFilter.h) on both the old file, its prefix, and the new bytes.
    PrefixBranches = 2,
};

// One piece of a new file: `newLength` bytes made from a frame of `frameSize` bytes, against
// the old file's bytes [oldOffset, oldOffset + oldLength) (none when oldLength is 0).
struct Segment {
    uint64_t newLength = 0;
    uint64_t oldOffset = 0;
    uint64_t oldLength = 0;
    uint64_t frameSize = 0;
};

struct DataPatchIndex {
    std::string fromVersion, toVersion;
    std::vector<FileChange> changes; // sorted by path
    uint64_t payloadOffset = 0; // from the start of the file
    uint64_t payloadSize = 0;
    Digest indexDigest {}; // SHA-256 of the index bytes: the patch's identity
};

// Why `path` cannot be a path in a data patch: not relative, not normalised, a control
// character or backslash, or a file of the launcher. Empty when it can.
std::string RefusedPatchPath(const std::string& path);

// Reads the header and index of the data patch open as `fd` (of `fileSize` bytes) and checks
// all of it: sizes, offsets, paths, operations. False with the reason in `error`.
bool ReadDataPatchIndex(int fd, uint64_t fileSize, DataPatchIndex& index, std::string& error);

// The segment table at the start of a change's payload (`bytes`, `size` bytes long), checked
// against the change: lengths add up to its new size, old ranges lie in its old file, frames
// fill the payload. False with the reason in `error`.
bool ReadSegments(const uint8_t* bytes, uint64_t size, const FileChange& change,
    std::vector<Segment>& segments, PayloadMethod& method, std::string& error);

// The header and index of a patch with these changes (payload offsets already set), and the
// segment table that starts a payload.
std::vector<uint8_t> WriteDataPatchIndex(const std::string& fromVersion,
    const std::string& toVersion, const std::vector<FileChange>& changes, uint64_t payloadSize);
std::vector<uint8_t> WriteSegmentTable(const std::vector<Segment>& segments, PayloadMethod method);

} // namespace install
