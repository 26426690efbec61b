// Process-wide launcher values that start-up, the update engine and shut-down share.
#pragma once

#include <atomic>
#include <string>

namespace config {

// The launcher's folder with a trailing "/"; empty until the update settings are loaded.
extern std::u16string ModuleFolder;
// Set when a patch program ran successfully: shut-down starts the game's launcher.
extern std::atomic<int> StartLauncherFlag;
// Set when the player asked to play: shut-down starts the game client.
extern std::atomic<int> StartClientFlag;
// The file name of the game client.
extern std::u16string ClientExeName;

// The values the game's launcher handed over on our command line, passed on unchanged to the
// programs started at exit. Each is at most 2,047 characters.
struct HandOverArguments {
    std::u16string patchIp;
    std::u16string patchPort;
    std::u16string freeArgument1;
    std::u16string freeArgument2;
};

} // namespace config
