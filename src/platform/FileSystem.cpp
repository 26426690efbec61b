// File-system services on POSIX.
#include "FileSystem.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <vector>

namespace platform {

bool FileExists(const std::string& path)
{
    struct stat info;
    return !path.empty() && ::stat(path.c_str(), &info) == 0;
}

bool IsExecutableFile(const std::string& path)
{
    struct stat info;
    return ::stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode)
        && ::access(path.c_str(), X_OK) == 0;
}

std::optional<std::string> ReadWholeFile(const std::string& path)
{
    return ReadRegularFile(path, SIZE_MAX);
}

std::optional<std::string> ReadRegularFile(
    const std::string& path, size_t limit, ReadFailure* failure)
{
    ReadFailure ignored;
    ReadFailure& why = failure ? *failure : ignored;
    why = ReadFailure::None;
    // O_NONBLOCK: opening a FIFO must not wait for a writer.
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
    if (fd < 0) {
        why = errno == ENOENT || errno == ENOTDIR ? ReadFailure::Missing : ReadFailure::Unreadable;
        return std::nullopt;
    }
    struct stat info;
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
        ::close(fd);
        why = ReadFailure::NotRegular;
        return std::nullopt;
    }
    if (static_cast<uint64_t>(info.st_size) > limit) {
        ::close(fd);
        why = ReadFailure::TooLarge;
        return std::nullopt;
    }
    std::string bytes;
    bytes.reserve(static_cast<size_t>(info.st_size));
    char buffer[65536];
    for (;;) {
        ssize_t got = ::read(fd, buffer, sizeof buffer);
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0 || bytes.size() + static_cast<size_t>(std::max<ssize_t>(got, 0)) > limit) {
            ::close(fd);
            why = got < 0 ? ReadFailure::Unreadable : ReadFailure::TooLarge;
            return std::nullopt;
        }
        if (got == 0)
            break;
        bytes.append(buffer, static_cast<size_t>(got));
    }
    ::close(fd);
    return bytes;
}

