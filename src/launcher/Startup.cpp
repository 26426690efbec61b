// Start-up and shut-down of the launcher.
#include "Startup.h"

#include "Subsystems.h"
#include "base/Charset.h"
#include "base/DebugTrace.h"
#include "config/Configuration.h"
#include "config/IniFile.h"
#include "config/LauncherGlobals.h"
#include "install/Applier.h"
#include "config/LocalizedText.h"
#include "platform/Backend.h"
#include "platform/FileSystem.h"
#include "platform/NamedMutex.h"
#include "platform/Notifications.h"
#include "platform/Process.h"
#include "platform/Settings.h"
#include "platform/Window.h"
#include "update/ExternalPrograms.h"
#include "update/FileDownload.h"
#include "update/UpdateRun.h"

#include <chrono>
#include <csignal>
#include <thread>

namespace launcher {

namespace {

std::unique_ptr<update::UpdateRun> s_run;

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

// The device scale, before the first window: CLIENTUPDATE_SCALE, else [Display] Scale in
// LumoDev.ini when 1 to 3, else (auto, the default) what the desktop asks for.
void ChooseDisplayScale()
{
    config::IniFile dev;
    dev.Load("LumoDev.ini");
    dev.SelectSection(u"Display");
    int scale = platform::ChooseDeviceScale(dev.GetText(u"Scale").ToUtf8());
    platform::SetDeviceScale(scale);
    DebugTrace("display: %d device pixels to a skin pixel", scale);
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
        s_run.reset();
        config::g_settings.reset();
        DebugTrace("Shutdown: workers stopped, server selection saved");
    }
    platform::StopNotifications();
    StopToolkit();
    update::StartGameLauncher(handOver);
    update::StartClient(handOver);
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

update::UpdateRun* CurrentUpdateRun()
{
    config::internal_Update* settings = config::g_settings.get();
    if (!settings)
        return nullptr;
    if (!s_run || !s_run->WorksFrom(settings))
        s_run = std::make_unique<update::UpdateRun>(*settings);
    return s_run.get();
}

bool FinishWorkers(std::chrono::milliseconds limit)
{
    bool allStopped = true;
    if (s_run && s_run->WorksFrom(config::g_settings.get())) {
        allStopped = s_run->StopWorkers(limit);
        if (!allStopped) {
            // What a worker left running may still ask of the main thread is refused from
            // now on, and the run and the record it uses are never freed.
            platform::CloseMessageQueue();
            s_run.release();
            config::g_settings.release();
        }
    }
    CloseP2PDownloaderWindows();
    return allStopped;
}

int LauncherMain(int argc, char** argv)
{
    // A file-size limit fails the write that crosses it ("file too large"), which the transfer
    // reports, instead of ending the launcher. Programs we start get the default back.
    std::signal(SIGXFSZ, SIG_IGN);

    std::vector<std::u16string> arguments;
    for (int i = 0; i < argc; ++i)
        arguments.push_back(base::FromUtf8(argv[i]));

    BuildDisplayModeList();
    ChooseDisplayScale();
    StartToolkit();
    RegisterLauncherTable();

    // The hand-over values are read before the configuration load so that a patch server
    // named by the game's launcher reaches the update settings.
    config::HandOverArguments handOver = ReadHandOverArguments(arguments);
    std::u16string windowName;

    // One launcher per user: a second one only reads what it needs for its message, before
    // the configuration load could clean up or rewrite files the first one is working on.
    static platform::NamedMutex instance("clientupdate");
    if (instance.AlreadyExisted()) {
        if (arguments.size() <= 2) {
            config::LoadConfiguration(windowName, handOver.patchIp, handOver.patchPort, true);
            ShowBootMessage(u"ALREADY_EXISTS_ERROR", u"clientupdate.exe now runing",
                u"ALREADY_EXISTS_TITLE", u"ALREADY EXISTS");
        }
        return -1;
    }

    config::LoadConfiguration(windowName, handOver.patchIp, handOver.patchPort);
    CurrentUpdateRun();
    config::g_settings->stringStore.SelectSection(u"BOOT");

    if (RedirectToAlternativeUpdater())
        return 0;
    CheckDesktop();

    if (arguments.size() < 2 || base::ToUtf8(arguments[1]) != platform::HandOverCode())
        return 0;

    OpenSkinResources();
    if (PreviewMode()) {
        bool written = LoadMainModule() && RunPreview();
        CloseSkinResources();
        FinishWorkers();
        StopToolkit();
        return written ? 0 : 1;
    }
    // What downloaders of earlier runs left behind (their copies, once seeding ended).
    update::CleanP2PFolder();
    // A data patch's commit that a crash cut short is finished before anything reads the game.
    install::ApplyReport recovered = install::RecoverInterruptedPatch(
        platform::NormalizeSeparators(base::ToUtf8(config::ModuleFolder)));
    if (!recovered.Ok())
        DebugTrace("Startup: %s", recovered.Describe().c_str());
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
