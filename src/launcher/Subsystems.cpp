// What each subsystem call does with the subsystems the launcher composes.
#include "Subsystems.h"

#include "LauncherTable.h"
#include "base/DebugTrace.h"
#include "platform/Settings.h"
#include "platform/Window.h"
#include "resources/ZipResource.h"
#include "script/ScriptClasses.h"
#include "script/ScriptEngine.h"
#include "script/SqTable.h"
#include "ui/PaintManager.h"
#include "ui/WindowHost.h"
#include "update/Events.h"
#include "update/FileDownload.h"
#include "update/P2PLink.h"

#include <memory>

namespace launcher {

void BuildDisplayModeList()
{
    BuildDisplayModes();
}

void StartToolkit()
{
    ui::StartToolkit(nullptr);
    script::ScriptEngine::Start();
    script::ScriptEngine::RegisterTable(script::SqTableRecord());
    script::RegisterScriptClasses();
}

void StopToolkit()
{
    script::ScriptEngine::Stop();
    ui::StopToolkit();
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
    // A skin that shows no window leaves nothing the player could close: nothing to wait for.
    if (!platform::AnyWindowVisible()) {
        DebugTrace("the skin shows no window");
        return;
    }
    ui::CPaintManagerUI::RunMessageLoop();
}

void CloseP2PDownloaderWindows()
{
    update::CloseP2PWindows();
}

} // namespace launcher
