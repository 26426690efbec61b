// The back-end interface behind the platform layer: headless (in memory) or X11.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

namespace platform {

// Message-box styles and answers carry the system's numeric values (scripts see them).
constexpr uint32_t MB_OK = 0x0;
constexpr uint32_t MB_OKCANCEL = 0x1;
constexpr uint32_t MB_YESNO = 0x4;
constexpr uint32_t MB_ICONERROR = 0x10;
constexpr int IDOK = 1;
constexpr int IDCANCEL = 2;
constexpr int IDYES = 6;
constexpr int IDNO = 7;

// Direct3D's format number of a 16-bit R5G6B5 desktop.
constexpr int kDisplayFormatR5G6B5 = 23;

class Backend {
public:
    virtual ~Backend() = default;
    virtual const char* Name() const = 0;

    // Shows a modal message box without owner and returns the button chosen.
    virtual int MessageBox(const std::u16string& text, const std::u16string& caption, uint32_t type)
        = 0;
    // Bits per pixel of the screen.
    virtual int ScreenBitsPerPixel() = 0;
    // The display format number of the current mode (0 when unknown).
    virtual int CurrentDisplayFormat() = 0;
};

// The back-end in use: CLIENTUPDATE_DISPLAY=headless|x11, by default x11 when DISPLAY is set
// and that back-end exists, else headless.
Backend& CurrentBackend();
// Replaces the back-end (tests).
void SetBackend(std::unique_ptr<Backend> backend);

// The desktop's pixel layout, read once at start-up.
extern int DesktopBitsPerPixel;
extern bool DesktopIsR5G6B5;

} // namespace platform
