// The workers' Run bodies and how each one ends.
#include "Workers.h"

#include "Events.h"
#include "PatchCheck.h"
#include "PatchGuard.h"
#include "base/DebugTrace.h"
#include "config/LauncherGlobals.h"

#include <chrono>
#include <exception>
#include <thread>

namespace update {

namespace {

// The pause between a worker's last timer change and its event, so that the control shows
// its final state first.
void SettleBeforeEvent()
{
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
}

} // namespace

void RunReported(const char* worker, uint32_t failureEvent, const std::function<void()>& body)
{
    try {
        body();
    } catch (const std::exception& error) {
        DebugTrace("%s: %s; the step failed", worker, error.what());
        PostEvent(failureEvent);
    } catch (...) {
        DebugTrace("%s: unknown exception; the step failed", worker);
        PostEvent(failureEvent);
    }
}

void RunHttpDownload(CFileDownLoad& downloader, const std::function<bool()>& stopped,
    const std::function<bool()>& mayReport)
{
    // A server that failed a whole patch in this run is tried last.
    bool hasSecond = !downloader.baseUrl2.empty();
    bool secondFirst
        = hasSecond && downloader.ServerDemoted(false) && !downloader.ServerDemoted(true);
    int result = stopped() ? 0 : downloader.Download(secondFirst, !hasSecond);
    if (result == 0 && downloader.Result() == DownloadResult::Failed)
        downloader.DemoteServer(secondFirst);
    if (result == 0 && !stopped() && hasSecond && downloader.Result() == DownloadResult::Failed) {
        result = downloader.Download(!secondFirst, true);
        if (result == 0 && downloader.Result() == DownloadResult::Failed)
            downloader.DemoteServer(!secondFirst);
    }
    if (mayReport && !stopped() && !mayReport())
        return;
    StopTimer(kDownloadTimer);
    // A transfer stopped on its own (a pause) ends without an event, as one stopped with its
    // worker does.
    if (stopped() || downloader.Result() == DownloadResult::Stopped)
        return;
    SettleBeforeEvent();
    // A download that failed everywhere is a failure: the partial file stays for the next
    // try, and nothing is counted against the MD5 check.
    PostEvent(result == 1 ? WM_DLOK : WM_DLFail);
}

void downloadFile::Run()
{
    RunReported("downloadFile", WM_DLFail, [this] {
        // A stop asked of an earlier worker is not ours; one asked of us from now on reaches
        // the transfer through OnStopRequested.
        m_downloader.ClearStop();
        RunHttpDownload(m_downloader, [this] { return StopRequested(); });
    });
}

void CheckMd5::Run()
{
    RunReported("CheckMd5", WM_MD5Fail, [this] {
        PatchCheck result = m_check();
        StopTimer(kMd5Timer);
        if (StopRequested())
            return;
        SettleBeforeEvent();
        switch (result) {
        case PatchCheck::Accepted:
        case PatchCheck::Rejected:
            PostEvent(WM_MD5OK);
            break;
        case PatchCheck::Unverified:
            PostEvent(WM_MD5Fail);
            break;
        case PatchCheck::GaveUp: {
            int budget = m_reportBudget.fetch_sub(1);
            PostEvent(budget >= 0 ? WM_MD5Fail : WM_ExecFail);
            break;
        }
        }
    });
}

void waitForPatch::Run()
{
    RunReported("waitForPatch", WM_ExecFail, [this] {
        while (PatchLock::HeldElsewhere()) {
            for (int waited = 0; waited < 500; waited += 50) {
                if (StopRequested())
                    return;
                std::this_thread::sleep_for(std::chrono::milliseconds(50));
            }
        }
        if (!StopRequested())
            RunOnMainThread(m_then);
    });
}

void execFile::Run()
{
    RunReported("execFile", WM_ExecFail, [this] {
        bool ok = false;
        if (!m_lock.TryTake())
            DebugTrace("execFile: another patch holds the patch lock; %s is not started",
                m_patchPath.c_str());
        else
            ok = RunPatchProgram(
                m_patchPath, [this] { return StopRequested(); }, &m_lock);
        m_lock.Release();
        if (StopRequested())
            return;
        if (ok)
            config::StartLauncherFlag.store(1);
        PostEvent(ok ? WM_ExecOK : WM_ExecFail);
    });
}

} // namespace update
