// The steps of an update run that run on the main thread.
#include "UpdateRun.h"

#include "Events.h"
#include "FileDownload.h"
#include "P2PLink.h"
#include "PatchCheck.h"
#include "PatchGuard.h"
#include "SignedList.h"
#include "Workers.h"
#include "base/Charset.h"
#include "base/DebugTrace.h"
#include "base/SafeFormat.h"
#include "config/Configuration.h"
#include "config/ScriptStores.h"
#include "config/UpdateSettings.h"
#include "platform/FileSystem.h"

#include <algorithm>
#include <cctype>
#include <chrono>
#include <thread>

namespace update {

namespace {

std::atomic<bool> s_p2pMode { false };

std::u16string Text(const InternedString& text)
{
    return text.ToU16String();
}

bool Running(const std::unique_ptr<base::Thread>& worker)
{
    return worker && worker->IsRunning();
}

} // namespace

std::atomic<bool>& P2PMode()
{
    return s_p2pMode;
}

int CompareVersions(const config::VersionNumber& left, const config::VersionNumber& right)
{
    for (size_t i = 0; i < 4; ++i) {
        if (left.parts[i] != right.parts[i])
            return left.parts[i] < right.parts[i] ? -1 : 1;
    }
    return 0;
}

std::u16string VersionListProblem(const config::internal_Update& settings)
{
    std::string path
        = platform::NormalizeSeparators(base::ToUtf8(Text(settings.zipPath) + u"Version.txt"));
    platform::ReadFailure failure = platform::ReadFailure::None;
    std::optional<std::string> bytes
        = platform::ReadRegularFile(path, config::kMaxIniFileSize, &failure);
    std::u16string reason;
    if (!bytes) {
        switch (failure) {
        case platform::ReadFailure::Missing:
            reason = u"it is missing";
            break;
        case platform::ReadFailure::TooLarge:
            reason = u"it is larger than 16 MiB";
            break;
        case platform::ReadFailure::NotRegular:
            reason = u"it is not a file";
            break;
        default:
            reason = u"it cannot be read";
            break;
        }
    } else if (bytes->find('\0') != std::string::npos) {
        reason = u"it holds NUL bytes (UTF-16 text without a byte-order mark, or a damaged file)";
    } else {
        reason = u"it names no current version ([Current Version] Version=)";
    }
    return base::FormatText(
        LocalizedText(u"MSG_VERSION_LIST_UNUSABLE", u"The version list %s cannot be used: %s."),
        { base::FromUtf8(path), reason });
}

VersionCheck CheckVersion(config::internal_Update& settings)
{
    settings.versionStore.SelectSection(u"BOOT");
    settings.updateStore.SelectSection(u"BOOT");
    CallScript(u"_ProcPostMessage", { LocalizedText(u"MSG_CHECK_VERSION") });
    SetProgressState(EM_CheckVersion);
    settings.currentVersion = settings.versionStore.GetText(u"Current_Version");
    // A game that signs its list uses nothing of a list whose signature does not hold.
    if (!CheckListSignature(settings)) {
        ScriptMessageBox(u"Version.txt", LocalizedText(u"MSG_VERSION_ERROR"), u"Error");
        return VersionCheck::ListUnusable;
    }
    settings.versionTxtStore.SelectSection(u"Current Version");
    if (settings.versionTxtStore.GetText(u"Version").IsEmpty()) {
        // Said as it is: not a region or version mismatch, not "did not finish".
        ScriptMessageBox(u"Version.txt", VersionListProblem(settings), u"Error");
        return VersionCheck::ListUnusable;
    }
    config::VersionNumber server
        = config::ParseVersion(Text(settings.versionTxtStore.GetText(u"Version")));
    config::VersionNumber local = config::ParseVersion(Text(settings.currentVersion));
    if (server.region != local.region) {
        ScriptMessageBox(u"Region", LocalizedText(u"MSG_REGION_ERROR"), u"Error");
        return VersionCheck::RegionMismatch;
    }
    VersionCheck result = VersionCheck::Download;
    settings.versionTxtStore.SelectSection(u"Begin Version");
    if (settings.versionTxtStore.GetText(u"Version").IsEmpty()
        || settings.currentVersion.IsEmpty()) {
        SetProgressState(EM_UpdateFailed);
        result = VersionCheck::Nothing;
    }
    int order = CompareVersions(server, local);
    if (order == 0) {
        CallScript(u"_ProcPostMessage", { LocalizedText(u"MSG_START_GAME") });
        SetProgressState(EM_UpdateOK);
        result = VersionCheck::Nothing;
    } else if (order < 0) {
        ScriptMessageBox(u"Version", LocalizedText(u"MSG_VERSION_BETTER"), u"Error");
        result = VersionCheck::InstallationNewer;
    }
    return result;
}

namespace {

void RunUpdateCheck(config::internal_Update& settings, bool waitedForPatch);

// A patch that an earlier launcher started still runs: the player is told, and the check runs
// once it has ended. True when the check must wait.
bool WaitForEarlierPatch(config::internal_Update& settings, bool waitedForPatch)
{
    if (!PatchLock::HeldElsewhere())
        return false;
    DebugTrace("RunDownload: a patch started earlier still runs; waiting for it");
    CallScript(u"_ProcPostMessage",
        { LocalizedText(u"MSG_PATCH_STILL_RUNNING",
            u"An update started earlier is still running. The launcher waits for it to end.") });
    if (!waitedForPatch) {
        settings.patchWaiter = std::make_unique<waitForPatch>([&settings] {
            // That patch may have changed the installed version.
            config::ReloadInstalledVersion(settings);
            RunUpdateCheck(settings, true);
        });
        settings.patchWaiter->Start();
        return true;
    }
    // Taken again at once (by another launcher): this run ends rather than waiting for ever.
    PostEvent(WM_UpdateOK);
    SetProgressState(EM_UpdateFailed);
    return true;
}

void RunUpdateCheck(config::internal_Update& settings, bool waitedForPatch)
{
    if (!settings.stopRequested) {
        if (Running(settings.downloadWorker) || Running(settings.p2pLink)) {
            DebugTrace("RunDownload: a download is still running; nothing is started");
            return;
        }
        if (Running(settings.execWorker)) {
            DebugTrace("RunDownload: a patch program is still running; nothing is started");
            return;
        }
        if (!waitedForPatch && Running(settings.patchWaiter)) {
            DebugTrace("RunDownload: waiting for a patch started earlier; nothing is started");
            return;
        }
        if (WaitForEarlierPatch(settings, waitedForPatch))
            return;
        VersionCheck check = CheckVersion(settings);
        bool downloading = false;
        switch (check) {
        case VersionCheck::Download:
            if (PreparePatchDownload(settings)) {
                StartTimer(kDownloadTimer, kDownloadTimerPeriod);
                SetProgressState(EM_Downloading);
                downloading = true;
            } else {
                ScriptMessageBox(u"Version.txt", LocalizedText(u"MSG_VERSION_ERROR"), u"Error");
                // The script learns that the run has ended.
                PostEvent(WM_UpdateOK);
                SetProgressState(EM_UpdateFailed);
            }
            break;
        case VersionCheck::RegionMismatch:
        case VersionCheck::InstallationNewer:
        case VersionCheck::ListUnusable:
            PostEvent(WM_UpdateOK);
            SetProgressState(EM_UpdateFailed);
            break;
        case VersionCheck::Nothing:
            PostEvent(WM_UpdateOK);
            SetProgressState(EM_UpdateOK);
            break;
        }
        // The run has ended: a later one starts with no versions installed.
        if (!downloading)
            settings.installedVersions.clear();
    }
    if (settings.selectedZone >= 1 && settings.selectedZone <= 4)
        CallScript(u"SetCheckZoneDef", { settings.selectedZone });
}

} // namespace

void RunUpdateCheck(config::internal_Update& settings)
{
    RunUpdateCheck(settings, false);
}

bool IsPlainFileName(const std::u16string& name)
{
    // The partial file's size record, "<name>.part.size", must fit a file name too.
    if (name.empty() || name == u"." || name == u".."
        || base::ToUtf8(name).size() + kPartialSuffixBytes > kFileNameBytes)
        return false;
    return std::none_of(name.begin(), name.end(),
        [](char16_t c) { return c == u'/' || c == u'\\' || c < 0x20 || c == 0x7F; });
}

bool ReadHexDigest(const std::u16string& text, size_t digits, std::string& digest)
{
    size_t first = text.find_first_not_of(u" \t");
    size_t last = text.find_last_not_of(u" \t");
    digest.clear();
    if (first == std::u16string::npos)
        return true;
    std::u16string trimmed = text.substr(first, last - first + 1);
    if (trimmed.size() != digits)
        return false;
    for (char16_t c : trimmed) {
        if (c > 0x7F || !std::isxdigit(static_cast<int>(c)))
            return false;
        digest.push_back(static_cast<char>(std::tolower(static_cast<int>(c))));
    }
    return true;
}

bool ReadDigest(const std::u16string& text, std::string& digest)
{
    return ReadHexDigest(text, 32, digest);
}

std::u16string ServerAddress(std::u16string address)
{
    if (address.empty())
        return address;
    if (address.find(u"://") == std::u16string::npos)
        address = u"http://" + address;
    if (address.back() != u'/')
        address.push_back(u'/');
    return address;
}

namespace {

// The entry's Size: none when the key is missing, -2 when it is not a byte count.
int64_t ReadSize(const std::u16string& text)
{
    if (text.empty())
        return -1;
    int64_t value = 0;
    for (char16_t c : text) {
        if (c < u'0' || c > u'9' || value > (INT64_MAX - 9) / 10)
            return -2;
        value = value * 10 + (c - u'0');
    }
    return value;
}

bool Refuse(const char* what, const std::u16string& detail = {})
{
    DebugTrace("PreparePatchDownload: %s%s%s; the version list is not usable", what,
        detail.empty() ? "" : ": ", base::ToUtf8(detail).c_str());
    return false;
}

} // namespace

bool PreparePatchDownload(config::internal_Update& settings)
{
    settings.versionTxtStore.SelectSection(
        InternedString(std::u16string_view(Text(settings.currentVersion))));
    std::u16string path = Text(settings.versionTxtStore.GetText(u"DownloadPath"));
    if (path.empty()) {
        settings.versionTxtStore.SelectSection(u"Pren Version");
        settings.currentVersion = settings.versionTxtStore.GetText(u"Version");
        return false;
    }
    path.push_back(u'/');
    std::u16string file = Text(settings.versionTxtStore.GetText(u"DownloadFile"));
    std::string digest;
    if (!IsPlainFileName(file))
        return Refuse("DownloadFile is not a plain file name", file);
    if (!ReadDigest(Text(settings.versionTxtStore.GetText(u"MD5")).substr(0, 127), digest))
        return Refuse("MD5 is not 32 hexadecimal digits");
    int64_t size = ReadSize(Text(settings.versionTxtStore.GetText(u"Size")));
    if (size == -2)
        return Refuse("Size is not a byte count");
    std::string sha256;
    if (!ReadSha256(Text(settings.versionTxtStore.GetText(u"SHA256")), sha256))
        return Refuse("SHA256 is not 64 hexadecimal digits");
    // A signed list vouches for its patches only through their size and SHA-256.
    if (settings.listSigned && (size < 0 || sha256.empty() || digest.empty()))
        return Refuse("the signed list's entry lacks Size, SHA256 or MD5");
    // Every patch must take the installation forward, or the list loops for ever.
    std::u16string target = Text(settings.versionTxtStore.GetText(u"Version"));
    if (target.empty())
        return Refuse("the entry names no Version to install");
    if (CompareVersions(
            config::ParseVersion(target), config::ParseVersion(Text(settings.currentVersion)))
        <= 0)
        return Refuse("the patch's Version does not advance the installation", target);
    const std::vector<std::u16string>& installed = settings.installedVersions;
    if (std::find(installed.begin(), installed.end(), target) != installed.end())
        return Refuse("this run has installed the patch's Version already", target);
    // The patch never takes the place of a file the launcher did not download.
    std::u16string refused = RefusedPatchTarget(file, Text(settings.clientExe));
    if (!refused.empty())
        return Refuse(base::ToUtf8(u"DownloadFile " + file + u" is refused: ").c_str(), refused);
    if (!RecordOwnDownload(file))
        DebugTrace("PreparePatchDownload: the record of the download cannot be written");

    settings.patchFile = InternedString(std::u16string_view(file));
    settings.patchPath = settings.patchFile;
    settings.verifiedPatch = InternedString();
    settings.expectedMd5 = {};
    std::copy(digest.begin(), digest.end(), settings.expectedMd5.begin());
    settings.expectedSha256 = sha256;
    settings.expectedSize = size;

    std::u16string first = ServerAddress(Text(settings.downloadUrl));
    std::u16string second = ServerAddress(Text(settings.downloadUrl2));
    CallScript(u"_ProcFileText", { base::FormatText(u"DL:%s", { file }) });
    SetProgressState(EM_Downloading);

    CFileDownLoad& downloader = *settings.downloader;
    // The server path is a URL path: a space or "#" in it is escaped as in the file's name.
    std::u16string serverPath = base::FromUtf8(CFileDownLoad::EncodeUrlPath(path));
    downloader.localName = file;
    downloader.remoteName = file;
    downloader.localFolder.clear();
    downloader.baseUrl = first.empty() ? first : first + serverPath;
    downloader.port = settings.downloadPort;
    downloader.baseUrl2 = second.empty() ? second : second + serverPath;
    downloader.port2 = settings.downloadPort2;
    downloader.proxy = Text(settings.proxyUrl);
    // Without a digest only a transfer of known length can be known complete.
    downloader.requireKnownLength = digest.empty() && sha256.empty();
    downloader.expectedSize = size;

    const std::vector<std::u16string>& httpOnly = settings.httpOnlyPatches;
    if (std::find(httpOnly.begin(), httpOnly.end(), file) == httpOnly.end()
        && StartP2PDownload(settings, file + u".torrent", downloader.baseUrl)) {
        s_p2pMode.store(true);
        return true;
    }
    s_p2pMode.store(false);
    settings.downloadWorker = std::make_unique<downloadFile>(downloader);
    settings.downloadWorker->Start();
    return true;
}

void StartMd5Check(config::internal_Update& settings)
{
    if (Running(settings.md5Worker)) {
        DebugTrace("CheckFileMD5: the MD5 check is still running; nothing is started");
        return;
    }
    StartTimer(kMd5Timer, kMd5TimerPeriod);
    SetProgressState(EM_CheckMD5ing);
    settings.md5Worker = std::make_unique<CheckMd5>(settings);
    settings.md5Worker->Start();
}

void StartPatchProgram(config::internal_Update& settings)
{
    if (Running(settings.execWorker)) {
        DebugTrace("ExecuteFile: a patch program is still running; nothing is started");
        return;
    }
    // Only the patch this run's MD5 check accepted may run: anything else fails at once.
    std::string path = platform::NormalizeSeparators(settings.verifiedPatch.ToUtf8());
    if (settings.verifiedPatch.IsEmpty() || settings.verifiedPatch != settings.patchPath)
        path.clear();
    settings.execWorker = std::make_unique<execFile>(path);
    settings.execWorker->Start();
    settings.verifiedPatch = InternedString();
    SetProgressState(EM_MD5CheckOK);
}

void SetNewVersion(config::internal_Update& settings)
{
    settings.versionStore.SelectSection(u"BOOT");
    settings.versionTxtStore.SelectSection(
        InternedString(std::u16string_view(Text(settings.currentVersion))));
    InternedString next = settings.versionTxtStore.GetText(u"Version");
    if (!next.IsEmpty()) {
        config::VersionNumber newVersion = config::ParseVersion(Text(next));
        config::VersionNumber current = config::ParseVersion(Text(settings.currentVersion));
        settings.pendingBuilds -= newVersion.parts[3] - current.parts[3];
        settings.versionStore.SetString(Text(next).c_str(), u"Current_Version");
        settings.installedVersions.push_back(Text(next));
        // The skin's Version table mirrors the store.
        config::ExportStoreToScript(settings.versionStore, u"Version");
    } else {
        DebugTrace("SetNewVersion: the patch's entry names no Version; the version stays");
    }
    SetProgressState(EM_VersionOK);
}

} // namespace update
