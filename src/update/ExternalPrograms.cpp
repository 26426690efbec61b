// The programs started at exit and their parameter texts.
#include "ExternalPrograms.h"

#include "base/Charset.h"
#include "platform/FileSystem.h"
#include "platform/Process.h"

namespace update {

namespace {

// Builds the parameter texts for two programs and starts each one only when its config flag is
// set. Both texts end in the same optional pair of free arguments.
std::u16string FreeArguments(const config::HandOverArguments& handOver)
{
    // Both or neither: "a" with an empty second argument yields an empty text, not " a".
    if (handOver.freeArgument1.empty() || handOver.freeArgument2.empty())
        return {};
    return u" " + handOver.freeArgument1 + u" " + handOver.freeArgument2;
}

std::string Path(const std::u16string& text)
{
    return platform::NormalizeSeparators(base::ToUtf8(text));
}

} // namespace

std::u16string GameLauncherParameters(const config::HandOverArguments& handOver)
{
    std::u16string parameters;
    // The address decides for both fields; a port without an address is dropped.
    if (!handOver.patchIp.empty())
        parameters = u"PatchIP:" + handOver.patchIp + u" PatchPort:" + handOver.patchPort;
    // Without a patch address the text starts with a space, as in " a b".
    return parameters + FreeArguments(handOver);
}

std::u16string ClientParameters(const config::HandOverArguments& handOver)
{
    return u"NoCheckVersion" + FreeArguments(handOver);
}

bool StartGameLauncher(const config::HandOverArguments& handOver)
{
    if (!config::StartLauncherFlag)
        return false;
    std::string file = Path(config::ModuleFolder + u"launcher.exe");
    if (!platform::FileExists(file))
        return false;
    return platform::ShellOpen(file, GameLauncherParameters(handOver), {});
}

bool StartClient(const config::HandOverArguments& handOver)
{
    if (!config::StartClientFlag)
        return false;
    // The fallback overwrites the shared config value, so later readers get it too; its own
    // existence is not checked here.
    if (!platform::FileExists(Path(config::ClientExeName)))
        config::ClientExeName = u"Client.exe";
    std::string file = Path(config::ModuleFolder + config::ClientExeName);
    return platform::ShellOpen(file, ClientParameters(handOver), Path(config::ModuleFolder));
}

} // namespace update
