// Diagnostic trace lines: standard error when CLIENTUPDATE_TRACE=1, nowhere otherwise.
#pragma once

#include <string_view>

namespace base {

// True when trace lines are written (CLIENTUPDATE_TRACE=1 at the first call).
bool TraceEnabled();
// True when trace lines go anywhere (enabled, or a sink is set): costly traces check this.
bool TraceActive();

// Writes one printf-formatted trace line (UTF-8). A line feed is added when the text has none.
void DebugTrace(const char* format, ...) __attribute__((format(printf, 1, 2)));

// Writes a finished text as a trace line.
void DebugTraceText(std::string_view text);

// Tests capture trace lines: every line written goes to the sink as well (null removes it).
using TraceSink = void (*)(std::string_view line);
void SetTraceSink(TraceSink sink);

} // namespace base

// The launcher's own name for a trace line.
using base::DebugTrace;
