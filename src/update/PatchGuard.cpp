// Reserved patch names, the record of our own download, and the lock of a running patch.
#include "PatchGuard.h"

#include "P2PContract.h"
#include "base/Charset.h"
#include "base/DebugTrace.h"
#include "platform/FileSystem.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <optional>

namespace update {

namespace {

// The files and folders of the game folder that belong to the launcher, the game's launcher,
// the P2P downloader and the web view helper.
constexpr const char16_t* kReserved[] {
    u"clientupdate",
    u"clientupdate-web",
    u"launcher.exe",
    u"vEdEzir.exe",
    u"qzP2Pinfo.txt",
    u"qzfile.res",
    u"skin.res",
    u"skin",
    u"Download",
    u"LumoDev.ini",
    u"www.ini",
    u"client.config.ini",
    u"GameSettings.ini",
    u"Update.inf",
    u"Update.ini",
    u"Install.ini",
    u"install.ini",
    u"Localization.ini",
    u"Version.ini",
    u".clientupdate-tmp",
    u".clientupdate-patch",
    u".clientupdate-patch.lock",
};

std::u16string BaseName(const std::string& path)
{
    size_t slash = path.rfind('/');
    return base::FromUtf8(slash == std::string::npos ? path : path.substr(slash + 1));
}

} // namespace

bool IsLauncherFileName(const std::u16string& name)
{
    bool reserved = std::any_of(std::begin(kReserved), std::end(kReserved),
        [&](const char16_t* own) { return name == own; });
    return reserved || name.rfind(u".clientupdate", 0) == 0 || name == base::FromUtf8(kP2PProgram)
        || name == BaseName(platform::ExecutablePath());
}

std::u16string ReservedPatchName(const std::u16string& name, const std::u16string& clientExe)
{
    if (IsLauncherFileName(name))
        return u"it is a file of the launcher, its helpers or the game's launcher";
    if (name == (clientExe.empty() ? std::u16string(u"Client.exe") : clientExe)
        || name == u"Client.exe")
        return u"it is the game's client program";
    return {};
}

namespace {

// What the record says: the name, and the identity of the file the launcher made.
struct OwnRecord {
    std::string name;
    unsigned long long device = 0, inode = 0;
    bool complete = false;
    long long size = 0, seconds = 0, nanoseconds = 0;
};

std::optional<OwnRecord> ReadOwnRecord()
{
    std::optional<std::string> text = platform::ReadRegularFile(kPatchRecord, 4096);
    if (!text)
        return std::nullopt;
    size_t newline = text->find('\n');
    if (newline == std::string::npos)
        return std::nullopt;
    OwnRecord record;
    record.name = text->substr(0, newline);
    std::string identity = text->substr(newline + 1);
    int fields = std::sscanf(identity.c_str(), "%llu %llu %lld %lld %lld", &record.device,
        &record.inode, &record.size, &record.seconds, &record.nanoseconds);
    if (fields != 2 && fields != 5)
        return std::nullopt; // an older record of the name alone covers nothing
    record.complete = fields == 5;
    return record;
}

bool WriteOwnRecord(const std::u16string& name, const struct stat& info, bool complete)
{
    char identity[128];
    if (complete)
        std::snprintf(identity, sizeof identity, "%llu %llu %lld %lld %lld\n",
            static_cast<unsigned long long>(info.st_dev),
            static_cast<unsigned long long>(info.st_ino), static_cast<long long>(info.st_size),
            static_cast<long long>(info.st_mtim.tv_sec),
            static_cast<long long>(info.st_mtim.tv_nsec));
    else
        std::snprintf(identity, sizeof identity, "%llu %llu\n",
            static_cast<unsigned long long>(info.st_dev),
            static_cast<unsigned long long>(info.st_ino));
    return platform::WriteFileAtomically(kPatchRecord, base::ToUtf8(name) + "\n" + identity);
}

} // namespace

bool IsOwnDownload(const std::u16string& name)
{
    std::optional<OwnRecord> record = ReadOwnRecord();
    struct stat info;
    if (!record || record->name != base::ToUtf8(name)
        || ::lstat(base::ToUtf8(name).c_str(), &info) != 0 || !S_ISREG(info.st_mode))
        return false;
    if (info.st_dev != record->device || info.st_ino != record->inode)
        return false;
    return !record->complete
        || (info.st_size == record->size && info.st_mtim.tv_sec == record->seconds
            && info.st_mtim.tv_nsec == record->nanoseconds);
}

bool RecordOwnDownload(const std::u16string& name, int fd, bool complete)
{
    struct stat info;
    return ::fstat(fd, &info) == 0 && S_ISREG(info.st_mode) && WriteOwnRecord(name, info, complete);
}

bool RecordOwnFile(const std::u16string& name)
{
    struct stat info;
    return ::lstat(base::ToUtf8(name).c_str(), &info) == 0 && S_ISREG(info.st_mode)
        && WriteOwnRecord(name, info, true);
}

void ForgetOwnDownload(const std::u16string& name)
{
    std::optional<std::string> text = platform::ReadRegularFile(kPatchRecord, 4096);
    if (text && text->rfind(base::ToUtf8(name) + "\n", 0) == 0)
        ::unlink(kPatchRecord);
}

std::u16string RefusedPatchTarget(const std::u16string& name, const std::u16string& clientExe)
{
    std::u16string reserved = ReservedPatchName(name, clientExe);
    if (!reserved.empty())
        return reserved;
    struct stat info;
    if (::lstat(base::ToUtf8(name).c_str(), &info) == 0) {
        if (!S_ISREG(info.st_mode))
            return u"a folder or other non-file of that name is in the game folder";
        if (!IsOwnDownload(name))
            return u"a file of that name is in the game folder and the launcher did not "
                   u"download it";
    }
    return {};
}

namespace {

// The start time of process `pid` (clock ticks since boot, /proc/PID/stat field 22); none when
// it does not exist.
std::optional<unsigned long long> ProcessStartTime(int pid)
{
    if (pid <= 0)
        return std::nullopt;
    std::optional<std::string> stat
        = platform::ReadRegularFile("/proc/" + std::to_string(pid) + "/stat", 4096);
    if (!stat)
        return std::nullopt;
    size_t paren = stat->rfind(')');
    if (paren == std::string::npos)
        return std::nullopt;
    // After the name: state (field 3) ... start time (field 22).
    const char* cursor = stat->c_str() + paren + 1;
    for (int field = 3; field < 22 && *cursor; ++field) {
        while (*cursor == ' ')
            ++cursor;
        while (*cursor && *cursor != ' ')
            ++cursor;
    }
    char* end = nullptr;
    unsigned long long start = std::strtoull(cursor, &end, 10);
    if (end == cursor)
        return std::nullopt;
    return start;
}

// Opens the lock file without following a link and without blocking (a FIFO would), and only
// when it is a regular file. -1 otherwise, with errno set.
int OpenLockFile(int flags)
{
    int fd = ::open(kPatchLockFile, flags | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK, 0644);
    if (fd < 0)
        return -1;
    struct stat info;
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
        ::close(fd);
        errno = EINVAL;
        return -1;
    }
    return fd;
}

bool TryLock(int fd, int operation)
{
    int result;
    do
        result = ::flock(fd, operation | LOCK_NB);
    while (result != 0 && errno == EINTR);
    return result == 0;
}

// True while the process the lock file records (the patch program) still runs. A file without
// a record (a lock taken by an older launcher) counts as running.
bool HolderRuns(int fd)
{
    char text[128] = {};
    ssize_t read = ::pread(fd, text, sizeof text - 1, 0);
    if (read <= 0)
        return true;
    int pid = 0;
    unsigned long long started = 0;
    if (std::sscanf(text, "%d %llu", &pid, &started) != 2)
        return true;
    std::optional<unsigned long long> now = ProcessStartTime(pid);
    return now && *now == started;
}

void WriteHolder(int fd, int pid)
{
    std::optional<unsigned long long> started = ProcessStartTime(pid);
    if (!started)
        return;
    std::string text = std::to_string(pid) + " " + std::to_string(*started) + "\n";
    if (::ftruncate(fd, 0) != 0 || ::pwrite(fd, text.data(), text.size(), 0) < 0)
        DebugTrace("PatchLock: the holder cannot be recorded: %s", std::strerror(errno));
}

} // namespace

