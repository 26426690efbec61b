// One update run as the scripts drive it: the version check, the patch download's preparation,
// the MD5 check and the patch program started from the main thread, and the new version; and
// the rules of the version list's values.
#pragma once

#include "FileDownload.h"
#include "ListRules.h"
#include "P2PLink.h"
#include "PatchCheck.h"
#include "PatchEntry.h"
#include "SignedList.h"
#include "base/Thread.h"
#include "config/Version.h"
#include "install/Applier.h"

#include <atomic>
#include <chrono>
#include <memory>
#include <string>
#include <vector>

namespace config {
struct internal_Update;
}

namespace update {

// CheckVersion's results.
enum class VersionCheck {
    Download = 0,
    Nothing = 1,
    RegionMismatch = -1,
    InstallationNewer = -2,
    ListUnusable = -3, // Version.txt could not be read or names no current version
};

// What is wrong with Version.txt when it gives no current version, as the player is told:
// its path and the reason (missing, too large, UTF-16 without a mark or damaged, ...).
std::u16string VersionListProblem(const config::internal_Update& settings);

// The player's message for a refused signed list, localized: each rule in its own words.
std::u16string ListRefusalText(const ListVerdict& verdict);

// Compares the current version (Version.ini) with Version.txt's, with the script calls of the
// check; records the current version in the record.
VersionCheck CheckVersion(config::internal_Update& settings);

// One player's update, from the first RunDownload to shut-down: the transfer, its workers,
// the P2P link, the patch in hand and the counts. The skin drives it through the QZ functions,
// each a call of one method here; the configuration it reads stays in the settings record.
// Methods run on the main thread; the figures may be read anywhere.
class UpdateRun {
public:
    explicit UpdateRun(config::internal_Update& settings);
    ~UpdateRun(); // stops and joins the workers first
    UpdateRun(const UpdateRun&) = delete;
    UpdateRun& operator=(const UpdateRun&) = delete;

    config::internal_Update& Settings() { return m_settings; }
    // True while the settings record it was made for is the one at `settings`.
    bool WorksFrom(const config::internal_Update* settings) const;

    // QZ.RunDownload: the version check and what follows from it, the preparation and its
    // timer, or WM_UpdateOK. Nothing is started while a step of the run still runs.
    void RunDownload();
    // QZ.CheckFileMD5, QZ.ExecuteFile, QZ.SetNewVersion. A step that is still running is not
    // started again (a trace line says so).
    void CheckFileMd5();
    void ExecuteFile();
    void SetNewVersion();

    // QZ.PauseDownload, QZ.ResumeDownload, QZ.IsDownloadPaused. Pausing ends the transfer and
    // keeps what it has: over HTTP the partial file (no event, no attempt counted, no server
    // demoted), over P2P the downloader's data, as it ends its session. The progress timer goes
    // on and the speed reads 0. Resuming starts the transfer again, which goes on from there.
    // Pausing is for the download only: false when no transfer runs (or it has just ended, its
    // event on the way); a pause lasts until resumed or the process ends.
    bool PauseDownload();
    bool ResumeDownload();
    bool DownloadPaused() const { return m_paused; }

    // Reads the current version's patch entry from Version.txt and starts its transfer, over
    // the P2P downloader when it is there, else over HTTP. False when the entry is missing or
    // unusable.
    bool PreparePatchDownload();
    // The patch the preparation read (empty before).
    const PatchEntry& Patch() const { return m_patch; }
    // True once this run's MD5 check accepted the patch in hand, until its program starts.
    bool PatchVerified() const { return m_verified.load(); }

    // The run's threads. Shut-down reaches them through StopWorkers; tests put their own
    // workers here.
    struct Workers {
        std::unique_ptr<base::Thread> p2pLink;
        std::unique_ptr<base::Thread> download;
        std::unique_ptr<base::Thread> md5;
        std::unique_ptr<base::Thread> exec;
        // Waits for a patch that an earlier launcher started and that still runs.
        std::unique_ptr<base::Thread> patchWaiter;
    };
    Workers& Threads() { return m_workers; }
    // Asks every worker to stop and waits for each until `limit` has passed, answering what
    // they ask of the main thread meanwhile; nothing is started afterwards. False when one
    // did not end: it is left running, and this run must then never be destroyed.
    bool StopWorkers(std::chrono::milliseconds limit);
    bool StopRequested() const { return m_stopRequested.load(); }

    // ---- figures
    CFileDownLoad& Downloader() { return *m_downloader; }
    // True while the transfer goes through the P2P downloader.
    std::atomic<bool>& P2PMode() { return m_p2pMode; }
    P2PFigures& P2PStatus() { return m_p2pFigures; }
    Md5Counts& Md5() { return m_md5; }
    // True while a data patch is applied; its bytes checked and written, of all.
    bool Installing() const { return m_installing.load(); }
    install::ApplyFigures& ApplyStatus() { return m_applyFigures; }

private:
    void RunUpdateCheck(bool waitedForPatch);
    bool WaitForEarlierPatch(bool waitedForPatch);
    bool ReadPatchEntry(PatchEntry& patch);
    void StartTransfer();
    bool PauseP2PDownload();
    PatchCheck CheckPatch();

    config::internal_Update& m_settings;
    const uint64_t m_settingsSerial;
    std::unique_ptr<CFileDownLoad> m_downloader;
    PatchEntry m_patch;
    // Set by the MD5 worker, read on the main thread.
    std::atomic<bool> m_verified { false };
    // The versions this run has installed: a list that leads back to one of them loops.
    std::vector<std::u16string> m_installedVersions;
    // Patches that came over P2P and failed their check (a torrent made for another file):
    // fetched again, they come over HTTP.
    std::vector<std::u16string> m_httpOnlyPatches;
    std::atomic<bool> m_stopRequested { false };
    std::atomic<bool> m_p2pMode { false };
    bool m_paused = false;
    P2PFigures m_p2pFigures;
    P2PProcess m_p2pProcess;
    Md5Counts m_md5;
    std::atomic<bool> m_installing { false };
    install::ApplyFigures m_applyFigures;
    // Last: the workers are joined (destroyed) before anything they use goes.
    Workers m_workers;
};

} // namespace update
