// Applying a data patch to the game folder: every old file checked before a byte is written,
// the new files staged and verified in the folder itself, then put in place by renames that a
// journal makes safe to interrupt at any moment (see docs/formats/data-patch.md).
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <string>

namespace install {

// The folder, in the game folder, where new files are staged and old ones set aside.
inline constexpr const char* kStageFolder = ".clientupdate-stage";

// Bytes checked and written so far, of all there are to check and write.
struct ApplyFigures {
    std::atomic<int64_t> done { 0 };
    std::atomic<int64_t> total { 0 };
};

struct ApplyOptions {
    // Bytes that must stay free on the disk besides the new files.
    uint64_t reserveBytes = 0;
    ApplyFigures* figures = nullptr;
    // Asked while staging: true stops there, the staged files kept for the next try.
    std::function<bool()> stopped;
};

enum class ApplyResult {
    Applied, // the game is as the patch makes it
    Unreadable, // not a data patch, or a damaged or hostile one: nothing was written
    FileChanged, // an old file is not the one the patch was made against: nothing was written
    FileMissing, // an old file is missing: nothing was written
    InTheWay, // something that is not the game's old file stands where a file goes
    NoSpace, // not enough free space: nothing was written
    WriteFailed, // staging or committing failed; the game is as it was
    Stopped, // stopped while staging; the game is as it was
    RecoveryFailed, // an interrupted commit could be neither finished nor undone
};

struct ApplyReport {
    ApplyResult result = ApplyResult::Applied;
    std::string file; // the game file concerned, relative to the game folder
    std::string reason; // what went wrong, in English (the patch's defect, the system's error)
    uint64_t neededBytes = 0, freeBytes = 0, reserveBytes = 0; // NoSpace
    uint64_t filesWritten = 0, filesRemoved = 0;

    bool Ok() const { return result == ApplyResult::Applied; }
    // One line for the operator's tools and the log.
    std::string Describe() const;
};

// Applies the data patch at `patchPath` to `gameFolder`. Files the patch finds already as it
// makes them are left as they are, so applying a patch again, or after a commit finished by
// RecoverInterruptedPatch, succeeds without writing.
ApplyReport ApplyDataPatch(
    const std::string& gameFolder, const std::string& patchPath, const ApplyOptions& options);

// At start: an interrupted commit is finished (every new file was staged and verified before
// it began), or undone when it cannot be finished; a stage whose commit never began is kept for
// the next try of the same patch. Applied when there was nothing to do or the commit finished.
ApplyReport RecoverInterruptedPatch(const std::string& gameFolder);

} // namespace install
