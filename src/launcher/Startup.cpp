// Start-up and shut-down of the launcher.
#include "Startup.h"

#include "Subsystems.h"
#include "base/Charset.h"
#include "base/DebugTrace.h"
#include "config/Configuration.h"
#include "config/IniFile.h"
#include "config/LocalizedText.h"
#include "platform/Backend.h"
#include "platform/FileSystem.h"
#include "platform/NamedMutex.h"
#include "platform/Process.h"
#include "platform/Settings.h"
#include "update/ExternalPrograms.h"

namespace launcher {

namespace {

// The text buffers of the hand-over values hold 2,048 characters with the NUL.
constexpr size_t kValueLimit = 2047;

void ShowBootMessage(const char16_t* textKey, const char16_t* textDefault,
    const char16_t* captionKey, const char16_t* captionDefault)
{
    std::u16string text = config::GetBootText(textKey, textDefault).ToU16String();
    std::u16string caption = config::GetBootText(captionKey, captionDefault).ToU16String();
    platform::CurrentBackend().MessageBox(text, caption, platform::MB_OK);
}

// Hands over to the alternative updater when LumoDev.ini asks for it and the program exists.
bool RedirectToAlternativeUpdater()
{
    config::IniFile dev;
    dev.Load("LumoDev.ini");
    dev.SelectSection(u"client");
    if (dev.GetInt(u"clienttype", 0) != 1)
        return false;
    std::string path = platform::ExecutableFolder() + "vEdEzir.exe";
    if (!platform::FileExists(path))
        return false;
    platform::ShellOpen(path, {}, {});
    return true;
}

void CheckDesktop()
{
    platform::Backend& backend = platform::CurrentBackend();
    platform::DesktopBitsPerPixel = backend.ScreenBitsPerPixel();
    platform::DesktopIsR5G6B5 = platform::DesktopBitsPerPixel == 16
        && backend.CurrentDisplayFormat() == platform::kDisplayFormatR5G6B5;
}

void Shutdown(const config::HandOverArguments& handOver)
{
    CloseSkinResources();
    FinishWorkers();
    if (config::g_settings) {
        config::SaveServerSelection(*config::g_settings, config::g_settings->selectedZone);
        config::g_settings.reset();
        DebugTrace("Shutdown: workers stopped, server selection saved");
    }
    StopToolkit();
    update::StartGameLauncher(handOver);
    update::StartClient(handOver);
}

// Waits for a worker to end after asking it to stop, then destroys it.
void StopWorker(std::unique_ptr<base::Thread>& worker)
{
    if (!worker)
        return;
    if (worker->IsRunning())
        DebugTrace("Stopping thread (handle=%X).", worker->HandleValue());
    worker->RequestStop();
    worker->Join();
    worker.reset();
}

} // namespace

config::HandOverArguments ReadHandOverArguments(const std::vector<std::u16string>& arguments)
{
    config::HandOverArguments handOver;
    for (size_t i = 2; i < arguments.size(); ++i) {
        std::u16string argument = arguments[i].substr(0, kValueLimit);
        size_t colon = argument.find(u':');
        if (colon == std::u16string::npos) {
            if (handOver.freeArgument1.empty())
                handOver.freeArgument1 = argument;
            else if (handOver.freeArgument2.empty())
                handOver.freeArgument2 = argument;
            continue;
        }
        std::u16string_view key(argument.data(), colon);
        std::u16string value = argument.substr(colon + 1);
        if (key == u"PatchIP")
            handOver.patchIp = value;
        else if (key == u"PatchPort")
            handOver.patchPort = value;
    }
    return handOver;
}

void FinishWorkers()
{
    config::internal_Update* settings = config::g_settings.get();
    if (settings) {
        settings->stopRequested = true;
        StopWorker(settings->downloadWorker);
        StopWorker(settings->execWorker);
        StopWorker(settings->md5Worker);
        StopWorker(settings->p2pLink);
    }
    CloseP2PDownloaderWindows();
}

int LauncherMain(int argc, char** argv)
{
    std::vector<std::u16string> arguments;
    for (int i = 0; i < argc; ++i)
        arguments.push_back(base::FromUtf8(argv[i]));

    BuildDisplayModeList();
    StartToolkit();
    RegisterLauncherTable();

    // The hand-over values are read before the configuration load so that a patch server
    // named by the game's launcher reaches the update settings.
    config::HandOverArguments handOver = ReadHandOverArguments(arguments);
    std::u16string windowName;
    config::LoadConfiguration(windowName, handOver.patchIp, handOver.patchPort);
    config::g_settings->stringStore.SelectSection(u"BOOT");

    static platform::NamedMutex instance("clientupdate");
    if (instance.AlreadyExisted()) {
        if (arguments.size() <= 2)
            ShowBootMessage(u"ALREADY_EXISTS_ERROR", u"clientupdate.exe now runing",
                u"ALREADY_EXISTS_TITLE", u"ALREADY EXISTS");
        return -1;
    }

    if (RedirectToAlternativeUpdater())
        return 0;
    CheckDesktop();

    if (arguments.size() < 2 || base::ToUtf8(arguments[1]) != platform::HandOverCode())
        return 0;

    OpenSkinResources();
    if (LoadMainModule()) {
        RunMessageLoop();
    } else {
        config::g_settings->stringStore.SelectSection(u"BOOT");
        ShowBootMessage(
            u"LOAD_MAINWND_ERROR", u"load MainWnd error", u"NOT_QZFILE_TITLE", u"qzfile.res");
    }
    Shutdown(handOver);
    return 0;
}

} // namespace launcher
