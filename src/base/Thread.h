// The worker thread base class: a virtual Run on its own thread, with a cooperative stop.
#pragma once

#include <atomic>
#include <cstdint>
#include <thread>

namespace base {

// Workers poll StopRequested() (and abort transfers through their progress callbacks) so that
// their owner can cancel and join them before the objects they use are destroyed. A derived
// class whose Run uses its own members calls StopAndJoin() in its destructor: by the time the
// base destructor runs, those members are gone.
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
    void RequestStop()
    {
        m_stopRequested.store(true);
        OnStopRequested();
    }
    bool StopRequested() const { return m_stopRequested.load(); }
    // Waits for Run to return (nothing when the thread was never started).
    void Join();
    void StopAndJoin()
    {
        RequestStop();
        Join();
    }
    // Leaves a thread that did not end in time running on its own: the owner has given up on it
    // and must keep everything it uses alive.
    void Abandon();
    // A small number naming the thread in trace lines; 0 when there is none.
    uint32_t HandleValue() const { return m_handleValue; }

protected:
    virtual void Run() = 0;
    // Called by RequestStop (on the caller's thread): wakes what Run waits on.
    virtual void OnStopRequested() { }

private:
    std::thread m_thread;
    std::atomic<bool> m_running { false };
    std::atomic<bool> m_stopRequested { false };
    uint32_t m_handleValue = 0;
};

} // namespace base