namespace {

std::string FolderOf(const std::string& path)
{
    size_t slash = path.rfind('/');
    if (slash == std::string::npos)
        return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

// An unnamed file in the target's folder (nothing is left behind if we die while writing),
// else a named temporary file.
int OpenTemporary(const std::string& path, std::vector<char>& name)
{
#ifdef O_TMPFILE
    int fd = ::open(FolderOf(path).c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, 0600);
    if (fd >= 0) {
        name.clear();
        return fd;
    }
#endif
    std::string temporary = path + ".tmpXXXXXX";
    name.assign(temporary.begin(), temporary.end());
    name.push_back('\0');
    return ::mkstemp(name.data());
}

// Gives an unnamed temporary file a name beside the target; false when that fails.
bool NameTemporary(int fd, const std::string& path, std::vector<char>& name)
{
    std::string source = "/proc/self/fd/" + std::to_string(fd);
    for (int attempt = 0; attempt < 100; ++attempt) {
        std::string temporary
            = path + ".tmp" + std::to_string(::getpid()) + "_" + std::to_string(attempt);
        if (::linkat(AT_FDCWD, source.c_str(), AT_FDCWD, temporary.c_str(), AT_SYMLINK_FOLLOW)
            == 0) {
            name.assign(temporary.begin(), temporary.end());
            name.push_back('\0');
            return true;
        }
        if (errno != EEXIST)
            return false;
    }
    return false;
}

} // namespace

bool WriteFileAtomically(const std::string& path, std::string_view bytes)
{
    std::vector<char> name;
    int fd = OpenTemporary(path, name);
    if (fd < 0)
        return false;
    bool ok = true;
    for (size_t done = 0; ok && done < bytes.size();) {
        ssize_t wrote = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (wrote < 0 && errno == EINTR)
            continue;
        ok = wrote > 0;
        if (ok)
            done += static_cast<size_t>(wrote);
    }
    // Keep the permissions of the file being replaced; a new file gets the usual 0644.
    struct stat info;
    mode_t mode = ::stat(path.c_str(), &info) == 0 ? (info.st_mode & 07777) : 0644;
    ok = ok && ::fchmod(fd, mode) == 0 && ::fsync(fd) == 0;
    if (ok && name.empty())
        ok = NameTemporary(fd, path, name);
    ok = (::close(fd) == 0) && ok;
    if (ok && ::rename(name.data(), path.c_str()) == 0)
        return true;
    if (!name.empty())
        ::unlink(name.data());
    return false;
}

int RemoveStaleTemporaries(const std::string& path)
{
    namespace fs = std::filesystem;
    std::string folder = FolderOf(path);
    std::string base = path.substr(path.rfind('/') == std::string::npos ? 0 : path.rfind('/') + 1);
    auto isSuffix = [](std::string_view rest) {
        // "tmp", "tmp.XXXXXX", "tmpXXXXXX", "tmpPID_N"
        auto alnum = [](std::string_view text) {
            return !text.empty() && std::all_of(text.begin(), text.end(), [](char c) {
                return std::isalnum(static_cast<unsigned char>(c)) || c == '_';
            });
        };
        if (rest.rfind("tmp", 0) != 0)
            return false;
        rest.remove_prefix(3);
        if (rest.empty())
            return true;
        if (rest[0] == '.')
            rest.remove_prefix(1);
        return alnum(rest);
    };
    int removed = 0;
    std::error_code error;
    for (const fs::directory_entry& entry : fs::directory_iterator(folder, error)) {
        std::string name = entry.path().filename().string();
        if (name.size() <= base.size() + 1 || name.compare(0, base.size(), base) != 0
            || name[base.size()] != '.')
            continue;
        std::error_code typeError;
        if (!entry.is_regular_file(typeError) || entry.is_symlink(typeError))
            continue;
        if (isSuffix(std::string_view(name).substr(base.size() + 1))
            && ::unlink(entry.path().c_str()) == 0)
            ++removed;
    }
    return removed;
}

std::string CurrentFolder()
{
    std::vector<char> buffer(PATH_MAX);
    if (!::getcwd(buffer.data(), buffer.size()))
        return ".";
    return buffer.data();
}

std::string ExecutablePath()
{
    std::vector<char> buffer(PATH_MAX + 1);
    ssize_t length = ::readlink("/proc/self/exe", buffer.data(), PATH_MAX);
    if (length <= 0)
        return {};
    return std::string(buffer.data(), static_cast<size_t>(length));
}

std::string ExecutableFolder()
{
    std::string path = ExecutablePath();
    size_t slash = path.rfind('/');
    return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

namespace {

// The value of XDG_DOCUMENTS_DIR in a user-dirs.dirs file ("$HOME/..." or an absolute path).
std::string DocumentsFromUserDirs(const std::string& file, const std::string& home)
{
    std::optional<std::string> text = ReadWholeFile(file);
    if (!text)
        return {};
    size_t at = text->find("XDG_DOCUMENTS_DIR=\"");
    if (at == std::string::npos || (at > 0 && (*text)[at - 1] != '\n'))
        return {};
    at += 19;
    size_t end = text->find('"', at);
    if (end == std::string::npos)
        return {};
    std::string value = text->substr(at, end - at);
    if (value.rfind("$HOME", 0) == 0)
        value = home + value.substr(5);
    return value.empty() || value[0] != '/' ? std::string() : value;
}

} // namespace

std::string DocumentsFolder()
{
    const char* fromEnvironment = std::getenv("XDG_DOCUMENTS_DIR");
    if (fromEnvironment && fromEnvironment[0] == '/')
        return fromEnvironment;
    const char* home = std::getenv("HOME");
    if (!home || !home[0])
        return {};
    const char* configHome = std::getenv("XDG_CONFIG_HOME");
    std::string config
        = configHome && configHome[0] == '/' ? configHome : std::string(home) + "/.config";
    std::string documents = DocumentsFromUserDirs(config + "/user-dirs.dirs", home);
    return documents.empty() ? std::string(home) + "/Documents" : documents;
}

std::optional<uint64_t> FreeDiskBytes(const std::string& path)
{
    struct statvfs info;
    if (::statvfs(path.empty() ? "." : path.c_str(), &info) != 0)
        return std::nullopt;
    return static_cast<uint64_t>(info.f_bfree) * info.f_frsize;
}

std::optional<uint64_t> TotalDiskBytes(const std::string& path)
{
    struct statvfs info;
    if (::statvfs(path.empty() ? "." : path.c_str(), &info) != 0)
        return std::nullopt;
    return static_cast<uint64_t>(info.f_blocks) * info.f_frsize;
}

bool CreateFolder(const std::string& path)
{
    std::error_code error;
    return std::filesystem::create_directories(path, error);
}

std::string NormalizeSeparators(std::string path)
{
    for (char& c : path)
        if (c == '\\')
            c = '/';
    return path;
}

} // namespace platform
