// Reserved patch names, the record of our own download, and the lock of a running patch.
#include "PatchGuard.h"

#include "P2PContract.h"
#include "base/Charset.h"
#include "platform/FileSystem.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <iterator>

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

std::u16string ReservedPatchName(const std::u16string& name, const std::u16string& clientExe)
{
    bool reserved = std::any_of(std::begin(kReserved), std::end(kReserved),
        [&](const char16_t* own) { return name == own; });
    if (reserved || name == base::FromUtf8(kP2PProgram)
        || name == BaseName(platform::ExecutablePath()))
        return u"it is a file of the launcher, its helpers or the game's launcher";
    if (name == (clientExe.empty() ? std::u16string(u"Client.exe") : clientExe)
        || name == u"Client.exe")
        return u"it is the game's client program";
    return {};
}

bool IsOwnDownload(const std::u16string& name)
{
    std::optional<std::string> text = platform::ReadRegularFile(kPatchRecord, 4096);
    return text && *text == base::ToUtf8(name) + "\n";
}

bool RecordOwnDownload(const std::u16string& name)
{
    return IsOwnDownload(name)
        || platform::WriteFileAtomically(kPatchRecord, base::ToUtf8(name) + "\n");
}

void ForgetOwnDownload(const std::u16string& name)
{
    if (IsOwnDownload(name))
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

PatchLock::~PatchLock()
{
    Release();
}

bool PatchLock::TryTake()
{
    if (m_fd >= 0)
        return true;
    int fd = ::open(kPatchLockFile, O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0644);
    if (fd < 0)
        return false;
    int result;
    do
        result = ::flock(fd, LOCK_EX | LOCK_NB);
    while (result != 0 && errno == EINTR);
    if (result != 0) {
        ::close(fd);
        return false;
    }
    m_fd = fd;
    return true;
}

void PatchLock::Release()
{
    if (m_fd >= 0)
        ::close(m_fd);
    m_fd = -1;
}

bool PatchLock::HeldElsewhere()
{
    int fd = ::open(kPatchLockFile, O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    if (fd < 0)
        return false; // no lock file: nothing ever ran, or it cannot be opened to test
    bool held = ::flock(fd, LOCK_SH | LOCK_NB) != 0 && errno == EWOULDBLOCK;
    ::close(fd);
    return held;
}

} // namespace update
