// The system library: environment, time, dates, files, and running a shell command.
#include "BaseLib.h"
#include "StdLib.h"
#include "Text.h"

#include <spawn.h>
#include <sys/wait.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <ctime>

// The environment of this process, handed to posix_spawn so that the shell sees the same
// variables.
extern char** environ;

namespace squirrel {

namespace {

int32_t SystemGetEnv(Vm* vm)
{
    // A variable that isn't set gives null, which a script can tell from one set to an empty
    // string.
    const char* value = std::getenv(ToNarrow(vm->At(2).AsString()->View()).c_str());
    vm->Push(value ? vm->Shared().MakeString(std::u16string_view(ToWide(value))) : Value());
    return 1;
}

// Runs a shell command: that is this function's job, so the text goes to /bin/sh as given.
// The result is the wait status, as the C library's system() reports it.
int32_t SystemSystem(Vm* vm)
{
    std::string command = ToNarrow(vm->At(2).AsString()->View());
    // posix_spawn takes argv as pointers to writable characters, hence local arrays instead of
    // string literals.
    char shell[] = "/bin/sh";
    char option[] = "-c";
    char* argv[] = { shell, option, command.data(), nullptr };
    pid_t pid;
    // Stays -1 if the shell can't be started, so scripts see -1 for that failure.
    int status = -1;
    if (posix_spawn(&pid, shell, nullptr, nullptr, argv, environ) == 0) {
        // Blocks until the shell ends. A signal can interrupt waitpid, so EINTR means wait again;
        // giving up would leave the child unreaped. The status is not the bare exit code: with the
        // usual encoding, "exit 3" gives 768.
        while (waitpid(pid, &status, 0) < 0 && errno == EINTR) { }
    }
    vm->Push(Value::Integer(status));
    return 1;
}

// Processor time used by the process in seconds, not elapsed time; it hardly moves while the
// program sleeps.
int32_t SystemClock(Vm* vm)
{
    vm->Push(Value::Float(static_cast<float>(std::clock()) / static_cast<float>(CLOCKS_PER_SEC)));
    return 1;
}

int32_t SystemTime(Vm* vm)
{
    vm->Push(Value::Integer(static_cast<int32_t>(std::time(nullptr))));
    return 1;
}

// Both arguments are optional: without a time the current one is used, and without a format local
// time. Pushes a table of the parts.
int32_t SystemDate(Vm* vm)
{
    std::time_t when
        = vm->GetTop() > 1 ? static_cast<std::time_t>(vm->At(2).ToInt()) : std::time(nullptr);
    int32_t format = vm->GetTop() > 2 ? vm->At(3).ToInt() : 'l';
    std::tm parts {};
    // Only 'u' selects UTC; any other number means local time.
    bool ok = format == 'u' ? gmtime_r(&when, &parts) != nullptr
                            : localtime_r(&when, &parts) != nullptr;
    if (!ok)
        return vm->ThrowError(std::string("crt api failure"));
    SharedState& shared = vm->Shared();
    auto* table = new Table(shared);
    Value result(table);
    // The fields keep the C library's ranges except the year: month runs from 0 to 11, wday from 0
    // for Sunday and yday from 0, while tm_year counts from 1900 and is corrected.
    auto set = [&](const char* key, int value) {
        table->Set(shared.MakeString(std::string_view(key)), Value::Integer(value));
    };
    set("sec", parts.tm_sec);
    set("min", parts.tm_min);
    set("hour", parts.tm_hour);
    set("day", parts.tm_mday);
    set("month", parts.tm_mon);
    set("year", parts.tm_year + 1900);
    set("wday", parts.tm_wday);
    set("yday", parts.tm_yday);
    vm->Push(result);
    return 1;
}

int32_t SystemRemove(Vm* vm)
{
    // Failure is raised as a script error; on success nothing is pushed, hence the 0.
    if (std::remove(ToNarrow(vm->At(2).AsString()->View()).c_str()) != 0)
        return vm->ThrowError(std::string("remove() failed"));
    return 0;
}

int32_t SystemRename(Vm* vm)
{
    // Both names are converted into locals first, so their C strings stay valid through the call.
    // On POSIX an existing target file is replaced.
    std::string from = ToNarrow(vm->At(2).AsString()->View());
    std::string to = ToNarrow(vm->At(3).AsString()->View());
    if (std::rename(from.c_str(), to.c_str()) != 0)
        return vm->ThrowError(std::string("rename() failed"));
    return 0;
}

} // namespace

void RegisterSystemLibrary(Vm& vm)
{
    // The -1 lets date be called with no argument, while ".nn" still requires numbers for those
    // given.
    static const NativeEntry kSystem[] = {
        { "getenv", SystemGetEnv, 2, ".s" },
        { "system", SystemSystem, 2, ".s" },
        { "clock", SystemClock, 1, nullptr },
        { "time", SystemTime, 1, nullptr },
        { "date", SystemDate, -1, ".nn" },
        { "remove", SystemRemove, 2, ".s" },
        { "rename", SystemRename, 3, ".ss" },
    };
    RegisterFunctions(vm, vm.m_root.AsTable(), kSystem, std::size(kSystem));
}

} // namespace squirrel
