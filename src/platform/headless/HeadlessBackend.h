// The in-memory back-end: a virtual screen, a clock that tests may drive, input injected by
// tests, window pixels readable and savable as PNG, message boxes recorded, answered OK and
// printed to stderr, and a list of other programs' windows made up by tests.
#pragma once

#include "platform/Backend.h"

#include <condition_variable>
#include <mutex>
#include <vector>

namespace platform {

struct RecordedMessageBox {
    std::u16string text;
    std::u16string caption;
    uint32_t type;
};

class HeadlessBackend : public Backend {
public:
    HeadlessBackend();

    const char* Name() const override { return "headless"; }
    int MessageBox(
        const std::u16string& text, const std::u16string& caption, uint32_t type) override;
    int ScreenBitsPerPixel() override { return m_bitsPerPixel; }
    int CurrentDisplayFormat() override { return m_displayFormat; }
    uint32_t TickCount() override;
    SIZE ScreenSize() override { return m_screen; }
    // A fixed set of common 60 Hz modes on one display, unless a test sets others.
    std::vector<DisplayAdapter> DisplayAdapters() override { return m_adapters; }
    void SetDisplayAdapters(std::vector<DisplayAdapter> adapters)
    {
        m_adapters = std::move(adapters);
    }
    void WaitForEvents(int32_t timeout) override;
    void Wake() override;
    void Present(HWND window, const RECT& area) override;
    void SetCursorShape(Cursor cursor) override { m_cursor = cursor; }
    std::vector<ForeignWindow> ForeignWindows() override;
    bool CloseForeignWindow(uint64_t id) override;

    // ---- test controls
    std::vector<RecordedMessageBox> MessageBoxes() const;
    void SetScreen(int bitsPerPixel, int displayFormat)
    {
        m_bitsPerPixel = bitsPerPixel;
        m_displayFormat = displayFormat;
    }
    void SetScreenSize(SIZE size) { m_screen = size; }
    // A clock that moves only through AdvanceTime, and jumps to the next deadline when the
    // message loop would wait for one.
    void UseManualClock(uint32_t start = 1000);
    void AdvanceTime(uint32_t milliseconds);
    // Input as a user would give it (screen coordinates); delivered at once.
    void MoveMouse(POINT screen);
    void Click(POINT screen); // left button down and up
    void PressButton(POINT screen, bool down, int button = 0); // 0 left, 1 right, 2 middle
    void TurnWheel(POINT screen, int32_t delta);
    void PressKey(uint32_t virtualKey, char16_t character = 0); // down and up
    void KeyEvent(uint32_t virtualKey, bool down, char16_t character = 0);
    // A window's pixels (its top-level surface, window coordinates) and a PNG of them.
    std::vector<uint32_t> WindowPixels(
        HWND window, int32_t* width = nullptr, int32_t* height = nullptr);
    uint32_t PixelAt(HWND window, POINT windowPoint);
    bool SaveWindowPng(HWND window, const std::string& path);
    int PresentCount() const { return m_presents; }
    Cursor CurrentCursor() const { return m_cursor; }
    // Other programs' windows, front to back; closing one removes it and records its id.
    void AddForeignWindow(uint64_t id, const std::u16string& title);
    std::vector<uint64_t> ClosedForeignWindows() const;
    // Times WaitForEvents went to sleep (the idle loop's wake-ups are counted by benchmarks).
    int Sleeps() const { return m_sleeps; }

private:
    mutable std::mutex m_lock;
    std::condition_variable m_wake;
    bool m_woken = false;
    std::vector<RecordedMessageBox> m_messageBoxes;
    int m_bitsPerPixel = 32;
    int m_displayFormat = 22; // X8R8G8B8
    SIZE m_screen { 1920, 1080 };
    bool m_manualClock = false;
    uint32_t m_now = 0;
    int m_presents = 0;
    int m_sleeps = 0;
    Cursor m_cursor = Cursor::Arrow;
    std::vector<ForeignWindow> m_foreign;
    std::vector<uint64_t> m_closed;
    std::vector<DisplayAdapter> m_adapters { { u"Headless display",
        { { 640, 480, 60, 22 }, { 800, 600, 60, 22 }, { 1024, 768, 60, 22 }, { 1280, 720, 60, 22 },
            { 1280, 1024, 60, 22 }, { 1366, 768, 60, 22 }, { 1600, 900, 60, 22 },
            { 1920, 1080, 60, 22 } } } };
};

} // namespace platform
