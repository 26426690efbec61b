// Checked invariants of the machine: on in debug and sanitizer builds (CLIENTUPDATE_CHECKED),
// nothing at all in release builds. A failed check names the condition and where, then aborts:
// the machine's state is wrong and going on would only hide where it went wrong.
#pragma once

namespace squirrel {

[[noreturn]] void InvariantFailed(const char* condition, const char* file, int line);

} // namespace squirrel

#if defined(CLIENTUPDATE_CHECKED)
#define SQ_ASSERT(condition)                                                                       \
    ((condition) ? static_cast<void>(0)                                                            \
                 : ::squirrel::InvariantFailed(#condition, __FILE__, __LINE__))
#else
#define SQ_ASSERT(condition) static_cast<void>(0)
#endif
