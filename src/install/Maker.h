// Making a data patch from two trees of the game's files: what `verlist delta` runs.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <string>

namespace install {

struct MakeOptions {
    std::string fromVersion, toVersion;
    // zstd's level: 19 makes the smallest patches in reasonable time; tests use less.
    int level = 19;
    // The memory the compressors may use together; it sets how many run at once.
    uint64_t memoryBytes = 2048ull << 20;
    // Cuts every file into segments of this many bytes (0: the maker's own rule); for tests of
    // large files without making them large.
    uint64_t segmentBytes = 0;
    // Told of each file left out (links, devices): data patches neither follow nor make them.
    std::function<void(const std::string&)> warn;
};

struct MakeReport {
    bool ok = false;
    std::string error;
    std::array<uint64_t, 7> operations {}; // files per operation, by its number
    uint64_t bytesBefore = 0; // the new files' bytes that the patch carries (added, changed)
    uint64_t payloadBytes = 0; // what they take in the patch
    uint64_t patchBytes = 0; // the whole patch
    unsigned compressors = 0;
    std::string Describe() const;
};

// Writes the data patch that turns the tree `oldDir` into the tree `newDir` to `patchPath`.
MakeReport MakeDataPatch(const std::string& oldDir, const std::string& newDir,
    const std::string& patchPath, const MakeOptions& options);

} // namespace install
