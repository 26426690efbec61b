// Named mutexes as abstract-namespace UNIX sockets: binding the name is the lock.
#include "NamedMutex.h"

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstddef>
#include <cstring>

namespace platform {

NamedMutex::NamedMutex(const std::string& name)
{
    m_fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (m_fd < 0)
        return;
    // The abstract name starts with a NUL byte; the user id keeps users apart.
    std::string abstract = "clientupdate-mutex-" + std::to_string(::getuid()) + "-" + name;
    sockaddr_un address {};
    address.sun_family = AF_UNIX;
    size_t length = std::min(abstract.size(), sizeof address.sun_path - 1);
    std::memcpy(address.sun_path + 1, abstract.data(), length);
    socklen_t size = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + 1 + length);
    if (::bind(m_fd, reinterpret_cast<sockaddr*>(&address), size) != 0) {
        m_alreadyExisted = errno == EADDRINUSE;
        ::close(m_fd);
        m_fd = -1;
    }
}

NamedMutex::~NamedMutex()
{
    if (m_fd >= 0)
        ::close(m_fd);
}

void NamedMutex::HoldUntilExit()
{
    m_fd = -1; // the descriptor stays open; the kernel closes it when the process ends
}

} // namespace platform
