// What each subsystem call does with the subsystems that exist so far. A subsystem that is not
// part of this build yet leaves its call without effect, and the main module cannot be loaded
// without a script engine, so start-up reports that and shuts down normally.
#include "Subsystems.h"

#include "base/DebugTrace.h"
#include "platform/Settings.h"
#include "resources/ZipResource.h"

#include <memory>

namespace launcher {

void BuildDisplayModeList()
{
}

void StartToolkit()
{
}

void StopToolkit()
{
}

void RegisterLauncherTable()
{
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
    DebugTrace("Main.nut: no script engine in this build");
    return false;
}

void RunMessageLoop()
{
}

void CloseP2PDownloaderWindows()
{
}

} // namespace launcher
