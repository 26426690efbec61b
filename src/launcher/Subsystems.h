// The launcher's calls into the subsystems it composes: display modes, toolkit and script
// engine, the QZ table, skin resources, the main module and the message loop.
#pragma once

namespace resources {
class CZipResource;
}

namespace launcher {

// Fills the display-mode list (width 640..4096, height 480..2048).
void BuildDisplayModeList();
// Starts the toolkit and, with it, the script engine; StopToolkit undoes both.
void StartToolkit();
void StopToolkit();
// Registers the launcher's script table QZ in the root table.
void RegisterLauncherTable();
// Publishes the process-wide skin source ("qzfile" with the archive password, then "skin");
// CloseSkinResources clears and destroys it.
void OpenSkinResources();
void CloseSkinResources();
// The process-wide skin source while it is open, else null.
resources::CZipResource* SkinResources();
// Loads and runs the script module "Main.nut"; false when it cannot be read from any source.
bool LoadMainModule();
// Runs the message loop until the quit message.
void RunMessageLoop();
// Preview mode (CLIENTUPDATE_PREVIEW names a PNG file): the skin runs until its window has
// painted once, the picture is written there, and nothing else happens (no update run, no
// programs started, no settings saved).
bool PreviewMode();
// Runs the skin until its window has painted and writes the picture; false when no window
// showed.
bool RunPreview();
// Posts WM_CLOSE to every top-level window whose title names the P2P downloader.
void CloseP2PDownloaderWindows();

} // namespace launcher
