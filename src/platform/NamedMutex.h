// Named mutexes shared across the user's processes.
#pragma once

#include <string>

namespace platform {

// A named mutex held by this process until it ends (the kernel releases it when the holder
// dies). Creating one reports whether the name already existed, that is, another process of
// the same user holds it.
class NamedMutex {
public:
    explicit NamedMutex(const std::string& name);
    ~NamedMutex();
    NamedMutex(const NamedMutex&) = delete;
    NamedMutex& operator=(const NamedMutex&) = delete;

    // True when another process already held the name at creation.
    bool AlreadyExisted() const { return m_alreadyExisted; }
    // True when this object holds the name.
    bool Held() const { return m_fd >= 0; }
    // Keeps the name held until the process ends, even after this object is gone.
    void HoldUntilExit();

private:
    int m_fd = -1;
    bool m_alreadyExisted = false;
};

} // namespace platform
