// The X11 back-end: our top-level windows as X windows (unowned ones managed and undecorated,
// owned pop-ups override-redirect), shapes through the Shape extension, surfaces put to the
// server as they are painted, input through one poll() loop over the X connection and an
// eventfd for posts, text through the input method, other programs' windows from the
// window manager's client list or the window tree.
#pragma once

#include "platform/Backend.h"

#include <memory>

namespace platform {

// Opens the display named by DISPLAY; null when there is none to talk to.
std::unique_ptr<Backend> OpenX11Backend();

} // namespace platform
