// Files and folders: existence, whole-file reads, atomic replacement, the program's own path.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace platform {

// True when a file or folder of that name exists (a relative name is resolved against the
// current folder).
bool FileExists(const std::string& path);
// True when the name is a regular file that may be executed.
bool IsExecutableFile(const std::string& path);
// The whole content of a regular file, or nothing when it cannot be read.
std::optional<std::string> ReadWholeFile(const std::string& path);
// Why ReadRegularFile gave nothing.
enum class ReadFailure { None, Missing, NotRegular, TooLarge, Unreadable };
// The whole content of a regular file of at most `limit` bytes. Anything else (a device, a
// FIFO, a folder, a larger file) is refused without blocking and without reading it.
std::optional<std::string> ReadRegularFile(
    const std::string& path, size_t limit, ReadFailure* failure = nullptr);
// Writes the bytes to a temporary file in the same folder and renames it over the target, so a
// crash or a full disk never leaves a truncated file. False (target untouched) on failure.
bool WriteFileAtomically(const std::string& path, std::string_view bytes);
// Removes what an interrupted rewrite of `path` may have left beside it: the temporary files
// of WriteFileAtomically and of the archive library ("<name>.XXXXXX", "<name>.tmp",
// "<name>.tmp.XXXXXX", "<name>.tmpXXXXXX"). Returns how many were removed.
int RemoveStaleTemporaries(const std::string& path);
// The current folder, without a trailing slash.
std::string CurrentFolder();
// The full path of the running executable.
std::string ExecutablePath();
// The executable's folder with a trailing slash.
std::string ExecutableFolder();
// A backslash in a relative path read from a configuration file becomes "/".
std::string NormalizeSeparators(std::string path);
// The user's documents folder without a trailing "/": XDG_DOCUMENTS_DIR from the environment
// or from user-dirs.dirs in the XDG configuration folder, else "Documents" in the home folder;
// empty when there is no home folder.
std::string DocumentsFolder();
// All free bytes of the file system that holds `path` (not only what an unprivileged user may
// take); nothing when it cannot be asked.
std::optional<uint64_t> FreeDiskBytes(const std::string& path);
// The size of the file system that holds `path`.
std::optional<uint64_t> TotalDiskBytes(const std::string& path);
// Creates a folder and any missing parents; true when it was created now.
bool CreateFolder(const std::string& path);

} // namespace platform
