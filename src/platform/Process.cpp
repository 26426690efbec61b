// Programs started with posix_spawn from an argument vector; never through a shell.
#include "Process.h"

#include "FileSystem.h"
#include "base/Charset.h"

#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <mutex>
#include <thread>

extern char** environ;

namespace platform {

namespace {

// Tests a set list of ASCII characters, independent of the locale; a no-break space, for example,
// stays part of an argument.
bool IsSpace(char16_t c)
{
    return c == u' ' || c == u'\t' || c == u'\r' || c == u'\n' || c == u'\v' || c == u'\f';
}

// Programs released before they ended, reaped by the message loop.
struct Released {
    pid_t pid;
    int pidfd;
};
// Guards s_released, which is filled by the ChildProcess destructor and emptied by
// ReapReleasedPrograms.
std::mutex s_releasedLock;
std::vector<Released> s_released;

// A negative result means there is no descriptor, whether the call is unknown at build time or
// refused by the kernel. Wait then falls back to short sleeps.
int OpenProcessDescriptor(pid_t pid)
{
#ifdef SYS_pidfd_open
    return static_cast<int>(syscall(SYS_pidfd_open, pid, 0));
#else
    (void)pid;
    return -1;
#endif
}

// Watched descriptors and what runs when they are ready.
std::vector<std::pair<int, std::function<void()>>> s_watched;

std::unique_ptr<ChildProcess> Spawn(const std::vector<std::string>& arguments,
    const std::string& directory, const std::vector<int>& inherited = {})
{
    // The pointers borrow the strings of `arguments`, which outlive the spawn call. The list has
    // to end with a null pointer.
    std::vector<char*> argv;
    for (const std::string& argument : arguments)
        argv.push_back(const_cast<char*>(argument.c_str()));
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    if (!directory.empty())
        posix_spawn_file_actions_addchdir_np(&actions, directory.c_str());
    // With inherited = {7, 9}, descriptor 7 becomes 3 and 9 becomes 4 in the new program. The
    // copies made by dup2 do not carry the close-on-exec flag.
    for (size_t i = 0; i < inherited.size(); ++i)
        posix_spawn_file_actions_adddup2(&actions, inherited[i], 3 + static_cast<int>(i));
    // Signals the launcher ignores for itself (SIGXFSZ) are back to their defaults in the program.
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    sigset_t defaults;
    sigemptyset(&defaults);
    sigaddset(&defaults, SIGXFSZ);
    posix_spawnattr_setsigdefault(&attributes, &defaults);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGDEF);
    // posix_spawn takes arguments[0] as a path, without a PATH search, and returns the error
    // number itself instead of setting errno.
    pid_t pid = 0;
    int result
        = posix_spawn(&pid, arguments[0].c_str(), &actions, &attributes, argv.data(), environ);
    posix_spawnattr_destroy(&attributes);
    posix_spawn_file_actions_destroy(&actions);
    if (result != 0)
        return nullptr;
    return std::make_unique<ChildProcess>(pid, OpenProcessDescriptor(pid));
}

} // namespace

// For example `"a b" c"d` gives `a b` and `c"d`, and `"a"b c"` is the single argument `a"b c`,
// since its middle quote is not followed by white space. A pair of quotes alone gives an empty
// argument.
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

// Does not block: a program still running is handed to the released list together with its
// descriptor. The early return matters, because the list now owns the descriptor and
// ReapReleasedPrograms closes it.
ChildProcess::~ChildProcess()
{
    if (!m_exitCode && !Collect(false)) {
        std::lock_guard guard(s_releasedLock);
        s_released.push_back({ m_pid, m_pidfd });
        return;
    }
    if (m_pidfd >= 0)
        close(m_pidfd);
}

// Collecting first avoids signalling a process id that has been reaped and may belong to another
// program. Until it is reaped, the id stays reserved for this child.
bool ChildProcess::Terminate()
{
    if (Collect(false))
        return false;
    return ::kill(m_pid, SIGTERM) == 0;
}

// Reaps the child at most once and keeps the exit code, since a second waitpid for the same id
// would fail. A false result means still running or an error.
bool ChildProcess::Collect(bool block)
{
    if (m_exitCode)
        return true;
    int status = 0;
    pid_t result;
    do
        result = waitpid(m_pid, &status, block ? 0 : WNOHANG);
    while (result < 0 && errno == EINTR);
    if (result != m_pid)
        return false;
    // A program ended by SIGTERM (15) reports 128 + 15 = 143.
    m_exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    return true;
}

