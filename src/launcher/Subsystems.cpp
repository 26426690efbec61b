// What each subsystem call does with the subsystems that exist so far. A subsystem that is not
// part of this build yet (display modes, the QZ table, the toolkit's message loop) leaves its
// call without effect.
#include "Subsystems.h"

#include "LauncherTable.h"
#include "base/DebugTrace.h"
#include "platform/Settings.h"
#include "platform/Window.h"
#include "resources/ZipResource.h"
#include "script/ScriptEngine.h"
#include "script/SqTable.h"
#include "update/Events.h"
#include "update/FileDownload.h"

#include <memory>

namespace launcher {

void BuildDisplayModeList()
{
    BuildDisplayModes();
}

void StartToolkit()
{
    script::ScriptEngine::Start();
    script::ScriptEngine::RegisterTable(script::SqTableRecord());
}

void StopToolkit()
{
    script::ScriptEngine::Stop();
}

void RegisterLauncherTable()
{
    script::ScriptEngine::RegisterTable(LauncherTableRecord());
    update::InitializeTransfers();
    update::PrepareMainThreadCalls();
    update::SetEventSink(&LauncherEvents());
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
}

void CloseP2PDownloaderWindows()
{
    // Titles are read up to 255 characters, as the downloader's windows are found elsewhere.
    platform::EnumWindows([](platform::HWND window) {
        std::u16string title = platform::GetWindowText(window).substr(0, 255);
        if (title.find(u"Tarnwick P2P Downloader") != std::u16string::npos)
            platform::PostMessage(window, platform::WM_CLOSE, 0, 0);
        return true;
    });
}

} // namespace launcher
