// The in-memory back-end: message boxes are recorded, answered OK and printed to stderr.
#pragma once

#include "platform/Backend.h"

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
    const char* Name() const override { return "headless"; }
    int MessageBox(
        const std::u16string& text, const std::u16string& caption, uint32_t type) override;
    int ScreenBitsPerPixel() override { return m_bitsPerPixel; }
    int CurrentDisplayFormat() override { return m_displayFormat; }

    // Test controls.
    std::vector<RecordedMessageBox> MessageBoxes() const;
    void SetScreen(int bitsPerPixel, int displayFormat)
    {
        m_bitsPerPixel = bitsPerPixel;
        m_displayFormat = displayFormat;
    }

private:
    mutable std::mutex m_lock;
    std::vector<RecordedMessageBox> m_messageBoxes;
    int m_bitsPerPixel = 32;
    int m_displayFormat = 22; // X8R8G8B8
};

} // namespace platform
