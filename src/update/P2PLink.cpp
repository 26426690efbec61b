// The P2P link worker and the downloader's start.
#include "P2PLink.h"

#include "Events.h"
#include "P2PContract.h"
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
    const std::u16string& torrentName, const std::u16string& baseUrl)
{
    std::string folder = base::ToUtf8(config::ModuleFolder);
    return { folder, folder, base::ToUtf8(torrentName), base::ToUtf8(baseUrl), "15000", "-1" };
}

std::u16string P2PDownloaderCommandLine(
    const std::u16string& torrentName, const std::u16string& baseUrl)
{
    return u"  \"" + config::ModuleFolder + u"\" \"" + config::ModuleFolder + u"\" \"" + torrentName
        + u"\" \"" + baseUrl + u"\" 15000 -1 ";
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

std::unique_ptr<platform::ChildProcess> StartP2PDownloader(
    const std::u16string& torrentName, const std::u16string& baseUrl)
{
    std::string program = ModuleFolderPath() + kP2PProgram;
    if (!platform::IsExecutableFile(program))
        return nullptr;
    DebugTrace("Starting %s%s", program.c_str(),
        base::ToUtf8(P2PDownloaderCommandLine(torrentName, baseUrl)).c_str());
    // Started from an argument vector: folders with quotes or blanks arrive intact.
    return platform::StartExecutable(
        program, P2PDownloaderArguments(torrentName, baseUrl), ModuleFolderPath());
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

bool StartP2PDownload(const std::u16string& torrentName, const std::u16string& baseUrl,
    P2PFigures& figures, P2PProcess& process)
{
    if (!platform::IsExecutableFile(ModuleFolderPath() + kP2PProgram) || !P2PEnabled())
        return false;
    CloseP2PWindows();
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    // Every download starts from a fresh status: nothing of the last one's final code.
    ResetP2PStatusFile();
    figures.downloadedAmount.store(0);
    figures.speed.store(0);
    figures.status.store(0);
    std::unique_ptr<platform::ChildProcess> child = StartP2PDownloader(torrentName, baseUrl);
    if (!child)
        return false;
    process.Replace(std::move(child));
    process.reported = false;
    std::this_thread::sleep_for(std::chrono::milliseconds(800));
    return true;
}

cThreadLSC::cThreadLSC(CFileDownLoad& downloader, P2PFigures& figures, std::atomic<bool>& p2pMode,
    P2PProcess& process, std::u16string torrentName, std::u16string baseUrl)
    : m_downloader(downloader)
    , m_figures(figures)
    , m_p2pMode(p2pMode)
    , m_process(process)
    , m_torrentName(std::move(torrentName))
    , m_baseUrl(std::move(baseUrl))
{
    PrepareMainThreadCalls();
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
        // Gone, or never there: started again a few times, then HTTP takes over.
        if (++restarts > kMaxRestarts) {
            DebugTrace(
                "P2P downloader not running after %d restarts; switching to HTTP", kMaxRestarts);
            return Outcome::UseHttp;
        }
        if (!Sleep(200))
            return Outcome::None;
        std::unique_ptr<platform::ChildProcess> child
            = StartP2PDownloader(m_torrentName, m_baseUrl);
        if (!child)
            return Outcome::UseHttp;
        m_process.Replace(std::move(child));
        Sleep(800);
    }
    return Outcome::None;
}

void cThreadLSC::Run()
{
    RunReported("cThreadLSC", WM_DLFail, [this] {
        m_downloader.ClearStop();
        platform::NamedMutex watching(kP2PLauncherMutex);
        int restarts = 0;
        Outcome outcome = Outcome::None;
        while (outcome == Outcome::None && !StopRequested()) {
            outcome = Poll(restarts);
            if (outcome == Outcome::None)
                Sleep(200);
        }
        if (StopRequested() || !Sleep(200))
            return;
        // From here the download's end is reported: a pause would come too late.
        m_process.reported = true;
        // The download's progress timer ends with the download, as over HTTP (which stops it
        // itself below).
        if (outcome != Outcome::UseHttp)
            StopTimer(kDownloadTimer);
        switch (outcome) {
        case Outcome::Complete:
            PostEvent(WM_DLOK);
            break;
        case Outcome::Failed:
            m_downloader.ShowP2PFailureBox(ModuleFolderPath());
            PostEvent(WM_DLFail);
            break;
        case Outcome::UseHttp: {
            // The HTTP transfer runs here, on the link's own thread, from the first byte.
            m_p2pMode.store(false);
            m_downloader.startFromZero = true;
            RunHttpDownload(m_downloader, [this] { return StopRequested(); });
            break;
        }
        case Outcome::None:
            break;
        }
    });
}

} // namespace update
