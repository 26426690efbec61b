// The MD5 check of a downloaded patch, and the patch program's run.
#pragma once

#include "PatchEntry.h"

#include <atomic>
#include <cstdint>
#include <functional>
#include <string>

namespace update {

class PatchLock;

// The largest file taken for an error page rather than a patch: 10 KiB.
inline constexpr int64_t kErrorPageLimit = 10240;

// How a check ended.
enum class PatchCheck {
    Accepted = 1, // matches, or no digest was given and the file is there
    Rejected = 0, // did not match (deleted, to be fetched again)
    GaveUp = -1, // the third mismatch of the process
    Unverified = -2, // the file could not be read: kept, nothing counted
};

// The MD5 check's figures, kept for the process: the percent of the check in progress,
// mismatches of patches over 10 KiB, and the report budget that decides between WM_MD5Fail
// and WM_ExecFail when the check gives up.
struct Md5Counts {
    std::atomic<float> percent { 0 };
    std::atomic<int> failures { 0 };
    std::atomic<int> reportBudget { 3 };

    // The percent as MD5_GetPar reports it: values of 0 or less as 1, above 100 as 100.
    float Percent() const;
};

// Checks `patch` against its expected digests (MD5, then the size and SHA-256 where the entry
// gives them), reporting through the script calls (_ProcPostMessage, _SetProgressBarMax/Pos,
// _MessageBox) and counting in `counts`. Runs on the MD5 worker. A patch that does not match
// is deleted.
PatchCheck CheckDownloadedPatch(const PatchEntry& patch, Md5Counts& counts);

// Runs the patch program at `path` (relative to the current folder) in the launcher's folder,
// waits for it and removes the file as soon as it has ended: true when it ran and ended with 0.
// A program that cannot be started is a failure. `stopped` ends the waits early; a running
// program is never killed. The program inherits the descriptor of `lock` (the patch lock; null:
// none) as its descriptor 3, and the lock records it as its holder.
bool RunPatchProgram(
    const std::string& path, const std::function<bool()>& stopped, PatchLock* lock = nullptr);

} // namespace update
