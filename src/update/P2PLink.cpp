// The P2P link worker and the downloader's start.
#include "P2PLink.h"

#include "Events.h"
#include "P2PContract.h"
#include "PatchGuard.h"
#include "Workers.h"
#include "base/Charset.h"
#include "base/DebugTrace.h"
#include "config/IniFile.h"
#include "config/LauncherGlobals.h"
#include "platform/FileSystem.h"
#include "platform/NamedMutex.h"
#include "platform/Process.h"
#include "platform/Window.h"

#include <chrono>
#include <filesystem>
#include <thread>

namespace update {

namespace {

std::string ModuleFolderPath()
{
    return platform::NormalizeSeparators(base::ToUtf8(config::ModuleFolder));
}

void TakeFigures(const P2PStatusRead& read, P2PFigures& figures)
{
    if (read.downloadedAmount)
        figures.downloadedAmount.store(*read.downloadedAmount);
    if (read.speed)
        figures.speed.store(*read.speed);
    if (read.status)
        figures.status.store(*read.status);
}

// The player's consent to P2P: [P2P] Enabled of LumoDev.ini (on unless 0).
bool P2PEnabled()
{
    config::IniFile dev;
    if (!dev.Load("LumoDev.ini"))
        return true;
    dev.SelectSection(u"P2P");
    return dev.GetInt(u"Enabled", 1) != 0;
}

} // namespace

std::vector<std::string> P2PDownloaderArguments(
    const std::u16string& torrentName, const std::u16string& baseUrl, const P2PTerms& terms)
{
    std::string folder = base::ToUtf8(config::ModuleFolder);
    std::vector<std::string> arguments { folder, folder, base::ToUtf8(torrentName),
        base::ToUtf8(baseUrl), "15000", "-1" };
    if (terms.size >= 0)
        arguments.insert(arguments.end(), { "--size", std::to_string(terms.size) });
    if (terms.reserveBytes >= 0)
        arguments.insert(arguments.end(), { "--reserve", std::to_string(terms.reserveBytes) });
    return arguments;
}

std::u16string P2PDownloaderCommandLine(
    const std::u16string& torrentName, const std::u16string& baseUrl, const P2PTerms& terms)
{
    std::u16string line = u"  \"" + config::ModuleFolder + u"\" \"" + config::ModuleFolder
        + u"\" \"" + torrentName + u"\" \"" + baseUrl + u"\" 15000 -1 ";
    if (terms.size >= 0)
        line += u"--size " + base::FromUtf8(std::to_string(terms.size)) + u" ";
    if (terms.reserveBytes >= 0)
        line += u"--reserve " + base::FromUtf8(std::to_string(terms.reserveBytes)) + u" ";
    return line;
}

void P2PProcess::Replace(std::unique_ptr<platform::ChildProcess> started)
{
    std::lock_guard guard(lock);
    child = std::move(started);
}

bool P2PProcess::End(int32_t milliseconds)
{
    std::lock_guard guard(lock);
    if (!child)
        return true;
    if (child->Terminate() && !child->Wait(milliseconds)) {
        DebugTrace("P2P downloader did not end within %d ms", milliseconds);
        return false;
    }
    child.reset();
    return true;
}

std::optional<int> P2PProcess::ExitCode()
{
    std::lock_guard guard(lock);
    if (!child || !child->Wait(0))
        return std::nullopt;
    return child->ExitCode();
}

std::unique_ptr<platform::ChildProcess> StartP2PDownloader(
    const std::u16string& torrentName, const std::u16string& baseUrl, const P2PTerms& terms)
{
    std::string program = ModuleFolderPath() + kP2PProgram;
    if (!platform::IsExecutableFile(program))
        return nullptr;
    DebugTrace("Starting %s%s", program.c_str(),
        base::ToUtf8(P2PDownloaderCommandLine(torrentName, baseUrl, terms)).c_str());
    // Started from an argument vector: folders with quotes or blanks arrive intact.
    return platform::StartExecutable(
        program, P2PDownloaderArguments(torrentName, baseUrl, terms), ModuleFolderPath());
}

void CloseP2PWindows()
{
    platform::EnumWindows([](platform::HWND window) {
        std::u16string title = platform::GetWindowText(window).substr(0, kP2PTitleLimit);
        if (title.find(kP2PWindowTitle) != std::u16string::npos)
            platform::PostMessage(window, platform::WM_CLOSE, 0, 0);
        return true;
    });
}

bool P2PAvailable()
{
    return platform::IsExecutableFile(ModuleFolderPath() + kP2PProgram) && P2PEnabled();
}

void CleanP2PFolder()
{
    namespace fs = std::filesystem;
    fs::path folder = fs::path(ModuleFolderPath()) / "Download" / "p2p";
    std::error_code error;
    // A link in its place is not followed: what it points at is not ours.
    if (!fs::is_directory(fs::symlink_status(folder, error)))
        return;
    int removed = 0;
    for (fs::directory_iterator entry(folder, error), end; !error && entry != end;
         entry.increment(error)) {
        std::error_code removeError;
        if (entry->is_symlink(removeError) || entry->is_regular_file(removeError))
            removed += fs::remove(entry->path(), removeError) ? 1 : 0;
    }
    if (removed > 0)
        DebugTrace("Removed %d copies left in Download/p2p by earlier downloaders", removed);
}

cThreadLSC::cThreadLSC(CFileDownLoad& downloader, P2PFigures& figures, std::atomic<bool>& p2pMode,
    P2PProcess& process, std::u16string torrentName, std::u16string baseUrl, P2PTerms terms)
    : m_downloader(downloader)
    , m_figures(figures)
    , m_p2pMode(p2pMode)
    , m_process(process)
    , m_torrentName(std::move(torrentName))
    , m_baseUrl(std::move(baseUrl))
    , m_terms(terms)
{
    PrepareMainThreadCalls();
}

void cThreadLSC::OnStopRequested()
{
    m_downloader.RequestStop();
    m_pauseChanged.notify_all();
}

bool cThreadLSC::Sleep(int milliseconds) const
{
    for (int waited = 0; waited < milliseconds; waited += 20) {
        if (StopRequested())
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return !StopRequested();
}

bool cThreadLSC::Pause()
{
    {
        std::lock_guard guard(m_pauseLock);
        if (m_process.reported.load())
            return false;
        m_paused = true;
    }
    // Over HTTP (after the hand-back) the transfer stops within a second, keeping its file.
    if (!m_p2pMode.load())
        m_downloader.RequestStop();
    m_pauseChanged.notify_all();
    return true;
}

void cThreadLSC::Resume()
{
    {
        std::lock_guard guard(m_pauseLock);
        m_paused = false;
    }
    m_pauseChanged.notify_all();
}

bool cThreadLSC::Paused()
{
    std::lock_guard guard(m_pauseLock);
    return m_paused;
}

bool cThreadLSC::WaitWhilePaused()
{
    std::unique_lock guard(m_pauseLock);
    while (m_paused && !StopRequested())
        m_pauseChanged.wait_for(guard, std::chrono::milliseconds(200));
    return !StopRequested();
}

bool cThreadLSC::MayReport()
{
    std::lock_guard guard(m_pauseLock);
    if (m_paused)
        return false;
    m_process.reported = true;
    return true;
}

// Closes old downloader windows, resets the status and starts the downloader; false when it
// cannot be started (HTTP takes over).
bool cThreadLSC::Start()
{
    CloseP2PWindows();
    if (!Sleep(100))
        return false;
    // Every download starts from a fresh status: nothing of the last one's final code.
    ResetP2PStatusFile();
    m_figures.downloadedAmount.store(0);
    m_figures.speed.store(0);
    m_figures.status.store(0);
    std::unique_ptr<platform::ChildProcess> child
        = StartP2PDownloader(m_torrentName, m_baseUrl, m_terms);
    if (!child)
        return false;
    m_process.Replace(std::move(child));
    Sleep(800);
    return true;
}

cThreadLSC::Outcome cThreadLSC::Poll(int& restarts)
{
    if (std::optional<P2PStatusRead> read = ReadP2PStatusFile())
        TakeFigures(*read, m_figures);
    switch (m_figures.status.load()) {
    case kP2PComplete:
        ResetP2PStatusFile();
        return Outcome::Complete;
    case kP2PFailed:
        ResetP2PStatusFile();
        return Outcome::Failed;
    case kP2PSwitchToHttp:
        ResetP2PStatusFile();
        return Outcome::UseHttp;
    default:
        break;
    }
    bool running;
    {
        platform::NamedMutex probe(kP2PRunningMutex);
        running = probe.AlreadyExisted();
    }
    if (!running) {
        // A downloader that could not write its status file (a full disk) says it with its
        // exit code.
        std::optional<int> code = m_process.ExitCode();
        if (code == kP2PFailed || code == kP2PSwitchToHttp) {
            DebugTrace("P2P downloader ended with code %d", *code);
            ResetP2PStatusFile();
            return *code == kP2PFailed ? Outcome::Failed : Outcome::UseHttp;
        }
        // Gone, or never there: started again a few times, then HTTP takes over.
        if (++restarts > kMaxRestarts) {
            DebugTrace(
                "P2P downloader not running after %d restarts; switching to HTTP", kMaxRestarts);
            return Outcome::UseHttp;
        }
        if (!Sleep(200))
            return Outcome::None;
        std::unique_ptr<platform::ChildProcess> child
            = StartP2PDownloader(m_torrentName, m_baseUrl, m_terms);
        if (!child)
            return Outcome::UseHttp;
        m_process.Replace(std::move(child));
        Sleep(800);
    }
    return Outcome::None;
}

void cThreadLSC::RunHttp()
{
    // The HTTP transfer runs here, on the link's own thread, from the first byte; a pause stops
    // it and the resume goes on from its partial file.
    m_p2pMode.store(false);
    m_downloader.startFromZero = true;
    for (;;) {
        m_downloader.ClearStop();
        if (StopRequested())
            return;
        RunHttpDownload(
            m_downloader, [this] { return StopRequested(); }, [this] { return MayReport(); });
        if (StopRequested() || m_process.reported.load())
            return;
        // Paused: stopped (or ended just as the pause came; then its event is sent on resume).
        if (!WaitWhilePaused())
            return;
        if (m_downloader.Result() == DownloadResult::Complete) {
            if (MayReport())
                PostEvent(WM_DLOK);
            return;
        }
    }
}

void cThreadLSC::Run()
{
    RunReported("cThreadLSC", WM_DLFail, [this] {
        m_downloader.ClearStop();
        platform::NamedMutex watching(kP2PLauncherMutex);
        int restarts = 0;
        Outcome outcome = Start() ? Outcome::None : Outcome::UseHttp;
        while (outcome == Outcome::None && !StopRequested()) {
            if (Paused()) {
                // The downloader ends its session once the range in flight has arrived; what
                // it has stays for its next start. Waited for here, never by the window.
                m_process.End(10000);
                m_figures.speed.store(0);
                if (!WaitWhilePaused())
                    return;
                restarts = 0;
                if (!Start())
                    outcome = Outcome::UseHttp;
                continue;
            }
            outcome = Poll(restarts);
            if (outcome == Outcome::None)
                Sleep(200);
        }
        if (StopRequested() || !Sleep(200))
            return;
        if (outcome == Outcome::UseHttp) {
            RunHttp();
            return;
        }
        // An end that comes while paused is reported on resume.
        while (!MayReport())
            if (!WaitWhilePaused())
                return;
        // The download's progress timer ends with the download, as over HTTP.
        StopTimer(kDownloadTimer);
        switch (outcome) {
        case Outcome::Complete:
            // The downloader put the patch in place: that file is the launcher's own download.
            if (m_downloader.recordOwnDownload && !RecordOwnFile(m_downloader.localName))
                DebugTrace("P2P: the record of the download cannot be written");
            PostEvent(WM_DLOK);
            break;
        case Outcome::Failed:
            if (m_downloader.recordOwnDownload)
                ForgetOwnDownload(m_downloader.localName);
            m_downloader.ShowP2PFailureBox(ModuleFolderPath());
            PostEvent(WM_DLFail);
            break;
        case Outcome::UseHttp:
        case Outcome::None:
            break;
        }
    });
}

} // namespace update
