// What the player learns on the desktop: a notification when the update has ended while the
// launcher's window is minimized or not active, and the download's progress on its task bar
// entry. [Display] Notify=0 in LumoDev.ini switches both off.
#pragma once

#include "platform/WindowTypes.h"

#include <cstdint>

namespace launcher {

// A progress state the engine has set, with the window of its events (main thread): the
// run's end (EM_UpdateOK, EM_UpdateFailed) is told when the window is out of sight.
void NoteProgressState(int32_t state, platform::HWND window);
// A failure event that the player must act on (WM_DLFail, WM_MD5Fail; main thread).
void NoteFailureEvent(uint32_t code, platform::HWND window);
// The download's share done, 0 to 1, as the skin reads its figures (main thread).
void NoteDownloadProgress(double fraction);

} // namespace launcher
