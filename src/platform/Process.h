// Starting other programs, and the command-line splitting rule applied to their parameters.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace platform {

// Splits a command line into arguments: white space separates them; an argument that begins
// with a double quote runs to the next double quote followed by white space or the end (that
// quote removed), or to the end when there is none; other quotes are ordinary characters; there
// are no escapes.
std::vector<std::u16string> SplitCommandLine(std::u16string_view commandLine);

// A started program. Waiting for it reads its exit code; one that is released without having
// ended is reaped by the message loop once it ends, so that it leaves no zombie behind.
class ChildProcess {
public:
    ChildProcess(int pid, int pidfd)
        : m_pid(pid)
        , m_pidfd(pidfd)
    {
    }
    ~ChildProcess();
    int Id() const { return m_pid; }
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;

    // Waits up to `timeout` milliseconds (-1: without limit); true once the program has ended.
    bool Wait(int32_t timeout = -1);
    // The exit code once the program has ended (128 + the signal's number when a signal ended
    // it); none while it runs.
    std::optional<int> ExitCode() const { return m_exitCode; }
    // Asks the program to end (SIGTERM), as a session's end would; false once it has ended.
    bool Terminate();

private:
    bool Collect(bool block);

    int m_pid;
    int m_pidfd; // -1 where the kernel has no process descriptors
    std::optional<int> m_exitCode;
};

// Opens a file the way the desktop shell does: an executable runs directly with its parameter
// text split by SplitCommandLine, in the given working folder (empty: the current one); a URL
// or a document opens through xdg-open. Null when nothing could be started.
std::unique_ptr<ChildProcess> StartProgram(
    const std::string& file, const std::u16string& parameters, const std::string& directory);

// Starts the executable `path` directly (never through a document opener) with the given
// arguments (argv[1] onwards) in `directory` (empty: the current one). The descriptors in
// `inherited` become the program's descriptors 3, 4, ... Null when it is not an executable
// file or cannot be started.
std::unique_ptr<ChildProcess> StartExecutable(const std::string& path,
    const std::vector<std::string>& arguments, const std::string& directory,
    const std::vector<int>& inherited = {});

// StartProgram without waiting. False when nothing could be started.
bool ShellOpen(
    const std::string& file, const std::u16string& parameters, const std::string& directory);

// Descriptors that become readable when a released program ends (the message loop waits on
// them), and the reaping of released programs that have ended (the message loop calls it).
std::vector<int> ReleasedProgramDescriptors();
void ReapReleasedPrograms();

// Descriptors the message loop waits on besides its own (a pipe or socket to a program we
// started): `ready` runs on the main thread when the descriptor is readable or hung up, until
// it is unwatched. Main thread only.
void WatchDescriptor(int descriptor, std::function<void()> ready);
void UnwatchDescriptor(int descriptor);
std::vector<int> WatchedDescriptors();
void DescriptorReady(int descriptor);

} // namespace platform
