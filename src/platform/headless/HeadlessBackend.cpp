// The headless back-end.
#include "HeadlessBackend.h"

#include "base/Charset.h"

#include <cstdio>

namespace platform {

int HeadlessBackend::MessageBox(
    const std::u16string& text, const std::u16string& caption, uint32_t type)
{
    {
        std::lock_guard guard(m_lock);
        m_messageBoxes.push_back({ text, caption, type });
    }
    std::fprintf(
        stderr, "MessageBox [%s]: %s\n", base::ToUtf8(caption).c_str(), base::ToUtf8(text).c_str());
    std::fflush(stderr);
    uint32_t buttons = type & 0xF;
    return buttons == MB_YESNO ? IDYES : IDOK;
}

std::vector<RecordedMessageBox> HeadlessBackend::MessageBoxes() const
{
    std::lock_guard guard(m_lock);
    return m_messageBoxes;
}

} // namespace platform
