// The message loop: messages per second posted by a worker and dispatched by the main thread,
// a send from a worker answered by the main thread, and the idle loop's wake-ups per second
// (the target is none while nothing happens).
#include "platform/Window.h"
#include "platform/headless/HeadlessBackend.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <thread>

namespace {

using namespace platform;

int64_t s_received = 0;

LRESULT Counting(HWND window, uint32_t message, WPARAM wParam, LPARAM lParam)
{
    if (message == WM_USER) {
        ++s_received;
        return static_cast<LRESULT>(wParam);
    }
    return DefWindowProc(window, message, wParam, lParam);
}

HWND MakeWindow()
{
    ResetWindowSystem();
    SetBackend(std::make_unique<HeadlessBackend>());
    WNDCLASSEX counting;
    counting.lpfnWndProc = Counting;
    counting.lpszClassName = u"Counting";
    RegisterClassEx(counting);
    return CreateWindowEx(
        0, u"Counting", u"bench", WS_POPUP, 0, 0, 10, 10, nullptr, 0, nullptr, nullptr);
}

void PostedFromAWorker(benchmark::State& state)
{
    HWND window = MakeWindow();
    const int64_t batch = 100000;
    for (auto _ : state) {
        s_received = 0;
        std::thread worker([&] {
            for (int64_t i = 0; i < batch; ++i)
                PostMessage(window, WM_USER, 0, 0);
        });
        MSG msg;
        while (s_received < batch && GetMessage(&msg))
            DispatchMessage(&msg);
        worker.join();
    }
    state.SetItemsProcessed(state.iterations() * batch);
    ResetWindowSystem();
}
BENCHMARK(PostedFromAWorker)->Unit(benchmark::kMillisecond)->UseRealTime();

void SentFromAWorker(benchmark::State& state)
{
    HWND window = MakeWindow();
    const int64_t batch = 20000;
    for (auto _ : state) {
        std::atomic<bool> done { false };
        std::thread worker([&] {
            for (int64_t i = 0; i < batch; ++i)
                SendMessage(window, WM_USER, 1, 0);
            done = true;
            PostMessage(window, WM_NULL, 0, 0);
        });
        MSG msg;
        while (!done && GetMessage(&msg))
            DispatchMessage(&msg);
        worker.join();
    }
    state.SetItemsProcessed(state.iterations() * batch);
    ResetWindowSystem();
}
BENCHMARK(SentFromAWorker)->Unit(benchmark::kMillisecond)->UseRealTime();

// Counts how often the idle loop wakes up in half a second with a window and nothing to do.
void IdleWakeups()
{
    MakeWindow();
    auto& backend = static_cast<HeadlessBackend&>(CurrentBackend());
    std::thread quitter([] {
        std::this_thread::sleep_for(std::chrono::milliseconds(500));
        PostQuitMessage(0);
    });
    int before = backend.Sleeps();
    MSG msg;
    while (GetMessage(&msg))
        DispatchMessage(&msg);
    quitter.join();
    // One sleep ends with the quit message; every other one is a needless wake-up.
    int wakeups = backend.Sleeps() - before - 1;
    std::printf(
        "idle loop: %d wake-ups in 0.5 s (%d per second; target: none)\n", wakeups, wakeups * 2);
    ResetWindowSystem();
}

} // namespace

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    IdleWakeups();
    benchmark::Shutdown();
    return 0;
}
