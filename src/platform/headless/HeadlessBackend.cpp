// The headless back-end.
#include "HeadlessBackend.h"

#include "base/Charset.h"
#include "base/Environment.h"
#include "platform/Input.h"
#include "platform/PngFile.h"
#include "platform/Window.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>

namespace platform {

// Stands in for a real screen and user, so that a program runs without a display. Calls such as
// MessageBox and CloseForeignWindow record what was asked for tests to read back, while the mouse
// and key methods pass straight into the input module on the caller's thread. One mutex guards the
// message boxes, the foreign windows, the clock and the wake flag; WaitForEvents and Wake meet on
// that flag. Pixels are read from a window's own surface, not from anything Present stores.
HeadlessBackend::HeadlessBackend()
{
    // CLIENTUPDATE_SCREEN_SIZE=WxH sets the virtual screen (previews of skins).
    if (std::optional<std::string> size = env::Text(env::Setting::ScreenSize)) {
        int width = 0, height = 0;
        // Both numbers must parse and lie in 1 to 16384, or the default stays: "800x600" is taken,
        // while "800x" yields one number and leaves 1920 by 1080.
        if (std::sscanf(size->c_str(), "%dx%d", &width, &height) == 2 && width > 0 && height > 0
            && width <= 16384 && height <= 16384)
            m_screen = { width, height };
    }
}

int HeadlessBackend::MessageBox(
    const std::u16string& text, const std::u16string& caption, uint32_t type)
{
    {
        // The lock ends with this block, so the slower printing below does not hold up other
        // threads.
        std::lock_guard guard(m_lock);
        m_messageBoxes.push_back({ text, caption, type });
    }
    std::fprintf(
        stderr, "MessageBox [%s]: %s\n", base::ToUtf8(caption).c_str(), base::ToUtf8(text).c_str());
    std::fflush(stderr);
    // The low four bits hold the button set, the higher ones icons and options: 0x24 gives 4,
    // which is MB_YESNO, so the answer is IDYES.
    uint32_t buttons = type & 0xF;
    return buttons == MB_YESNO ? IDYES : IDOK;
}

std::vector<RecordedMessageBox> HeadlessBackend::MessageBoxes() const
{
    std::lock_guard guard(m_lock);
    return m_messageBoxes;
}

uint32_t HeadlessBackend::TickCount()
{
    std::lock_guard guard(m_lock);
    if (m_manualClock)
        return m_now;
    auto since = std::chrono::steady_clock::now().time_since_epoch();
    // Cut to 32 bits, the count wraps to 0 after about 49.7 days, so compare times by unsigned
    // difference.
    return static_cast<uint32_t>(
        std::chrono::duration_cast<std::chrono::milliseconds>(since).count());
}

void HeadlessBackend::UseManualClock(uint32_t start)
{
    std::lock_guard guard(m_lock);
    m_manualClock = true;
    m_now = start;
}

void HeadlessBackend::AdvanceTime(uint32_t milliseconds)
{
    std::lock_guard guard(m_lock);
    m_now += milliseconds;
}

void HeadlessBackend::WaitForEvents(int32_t timeout)
{
    std::unique_lock guard(m_lock);
    // A wake that came before this call is used up here, so it ends one wait and is not counted as
    // a sleep.
    if (m_woken || timeout == 0) {
        m_woken = false;
        return;
    }
    ++m_sleeps;
    if (m_manualClock && timeout > 0) {
        // Nothing can happen on its own here: time jumps to the deadline.
        m_now += static_cast<uint32_t>(timeout);
        return;
    }
    // A negative timeout waits for Wake even under the manual clock, as there is no deadline to
    // jump to. The predicate keeps spurious wake-ups from ending the wait.
    if (timeout < 0)
        m_wake.wait(guard, [&] { return m_woken; });
    else
        m_wake.wait_for(guard, std::chrono::milliseconds(timeout), [&] { return m_woken; });
    m_woken = false;
}

void HeadlessBackend::Wake()
{
    {
        // Setting the flag under the lock keeps a wake from being lost between the waiter's check
        // and its sleep. Several wakes before one wait count as one.
        std::lock_guard guard(m_lock);
        m_woken = true;
    }
    m_wake.notify_one();
}

void HeadlessBackend::Present(HWND, const RECT&)
{
    ++m_presents;
}

std::vector<Backend::ForeignWindow> HeadlessBackend::ForeignWindows()
{
    std::lock_guard guard(m_lock);
    return m_foreign;
}

// Removes the first window with this id and records the id; an unknown id returns false and
// records nothing.
bool HeadlessBackend::CloseForeignWindow(uint64_t id)
{
    std::lock_guard guard(m_lock);
    auto found = std::find_if(m_foreign.begin(), m_foreign.end(),
        [&](const ForeignWindow& window) { return window.id == id; });
    if (found == m_foreign.end())
        return false;
    m_foreign.erase(found);
    m_closed.push_back(id);
    return true;
}

void HeadlessBackend::AddForeignWindow(uint64_t id, const std::u16string& title)
{
    std::lock_guard guard(m_lock);
    m_foreign.push_back({ id, title });
}

std::vector<uint64_t> HeadlessBackend::ClosedForeignWindows() const
{
    std::lock_guard guard(m_lock);
    return m_closed;
}

void HeadlessBackend::MoveMouse(POINT screen)
{
    input::MouseMove(screen);
}

void HeadlessBackend::PressButton(POINT screen, bool down, int button)
{
    // Any value other than 1 or 2 counts as the left button.
    input::MouseButton(button == 1 ? input::Button::Right
            : button == 2          ? input::Button::Middle
                                   : input::Button::Left,
        down, screen);
}

void HeadlessBackend::Click(POINT screen)
{
    input::MouseMove(screen);
    input::MouseButton(input::Button::Left, true, screen);
    input::MouseButton(input::Button::Left, false, screen);
}

void HeadlessBackend::TurnWheel(POINT screen, int32_t delta)
{
    input::MouseWheel(delta, screen);
}

void HeadlessBackend::KeyEvent(uint32_t virtualKey, bool down, char16_t character)
{
    input::Key(virtualKey, down, character);
}

void HeadlessBackend::PressKey(uint32_t virtualKey, char16_t character)
{
    input::Key(virtualKey, true, character);
    // The character goes with the press alone, so the release carries 0.
    input::Key(virtualKey, false, 0);
}

std::vector<uint32_t> HeadlessBackend::WindowPixels(HWND window, int32_t* width, int32_t* height)
{
    Surface* surface = GetWindowSurface(window);
    if (width)
        *width = surface ? surface->width : 0;
    if (height)
        *height = surface ? surface->height : 0;
    return surface ? surface->pixels : std::vector<uint32_t>();
}

uint32_t HeadlessBackend::PixelAt(HWND window, POINT point)
{
    Surface* surface = GetWindowSurface(window);
    if (!surface || point.x < 0 || point.y < 0 || point.x >= surface->width
        || point.y >= surface->height)
        return 0;
    // Pixels lie row by row: in a surface 100 wide, point (5, 2) is at index 205.
    return surface->pixels[static_cast<size_t>(point.y) * surface->width + point.x];
}

bool HeadlessBackend::SaveWindowPng(HWND window, const std::string& path)
{
    Surface* surface = GetWindowSurface(window);
    if (!surface || surface->width == 0 || surface->height == 0)
        return false;
    std::vector<uint8_t> rgba(surface->pixels.size() * 4);
    for (size_t i = 0; i < surface->pixels.size(); ++i) {
        uint32_t argb = surface->pixels[i];
        // Reorders each pixel from 0xAARRGGBB to the bytes R, G, B, A: 0x80336699 becomes 33 66 99
        // FF.
        rgba[i * 4] = static_cast<uint8_t>(argb >> 16);
        rgba[i * 4 + 1] = static_cast<uint8_t>(argb >> 8);
        rgba[i * 4 + 2] = static_cast<uint8_t>(argb);
        rgba[i * 4 + 3] = 255; // the screen shows no transparency
    }
    return WritePng(path, surface->width, surface->height, rgba.data(),
        static_cast<size_t>(surface->width) * 4);
}

} // namespace platform
