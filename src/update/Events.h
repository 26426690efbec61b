// What the update engine reports to the scripts that drive it: event codes posted to the event
// window, progress states, progress timers, and the script calls made on the main thread.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <variant>
#include <vector>

namespace update {

// Event codes, posted with wParam 0 and lParam 0, and progress states, the one argument of the
// script function SetProgressState. Each list is written once: the enumerations and the
// script's constants (the QZ table) are made from it.
#define CLIENTUPDATE_EVENT_CODES(X)                                                                \
    X(WM_DLOK, 0x8064)                                                                             \
    X(WM_DLFail, 0x8065)                                                                           \
    X(WM_MD5OK, 0x8066)                                                                            \
    X(WM_MD5Fail, 0x8067)                                                                          \
    X(WM_ExecOK, 0x8068)                                                                           \
    X(WM_ExecFail, 0x8069)                                                                         \
    X(WM_UpdateOK, 0x806A)                                                                         \
    X(WM_RegionError, 0x806B)                                                                      \
    X(WM_VersionBetter, 0x806C)
#define CLIENTUPDATE_PROGRESS_STATES(X)                                                            \
    X(EM_CheckVersion, 0)                                                                          \
    X(EM_UpdateFailed, 1)                                                                          \
    X(EM_Downloading, 2)                                                                           \
    X(EM_CheckMD5ing, 3)                                                                           \
    X(EM_ExecuteFile, 4)                                                                           \
    X(EM_DownloadingOK, 5)                                                                         \
    X(EM_MD5CheckOK, 6)                                                                            \
    X(EM_VersionOK, 7)                                                                             \
    X(EM_UpdateOK, 8)

#define CLIENTUPDATE_ENUMERATOR(name, value) name = value,
enum EventCode : uint32_t { CLIENTUPDATE_EVENT_CODES(CLIENTUPDATE_ENUMERATOR) };
enum ProgressState : int32_t { CLIENTUPDATE_PROGRESS_STATES(CLIENTUPDATE_ENUMERATOR) };
#undef CLIENTUPDATE_ENUMERATOR

// A code with the name scripts know it by.
struct NamedCode {
    const char16_t* name;
    int32_t value;
};
#define CLIENTUPDATE_NAMED_CODE(name, value) NamedCode { u## #name, value },
inline constexpr NamedCode kEventCodeNames[]
    = { CLIENTUPDATE_EVENT_CODES(CLIENTUPDATE_NAMED_CODE) };
inline constexpr NamedCode kProgressStateNames[]
    = { CLIENTUPDATE_PROGRESS_STATES(CLIENTUPDATE_NAMED_CODE) };
#undef CLIENTUPDATE_NAMED_CODE

// Progress timers on the script's progress control: the download's and the MD5 check's.
inline constexpr uint32_t kDownloadTimer = 100;
inline constexpr uint32_t kDownloadTimerPeriod = 1000;
inline constexpr uint32_t kMd5Timer = 101;
inline constexpr uint32_t kMd5TimerPeriod = 500;

using ScriptArgument = std::variant<int32_t, std::u16string>;

// Where the engine's reports go. PostEvent may be called on any thread; everything else only
// on the main thread (workers go through RunOnMainThread).
class EventSink {
public:
    virtual ~EventSink() = default;
    virtual void PostEvent(uint32_t code) = 0;
    virtual void StartTimer(uint32_t id, uint32_t milliseconds) = 0;
    virtual void StopTimer(uint32_t id) = 0;
    // Calls the script function of that name on the root table with the arguments.
    virtual void CallScript(const char16_t* function, const std::vector<ScriptArgument>& arguments)
        = 0;
    // The localized text of a key (GetString).
    virtual std::u16string GetString(const char16_t* section, const char16_t* key) = 0;
    // A box of the engine's own (not the script's): text, caption, OK.
    virtual void ShowBox(const std::u16string& text, const std::u16string& caption) = 0;
    // The installed version is now `version` (the settings record's version store holds it):
    // what shows the store to the skin follows.
    virtual void NewVersion(const std::u16string& version) { (void)version; }
};

// The sink of the process; workers and engine steps report to it. Null reports nothing.
void SetEventSink(EventSink* sink);
EventSink* Events();

// Makes the calling thread the one that RunOnMainThread hands work to. The workers call it in
// their constructors, which run where the engine's steps run: on the main thread.
void PrepareMainThreadCalls();
// Runs `work` on the main thread and waits until it has run; on the main thread it runs at
// once. False (and `work` not run) before PrepareMainThreadCalls, and once the main thread no
// longer answers (shut-down).
bool RunOnMainThread(const std::function<void()>& work);

// The script calls and reports of the engine, each carried out on the main thread: a no-op
// without a sink or once the main thread no longer answers.
void PostEvent(uint32_t code);
void StartTimer(uint32_t id, uint32_t milliseconds);
void StopTimer(uint32_t id);
void CallScript(const char16_t* function, const std::vector<ScriptArgument>& arguments);
void SetProgressState(ProgressState state);
// _MessageBox(subject, text, caption, 0).
void ScriptMessageBox(
    const std::u16string& subject, const std::u16string& text, const std::u16string& caption);
std::u16string LocalizedText(const char16_t* key);
// The localized text of a key the skin may not know: `fallback` when it gives none.
std::u16string LocalizedText(const char16_t* key, const char16_t* fallback);
void ShowBox(const std::u16string& text, const std::u16string& caption);
void ReportNewVersion(const std::u16string& version);

} // namespace update
