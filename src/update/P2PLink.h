// The link to the external P2P downloader: starting it, following its status file and its
// mutex, restarting it when it vanished, and turning its final status into events.
#pragma once

#include "FileDownload.h"
#include "base/Thread.h"
#include "platform/Process.h"

#include <atomic>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace update {

// The downloader's figures as the launcher functions read them.
struct P2PFigures {
    std::atomic<int32_t> downloadedAmount { 0 };
    std::atomic<double> speed { 0 };
    std::atomic<int32_t> status { 0 };
};

// What the launcher tells the downloader beyond the contract's arguments: the list's Size of
// the patch (-1: none) and the free bytes it must leave on the disk (-1: its own reckoning).
struct P2PTerms {
    int64_t size = -1;
    int64_t reserveBytes = -1;
};

// The downloader's arguments: the launcher's folder twice, the torrent name, the patch's base
// address, 15000 and -1, then "--size N" and "--reserve N" where `terms` gives them; and the
// same as the text the trace shows.
std::vector<std::string> P2PDownloaderArguments(
    const std::u16string& torrentName, const std::u16string& baseUrl, const P2PTerms& terms = {});
std::u16string P2PDownloaderCommandLine(
    const std::u16string& torrentName, const std::u16string& baseUrl, const P2PTerms& terms = {});
// The downloader process of a P2P download, shared by the link that follows it (and starts it
// again) and the run that pauses it.
struct P2PProcess {
    std::mutex lock;
    std::unique_ptr<platform::ChildProcess> child;
    // The link has reported the download's end (its event is on the way): a pause comes too
    // late.
    std::atomic<bool> reported { false };

    void Replace(std::unique_ptr<platform::ChildProcess> started);
    // Asks the downloader to end; it closes its session, keeping what it has on disk for the
    // next start. Waits up to `milliseconds`; true once it has ended.
    bool End(int32_t milliseconds);
    // The downloader's exit code once it has ended (it says "failed" or "use HTTP" this way
    // too, which needs no free space); none while it runs or when none was started.
    std::optional<int> ExitCode();
};

// Starts ModuleFolder/qzP2P.exe in that folder; null when it is not there or cannot start.
std::unique_ptr<platform::ChildProcess> StartP2PDownloader(
    const std::u16string& torrentName, const std::u16string& baseUrl, const P2PTerms& terms = {});
// Posts WM_CLOSE to every window of a running downloader.
void CloseP2PWindows();

// True when the downloader is there and the player consented to P2P ([P2P] Enabled).
bool P2PAvailable();

// Removes what earlier downloaders left in the private folder `Download/p2p` of the launcher's
// folder (their copies are removed as they end; a downloader that was killed leaves its own).
// For the launcher's start, when no downloader of its own runs.
void CleanP2PFolder();

// Follows one P2P download to its end, on its own thread: starts the downloader (closing old
// downloader windows and resetting the status file and `figures` first), then reports WM_DLOK
// (complete), "Fatal Error" and WM_DLFail (failed), or runs the HTTP transfer on this same
// thread (asked for, or the downloader missing or never running after a few restarts), which
// clears `p2pMode`. The downloader's status goes to `figures`. Pausing and resuming never
// wait: the downloader is ended and started again here.
class cThreadLSC : public base::Thread {
public:
    cThreadLSC(CFileDownLoad& downloader, P2PFigures& figures, std::atomic<bool>& p2pMode,
        P2PProcess& process, std::u16string torrentName, std::u16string baseUrl,
        P2PTerms terms = {});
    ~cThreadLSC() override { StopAndJoin(); }

    // Restarts of a downloader that was not running before the link gives up on it.
    static constexpr int kMaxRestarts = 3;

    // Pauses the download (the downloader ends its session, or the HTTP transfer that took
    // over stops, keeping what it has); false once the download's end was reported. Returns
    // at once.
    bool Pause();
    // Goes on from where the pause left it.
    void Resume();

protected:
    void Run() override;
    void OnStopRequested() override;

private:
    enum class Outcome { None, Complete, Failed, UseHttp };
    Outcome Poll(int& restarts);
    bool Sleep(int milliseconds) const;
    bool Start();
    bool Paused();
    // Waits while paused; false when asked to stop meanwhile.
    bool WaitWhilePaused();
    // Marks the end as reported unless a pause came first (then the end waits for the resume).
    bool MayReport();
    void RunHttp();

    CFileDownLoad& m_downloader;
    P2PFigures& m_figures;
    std::atomic<bool>& m_p2pMode;
    P2PProcess& m_process;
    std::u16string m_torrentName;
    std::u16string m_baseUrl;
    P2PTerms m_terms;
    std::mutex m_pauseLock; // guards m_paused and m_process.reported's change
    std::condition_variable m_pauseChanged;
    bool m_paused = false;
};

} // namespace update
