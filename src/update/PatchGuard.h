// What keeps a patch from harming the game folder: the names a patch may never take, the record
// of the patch the launcher itself is downloading, and the lock a running patch holds.
#pragma once

#include <string>

namespace update {

// Why the launcher refuses `name` as a patch's DownloadFile even before looking at the folder:
// it is one of the launcher's own files or folders, the game's client (`clientExe`; empty:
// "Client.exe"), the game's launcher, the P2P downloader or one of its files, or the web view
// helper. Empty when the name is free.
std::u16string ReservedPatchName(const std::u16string& name, const std::u16string& clientExe);

// The record of the patch the launcher downloads into the current folder: written before the
// first byte arrives, so that a complete patch left by a crash is still known as ours.
inline constexpr const char* kPatchRecord = ".clientupdate-patch";
// True when `name` is recorded as the launcher's own download.
bool IsOwnDownload(const std::u16string& name);
// Records `name` (atomically); false when the record cannot be written.
bool RecordOwnDownload(const std::u16string& name);
// Forgets the record once its patch is gone.
void ForgetOwnDownload(const std::u16string& name);

// Why `name` cannot be a patch in the current folder: reserved (see above), or an existing
// file or folder that is not the launcher's own download of it. Empty when it can.
std::u16string RefusedPatchTarget(const std::u16string& name, const std::u16string& clientExe);

// The lock of a running patch, in the current folder. The launcher takes it before it starts a
// patch and hands its descriptor to the patch program, so that it stays held while the program
// runs, even when the launcher has ended.
inline constexpr const char* kPatchLockFile = ".clientupdate-patch.lock";

class PatchLock {
public:
    PatchLock() = default;
    ~PatchLock();
    PatchLock(const PatchLock&) = delete;
    PatchLock& operator=(const PatchLock&) = delete;

    // Takes the lock without waiting; false when a running patch (or another launcher) holds
    // it, or the lock file cannot be made.
    bool TryTake();
    // The open descriptor that holds the lock (-1 when not held).
    int Descriptor() const { return m_fd; }
    void Release();

    // True when a patch started earlier still holds the lock.
    static bool HeldElsewhere();

private:
    int m_fd = -1;
};

} // namespace update
