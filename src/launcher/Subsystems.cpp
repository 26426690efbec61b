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
#include "update/P2PLink.h"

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
    update::CloseP2PWindows();
}

} // namespace launcher
