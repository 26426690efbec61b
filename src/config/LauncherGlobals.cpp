// Process-wide launcher values.
#include "LauncherGlobals.h"

namespace config {

std::u16string ModuleFolder;
std::atomic<int> StartLauncherFlag { 0 };
std::atomic<int> StartClientFlag { 0 };
std::u16string ClientExeName;

} // namespace config
