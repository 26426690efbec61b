// The engine's reports, handed to the main thread through a hidden window that answers the
// platform's cross-thread sends.
#include "Events.h"

#include "platform/Window.h"

#include <atomic>
#include <thread>

namespace update {

namespace {

// Atomic because workers read these while the main thread sets them.
std::atomic<EventSink*> s_sink { nullptr };
std::atomic<platform::HWND> s_callWindow { nullptr };
std::atomic<std::thread::id> s_mainThread {};

constexpr uint32_t kRunWork = platform::WM_USER + 0x51;
constexpr const char16_t* kCallWindowClass = u"ClientUpdateEngineCalls";

// Runs on the thread that created the window, which is how work sent by a worker reaches the main
// thread.
platform::LRESULT CallWindowProcedure(
    platform::HWND window, uint32_t message, platform::WPARAM wParam, platform::LPARAM lParam)
{
    if (message == kRunWork) {
        (*reinterpret_cast<const std::function<void()>*>(lParam))();
        // The 1 tells RunOnMainThread that the work has run; a send that nobody handles gives 0.
        return 1;
    }
    return platform::DefWindowProc(window, message, wParam, lParam);
}

} // namespace

void PrepareMainThreadCalls()
{
    s_mainThread.store(std::this_thread::get_id());
    // The workers call this again and again; a window that still exists is kept.
    if (s_callWindow.load() && platform::IsWindow(s_callWindow.load()))
        return;
    platform::WNDCLASSEX windowClass {};
    windowClass.lpfnWndProc = CallWindowProcedure;
    windowClass.lpszClassName = kCallWindowClass;
    platform::RegisterClassEx(windowClass); // a class that exists already counts as success
    s_callWindow.store(platform::CreateWindowEx(
        0, kCallWindowClass, u"", platform::WS_POPUP, 0, 0, 0, 0, nullptr, 0, nullptr, nullptr));
}

void SetEventSink(EventSink* sink)
{
    s_sink.store(sink);
}

EventSink* Events()
{
    return s_sink.load();
}

bool RunOnMainThread(const std::function<void()>& work)
{
    // Work started on the main thread, also from inside other such work, runs directly and needs
    // no window.
    if (std::this_thread::get_id() == s_mainThread.load()) {
        work();
        return true;
    }
    platform::HWND window = s_callWindow.load();
    if (!window)
        return false;
    // Passing the address of the caller's function is sound because SendMessage returns only after
    // the window has answered. For the same reason the callers below can capture their locals by
    // reference.
    return platform::SendMessage(window, kRunWork, 0, reinterpret_cast<platform::LPARAM>(&work))
        == 1;
}

void PostEvent(uint32_t code)
{
    // Goes straight to the sink on the calling thread, without waiting for the main thread.
    if (EventSink* sink = Events())
        sink->PostEvent(code);
}

void StartTimer(uint32_t id, uint32_t milliseconds)
{
    RunOnMainThread([&] {
        // The sink is read on the main thread at the moment of the call, so one removed in the
        // meantime is not used.
        if (EventSink* sink = Events())
            sink->StartTimer(id, milliseconds);
    });
}

void StopTimer(uint32_t id)
{
    RunOnMainThread([&] {
        if (EventSink* sink = Events())
            sink->StopTimer(id);
    });
}

void CallScript(const char16_t* function, const std::vector<ScriptArgument>& arguments)
{
    RunOnMainThread([&] {
        if (EventSink* sink = Events())
            sink->CallScript(function, arguments);
    });
}

void SetProgressState(ProgressState state)
{
    CallScript(u"SetProgressState", { static_cast<int32_t>(state) });
}

void ScriptMessageBox(
    const std::u16string& subject, const std::u16string& text, const std::u16string& caption)
{
    CallScript(u"_MessageBox", { subject, text, caption, 0 });
}

std::u16string LocalizedText(const char16_t* key)
{
    // Stays empty when there is no sink or the main thread does not answer, which makes the
    // overload with a fallback use its own text.
    std::u16string text;
    RunOnMainThread([&] {
        if (EventSink* sink = Events())
            text = sink->GetString(u"BOOT", key);
    });
    return text;
}

std::u16string LocalizedText(const char16_t* key, const char16_t* fallback)
{
    std::u16string text = LocalizedText(key);
    // A skin's GetString answers an unknown key with the key itself.
    return text.empty() || text == key ? std::u16string(fallback) : text;
}

void ShowBox(const std::u16string& text, const std::u16string& caption)
{
    RunOnMainThread([&] {
        if (EventSink* sink = Events())
            sink->ShowBox(text, caption);
    });
}

void ReportNewVersion(const std::u16string& version)
{
    RunOnMainThread([&] {
        if (EventSink* sink = Events())
            sink->NewVersion(version);
    });
}

} // namespace update