bool ChildProcess::Wait(int32_t timeout)
{
    if (timeout < 0)
        return Collect(true);
    // The steady clock keeps the deadline right when the system time is changed. A timeout of 0
    // checks once and returns.
    auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout);
    for (;;) {
        if (Collect(false))
            return true;
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            until - std::chrono::steady_clock::now())
                        .count();
        if (left <= 0)
            return false;
        // poll may return early, for example on a signal, so its result is not used; the loop asks
        // Collect again and works out the time left.
        if (m_pidfd >= 0) {
            pollfd descriptor { m_pidfd, POLLIN, 0 };
            poll(&descriptor, 1, static_cast<int>(left));
        } else {
            // Without a descriptor the child is looked at every 10 milliseconds or sooner.
            std::this_thread::sleep_for(std::chrono::milliseconds(std::min<long long>(left, 10)));
        }
    }
}

std::unique_ptr<ChildProcess> StartProgram(
    const std::string& file, const std::u16string& parameters, const std::string& directory)
{
    if (file.empty())
        return nullptr;
    bool isUrl = file.find("://") != std::string::npos;
    if (!isUrl && IsExecutableFile(file)) {
        // The working-folder change happens before the program is looked up: anchor the name.
        std::string program = file[0] == '/' ? file : CurrentFolder() + "/" + file;
        std::vector<std::string> arguments { program };
        for (const std::u16string& argument : SplitCommandLine(parameters))
            arguments.push_back(base::ToUtf8(argument));
        return Spawn(arguments, directory);
    }
    // A document must exist, but a URL is passed on unchecked. Success here means that xdg-open
    // started, not that the document opened; `parameters` is not used on this path.
    if (!isUrl && !FileExists(file))
        return nullptr;
    return Spawn({ "/usr/bin/xdg-open", file }, directory);
}

std::unique_ptr<ChildProcess> StartExecutable(const std::string& path,
    const std::vector<std::string>& arguments, const std::string& directory,
    const std::vector<int>& inherited)
{
    if (path.empty() || !IsExecutableFile(path))
        return nullptr;
    // The arguments are passed on as they are, without the splitting StartProgram does, so spaces
    // and quotes in them survive.
    std::vector<std::string> all { path[0] == '/' ? path : CurrentFolder() + "/" + path };
    all.insert(all.end(), arguments.begin(), arguments.end());
    return Spawn(all, directory, inherited);
}

// The temporary ChildProcess is destroyed at once, and its destructor puts a running program on
// the released list.
bool ShellOpen(
    const std::string& file, const std::u16string& parameters, const std::string& directory)
{
    return StartProgram(file, parameters, directory) != nullptr;
}

// Programs without a descriptor are left out, so their end wakes nobody; they are reaped whenever
// ReapReleasedPrograms next runs.
std::vector<int> ReleasedProgramDescriptors()
{
    std::lock_guard guard(s_releasedLock);
    std::vector<int> descriptors;
    for (const Released& program : s_released)
        if (program.pidfd >= 0)
            descriptors.push_back(program.pidfd);
    return descriptors;
}

void ReapReleasedPrograms()
{
    std::lock_guard guard(s_releasedLock);
    std::erase_if(s_released, [](const Released& program) {
        // 0 means still running. A reaped child and a failed wait both drop the entry, so a lost
        // child does not stay in the list.
        if (waitpid(program.pid, nullptr, WNOHANG) == 0)
            return false;
        if (program.pidfd >= 0)
            close(program.pidfd);
        return true;
    });
}

// Unwatching first leaves one handler per descriptor: watching again replaces the old one.
void WatchDescriptor(int descriptor, std::function<void()> ready)
{
    UnwatchDescriptor(descriptor);
    s_watched.emplace_back(descriptor, std::move(ready));
}

void UnwatchDescriptor(int descriptor)
{
    std::erase_if(s_watched, [descriptor](const auto& entry) { return entry.first == descriptor; });
}

std::vector<int> WatchedDescriptors()
{
    std::vector<int> descriptors;
    for (const auto& entry : s_watched)
        descriptors.push_back(entry.first);
    return descriptors;
}

// Returns right after the handler, because the handler may change s_watched and so invalidate the
// loop's iterator. A descriptor that is no longer watched is ignored.
void DescriptorReady(int descriptor)
{
    for (const auto& entry : s_watched) {
        if (entry.first == descriptor) {
            // A copy: the handler may unwatch its descriptor.
            std::function<void()> ready = entry.second;
            ready();
            return;
        }
    }
}

} // namespace platform
