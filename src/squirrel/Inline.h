// SQ_ALWAYS_INLINE: for the few-instruction operations the interpreter's loop uses. The loop
// is one large function, where the compiler would otherwise call them out of line.
#pragma once

#if defined(__GNUC__)
#define SQ_ALWAYS_INLINE [[gnu::always_inline]] inline
#else
#define SQ_ALWAYS_INLINE inline
#endif
