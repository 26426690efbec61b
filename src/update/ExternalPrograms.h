// Starting the game client and the game's launcher at exit.
#pragma once

#include "config/LauncherGlobals.h"

#include <string>

namespace update {

// The parameter text of the game's launcher: "PatchIP:%s PatchPort:%s" when a patch address was
// handed over, then " %s %s" with the free arguments when both are non-empty.
std::u16string GameLauncherParameters(const config::HandOverArguments& handOver);
// The parameter text of the client: "NoCheckVersion", then " %s %s" as above.
std::u16string ClientParameters(const config::HandOverArguments& handOver);

// Starts ModuleFolder + "launcher.exe", when StartLauncherFlag is set and the file exists.
// Returns true when a program was started.
bool StartGameLauncher(const config::HandOverArguments& handOver);
// Starts ModuleFolder + ClientExeName (or "Client.exe" when no such file exists in the current
// folder) in ModuleFolder, when StartClientFlag is set. Returns true when it was started.
bool StartClient(const config::HandOverArguments& handOver);

} // namespace update
