// A fresh window system on a new headless back-end, for tests that make windows.
#pragma once

#include "platform/Window.h"
#include "platform/headless/HeadlessBackend.h"

#include <memory>

namespace testing_support {

// Forgets every window and class, installs a new headless back-end (with the clock that moves
// only when the test says, unless `manualClock` is false) and returns it.
inline platform::HeadlessBackend& UseHeadlessScreen(bool manualClock = true)
{
    platform::ResetWindowSystem();
    auto backend = std::make_unique<platform::HeadlessBackend>();
    platform::HeadlessBackend& headless = *backend;
    platform::SetBackend(std::move(backend));
    if (manualClock)
        headless.UseManualClock();
    return headless;
}

} // namespace testing_support
