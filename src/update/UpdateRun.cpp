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
#include "config/LauncherGlobals.h"
#include "config/UpdateArchive.h"
#include "config/UpdateSettings.h"
#include "platform/FileSystem.h"
#include "platform/Window.h"

#include <algorithm>
#include <cctype>
#include <chrono>
#include <thread>

namespace update {

namespace {

std::u16string Text(const InternedString& text)
{
    return text.ToU16String();
}

bool Running(const std::unique_ptr<base::Thread>& worker)
{
    return worker && worker->IsRunning();
}

// Asks a worker to stop (unless `askToStop` is false: it ends by itself) and waits for it until
// the deadline, answering what it asks of the main thread meanwhile (a box, a text, a timer
// change); then destroys it. A worker that does not end in time is left running, and false is
// returned: what it uses must stay.
bool StopWorker(std::unique_ptr<base::Thread>& worker,
    std::chrono::steady_clock::time_point deadline, bool askToStop = true)
{
    if (!worker)
        return true;
    if (worker->IsRunning() && askToStop)
        DebugTrace("Stopping thread (handle=%X).", worker->HandleValue());
    if (askToStop)
        worker->RequestStop();
    while (worker->IsRunning()) {
        if (std::chrono::steady_clock::now() >= deadline) {
            DebugTrace(
                "Thread (handle=%X) did not stop; it is left running.", worker->HandleValue());
            worker->Abandon();
            worker.release(); // never destroyed: its thread still uses it
            return false;
        }
        platform::AnswerPendingSends();
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    worker.reset();
    return true;
}

} // namespace

UpdateRun::UpdateRun(config::internal_Update& settings)
    : m_settings(settings)
    , m_settingsSerial(settings.serial)
    , m_downloader(std::make_unique<CFileDownLoad>())
{
}

bool UpdateRun::WorksFrom(const config::internal_Update* settings) const
{
    return settings == &m_settings && settings->serial == m_settingsSerial;
}

UpdateRun::~UpdateRun()
{
    m_stopRequested = true;
    for (auto* worker : { &m_workers.download, &m_workers.exec, &m_workers.md5, &m_workers.p2pLink,
             &m_workers.patchWaiter })
        worker->reset();
}

bool UpdateRun::StopWorkers(std::chrono::milliseconds limit)
{
    m_stopRequested = true;
    auto deadline = std::chrono::steady_clock::now() + limit;
    bool allStopped = true;
    for (auto* worker : { &m_workers.download, &m_workers.exec, &m_workers.md5, &m_workers.p2pLink,
             &m_workers.patchWaiter })
        allStopped = StopWorker(*worker, deadline) && allStopped;
    return allStopped;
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

std::u16string ListRefusalText(const ListVerdict& verdict)
{
    const SignedListInfo& info = verdict.info;
    switch (verdict.refusal) {
    case ListRefusal::None:
        return {};
    case ListRefusal::Unsigned:
        return LocalizedText(u"MSG_LIST_UNSIGNED",
            u"The version list is not signed, and this game only takes signed lists. Nothing was "
            u"installed.");
    case ListRefusal::OtherKey:
        return LocalizedText(u"MSG_LIST_OTHER_KEY",
            u"The version list is not signed with this game's key. Nothing was installed.");
    case ListRefusal::Tampered:
        return LocalizedText(u"MSG_LIST_TAMPERED",
            u"The version list does not match its signature: it was changed on its way. Nothing "
            u"was installed.");
    case ListRefusal::Rollback:
        return base::FormatText(LocalizedText(u"MSG_LIST_ROLLBACK",
                                    u"An older version list was offered (list %d; this game has "
                                    u"already taken list %d). Nothing was installed."),
            { static_cast<int64_t>(info.listVersion), static_cast<int64_t>(verdict.highestSeen) });
    case ListRefusal::Expired:
        return base::FormatText(
            LocalizedText(u"MSG_LIST_EXPIRED",
                u"The version list expired on %s. If that date has not passed yet, check the "
                u"computer's clock."),
            { base::FromUtf8(UtcTimeText(info.expires).substr(0, 10)) });
    case ListRefusal::OtherChannel:
        return LocalizedText(u"MSG_LIST_CHANNEL",
            u"The version list was made for another channel of the game (test versions, for "
            u"example). Nothing was installed.");
    case ListRefusal::KeyChanged:
        return LocalizedText(u"MSG_LIST_KEY_CHANGED",
            u"The game's signing key is missing or changed, so no update can be trusted. "
            u"Reinstall the game, or ask its publisher.");
    case ListRefusal::RecordUnreadable:
        return LocalizedText(u"MSG_LIST_RECORD",
            u"The record of this game's signed version lists cannot be read, so no update can "
            u"be trusted. Remove what is in the way of .clientupdate-lists in the game folder.");
    }
    return {};
}

VersionCheck CheckVersion(config::internal_Update& settings)
{
    settings.versionStore.SelectSection(u"BOOT");
    settings.updateStore.SelectSection(u"BOOT");
    CallScript(u"_ProcPostMessage", { LocalizedText(u"MSG_CHECK_VERSION") });
    SetProgressState(EM_CheckVersion);
    settings.currentVersion = settings.versionStore.GetText(u"Current_Version");
    // A game that signs its list uses nothing of a list whose signature does not hold; the
    // player learns why (an expired list usually means a wrong clock).
    if (ListCheck check = CheckListSignature(settings); !check.usable) {
        ScriptMessageBox(u"Version.txt", ListRefusalText(check.verdict), u"Error");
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

// A patch that an earlier launcher started still runs: the player is told, and the check runs
// once it has ended. True when the check must wait.
bool UpdateRun::WaitForEarlierPatch(bool waitedForPatch)
{
    if (!PatchLock::HeldElsewhere())
        return false;
    DebugTrace("RunDownload: a patch started earlier still runs; waiting for it");
    CallScript(u"_ProcPostMessage",
        { LocalizedText(u"MSG_PATCH_STILL_RUNNING",
            u"An update started earlier is still running. The launcher waits for it to end.") });
    if (!waitedForPatch) {
        m_workers.patchWaiter = std::make_unique<waitForPatch>([this] {
            // That patch may have changed the installed version.
            config::ReloadInstalledVersion(m_settings);
            RunUpdateCheck(true);
        });
        m_workers.patchWaiter->Start();
        return true;
    }
    // Taken again at once (by another launcher): this run ends rather than waiting for ever.
    PostEvent(WM_UpdateOK);
    SetProgressState(EM_UpdateFailed);
    return true;
}

void UpdateRun::RunUpdateCheck(bool waitedForPatch)
{
    config::internal_Update& settings = m_settings;
    if (!m_stopRequested) {
        if (m_paused) {
            DebugTrace("RunDownload: the download is paused; nothing is started");
            return;
        }
        if (Running(m_workers.download) || Running(m_workers.p2pLink)) {
            DebugTrace("RunDownload: a download is still running; nothing is started");
            return;
        }
        if (Running(m_workers.exec)) {
            DebugTrace("RunDownload: a patch program is still running; nothing is started");
            return;
        }
        if (!waitedForPatch && Running(m_workers.patchWaiter)) {
            DebugTrace("RunDownload: waiting for a patch started earlier; nothing is started");
            return;
        }
        if (WaitForEarlierPatch(waitedForPatch))
            return;
        // A data patch's commit that a crash interrupted is finished (or undone) first.
        if (!RecoverDataPatch()) {
            PostEvent(WM_UpdateOK);
            SetProgressState(EM_UpdateFailed);
            m_installedVersions.clear();
            return;
        }
        VersionCheck check = CheckVersion(settings);
        bool downloading = false;
        switch (check) {
        case VersionCheck::Download:
            if (PreparePatchDownload()) {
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
            m_installedVersions.clear();
    }
    if (settings.selectedZone >= 1 && settings.selectedZone <= 4)
        CallScript(u"SetCheckZoneDef", { settings.selectedZone });
}

void UpdateRun::RunDownload()
{
    RunUpdateCheck(false);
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

bool UpdateRun::ReadPatchEntry(PatchEntry& patch)
{
    config::internal_Update& settings = m_settings;
    settings.versionTxtStore.SelectSection(settings.currentVersion);
    std::u16string path = Text(settings.versionTxtStore.GetText(u"DownloadPath"));
    if (path.empty()) {
        settings.versionTxtStore.SelectSection(u"Pren Version");
        settings.currentVersion = settings.versionTxtStore.GetText(u"Version");
        return false;
    }
    path.push_back(u'/');
    // The server path is a URL path: a space or "#" in it is escaped as in the file's name.
    patch.serverPath = base::FromUtf8(EncodeUrlPath(path));
    patch.name = Text(settings.versionTxtStore.GetText(u"DownloadFile"));
    if (!IsPlainFileName(patch.name))
        return Refuse("DownloadFile is not a plain file name", patch.name);
    if (!ReadDigest(Text(settings.versionTxtStore.GetText(u"MD5")).substr(0, 127), patch.md5))
        return Refuse("MD5 is not 32 hexadecimal digits");
    patch.size = ReadSize(Text(settings.versionTxtStore.GetText(u"Size")));
    if (patch.size == -2)
        return Refuse("Size is not a byte count");
    if (!ReadSha256(Text(settings.versionTxtStore.GetText(u"SHA256")), patch.sha256))
        return Refuse("SHA256 is not 64 hexadecimal digits");
    // A signed list vouches for its patches only through their size and SHA-256.
    if (settings.listSigned && (patch.size < 0 || patch.sha256.empty() || patch.md5.empty()))
        return Refuse("the signed list's entry lacks Size, SHA256 or MD5");
    // Every patch must take the installation forward, or the list loops for ever.
    patch.version = Text(settings.versionTxtStore.GetText(u"Version"));
    if (patch.version.empty())
        return Refuse("the entry names no Version to install");
    if (CompareVersions(config::ParseVersion(patch.version),
            config::ParseVersion(Text(settings.currentVersion)))
        <= 0)
        return Refuse("the patch's Version does not advance the installation", patch.version);
    if (std::find(m_installedVersions.begin(), m_installedVersions.end(), patch.version)
        != m_installedVersions.end())
        return Refuse("this run has installed the patch's Version already", patch.version);
    std::u16string type = Text(settings.versionTxtStore.GetText(u"Type"));
    if (type == u"data")
        patch.kind = PatchKind::Data;
    else if (!type.empty() && type != u"program")
        return Refuse("Type is neither program nor data", type);
    // The patch never takes the place of a file the launcher did not download.
    std::u16string refused = RefusedPatchTarget(patch.name, Text(settings.clientExe));
    if (!refused.empty())
        return Refuse(
            base::ToUtf8(u"DownloadFile " + patch.name + u" is refused").c_str(), refused);
    return true;
}

bool UpdateRun::PreparePatchDownload()
{
    PatchEntry patch;
    if (!ReadPatchEntry(patch))
        return false;
    m_patch = std::move(patch);
    m_verified = false;
    CallScript(u"_ProcFileText", { base::FormatText(u"DL:%s", { m_patch.name }) });
    SetProgressState(EM_Downloading);
    StartTransfer();
    return true;
}

void UpdateRun::StartTransfer()
{
    config::internal_Update& settings = m_settings;
    std::u16string first = ServerAddress(Text(settings.downloadUrl));
    std::u16string second = ServerAddress(Text(settings.downloadUrl2));
    CFileDownLoad& downloader = *m_downloader;
    downloader.localName = m_patch.name;
    downloader.remoteName = m_patch.name;
    downloader.localFolder.clear();
    downloader.baseUrl = first.empty() ? first : first + m_patch.serverPath;
    downloader.port = settings.downloadPort;
    downloader.baseUrl2 = second.empty() ? second : second + m_patch.serverPath;
    downloader.port2 = settings.downloadPort2;
    downloader.proxy = Text(settings.proxyUrl);
    // Without a digest only a transfer of known length can be known complete.
    downloader.requireKnownLength = m_patch.md5.empty() && m_patch.sha256.empty();
    downloader.expectedSize = m_patch.size;
    // The file it makes is recorded as ours (and the record dropped when the transfer fails).
    downloader.recordOwnDownload = true;

    std::u16string torrent = m_patch.name + u".torrent";
    if (std::find(m_httpOnlyPatches.begin(), m_httpOnlyPatches.end(), m_patch.name)
            == m_httpOnlyPatches.end()
        && P2PAvailable()) {
        // The downloader is started (and waited for) on the link's thread, never here.
        m_p2pMode.store(true);
        m_p2pProcess.reported = false;
        P2PTerms terms;
        terms.size = m_patch.size;
        terms.reserveBytes = downloader.ReserveBytes(
            platform::NormalizeSeparators(base::ToUtf8(config::ModuleFolder)));
        m_workers.p2pLink = std::make_unique<cThreadLSC>(
            downloader, m_p2pFigures, m_p2pMode, m_p2pProcess, torrent, downloader.baseUrl, terms);
        m_workers.p2pLink->Start();
        return;
    }
    m_p2pMode.store(false);
    m_workers.download = std::make_unique<downloadFile>(downloader);
    m_workers.download->Start();
}

PatchCheck UpdateRun::CheckPatch()
{
    PatchCheck result = CheckDownloadedPatch(m_patch, m_md5);
    m_verified = result == PatchCheck::Accepted;
    // The P2P downloader delivered another file than the list names (a torrent the operator
    // did not make again): the next try of this patch is over HTTP.
    if ((result == PatchCheck::Rejected || result == PatchCheck::GaveUp) && m_p2pMode.load())
        m_httpOnlyPatches.push_back(m_patch.name);
    return result;
}

void UpdateRun::CheckFileMd5()
{
    if (Running(m_workers.md5)) {
        DebugTrace("CheckFileMD5: the MD5 check is still running; nothing is started");
        return;
    }
    StartTimer(kMd5Timer, kMd5TimerPeriod);
    SetProgressState(EM_CheckMD5ing);
    m_verified = false;
    m_workers.md5 = std::make_unique<CheckMd5>([this] { return CheckPatch(); }, m_md5.reportBudget);
    m_workers.md5->Start();
}

void UpdateRun::ExecuteFile()
{
    if (Running(m_workers.exec)) {
        DebugTrace("ExecuteFile: a patch program is still running; nothing is started");
        return;
    }
    // Only the patch this run's MD5 check accepted may run: anything else fails at once.
    std::string path = m_verified ? m_patch.LocalPath() : std::string();
    if (m_patch.kind == PatchKind::Data && !path.empty()) {
        // Applied here, with the transfer's figures showing how far it got.
        m_installing.store(true);
        int64_t reserve = m_downloader->ReserveBytes(
            platform::NormalizeSeparators(base::ToUtf8(config::ModuleFolder)));
        DataPatchJob job { path, m_patch.name, static_cast<uint64_t>(std::max<int64_t>(reserve, 0)) };
        m_workers.exec = std::make_unique<applyDataPatch>(job, m_applyFigures, m_installing);
        StartTimer(kDownloadTimer, kDownloadTimerPeriod);
    } else {
        m_workers.exec = std::make_unique<execFile>(path);
    }
    m_workers.exec->Start();
    m_verified = false;
    SetProgressState(EM_MD5CheckOK);
}

void UpdateRun::SetNewVersion()
{
    config::internal_Update& settings = m_settings;
    settings.versionStore.SelectSection(u"BOOT");
    settings.versionTxtStore.SelectSection(settings.currentVersion);
    InternedString next = settings.versionTxtStore.GetText(u"Version");
    if (!next.IsEmpty()) {
        config::VersionNumber newVersion = config::ParseVersion(Text(next));
        config::VersionNumber current = config::ParseVersion(Text(settings.currentVersion));
        settings.pendingBuilds -= newVersion.parts[3] - current.parts[3];
        settings.versionStore.SetString(Text(next).c_str(), u"Current_Version");
        // A patch program records its version in the update archive itself; for a data patch
        // (which never writes the launcher's files) the launcher does.
        if (m_patch.kind == PatchKind::Data
            && config::ReplaceArchiveMember(config::kUpdateArchiveName,
                   settings.updateArchivePassword, "Version.ini",
                   settings.versionStore.SaveToText())
                != config::ArchiveWrite::Written)
            DebugTrace("SetNewVersion: Update.inf cannot be written; the next start applies the "
                       "data patch again, which finds it applied");
        m_installedVersions.push_back(Text(next));
        // A patch that a signed list vouched for may have installed a new key (a rotation).
        if (settings.listSigned)
            RepinListKeys();
        ReportNewVersion(Text(next));
    } else {
        DebugTrace("SetNewVersion: the patch's entry names no Version; the version stays");
    }
    SetProgressState(EM_VersionOK);
}

bool UpdateRun::PauseDownload()
{
    if (m_paused)
        return true;
    if (Running(m_workers.p2pLink))
        return PauseP2PDownload();
    if (!Running(m_workers.download)) {
        DebugTrace("PauseDownload: no HTTP transfer runs; nothing is paused");
        return false;
    }
    // Only the transfer is stopped, not the worker: it ends within a second without an event.
    // What it asks of this thread meanwhile (its timer) is answered.
    m_downloader->RequestStop();
    bool ended = StopWorker(
        m_workers.download, std::chrono::steady_clock::now() + std::chrono::seconds(30), false);
    if (ended && m_downloader->Result() != DownloadResult::Stopped) {
        // It had ended on its own (complete or failed): its event is on the way.
        DebugTrace("PauseDownload: the transfer had ended; nothing is paused");
        return false;
    }
    m_paused = true;
    m_downloader->speed.store(0);
    StartTimer(kDownloadTimer, kDownloadTimerPeriod);
    DebugTrace(
        "PauseDownload: paused at %lld bytes", static_cast<long long>(m_downloader->BytesNow()));
    return true;
}

bool UpdateRun::PauseP2PDownload()
{
    // The link ends the downloader (or stops the HTTP transfer that took over) on its own
    // thread: nothing here waits for it.
    auto* link = dynamic_cast<cThreadLSC*>(m_workers.p2pLink.get());
    if (!link || !link->Pause()) {
        DebugTrace("PauseDownload: the P2P download had ended; nothing is paused");
        return false;
    }
    m_paused = true;
    m_p2pFigures.speed.store(0);
    m_downloader->speed.store(0);
    DebugTrace("PauseDownload: the %s download is paused at %d", m_p2pMode.load() ? "P2P" : "HTTP",
        m_p2pMode.load() ? m_p2pFigures.downloadedAmount.load()
                         : static_cast<int>(m_downloader->BytesNow()));
    return true;
}

bool UpdateRun::ResumeDownload()
{
    if (!m_paused)
        return false;
    m_paused = false;
    if (auto* link = dynamic_cast<cThreadLSC*>(m_workers.p2pLink.get());
        link && link->IsRunning()) {
        // The link starts the downloader again (it checks what it has and goes on), or the HTTP
        // transfer from its partial file.
        link->Resume();
    } else {
        // Started again as the preparation started it: HTTP from the partial file.
        StartTransfer();
    }
    DebugTrace("ResumeDownload: the transfer goes on");
    return true;
}

} // namespace update
