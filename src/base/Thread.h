// The worker thread base class: a virtual Run on its own thread, with a cooperative stop.
#pragma once

#include <atomic>
#include <cstdint>
#include <thread>

namespace base {

// Workers poll StopRequested() (and abort transfers through their progress callbacks) so that
// their owner can cancel and join them before the objects they use are destroyed.
class Thread {
public:
    Thread() = default;
    Thread(const Thread&) = delete;
    Thread& operator=(const Thread&) = delete;
    // Requests a stop and joins: a worker never outlives its object.
    virtual ~Thread();

    // Starts Run on a new thread; false when it is already running.
    bool Start();
    // True from Start until Run has returned.
    bool IsRunning() const { return m_running.load(); }
    // Asks Run to return soon; Run decides when.
    void RequestStop() { m_stopRequested.store(true); }
    bool StopRequested() const { return m_stopRequested.load(); }
    // Waits for Run to return (nothing when the thread was never started).
    void Join();
    // A small number naming the thread in trace lines; 0 when there is none.
    uint32_t HandleValue() const { return m_handleValue; }

protected:
    virtual void Run() = 0;

private:
    std::thread m_thread;
    std::atomic<bool> m_running { false };
    std::atomic<bool> m_stopRequested { false };
    uint32_t m_handleValue = 0;
};

} // namespace base
