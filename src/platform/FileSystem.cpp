// File-system services on POSIX.
#include "FileSystem.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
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
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return std::nullopt;
    struct stat info;
    if (::fstat(fd, &info) != 0 || S_ISDIR(info.st_mode)) {
        ::close(fd);
        return std::nullopt;
    }
    std::string bytes;
    char buffer[65536];
    for (;;) {
        ssize_t got = ::read(fd, buffer, sizeof buffer);
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0) {
            ::close(fd);
            return std::nullopt;
        }
        if (got == 0)
            break;
        bytes.append(buffer, static_cast<size_t>(got));
    }
    ::close(fd);
    return bytes;
}

bool WriteFileAtomically(const std::string& path, std::string_view bytes)
{
    std::string temporary = path + ".tmpXXXXXX";
    std::vector<char> name(temporary.begin(), temporary.end());
    name.push_back('\0');
    int fd = ::mkstemp(name.data());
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
    ok = (::close(fd) == 0) && ok;
    if (ok && ::rename(name.data(), path.c_str()) == 0)
        return true;
    ::unlink(name.data());
    return false;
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
