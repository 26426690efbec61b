// The link to the external P2P downloader: starting it, following its status file and its
// mutex, restarting it when it vanished, and turning its final status into events.
#pragma once

#include "FileDownload.h"
#include "base/Thread.h"
#include "platform/Process.h"

#include <atomic>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace update {

// The downloader's figures as the launcher functions read them.
struct P2PFigures {
    std::atomic<int32_t> downloadedAmount { 0 };
    std::atomic<double> speed { 0 };
    std::atomic<int32_t> status { 0 };
};

// The downloader's arguments: the launcher's folder twice, the torrent name, the patch's base
// address, 15000 and -1; and the same as the text the trace shows.
std::vector<std::string> P2PDownloaderArguments(
    const std::u16string& torrentName, const std::u16string& baseUrl);
std::u16string P2PDownloaderCommandLine(
    const std::u16string& torrentName, const std::u16string& baseUrl);
// The downloader process of a P2P download, shared by the link that follows it (and starts it
// again) and the run that pauses it.
struct P2PProcess {
    std::mutex lock;
    std::unique_ptr<platform::ChildProcess> child;
    // The link has reported the download's end (its event is on the way, or HTTP has taken
    // over): a pause comes too late.
    std::atomic<bool> reported { false };

    void Replace(std::unique_ptr<platform::ChildProcess> started);
    // Asks the downloader to end; it closes its session, keeping what it has on disk for the
    // next start. Waits up to `milliseconds`; true once it has ended.
    bool End(int32_t milliseconds);
};

// Starts ModuleFolder/qzP2P.exe in that folder; null when it is not there or cannot start.
std::unique_ptr<platform::ChildProcess> StartP2PDownloader(
    const std::u16string& torrentName, const std::u16string& baseUrl);
// Posts WM_CLOSE to every window of a running downloader.
void CloseP2PWindows();

// The preparation's P2P path: closes old downloader windows, resets the status (file and
// `figures`), starts the downloader and waits 800 ms for it, after which the caller starts the
// link. False (nothing started) when the downloader is not there, the player did not consent
// or it cannot be started: the caller uses HTTP.
bool StartP2PDownload(const std::u16string& torrentName, const std::u16string& baseUrl,
    P2PFigures& figures, P2PProcess& process);

// Follows one P2P download to its end: WM_DLOK (complete), "Fatal Error" and WM_DLFail
// (failed), or the HTTP transfer on this same thread (asked for, or the downloader missing or
// never running after a few restarts), which clears `p2pMode`. The downloader's status goes
// to `figures`.
class cThreadLSC : public base::Thread {
public:
    cThreadLSC(CFileDownLoad& downloader, P2PFigures& figures, std::atomic<bool>& p2pMode,
        P2PProcess& process, std::u16string torrentName, std::u16string baseUrl);
    ~cThreadLSC() override { StopAndJoin(); }

    // Restarts of a downloader that was not running before the link gives up on it.
    static constexpr int kMaxRestarts = 3;

protected:
    void Run() override;
    void OnStopRequested() override { m_downloader.RequestStop(); }

private:
    enum class Outcome { None, Complete, Failed, UseHttp };
    Outcome Poll(int& restarts);
    bool Sleep(int milliseconds) const;

    CFileDownLoad& m_downloader;
    P2PFigures& m_figures;
    std::atomic<bool>& m_p2pMode;
    P2PProcess& m_process;
    std::u16string m_torrentName;
    std::u16string m_baseUrl;
};

} // namespace update
