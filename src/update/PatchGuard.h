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

// True when `name`, a name in the game folder itself, belongs to the launcher, its helpers, the
// game's launcher or the P2P downloader (their files and folders, and every ".clientupdate"
// file): what a patch that writes the game's files never touches.
bool IsLauncherFileName(const std::u16string& name);

// The record of the patch the launcher downloads into the current folder. It names the file
// and identifies the one the launcher itself made (device and inode from the moment it creates
// `<name>.part`, then size and modification time once complete), so that a complete patch left
// by a crash is still known as ours, and a file someone else made under that name never is.
inline constexpr const char* kPatchRecord = ".clientupdate-patch";
// True when the file now at `name` is the one the record identifies.
bool IsOwnDownload(const std::u16string& name);
// Records the file open as `fd` as the download of `name`; `complete` adds its size and time
// (the file is then at `name`). Atomic; false when the record cannot be written.
bool RecordOwnDownload(const std::u16string& name, int fd, bool complete);
// Records the regular file now at `name` (not a link) as our complete download.
bool RecordOwnFile(const std::u16string& name);
// Drops the record of `name`: its patch is gone, or its download failed or was refused.
void ForgetOwnDownload(const std::u16string& name);

// Why `name` cannot be a patch in the current folder: reserved (see above), or an existing
// file or folder that is not the launcher's own download of it. Empty when it can.
std::u16string RefusedPatchTarget(const std::u16string& name, const std::u16string& clientExe);

// The lock of a running patch, in the current folder. The launcher takes it before it starts a
// patch and hands its descriptor to the patch program. The file records the patch program's
// process id and start time, so that the lock follows that program: a process the program
// left behind (a service it started) inherits the descriptor, but once the program itself has
// ended the lock counts as free and is taken over through a new file.
inline constexpr const char* kPatchLockFile = ".clientupdate-patch.lock";

class PatchLock {
public:
    PatchLock() = default;
    ~PatchLock();
    PatchLock(const PatchLock&) = delete;
    PatchLock& operator=(const PatchLock&) = delete;

    // Takes the lock without waiting; false when a running patch holds it, or the lock file
    // cannot be made or is not a regular file (a FIFO or a link in its place is refused,
    // never opened in a way that blocks).
    bool TryTake();
    // The open descriptor that holds the lock (-1 when not held).
    int Descriptor() const { return m_fd; }
    // Records the process that holds the lock from now on (the patch program just started).
    void RecordHolder(int pid);
    void Release();

    // True when a patch started earlier still runs and holds the lock.
    static bool HeldElsewhere();

private:
    int m_fd = -1;
};

} // namespace update
