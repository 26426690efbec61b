// What each subsystem call does with the subsystems the launcher composes.
#include "Subsystems.h"

#include "ConfigurationView.h"
#include "LauncherTable.h"
#include "base/DebugTrace.h"
#include "base/Environment.h"
#include "platform/Backend.h"
#include "platform/PngFile.h"
#include "platform/Settings.h"
#include "platform/Window.h"
#include "resources/ZipResource.h"
#include "script/ScriptClasses.h"
#include "script/ScriptEngine.h"
#include "script/SqTable.h"
#include "ui/ActiveX.h"
#include "ui/PaintManager.h"
#include "ui/WindowHost.h"
#include "update/Events.h"
#include "update/FileDownload.h"
#include "update/P2PLink.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string_view>
#include <vector>

namespace launcher {

void BuildDisplayModeList()
{
    BuildDisplayModes();
}

void StartToolkit()
{
    ui::StartToolkit(nullptr);
    // Web pages show where the display can embed the helper's view.
    if (std::string_view(platform::CurrentBackend().Name()) == "x11")
        ui::SetBrowserFactory(ui::HelperBrowserFactory);
    script::ScriptEngine::Start();
    script::ScriptEngine::RegisterTable(script::SqTableRecord());
    script::RegisterScriptClasses();
}

void StopToolkit()
{
    script::ScriptEngine::Stop();
    ui::SetBrowserFactory(nullptr);
    ui::StopToolkit();
}

void RegisterLauncherTable()
{
    script::ScriptEngine::RegisterTable(LauncherTableRecord());
    update::InitializeTransfers();
    update::PrepareMainThreadCalls();
    update::SetEventSink(&LauncherEvents());
    config::SetScriptView(&ConfigurationView());
}

void OpenSkinResources()
{
    resources::OpenSkinResources();
}

void CloseSkinResources()
{
    resources::CloseSkinResources();
}

resources::CZipResource* SkinResources()
{
    return resources::SkinResources();
}

bool LoadMainModule()
{
    return script::ScriptEngine::LoadModule(u"Main.nut");
}

void RunMessageLoop()
{
    // A skin that shows no window leaves nothing the player could close: nothing to wait for.
    if (!platform::AnyWindowVisible()) {
        DebugTrace("the skin shows no window");
        return;
    }
    ui::CPaintManagerUI::RunMessageLoop();
}

bool PreviewMode()
{
    return env::Text(env::Setting::Preview).has_value();
}

bool RunPreview()
{
    // What is queued (creation, layout, the first paint) runs; the skin's timers do not.
    platform::HWND shown = nullptr;
    for (int round = 0; round < 20 && !shown; ++round) {
        platform::PumpPendingMessages(ui::CPaintManagerUI::PreTranslateMessage);
        platform::EnumWindows([&](platform::HWND window) {
            if (platform::IsWindowVisible(window) && platform::GetWindowSurface(window)) {
                shown = window;
                return false;
            }
            return true;
        });
    }
    platform::Surface* surface = shown ? platform::GetWindowSurface(shown) : nullptr;
    // The moment of the first frame (wall clock, milliseconds), for measurements.
    auto now = std::chrono::system_clock::now().time_since_epoch();
    std::fprintf(stderr, "preview: first frame at %lld ms\n",
        static_cast<long long>(std::chrono::duration_cast<std::chrono::milliseconds>(now).count()));
    if (!surface || surface->width <= 0) {
        std::fprintf(stderr, "preview: the skin showed no window\n");
        return false;
    }
    std::string output = env::Text(env::Setting::Preview).value_or("");
    bool written = platform::SaveWindowPng(shown, output);
    if (!written)
        std::fprintf(stderr, "preview: cannot write %s\n", output.c_str());
    // The skin's windows go as they would at the end of a run.
    platform::DestroyWindow(shown);
    platform::PumpPendingMessages();
    return written;
}

void CloseP2PDownloaderWindows()
{
    update::CloseP2PWindows();
}

} // namespace launcher
