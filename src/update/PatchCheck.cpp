// CheckDownloadedPatch and RunPatchProgram.
#include "PatchCheck.h"

#include "Events.h"
#include "Md5Checksum.h"
#include "PatchGuard.h"
#include "SignedList.h"
#include "base/Charset.h"
#include "base/DebugTrace.h"
#include "base/SafeFormat.h"
#include "config/LauncherGlobals.h"
#include "platform/FileSystem.h"
#include "platform/Process.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <thread>
#include <vector>

namespace update {

namespace {

// Sets the percent from each block's report.
class MD5_prog : public IMD5_Progress {
public:
    explicit MD5_prog(std::atomic<float>& percent)
        : m_percent(percent)
    {
    }
    void progress(double total, double done) override
    {
        if (total > 0)
            m_percent.store(static_cast<float>(done * 100 / total));
    }

private:
    std::atomic<float>& m_percent;
};

// A localized text used as a format with the patch's name.
std::u16string PatchText(const char16_t* key, const std::u16string& patchFile)
{
    return base::FormatText(LocalizedText(key), { patchFile });
}

// Deletes the patch; a file that is already gone is not a failure.
// Sets the mode of the regular file at `path` (`add`: adds the bits) through a descriptor opened
// without following a link.
void ChangeMode(const std::string& path, mode_t mode, bool add)
{
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
    if (fd < 0)
        return;
    struct stat info;
    if (::fstat(fd, &info) == 0 && S_ISREG(info.st_mode))
        ::fchmod(fd, add ? (info.st_mode & 07777) | mode : mode);
    ::close(fd);
}

bool DeletePatch(const std::string& path, bool clearAttributes)
{
    if (clearAttributes)
        ChangeMode(path, 0644, false);
    return ::unlink(path.c_str()) == 0 || errno == ENOENT;
}

void DeleteOrTell(const std::string& path, bool clearAttributes, const std::u16string& patchFile)
{
    if (!DeletePatch(path, clearAttributes))
        ScriptMessageBox(u"Delete File", PatchText(u"MSG_FILE_DELETE_ERROR", patchFile), u"Error");
}

bool SleepUnlessStopped(int milliseconds, const std::function<bool()>& stopped)
{
    for (int waited = 0; waited < milliseconds; waited += 50) {
        if (stopped())
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return !stopped();
}

// The entry's size and SHA-256, where it gives them.
bool MatchesStrongerChecks(const PatchEntry& patch, const std::string& path)
{
    if (patch.size >= 0) {
        struct stat info;
        if (::stat(path.c_str(), &info) != 0 || info.st_size != patch.size) {
            DebugTrace("CheckDownloadedPatch: %s does not have the listed size %lld", path.c_str(),
                static_cast<long long>(patch.size));
            return false;
        }
    }
    if (!patch.sha256.empty() && FileSha256(path) != patch.sha256) {
        DebugTrace("CheckDownloadedPatch: the SHA-256 of %s does not match the list", path.c_str());
        return false;
    }
    return true;
}

} // namespace

std::string PatchEntry::LocalPath() const
{
    return platform::NormalizeSeparators(base::ToUtf8(name));
}

float Md5Counts::Percent() const
{
    return std::clamp(percent.load(), 1.0f, 100.0f);
}

PatchCheck CheckDownloadedPatch(const PatchEntry& patch, Md5Counts& counts)
{
    std::string path = patch.LocalPath();
    const std::u16string& patchFile = patch.name;
    const std::string& expected = patch.md5;

    CallScript(
        u"_ProcPostMessage", { base::FormatText(u"%s", { LocalizedText(u"MSG_MD5_CHECKING") }) });
    MD5_prog progress(counts.percent);
    std::string digest = CMD5Checksum::FileMd5(path, &progress);
    if (digest == kMd5ReadFailed) {
        DebugTrace("CheckDownloadedPatch: %s cannot be read; it is kept", path.c_str());
        return PatchCheck::Unverified;
    }
    bool present = digest != kMd5FileMissing;
    bool matches = (expected.empty() && present) || (!expected.empty() && digest == expected);
    if (matches && !MatchesStrongerChecks(patch, path)) {
        // Same MD5, other file: a prepared collision, or a wrong size. Never run.
        matches = false;
    }
    if (matches) {
        CallScript(u"_SetProgressBarMax", { 100 });
        CallScript(u"_SetProgressBarPos", { 100 });
        if (!expected.empty())
            CallScript(u"_ProcPostMessage", { LocalizedText(u"MSG_MD5_OK") });
        return PatchCheck::Accepted;
    }
    // The size on disk tells a patch from an error page; a missing file is a failed download.
    struct stat info;
    int64_t size = present && ::stat(path.c_str(), &info) == 0 ? info.st_size : 0;
    if (size > kErrorPageLimit) {
        int failures = counts.failures.fetch_add(1) + 1;
        PatchCheck result = PatchCheck::Rejected;
        if (failures >= 3) {
            ScriptMessageBox(u"MD5", PatchText(u"MSG_FILE_MD5_ERROR", patchFile), u"Error");
            result = PatchCheck::GaveUp;
        }
        DeleteOrTell(path, true, patchFile);
        ForgetOwnDownload(patchFile);
        return result;
    }
    ScriptMessageBox(u"Dowload File", PatchText(u"MSG_FILE_DOWNLOAD_ERROR", patchFile), u"Error");
    DeleteOrTell(path, false, patchFile);
    ForgetOwnDownload(patchFile);
    return PatchCheck::Rejected;
}

bool RunPatchProgram(const std::string& path, const std::function<bool()>& stopped, PatchLock* lock)
{
    std::string folder = platform::NormalizeSeparators(base::ToUtf8(config::ModuleFolder));
    // The verified patch is made executable for its owner; it is started directly, holding the
    // patch lock through the descriptor it inherits.
    // Through the open file, never through a link put in its place.
    if (!path.empty())
        ChangeMode(path, S_IXUSR, true);
    std::vector<int> inherited;
    if (lock && lock->Descriptor() >= 0)
        inherited.push_back(lock->Descriptor());
    std::unique_ptr<platform::ChildProcess> program
        = platform::StartExecutable(path, {}, folder, inherited);
    bool ok = false;
    if (!program) {
        DebugTrace("RunPatchProgram: %s cannot be started", path.c_str());
    } else {
        if (lock)
            lock->RecordHolder(program->Id());
        // The program is never killed: an installer stopped half-way is worse than waiting.
        while (!program->Wait(200) && !stopped()) { }
        ok = program->ExitCode() && *program->ExitCode() == 0;
        if (!program->ExitCode())
            return false; // shut-down while it runs: the file stays for it
    }
    // The program has ended, so its file can go at once; a failed delete is tried again a few
    // times with a short back-off.
    for (int attempt = 0, pause = 50; platform::FileExists(path); ++attempt, pause *= 2) {
        ChangeMode(path, 0644, false);
        if (::unlink(path.c_str()) == 0 || errno == ENOENT)
            break;
        int error = errno;
        if (attempt == 5 || !SleepUnlessStopped(pause, stopped)) {
            DebugTrace(
                "RunPatchProgram: %s cannot be deleted: %s", path.c_str(), std::strerror(error));
            break;
        }
    }
    if (!path.empty() && !platform::FileExists(path))
        ForgetOwnDownload(base::FromUtf8(path));
    return ok;
}

} // namespace update
