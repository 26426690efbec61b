// The update engine's workers: the download, the MD5 check and the patch program, each on a
// thread of its own, each ending with its event.
#pragma once

#include "Events.h"
#include "FileDownload.h"
#include "PatchCheck.h"
#include "PatchGuard.h"
#include "base/Thread.h"
#include "install/Applier.h"

#include <atomic>
#include <functional>
#include <string>

namespace update {

// Downloads the patch from the first server, then from the second when the first failed.
// Ends by stopping timer 100 and posting WM_DLOK when the file is complete, WM_DLFail when it
// is not (the partial file stays for the next try).
class downloadFile : public base::Thread {
public:
    explicit downloadFile(CFileDownLoad& downloader)
        : m_downloader(downloader)
    {
        PrepareMainThreadCalls();
    }
    ~downloadFile() override { StopAndJoin(); }

protected:
    void Run() override;
    void OnStopRequested() override { m_downloader.RequestStop(); }

private:
    CFileDownLoad& m_downloader;
};

// Checks the downloaded patch against its digest. Ends by stopping timer 101 and posting
// WM_MD5OK (accepted, or rejected for another download), WM_MD5Fail (given up while the report
// budget lasts, or the file could not be read) or WM_ExecFail (given up after it).
// `check` is the check itself; a give-up takes one from `reportBudget`.
class CheckMd5 : public base::Thread {
public:
    CheckMd5(std::function<PatchCheck()> check, std::atomic<int>& reportBudget)
        : m_check(std::move(check))
        , m_reportBudget(reportBudget)
    {
        PrepareMainThreadCalls();
    }
    ~CheckMd5() override { StopAndJoin(); }

protected:
    void Run() override;

private:
    std::function<PatchCheck()> m_check;
    std::atomic<int>& m_reportBudget;
};

// Runs the patch program and waits for it. Posts WM_ExecOK (and asks for the game's launcher
// at exit) when it ended with 0, else WM_ExecFail.
// The program holds the patch lock while it runs: a patch that cannot take it (another one
// runs) fails without starting.
class execFile : public base::Thread {
public:
    explicit execFile(std::string patchPath)
        : m_patchPath(std::move(patchPath))
    {
        PrepareMainThreadCalls();
    }
    ~execFile() override { StopAndJoin(); }

protected:
    void Run() override;

private:
    std::string m_patchPath;
    PatchLock m_lock;
};

// The data patch the MD5 check accepted: its file, its name for the player, and the bytes that
// must stay free on the disk.
struct DataPatchJob {
    std::string path;
    std::u16string name;
    uint64_t reserveBytes = 0;
};

// Applies a data patch in the game folder (holding the patch lock, as a program would), tells
// the player why when it is refused, and posts WM_ExecOK or WM_ExecFail. `installing` is
// cleared when it ends; `figures` show how far it got. Stopped while staging, it keeps the
// patch and the stage for the next start.
class applyDataPatch : public base::Thread {
public:
    applyDataPatch(DataPatchJob job, install::ApplyFigures& figures, std::atomic<bool>& installing)
        : m_job(std::move(job))
        , m_figures(figures)
        , m_installing(installing)
    {
        PrepareMainThreadCalls();
    }
    ~applyDataPatch() override { StopAndJoin(); }

protected:
    void Run() override;

private:
    DataPatchJob m_job;
    install::ApplyFigures& m_figures;
    std::atomic<bool>& m_installing;
    PatchLock m_lock;
};

// Finishes or undoes a data patch's commit that a crash interrupted; false (the player told)
// when it could do neither, and nothing may be patched.
bool RecoverDataPatch();

// Waits while a patch that an earlier launcher started still holds the patch lock, then runs
// `then` on the main thread (nothing when stopped first).
class waitForPatch : public base::Thread {
public:
    explicit waitForPatch(std::function<void()> then)
        : m_then(std::move(then))
    {
        PrepareMainThreadCalls();
    }
    ~waitForPatch() override { StopAndJoin(); }

protected:
    void Run() override;

private:
    std::function<void()> m_then;
};

// The HTTP transfer as the download worker runs it: the first server, then the second when the
// first failed; then timer 100 stops and WM_DLOK or WM_DLFail follows (nothing when stopped,
// and nothing when `mayReport` is given and says no: a pause came first; the timer then goes
// on).
void RunHttpDownload(CFileDownLoad& downloader, const std::function<bool()>& stopped,
    const std::function<bool()>& mayReport = {});

// Runs a worker's body; an exception that leaves it is traced and reported as `failureEvent`,
// so that the script never waits for an event that does not come.
void RunReported(const char* worker, uint32_t failureEvent, const std::function<void()>& body);

} // namespace update
