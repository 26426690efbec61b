// Worker threads that can be cancelled and joined.
#include "Thread.h"

namespace base {

namespace {
// Runs a derived class's Run on its own std::thread, stopped only by a flag. Even after Run has
// returned, Start fails until the thread is joined or abandoned.
std::atomic<uint32_t> s_nextHandle { 0x100 };
}

Thread::~Thread()
{
    RequestStop();
    Join();
}

bool Thread::Start()
{
    if (m_running.load() || m_thread.joinable())
        return false;
    m_stopRequested.store(false);
    m_running.store(true);
    m_handleValue = s_nextHandle.fetch_add(4);
    m_thread = std::thread([this] {
        Run();
        m_running.store(false);
    });
    return true;
}

void Thread::Abandon()
{
    if (m_thread.joinable())
        m_thread.detach();
}

void Thread::Join()
{
    // A worker that calls Join on itself returns at once instead of deadlocking.
    if (m_thread.joinable() && m_thread.get_id() != std::this_thread::get_id())
        m_thread.join();
}

} // namespace base
