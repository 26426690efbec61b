// The steps of an update run that run on the main thread.
#include "UpdateRun.h"

#include "Events.h"
#include "FileDownload.h"
#include "P2PLink.h"
#include "PatchCheck.h"
#include "Workers.h"
#include "base/Charset.h"
#include "base/DebugTrace.h"
#include "base/SafeFormat.h"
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

VersionCheck CheckVersion(config::internal_Update& settings)
{
    settings.versionStore.SelectSection(u"BOOT");
    settings.updateStore.SelectSection(u"BOOT");
    CallScript(u"_ProcPostMessage", { LocalizedText(u"MSG_CHECK_VERSION") });
    SetProgressState(EM_CheckVersion);
    settings.currentVersion = settings.versionStore.GetText(u"Current_Version");
    settings.versionTxtStore.SelectSection(u"Current Version");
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

void RunUpdateCheck(config::internal_Update& settings)
{
    if (!settings.stopRequested) {
        if (Running(settings.downloadWorker) || Running(settings.p2pLink)) {
            DebugTrace("RunDownload: a download is still running; nothing is started");
            return;
        }
        switch (CheckVersion(settings)) {
        case VersionCheck::Download:
            if (PreparePatchDownload(settings)) {
                StartTimer(kDownloadTimer, kDownloadTimerPeriod);
                SetProgressState(EM_Downloading);
            } else {
                ScriptMessageBox(u"Version.txt", LocalizedText(u"MSG_VERSION_ERROR"), u"Error");
                // The script learns that the run has ended.
                PostEvent(WM_UpdateOK);
                SetProgressState(EM_UpdateFailed);
            }
            break;
        case VersionCheck::RegionMismatch:
        case VersionCheck::InstallationNewer:
            PostEvent(WM_UpdateOK);
            SetProgressState(EM_UpdateFailed);
            break;
        case VersionCheck::Nothing:
            PostEvent(WM_UpdateOK);
            SetProgressState(EM_UpdateOK);
            break;
        }
    }
    if (settings.selectedZone >= 1 && settings.selectedZone <= 4)
        CallScript(u"SetCheckZoneDef", { settings.selectedZone });
}

bool IsPlainFileName(const std::u16string& name)
{
    if (name.empty() || name == u"." || name == u".." || base::ToUtf8(name).size() > 255)
        return false;
    return std::none_of(name.begin(), name.end(),
        [](char16_t c) { return c == u'/' || c == u'\\' || c < 0x20 || c == 0x7F; });
}

bool ReadDigest(const std::u16string& text, std::string& digest)
{
    size_t first = text.find_first_not_of(u" \t");
    size_t last = text.find_last_not_of(u" \t");
    digest.clear();
    if (first == std::u16string::npos)
        return true;
    std::u16string trimmed = text.substr(first, last - first + 1);
    if (trimmed.size() != 32)
        return false;
    for (char16_t c : trimmed) {
        if (c > 0x7F || !std::isxdigit(static_cast<int>(c)))
            return false;
        digest.push_back(static_cast<char>(std::tolower(static_cast<int>(c))));
    }
    return true;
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
    if (!IsPlainFileName(file)
        || !ReadDigest(Text(settings.versionTxtStore.GetText(u"MD5")).substr(0, 127), digest)) {
        DebugTrace("PreparePatchDownload: the entry's DownloadFile or MD5 is not usable");
        return false;
    }
    settings.patchFile = InternedString(std::u16string_view(file));
    settings.patchPath = settings.patchFile;
    settings.verifiedPatch = InternedString();
    settings.expectedMd5 = {};
    std::copy(digest.begin(), digest.end(), settings.expectedMd5.begin());

    std::u16string first = ServerAddress(Text(settings.downloadUrl));
    std::u16string second = ServerAddress(Text(settings.downloadUrl2));
    CallScript(u"_ProcFileText", { base::FormatText(u"DL:%s", { file }) });
    SetProgressState(EM_Downloading);

    CFileDownLoad& downloader = *settings.downloader;
    downloader.localName = file;
    downloader.remoteName = file;
    downloader.localFolder.clear();
    downloader.baseUrl = first.empty() ? first : first + path;
    downloader.port = settings.downloadPort;
    downloader.baseUrl2 = second.empty() ? second : second + path;
    downloader.port2 = settings.downloadPort2;
    downloader.proxy = Text(settings.proxyUrl);

    if (StartP2PDownload(settings, file + u".torrent", downloader.baseUrl)) {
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
        // The skin's Version table mirrors the store.
        config::ExportStoreToScript(settings.versionStore, u"Version");
    } else {
        DebugTrace("SetNewVersion: the patch's entry names no Version; the version stays");
    }
    SetProgressState(EM_VersionOK);
}

} // namespace update
