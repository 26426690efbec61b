// Trace lines to standard error, enabled by the environment.
#include "DebugTrace.h"

#include "Environment.h"

#include <atomic>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace base {

namespace {
// Atomic so that a sink can be set or removed while another thread is tracing.
std::atomic<TraceSink> s_sink { nullptr };
}

bool TraceEnabled()
{
    // The environment is read on the first call, and that answer holds for the rest of the
    // process.
    static const bool enabled = env::Flag(env::Setting::Trace);
    return enabled;
}

bool TraceActive()
{
    return TraceEnabled() || s_sink.load();
}

void SetTraceSink(TraceSink sink)
{
    s_sink.store(sink);
}

void DebugTraceText(std::string_view text)
{
    // Loaded once, so the test and the call below use the same pointer even when SetTraceSink
    // changes it in between.
    TraceSink sink = s_sink.load();
    if (!TraceEnabled() && !sink)
        return;
    std::string line(text);
    if (line.empty() || line.back() != '\n')
        line.push_back('\n');
    if (sink)
        sink(line);
    if (TraceEnabled())
        std::fwrite(line.data(), 1, line.size(), stderr);
}

void DebugTrace(const char* format, ...)
{
    if (!TraceActive())
        return;
    va_list args;
    va_start(args, format);
    // The first vsnprintf only measures, and it uses up the list it is given, so it gets a copy
    // and args stays fresh for the real pass.
    va_list copy;
    va_copy(copy, args);
    int length = std::vsnprintf(nullptr, 0, format, copy);
    va_end(copy);
    if (length < 0) {
        va_end(args);
        return;
    }
    // One byte more than the length, for the NUL that vsnprintf writes; the view passed on leaves
    // it out.
    std::vector<char> buffer(static_cast<size_t>(length) + 1);
    std::vsnprintf(buffer.data(), buffer.size(), format, args);
    va_end(args);
    DebugTraceText(std::string_view(buffer.data(), static_cast<size_t>(length)));
}

} // namespace base