PatchLock::~PatchLock()
{
    Release();
}

bool PatchLock::TryTake()
{
    if (m_fd >= 0)
        return true;
    int fd = OpenLockFile(O_RDWR | O_CREAT);
    if (fd < 0) {
        DebugTrace(
            "PatchLock: %s cannot be opened as a file: %s", kPatchLockFile, std::strerror(errno));
        return false;
    }
    if (!TryLock(fd, LOCK_EX)) {
        // Held: by the patch program, or only by what it left behind once it ended. Then a new
        // lock file takes the place of the old one, whose holders keep an unlinked file.
        bool programRuns = HolderRuns(fd);
        struct stat opened, named;
        bool same = ::fstat(fd, &opened) == 0 && ::lstat(kPatchLockFile, &named) == 0
            && opened.st_ino == named.st_ino && opened.st_dev == named.st_dev;
        ::close(fd);
        if (programRuns || !same || ::unlink(kPatchLockFile) != 0)
            return false;
        DebugTrace("PatchLock: the patch that held the lock has ended; what it left behind "
                   "keeps an old lock file");
        fd = OpenLockFile(O_RDWR | O_CREAT | O_EXCL);
        if (fd < 0 || !TryLock(fd, LOCK_EX)) {
            if (fd >= 0)
                ::close(fd);
            return false;
        }
    }
    m_fd = fd;
    WriteHolder(m_fd, ::getpid());
    return true;
}

void PatchLock::RecordHolder(int pid)
{
    if (m_fd >= 0)
        WriteHolder(m_fd, pid);
}

void PatchLock::Release()
{
    if (m_fd >= 0)
        ::close(m_fd);
    m_fd = -1;
}

bool PatchLock::HeldElsewhere()
{
    int fd = OpenLockFile(O_RDONLY);
    if (fd < 0)
        return false; // no lock file: nothing ever ran; not a file: TryTake refuses it
    bool held = !TryLock(fd, LOCK_SH) && errno == EWOULDBLOCK && HolderRuns(fd);
    ::close(fd);
    return held;
}

} // namespace update
