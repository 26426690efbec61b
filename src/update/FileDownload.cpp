// The HTTP transfer on libcurl's C API: one easy handle per attempt, our write, header and
// progress callbacks, and the checks that keep anything but the patch out of the file.
#include "FileDownload.h"

#include "Events.h"
#include "HttpRules.h"
#include "ListRules.h"
#include "PatchGuard.h"
#include "base/Charset.h"
#include "base/DebugTrace.h"
#include "base/SafeFormat.h"
#include "config/IniFile.h"
#include "platform/FileSystem.h"

#include <curl/curl.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>

namespace update {

namespace {

// An attempt that gets less than 1 byte a second for the downloader's low-speed time is given
// up on; 10 redirects are more than any mirror set-up needs.
constexpr long kLowSpeedBytes = 1;
constexpr long kReceiveBuffer = 256 * 1024;
constexpr int kAttempts = 3;

struct EasyDeleter {
    void operator()(CURL* handle) const { curl_easy_cleanup(handle); }
};
using EasyHandle = std::unique_ptr<CURL, EasyDeleter>;

std::string Utf8(const std::u16string& text)
{
    return base::ToUtf8(text);
}

int64_t NowMilliseconds()
{
    using namespace std::chrono;
    return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

std::string FolderOf(const std::string& path)
{
    size_t slash = path.rfind('/');
    return slash == std::string::npos ? std::string(".") : path.substr(0, slash + 1);
}

// The size the sidecar of a partial file records for the whole file.
std::optional<int64_t> ReadRecordedSize(const std::string& path)
{
    std::optional<std::string> text = platform::ReadRegularFile(path, 64);
    if (!text || text->empty())
        return std::nullopt;
    int64_t value = 0;
    for (char c : *text) {
        if (c == '\n')
            break;
        if (c < '0' || c > '9' || value > INT64_MAX / 10 - 10)
            return std::nullopt;
        value = value * 10 + (c - '0');
    }
    return value;
}

// False when not everything was written; `diskFull` then says whether the disk or a file-size
// limit (errno EFBIG) stopped it.
bool WriteAll(int fd, const char* data, size_t size, bool& diskFull, bool& tooLarge)
{
    while (size > 0) {
        ssize_t wrote = ::write(fd, data, size);
        if (wrote < 0 && errno == EINTR)
            continue;
        if (wrote <= 0) {
            tooLarge = wrote < 0 && errno == EFBIG;
            diskFull = wrote < 0 && (errno == ENOSPC || errno == EDQUOT || tooLarge);
            return false;
        }
        data += wrote;
        size -= static_cast<size_t>(wrote);
    }
    return true;
}

std::string BaseNameOf(const std::string& path)
{
    size_t slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// A folder as the player is shown it: absolute, without a trailing slash.
std::string ShownFolder(std::string folder)
{
    if (folder.empty() || folder[0] != '/')
        folder = folder == "." || folder == "./" || folder.empty()
            ? platform::CurrentFolder()
            : platform::CurrentFolder() + "/" + folder;
    while (folder.size() > 1 && folder.back() == '/')
        folder.pop_back();
    return folder;
}

} // namespace

// A byte count as the player reads it: bytes, KiB, MiB or GiB with one decimal.
std::u16string SizeText(int64_t bytes)
{
    if (bytes < 1024)
        return base::FormatText(u"%d bytes", { bytes });
    const char16_t* units[] = { u"KiB", u"MiB", u"GiB", u"TiB" };
    double value = static_cast<double>(bytes) / 1024.0;
    int unit = 0;
    while (value >= 1024.0 && unit < 3) {
        value /= 1024.0;
        ++unit;
    }
    return base::FormatText(u"%.1f %s", { value, std::u16string(units[unit]) });
}


// The state one attempt shares with its callbacks (all on the worker thread).
struct TransferCallbacks {
    CFileDownLoad* owner = nullptr;
    CURL* handle = nullptr;
    int fd = -1;
    int64_t offset = 0;
    std::string sizeRecord; // the sidecar that records the whole file's size
    std::optional<int64_t> recordedSize;
    std::string diskFolder;
    int64_t started = 0;
    long status = 0; // of the response now arriving
    std::optional<int64_t> rangeTotal; // from its Content-Range
    bool checked = false; // the status of the response body was checked
    bool accepted = false; // its body goes into the file
    bool diskFull = false;
    bool restartFromZero = false;
    bool diskChecked = false;
    bool gotBody = false; // a byte of the file (not only headers or an error page)
    bool noFirstByte = false; // gave up waiting for the file's first byte
    bool refused = false; // the body is not the listed file (Size)
    int64_t written = 0; // bytes this attempt wrote
    int64_t writeBudget = -1; // bytes it may write before free space is asked again (-1: ask)
    int64_t reserve = 0;
    int64_t firstByteSeconds = 20;

    // Before `size` more bytes are written: false when they would take the disk's reserve.
    bool RoomFor(size_t size)
    {
        if (writeBudget >= 0 && written + static_cast<int64_t>(size) <= writeBudget)
            return true;
        std::optional<uint64_t> free = platform::FreeDiskBytes(diskFolder);
        if (!free)
            return true; // cannot be asked: the write itself tells
        int64_t room = static_cast<int64_t>(*free) - reserve;
        writeBudget = written + std::max<int64_t>(room, 0);
        if (written + static_cast<int64_t>(size) <= writeBudget)
            return true;
        NoSpace(offset + written + static_cast<int64_t>(size), static_cast<int64_t>(*free));
        return false;
    }

    // Records a stop for space: the patch's size where the list or the server gave it, else
    // what had arrived.
    void NoSpace(int64_t reached, int64_t free)
    {
        int64_t known = owner->expectedSize >= 0 ? owner->expectedSize : recordedSize.value_or(-1);
        owner->RecordNoSpace(known >= 0 ? known : reached, known >= 0, free, reserve, diskFolder);
    }

    static size_t Header(char* data, size_t size, size_t count, void* context)
    {
        auto& self = *static_cast<TransferCallbacks*>(context);
        std::string_view line(data, size * count);
        if (line.rfind("HTTP/", 0) == 0) {
            // A new response (after a redirect, say): what was learnt of the last one goes.
            size_t space = line.find(' ');
            self.status = space == std::string_view::npos
                ? 0
                : std::strtol(std::string(line.substr(space + 1, 3)).c_str(), nullptr, 10);
            self.rangeTotal.reset();
            self.checked = false;
            return size * count;
        }
        constexpr std::string_view kRange = "content-range:";
        if (line.size() > kRange.size()) {
            std::string name(line.substr(0, kRange.size()));
            std::transform(name.begin(), name.end(), name.begin(), ::tolower);
            if (name == kRange) {
                size_t slash = line.rfind('/');
                if (slash != std::string_view::npos) {
                    std::string digits(line.substr(slash + 1));
                    char* end = nullptr;
                    long long total = std::strtoll(digits.c_str(), &end, 10);
                    if (end != digits.c_str() && total >= 0)
                        self.rangeTotal = total;
                }
            }
        }
        return size * count;
    }

    // Decides once per response whether its body is the file (or the rest of it).
    bool Accept()
    {
        checked = true;
        accepted = false;
        if (offset == 0 && status == 200)
            accepted = true;
        else if (offset > 0 && status == 206) {
            // A file of another size now: the part we have belongs to an older one.
            if (recordedSize && rangeTotal && *rangeTotal != *recordedSize) {
                restartFromZero = true;
                return false;
            }
            accepted = true;
        } else if (status == 416) {
            return true; // the body is discarded; the end of the attempt decides
        }
        if (accepted) {
            curl_off_t length = -1;
            curl_easy_getinfo(handle, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &length);
            int64_t total = rangeTotal ? *rangeTotal : length >= 0 ? offset + length : -1;
            int64_t listed = owner->expectedSize;
            if (listed >= 0 && total >= 0 && total != listed) {
                DebugTrace("Download: the server's file has %lld bytes, the list says %lld",
                    static_cast<long long>(total), static_cast<long long>(listed));
                refused = true;
                accepted = false;
                return false;
            }
            if (total >= 0 && total != recordedSize.value_or(-1)) {
                std::string text = std::to_string(total) + "\n";
                platform::WriteFileAtomically(sizeRecord, text);
                recordedSize = total;
            }
        }
        return accepted;
    }

    static size_t Write(char* data, size_t size, size_t count, void* context)
    {
        auto& self = *static_cast<TransferCallbacks*>(context);
        if (!self.checked && !self.Accept())
            return 0; // an error page never reaches the file
        if (!self.accepted)
            return size * count;
        self.gotBody = true;
        int64_t listed = self.owner->expectedSize;
        if (listed >= 0
            && self.offset + self.written + static_cast<int64_t>(size * count) > listed) {
            DebugTrace("Download: the body runs past the list's %lld bytes",
                static_cast<long long>(listed));
            self.refused = true;
            return 0;
        }
        if (!self.RoomFor(size * count)) {
            self.diskFull = true;
            return 0;
        }
        bool tooLarge = false;
        if (!WriteAll(self.fd, data, size * count, self.diskFull, tooLarge)) {
            if (tooLarge)
                self.owner->m_fileTooLarge.store(true);
            if (self.diskFull) {
                uint64_t free = platform::FreeDiskBytes(self.diskFolder).value_or(0);
                self.NoSpace(self.offset + self.written + static_cast<int64_t>(size * count),
                    static_cast<int64_t>(free));
            }
            return 0;
        }
        self.written += static_cast<int64_t>(size * count);
        return size * count;
    }

    static int Progress(void* context, curl_off_t total, curl_off_t now, curl_off_t, curl_off_t)
    {
        auto& self = *static_cast<TransferCallbacks*>(context);
        CFileDownLoad& owner = *self.owner;
        if (owner.StopRequested())
            return 1;
        if (!self.gotBody && NowMilliseconds() - self.started > self.firstByteSeconds * 1000) {
            self.noFirstByte = true;
            return 1;
        }
        if (self.accepted) {
            owner.receivedBytes.store(now);
            if (total > 0)
                owner.totalBytes.store(std::max<int64_t>(self.offset + total, self.offset + now));
            double elapsed = std::max<int64_t>(NowMilliseconds() - self.started, 1) / 1000.0;
            owner.speed.store(static_cast<float>(static_cast<double>(now) / elapsed));
        }
        if (self.accepted && total > 0 && !self.diskChecked) {
            // Once per attempt, as soon as the size is known.
            self.diskChecked = true;
            uint64_t free = platform::FreeDiskBytes(self.diskFolder).value_or(UINT64_MAX);
            double remaining = static_cast<double>(total - now);
            owner.freeBytes.store(free);
            {
                std::lock_guard guard(owner.m_warningLock);
                owner.m_diskCheckFolder = base::FromUtf8(self.diskFolder);
                owner.m_remainingBytes = remaining;
            }
            owner.noDiskSpace.store(static_cast<double>(free) < remaining);
            // A file that would take the reserve is not fetched at all.
            if (free != UINT64_MAX
                && static_cast<double>(free) - static_cast<double>(self.reserve) < remaining) {
                owner.RecordNoSpace(self.offset + total, true, static_cast<int64_t>(free),
                    self.reserve, self.diskFolder);
                self.diskFull = true;
                return 1;
            }
        }
        return 0;
    }
};

void InitializeTransfers()
{
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_ALL); });
}

