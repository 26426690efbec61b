// Programs started with posix_spawn from an argument vector; never through a shell.
#include "Process.h"

#include "FileSystem.h"
#include "base/Charset.h"

#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace platform {

namespace {

bool IsSpace(char16_t c)
{
    return c == u' ' || c == u'\t' || c == u'\r' || c == u'\n' || c == u'\v' || c == u'\f';
}

bool Spawn(const std::vector<std::string>& arguments, const std::string& directory)
{
    std::vector<char*> argv;
    for (const std::string& argument : arguments)
        argv.push_back(const_cast<char*>(argument.c_str()));
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    if (!directory.empty())
        posix_spawn_file_actions_addchdir_np(&actions, directory.c_str());
    pid_t pid = 0;
    int result = posix_spawn(&pid, arguments[0].c_str(), &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    return result == 0;
}

} // namespace

std::vector<std::u16string> SplitCommandLine(std::u16string_view line)
{
    std::vector<std::u16string> arguments;
    size_t i = 0;
    while (i < line.size()) {
        while (i < line.size() && IsSpace(line[i]))
            ++i;
        if (i >= line.size())
            break;
        std::u16string argument;
        if (line[i] == u'"') {
            ++i;
            while (i < line.size()) {
                if (line[i] == u'"' && (i + 1 == line.size() || IsSpace(line[i + 1]))) {
                    ++i;
                    break;
                }
                argument.push_back(line[i++]);
            }
        } else {
            while (i < line.size() && !IsSpace(line[i]))
                argument.push_back(line[i++]);
        }
        arguments.push_back(std::move(argument));
    }
    return arguments;
}

bool ShellOpen(
    const std::string& file, const std::u16string& parameters, const std::string& directory)
{
    if (file.empty())
        return false;
    bool isUrl = file.find("://") != std::string::npos;
    if (!isUrl && IsExecutableFile(file)) {
        // The working-folder change happens before the program is looked up: anchor the name.
        std::string program = file[0] == '/' ? file : CurrentFolder() + "/" + file;
        std::vector<std::string> arguments { program };
        for (const std::u16string& argument : SplitCommandLine(parameters))
            arguments.push_back(base::ToUtf8(argument));
        return Spawn(arguments, directory);
    }
    if (!isUrl && !FileExists(file))
        return false;
    return Spawn({ "/usr/bin/xdg-open", file }, directory);
}

} // namespace platform