CFileDownLoad::CFileDownLoad()
{
    InitializeTransfers();
}

CFileDownLoad::~CFileDownLoad() = default;

std::string CFileDownLoad::LocalPath() const
{
    return platform::NormalizeSeparators(Utf8(localFolder) + Utf8(localName));
}

std::string CFileDownLoad::PartialPath() const
{
    return LocalPath() + ".part";
}

int32_t CFileDownLoad::DownloadSetting(const char16_t* key, int32_t fallback)
{
    config::IniFile dev;
    if (!dev.Load("LumoDev.ini"))
        return fallback;
    dev.SelectSection(u"Download");
    return std::max<int32_t>(dev.GetInt(key, fallback), 0);
}

int64_t CFileDownLoad::ConfiguredSpeedLimit()
{
    return DownloadSetting(u"MaxSpeedKiB", 0);
}

bool CFileDownLoad::TakeDiskWarning(std::u16string& folder, double& remainingMiB)
{
    if (!noDiskSpace.exchange(false))
        return false;
    std::lock_guard guard(m_warningLock);
    folder = m_diskCheckFolder;
    remainingMiB = m_remainingBytes / 1048576.0;
    return true;
}

bool CFileDownLoad::SleepUnlessStopped(int milliseconds) const
{
    for (int waited = 0; waited < milliseconds; waited += 20) {
        if (StopRequested())
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return !StopRequested();
}

void CFileDownLoad::ShowFailureBox() const
{
    // Names the first server, whichever failed, as the launcher always has.
    std::u16string inner = base::FormatText(u"%s:%d %s", { baseUrl, int64_t { port }, remoteName });
    ShowBox(base::FormatText(u"Download %s fail!!", { inner }), u"Error");
}

int CFileDownLoad::Download(bool useSecondServer)
{
    return Download(useSecondServer, useSecondServer || baseUrl2.empty());
}

int CFileDownLoad::OpenPartialFile(const std::string& partial)
{
    // An existing partial file is resumed, a new one is made exclusively; neither through a
    // link that someone put in the way (its target would receive the patch).
    int fd = ::open(partial.c_str(), O_WRONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
    if (fd < 0 && errno == ENOENT)
        fd = ::open(partial.c_str(),
            O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK, 0644);
    struct stat info;
    if (fd >= 0 && (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode))) {
        ::close(fd);
        fd = -1;
        errno = ELOOP;
    }
    if (fd >= 0) {
        int flags = ::fcntl(fd, F_GETFL);
        ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
        return fd;
    }
    if (errno == ENOSPC || errno == EDQUOT) {
        RecordNoSpace(std::max<int64_t>(expectedSize, 0), expectedSize >= 0,
            static_cast<int64_t>(platform::FreeDiskBytes(FolderOf(partial)).value_or(0)),
            ReserveBytes(FolderOf(partial)), FolderOf(partial));
        m_result.store(DownloadResult::NoDiskSpace);
        ShowDiskSpaceBox();
    } else if (errno == ELOOP || errno == EISDIR || errno == ENXIO) {
        m_result.store(DownloadResult::FolderNotWritable);
        ShowLinkBox(partial);
    } else {
        // Not the server's fault: the other server would fail the same way.
        int error = errno;
        m_result.store(DownloadResult::FolderNotWritable);
        ShowFolderBox(error);
    }
    return -1;
}

int CFileDownLoad::Download(bool useSecondServer, bool lastServer)
{
    m_result.store(DownloadResult::Failed);
    totalBytes.store(100);
    speed.store(0);
    receivedBytes.store(0);
    resumeFrom.store(0);
    const std::u16string& base = useSecondServer ? baseUrl2 : baseUrl;
    if (base.empty())
        return 0; // no such server
    std::string partial = PartialPath();
    std::string sizeRecord = partial + ".size";
    if (startFromZero) {
        ::unlink(partial.c_str());
        ::unlink(sizeRecord.c_str());
        startFromZero = false;
    }
    int fd = OpenPartialFile(partial);
    if (fd < 0) {
        if (recordOwnDownload)
            ForgetOwnDownload(localName);
        return 0;
    }
    // The file this transfer makes is ours from its first byte: a crash leaves it known.
    if (recordOwnDownload && !RecordOwnDownload(localName, fd, false))
        DebugTrace("Download: the record of the download cannot be written");
    Attempt outcome = Attempt::Failed;
    bool restarted = false;
    for (int attempt = 0; fd >= 0 && attempt < kAttempts;) {
        struct stat info;
        int64_t offset = ::fstat(fd, &info) == 0 ? info.st_size : 0;
        if (::lseek(fd, offset, SEEK_SET) < 0)
            break;
        resumeFrom.store(offset);
        receivedBytes.store(0);
        outcome = Transfer(fd, offset, useSecondServer);
        if (outcome == Attempt::RestartFromZero && !restarted) {
            // Once per download, and without counting as a failed attempt.
            restarted = true;
            if (::ftruncate(fd, 0) != 0)
                break;
            ::unlink(sizeRecord.c_str());
            continue;
        }
        if (outcome == Attempt::Silent) {
            // Not a byte of the file: the player learns which server is given up on, and the
            // next one is asked at once. The last server keeps its attempts.
            const std::u16string& server = base;
            if (!lastServer) {
                CallScript(u"_ProcPostMessage",
                    { base::FormatText(LocalizedText(u"MSG_SERVER_SILENT",
                                           u"The patch server %s does not answer; trying the "
                                           u"next one."),
                        { server }) });
                outcome = Attempt::Failed;
                break;
            }
            if (attempt == 0)
                CallScript(u"_ProcPostMessage",
                    { base::FormatText(
                        LocalizedText(u"MSG_SERVER_SILENT_LAST",
                            u"The patch server %s does not answer; the launcher asks it again."),
                        { server }) });
        }
        if (outcome != Attempt::Failed && outcome != Attempt::RestartFromZero
            && outcome != Attempt::Silent)
            break;
        ++attempt;
        if (attempt < kAttempts && !SleepUnlessStopped(attemptSpacingMilliseconds * attempt)) {
            outcome = Attempt::Stopped;
            break;
        }
    }
    // No fsync: a patch that a crash left incomplete under its name fails the MD5 check that
    // always follows, and is fetched again.
    bool complete = outcome == Attempt::Complete && fd >= 0;
    if (complete) {
        complete = std::rename(partial.c_str(), LocalPath().c_str()) == 0;
        ::unlink(sizeRecord.c_str());
    }
    if (complete) {
        struct stat info;
        if (::fstat(fd, &info) == 0) {
            totalBytes.store(info.st_size);
            receivedBytes.store(info.st_size - resumeFrom.load());
        }
        if (recordOwnDownload && !RecordOwnDownload(localName, fd, true))
            DebugTrace("Download: the record of the download cannot be written");
    }
    if (fd >= 0)
        ::close(fd);
    if (complete) {
        m_result.store(DownloadResult::Complete);
        return 1;
    }
    if (outcome == Attempt::Stopped) {
        m_result.store(DownloadResult::Stopped);
        return 0;
    }
    // Failed: the record goes; the partial file stays to be resumed (its name is not the
    // patch's, and the next transfer records it again).
    if (recordOwnDownload)
        ForgetOwnDownload(localName);
    if (outcome == Attempt::NoDiskSpace) {
        // What arrived is given back to the disk; the player learns why, not "failed".
        ::unlink(partial.c_str());
        ::unlink(sizeRecord.c_str());
        m_result.store(DownloadResult::NoDiskSpace);
        ShowDiskSpaceBox();
        return 0;
    }
    // The worker goes on to the other server silently; the last server tells the player.
    if (lastServer)
        ShowFailureBox();
    return 0;
}

void CFileDownLoad::RecordNoSpace(
    int64_t patchBytes, bool sizeKnown, int64_t free, int64_t reserve, const std::string& folder)
{
    std::lock_guard guard(m_warningLock);
    m_neededBytes = patchBytes;
    m_sizeKnown = sizeKnown;
    m_freeBytes = free;
    m_reserveBytes = reserve;
    m_diskCheckFolder = base::FromUtf8(folder);
}

void CFileDownLoad::ShowP2PFailureBox(const std::string& folder)
{
    // A link (or anything but a folder or a file) where the downloader writes: it refused to
    // write through it, and the player learns where it lies.
    for (const std::string& path : { folder + "Download", folder + "Download/p2p",
             folder + "Download/p2p/" + Utf8(localName) }) {
        struct stat info;
        if (::lstat(path.c_str(), &info) == 0 && !S_ISDIR(info.st_mode) && !S_ISREG(info.st_mode)) {
            ShowLinkBox(path);
            return;
        }
    }
    // The downloader keeps its copy in Download/p2p of its working folder.
    std::string p2pFolder = folder + "Download/p2p";
    std::error_code error;
    std::string probed = std::filesystem::is_directory(p2pFolder, error) ? p2pFolder : folder;
    auto free = static_cast<int64_t>(
        std::min<uint64_t>(platform::FreeDiskBytes(probed).value_or(UINT64_MAX), INT64_MAX));
    int64_t reserve = ReserveBytes(probed);
    if (free < reserve || (expectedSize >= 0 && free - reserve < expectedSize)) {
        RecordNoSpace(std::max<int64_t>(expectedSize, 0), expectedSize >= 0, free, reserve, probed);
        ShowDiskSpaceBox();
        return;
    }
    // Writable? An unnamed file, gone when closed (where O_TMPFILE is not supported, assumed).
    int fd = ::open(probed.c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, 0600);
    if (fd >= 0) {
        ::close(fd);
    } else if (errno == EACCES || errno == EROFS || errno == EPERM || errno == ENOSPC
        || errno == EDQUOT) {
        ShowFolderBox(errno);
        return;
    }
    ScriptMessageBox(u"Fatal Error", LocalizedText(u"MSG_DOWNLOAD_FAIL"), u"Error");
}

int64_t CFileDownLoad::ReserveBytes(const std::string& folder) const
{
    int64_t configured = DownloadSetting(u"ReserveMiB", static_cast<int32_t>(reserveMiB));
    int64_t share = static_cast<int64_t>(platform::TotalDiskBytes(folder).value_or(0) / 20);
    return std::max(configured * 1048576, share);
}

void CFileDownLoad::ShowDiskSpaceBox()
{
    std::u16string folder;
    int64_t patchBytes = 0, free = 0, reserve = 0;
    bool sizeKnown = false;
    {
        std::lock_guard guard(m_warningLock);
        folder = base::FromUtf8(ShownFolder(base::ToUtf8(m_diskCheckFolder)));
        patchBytes = m_neededBytes;
        sizeKnown = m_sizeKnown;
        free = m_freeBytes;
        reserve = m_reserveBytes;
    }
    // This box says it all: the skin's disk warning for the same shortage would repeat it.
    noDiskSpace.store(false);
    if (m_fileTooLarge.exchange(false)) {
        std::u16string text
            = base::FormatText(LocalizedText(u"MSG_FILE_TOO_LARGE",
                                   u"The patch %s cannot be saved in %s: it grows past the largest "
                                   u"file this system allows (%.1f MiB reached)."),
                { localName, folder, static_cast<double>(patchBytes) / 1048576.0 });
        ScriptMessageBox(u"Disk space", text, u"Error");
        return;
    }
    // The patch's size and the reserve are said apart: a small patch on a disk near its
    // reserve is not "a patch of many megabytes".
    std::u16string text = sizeKnown
        ? base::FormatText(LocalizedText(u"MSG_DISK_FULL_PATCH",
                               u"Not enough free space for the patch %s in %s: the patch takes %s, "
                               u"the disk has %s free, and %s must stay free."),
            { localName, folder, SizeText(patchBytes), SizeText(free), SizeText(reserve) })
        : base::FormatText(LocalizedText(u"MSG_DISK_FULL_ARRIVED",
                               u"Not enough free space for the patch %s in %s: %s of it arrived "
                               u"and the server did not say how large it is; the disk has %s "
                               u"free, and %s must stay free."),
            { localName, folder, SizeText(patchBytes), SizeText(free), SizeText(reserve) });
    ScriptMessageBox(u"Disk space", text, u"Error");
}

void CFileDownLoad::ShowLinkBox(const std::string& path) const
{
    std::u16string text = base::FormatText(
        LocalizedText(u"MSG_LINK_IN_THE_WAY",
            u"The patch %s cannot be saved: %s is a link or not a file. The launcher does not "
            u"write through it; remove it and start again."),
        { localName, base::FromUtf8(ShownFolder(FolderOf(path)) + "/" + BaseNameOf(path)) });
    ScriptMessageBox(u"Game folder", text, u"Error");
}

void CFileDownLoad::ShowFolderBox(int error) const
{
    std::string folder = ShownFolder(FolderOf(PartialPath()));
    std::u16string text = base::FormatText(
        LocalizedText(u"MSG_FOLDER_NOT_WRITABLE",
            u"The patch %s cannot be saved: the game folder %s cannot be written (%s)."),
        { localName, base::FromUtf8(folder), base::FromUtf8(std::strerror(error)) });
    ScriptMessageBox(u"Game folder", text, u"Error");
}

CFileDownLoad::Attempt CFileDownLoad::Transfer(int fd, int64_t offset, bool useSecondServer)
{
    EasyHandle handle(curl_easy_init());
    if (!handle)
        return Attempt::Failed;
    CURL* curl = handle.get();
    TransferCallbacks callbacks;
    callbacks.owner = this;
    callbacks.handle = curl;
    callbacks.fd = fd;
    callbacks.offset = offset;
    callbacks.sizeRecord = PartialPath() + ".size";
    callbacks.recordedSize = offset > 0 ? ReadRecordedSize(callbacks.sizeRecord) : std::nullopt;
    callbacks.diskFolder = FolderOf(PartialPath());
    callbacks.reserve = ReserveBytes(callbacks.diskFolder);
    callbacks.firstByteSeconds = std::max<int32_t>(
        DownloadSetting(u"FirstByteSeconds", static_cast<int32_t>(firstByteSeconds)), 1);
    callbacks.started = NowMilliseconds();
    if (offset > 0 && !callbacks.recordedSize)
        return Attempt::RestartFromZero; // a part whose file size was never learnt

    std::string url = Utf8(useSecondServer ? baseUrl2 : baseUrl) + EncodeUrlPath(remoteName);
    int32_t serverPort = useSecondServer ? port2 : port;
    std::string proxyText = Utf8(proxy);
    char errors[CURL_ERROR_SIZE] = {};
    curl_easy_setopt(curl, CURLOPT_ERRORBUFFER, errors);
    ApplyHttpRules(curl, proxyText, connectTimeoutSeconds);
    curl_easy_setopt(curl, CURLOPT_RESUME_FROM_LARGE, static_cast<curl_off_t>(offset));
    curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
    if (serverPort > 0)
        curl_easy_setopt(curl, CURLOPT_PORT, static_cast<long>(serverPort));
    curl_easy_setopt(curl, CURLOPT_LOW_SPEED_LIMIT, kLowSpeedBytes);
    curl_easy_setopt(curl, CURLOPT_LOW_SPEED_TIME, lowSpeedSeconds);
    if (int64_t limit = ConfiguredSpeedLimit(); limit > 0) {
        // The cap is kept between reads: with the default small reads it holds from the start.
        curl_easy_setopt(curl, CURLOPT_MAX_RECV_SPEED_LARGE, static_cast<curl_off_t>(limit * 1024));
    } else {
        // Larger reads mean fewer writes and callbacks for patches of hundreds of megabytes.
        curl_easy_setopt(curl, CURLOPT_BUFFERSIZE, kReceiveBuffer);
    }
    curl_easy_setopt(curl, CURLOPT_HEADERFUNCTION, &TransferCallbacks::Header);
    curl_easy_setopt(curl, CURLOPT_HEADERDATA, &callbacks);
    curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, &TransferCallbacks::Write);
    curl_easy_setopt(curl, CURLOPT_WRITEDATA, &callbacks);
    curl_easy_setopt(curl, CURLOPT_XFERINFOFUNCTION, &TransferCallbacks::Progress);
    curl_easy_setopt(curl, CURLOPT_XFERINFODATA, &callbacks);
    curl_easy_setopt(curl, CURLOPT_NOPROGRESS, 0L);

    CURLcode code = curl_easy_perform(curl);
    long status = 0;
    curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &status);
    if (StopRequested())
        return Attempt::Stopped;
    if (callbacks.diskFull)
        return Attempt::NoDiskSpace;
    if (callbacks.noFirstByte) {
        DebugTrace("Download %s: no byte of the file within %lld s", url.c_str(),
            static_cast<long long>(callbacks.firstByteSeconds));
        return Attempt::Silent;
    }
    if (code == CURLE_ABORTED_BY_CALLBACK)
        return Attempt::Stopped;
    if (callbacks.refused)
        return Attempt::Failed;
    if (callbacks.restartFromZero || code == CURLE_RANGE_ERROR)
        return Attempt::RestartFromZero;
    if (code != CURLE_OK) {
        DebugTrace("Download %s: %s", url.c_str(), errors[0] ? errors : curl_easy_strerror(code));
        return Attempt::Failed;
    }
    if (status == 416) {
        // Nothing left to send: complete only when the server's file is the one we have.
        bool same = callbacks.rangeTotal && *callbacks.rangeTotal == offset;
        return same ? Attempt::Complete : Attempt::RestartFromZero;
    }
    if (!callbacks.checked && !callbacks.Accept()) {
        DebugTrace("Download %s: answer %ld", url.c_str(), status);
        return Attempt::Failed;
    }
    if (!callbacks.accepted) {
        DebugTrace("Download %s: answer %ld", url.c_str(), status);
        return Attempt::Failed;
    }
    if (requireKnownLength || expectedSize >= 0) {
        // A body that ends with its connection may have been cut anywhere: only a length
        // known beforehand tells that it is whole.
        std::optional<int64_t> known
            = expectedSize >= 0 ? std::optional<int64_t>(expectedSize) : callbacks.recordedSize;
        int64_t size = offset + callbacks.written;
        if (!known || *known != size) {
            DebugTrace("Download %s: %lld bytes of a file whose length %s; it is not complete",
                url.c_str(), static_cast<long long>(size),
                known ? "differs" : "the server did not state");
            return Attempt::Failed;
        }
    }
    return Attempt::Complete;
}

} // namespace update
