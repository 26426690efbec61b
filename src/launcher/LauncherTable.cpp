// QZ: the launcher functions the skin calls, and the reports the skin receives.
#include "LauncherTable.h"

#include "ConfigurationView.h"
#include "Notices.h"
#include "Startup.h"
#include "Subsystems.h"
#include "base/Charset.h"
#include "base/DebugTrace.h"
#include "base/SafeFormat.h"
#include "config/Configuration.h"
#include "config/CountryChange.h"
#include "config/LauncherGlobals.h"
#include "config/LocalizedText.h"
#include "config/ScriptView.h"
#include "platform/Backend.h"
#include "platform/Process.h"
#include "platform/Window.h"
#include "script/Binding.h"
#include "script/ScriptClasses.h"
#include "script/ScriptEngine.h"
#include "script/SquirrelFunction.h"
#include "ui/PaintManager.h"
#include "update/Events.h"
#include "update/FileDownload.h"
#include "update/UpdateRun.h"

#include <algorithm>
#include <atomic>
#include <cctype>

namespace launcher {

using namespace squirrel;
using script::ConstantRow;
using script::ConstantType;
using script::NativeFunctionRow;

namespace {

// Filled by BuildDisplayModes and handed out by reference, so a rebuild invalidates references to
// its entries.
std::vector<AdapterEntry> s_adapters;

// Null when there are no settings; the callers test for it.
config::internal_Update* Settings()
{
    return config::g_settings.get();
}

// Transfer figures are never 0 or less: scripts divide by them.
SQRESULT PushFigure(HSQUIRRELVM vm, double value)
{
    // Anything up to 0.0001 becomes 1, so an idle speed of 0 reads as 1 in the script, while 250
    // stays 250. As a float the figure holds whole numbers exactly only up to 16777216; larger
    // byte counts are rounded.
    sq_pushfloat(vm, static_cast<float>(value <= 0.0001 ? 1.0 : value));
    return 1;
}

// The progress control and the window that receives the update events: the control of the
// script's g_curlProgressbar and its paint manager's window, bound again by every RunDownload
// and CheckFileMD5. Workers post to the window from their threads.
ui::ControlRef s_progressControl;
// Atomic because the script side rebinds it while worker threads read it to post events.
std::atomic<platform::HWND> s_eventWindow { nullptr };

// RunDownload and CheckFileMD5 need the script's progress control: a class instance. Binds it.
bool HasProgressControl()
{
    script::SquirrelObject value = script::ScriptEngine::Root().GetValue(u"g_curlProgressbar");
    // The result tells only whether the value is a class instance. An instance without a control
    // still gives true: the window is then set to null, so PostEvent logs its events instead of
    // posting them to a window bound earlier.
    if (value.GetType() != Type::Instance)
        return false;
    ui::CControlUI* control = script::ControlOf(value);
    s_progressControl = ui::ControlRef(control);
    ui::CPaintManagerUI* manager = control ? control->GetManager() : nullptr;
    s_eventWindow.store(manager ? manager->GetPaintWindow() : nullptr);
    if (!control)
        DebugTrace("g_curlProgressbar holds no control: the update events go nowhere");
    return true;
}

// The manager of the bound progress control while it lives.
ui::CPaintManagerUI* ProgressManager(ui::CControlUI*& control)
{
    // Hands back the control as well as its manager, since the timer calls need both. The control
    // is looked up on each call because it may have gone since it was bound.
    control = s_progressControl.Get();
    return control ? control->GetManager() : nullptr;
}

SQRESULT LumoConfigSave(HSQUIRRELVM)
{
    config::SaveScriptConfiguration();
    return 0;
}

SQRESULT RunDownload(HSQUIRRELVM vm)
{
    // Tested before the binding, so a preview neither throws for a missing control nor starts a
    // run.
    if (PreviewMode())
        return 0;
    // Bound before the run starts, so that the first events already have a window to go to.
    if (!HasProgressControl())
        return sq_throwerror(vm, u"the object is not a class instance");
    if (update::UpdateRun* run = CurrentUpdateRun()) {
        config::LoadUpdateSettings();
        run->RunDownload();
    }
    // A native function returns the number of values it leaves for the script; 0 means no result.
    return 0;
}

SQRESULT FinisLauncher(HSQUIRRELVM)
{
    FinishWorkers();
    return 0;
}

SQRESULT Md5GetPar(HSQUIRRELVM vm)
{
    update::UpdateRun* run = CurrentUpdateRun();
    // Without a run the check reads as complete, 1.0, so a script waiting for it does not hang at
    // zero.
    sq_pushfloat(vm, run ? run->Md5().Percent() : 1.0f);
    return 1;
}

SQRESULT GetDLFileSizeNow(HSQUIRRELVM vm)
{
    update::UpdateRun* run = CurrentUpdateRun();
    // GetDLFileSizeMax also gives 100 without a run, so the script's quotient is 100 / 100, a full
    // bar.
    if (!run)
        return PushFigure(vm, 100);
    if (run->Installing()) {
        // A data patch being applied: its bytes checked and written.
        int64_t total = run->ApplyStatus().total.load();
        double done = static_cast<double>(run->ApplyStatus().done.load());
        // The total can still be 0 at the start of the apply; the test keeps the division from
        // running on it.
        if (total > 0)
            NoteDownloadProgress(done / static_cast<double>(total));
        return PushFigure(vm, done);
    }
    // In this mode the amount is a percentage, not bytes: 45 is noted as 0.45 and pushed as 45,
    // against the fixed 100 of GetDLFileSizeMax.
    if (run->P2PMode().load()) {
        NoteDownloadProgress(run->P2PStatus().downloadedAmount.load() / 100.0);
        return PushFigure(vm, run->P2PStatus().downloadedAmount.load());
    }
    int64_t total = run->Downloader().totalBytes.load();
    // Small or still unknown totals are not noted as progress; this also keeps a zero total out of
    // the division.
    if (total > 100)
        NoteDownloadProgress(static_cast<double>(run->Downloader().BytesNow()) / total);
    return PushFigure(vm, static_cast<double>(run->Downloader().BytesNow()));
}

SQRESULT GetDLFileSizeMax(HSQUIRRELVM vm)
{
    update::UpdateRun* run = CurrentUpdateRun();
    // The cases must match those of GetDLFileSizeNow, with installing tested before peer-to-peer,
    // or the script would divide bytes by a percentage. A total not yet known counts as 1.
    if (run && run->Installing())
        return PushFigure(vm, static_cast<double>(std::max<int64_t>(run->ApplyStatus().total.load(), 1)));
    if (!run || run->P2PMode().load())
        return PushFigure(vm, 100);
    update::CFileDownLoad& downloader = run->Downloader();
    std::u16string folder;
    double missing = 0;
    // The disk warning is picked up here, as the script polls the size; folder and missing are
    // filled by the call and used only when it returns true.
    if (downloader.TakeDiskWarning(folder, missing)) {
        // The translation is a format: only these two arguments can fill it.
        std::u16string text
            = base::FormatText(ScriptText(u"NOT_ENOUGH_TITLE"), { folder, missing });
        update::ScriptMessageBox(u"waring", text, u"waring");
    }
    return PushFigure(vm, static_cast<double>(downloader.totalBytes.load()));
}

SQRESULT IsInstalling(HSQUIRRELVM vm)
{
    update::UpdateRun* run = CurrentUpdateRun();
    sq_pushbool(vm, run && run->Installing());
    return 1;
}

SQRESULT GetDLSpeed(HSQUIRRELVM vm)
{
    update::UpdateRun* run = CurrentUpdateRun();
    // The script sees 1 here, not 0, because PushFigure raises it.
    if (!run)
        return PushFigure(vm, 0);
    if (run->P2PMode().load())
        return PushFigure(vm, run->P2PStatus().speed.load());
    return PushFigure(vm, run->Downloader().speed.load());
}

SQRESULT ExecuteFile(HSQUIRRELVM)
{
    if (update::UpdateRun* run = CurrentUpdateRun())
        run->ExecuteFile();
    return 0;
}

SQRESULT CheckFileMD5(HSQUIRRELVM vm)
{
    // The control is bound again even when there is no run, so later events go to the script's
    // current control.
    if (!HasProgressControl())
        return sq_throwerror(vm, u"the object is not a class instance");
    if (update::UpdateRun* run = CurrentUpdateRun())
        run->CheckFileMd5();
    return 0;
}

SQRESULT SetNewVersion(HSQUIRRELVM)
{
    if (update::UpdateRun* run = CurrentUpdateRun())
        run->SetNewVersion();
    return 0;
}

// The run's yes or no for the script; no without a run.
template <typename Ask> SQRESULT AnswerFromRun(HSQUIRRELVM vm, Ask ask)
{
    update::UpdateRun* run = CurrentUpdateRun();
    // The test of the pointer comes first, so ask is not called without a run.
    sq_pushbool(vm, run && ask(*run));
    return 1;
}

// Ours, beyond the original table: pausing and resuming the download, and its kind.
SQRESULT PauseDownload(HSQUIRRELVM vm)
{
    return AnswerFromRun(vm, [](update::UpdateRun& run) { return run.PauseDownload(); });
}

SQRESULT ResumeDownload(HSQUIRRELVM vm)
{
    return AnswerFromRun(vm, [](update::UpdateRun& run) { return run.ResumeDownload(); });
}

SQRESULT IsDownloadPaused(HSQUIRRELVM vm)
{
    return AnswerFromRun(vm, [](update::UpdateRun& run) { return run.DownloadPaused(); });
}

SQRESULT IsP2PDownload(HSQUIRRELVM vm)
{
    return AnswerFromRun(vm, [](update::UpdateRun& run) { return run.P2PMode().load(); });
}

SQRESULT PlayGame(HSQUIRRELVM)
{
    // The name is set before the flag below is raised, so code that sees the flag at 1 finds the
    // name in place. Without settings the flag is still raised and the name stays as it was.
    if (config::internal_Update* settings = Settings())
        config::ClientExeName = settings->clientExe.ToU16String();
    config::StartClientFlag.store(1);
    return 0;
}

SQRESULT SelectZone(HSQUIRRELVM vm)
{
    // Slot 1 of the stack holds the script's `this`, so the first argument is at 2.
    if (config::internal_Update* settings = Settings())
        config::SaveServerSelection(*settings, script::ReadInteger(vm, 2));
    return 0;
}

SQRESULT SetLink(HSQUIRRELVM vm)
{
    // The first argument must be a class instance, though only its type is looked at; the address
    // is the second argument, at slot 3. A missing or empty address opens nothing and is no error.
    if (sq_gettype(vm, 2) != Type::Instance)
        return sq_throwerror(vm, u"the object is not a class instance");
    bool present = false;
    std::u16string address = script::ReadString(vm, 3, &present);
    if (present && !address.empty())
        platform::ShellOpen(base::ToUtf8(address), {}, {});
    return 0;
}

// The `id` text of element `index` of the script array `name`; empty when there is none.
std::u16string CodeAt(const char16_t* name, int32_t index)
{
    script::SquirrelObject list = script::ScriptEngine::Root().GetValue(name);
    // The index comes from the script, so it is checked at both ends: a list of 3 accepts 0 to 2,
    // and anything else gives an empty text, which SetCountryAndLanguage takes as unknown.
    if (list.GetType() != Type::Array || index < 0 || index >= list.Len())
        return {};
    script::SquirrelObject id = list.GetValue(index).GetValue(u"id");
    return id.GetType() == Type::String ? id.ToString() : std::u16string();
}

SQRESULT SetCountryAndLanguage(HSQUIRRELVM vm)
{
    std::u16string country = CodeAt(u"g_Country", script::ReadInteger(vm, 2));
    std::u16string language = CodeAt(u"g_Language", script::ReadInteger(vm, 3));
    config::internal_Update* settings = Settings();
    // Unknown indexes change nothing: no file is written with an empty code.
    if (!settings || country.empty() || language.empty()) {
        DebugTrace("SetCountryAndLanguage: no country or language at these indexes");
        return 0;
    }
    std::u16string windowName;
    // The saved server goes back to 0 only when the change was applied; a failed change leaves the
    // selection alone.
    if (config::ApplyCountryAndLanguage(language, country, windowName))
        config::SaveServerSelection(*settings, 0);
    return 0;
}

SQRESULT IsFirstInstall(HSQUIRRELVM vm)
{
    config::internal_Update* settings = Settings();
    bool first = false;
    // Without settings, or when they were not localized from the archive, the answer is no.
    // Otherwise a missing `first` counts as 1, so an unmarked install is a first one.
    if (settings && settings->localizedFromArchive) {
        settings->installStore.SelectSection(u"BOOT");
        first = settings->installStore.GetInt(u"first", 1) != 0;
    }
    sq_pushbool(vm, first);
    return 1;
}

SQRESULT GetDisplayCount(HSQUIRRELVM vm)
{
    const std::vector<AdapterEntry>& adapters = DisplayModeList();
    // This counts the modes of the first adapter, not the displays, and is 0 when the list has
    // fewer than two adapters. GetMode applies the same rule, so the indexes from 0 to this count
    // less one are the ones it accepts.
    sq_pushinteger(vm, adapters.size() >= 2 ? static_cast<SQInteger>(adapters[0].modes.size()) : 0);
    return 1;
}

SQRESULT GetMode(HSQUIRRELVM vm)
{
    const std::vector<AdapterEntry>& adapters = DisplayModeList();
    int32_t index = script::ReadInteger(vm, 2);
    // The answer for an index out of range, so the script still gets a usable pair.
    uint32_t width = 640, height = 480;
    if (adapters.size() >= 2 && index >= 0
        && static_cast<size_t>(index) < adapters[0].modes.size()) {
        width = adapters[0].modes[static_cast<size_t>(index)].width;
        height = adapters[0].modes[static_cast<size_t>(index)].height;
    }
    // The result is an array of two, such as [1024, 768]. Each append takes the value from the top
    // of the stack and adds it to the array just below, at -2, which leaves the array on top for
    // the next one and for the return.
    sq_newarray(vm, 0);
    sq_pushinteger(vm, static_cast<SQInteger>(width));
    sq_arrayappend(vm, -2);
    sq_pushinteger(vm, static_cast<SQInteger>(height));
    sq_arrayappend(vm, -2);
    return 1;
}

ConstantRow Integer(const char16_t* name, int32_t value)
{
    return ConstantRow { name, ConstantType::Integer, value };
}

// A script's box or call that fails is its error, already reported; the engine goes on.
template <typename Work> void Guarded(const char16_t* what, Work work)
{
    // Only script errors stop here; other exceptions pass through to the caller.
    try {
        work();
    } catch (const script::SquirrelError& error) {
        DebugTrace("%s: %s", base::ToUtf8(what).c_str(), base::ToUtf8(error.Description()).c_str());
    }
}

} // namespace

const script::NativeTableRecord& LauncherTableRecord()
{
    // Built once, on the first call, and shared after that. The last two fields of a function row
    // are Squirrel's parameter check: 0 with null checks nothing, while 3 with "tnn" asks for a
    // table as `this` and two numbers, the count including `this`.
    static const script::NativeTableRecord record = [] {
        script::NativeTableRecord made {
            u"QZ",
            {
                { u"LumoConfig_Save", LumoConfigSave, 0, nullptr },
                { u"RunDownload", RunDownload, 0, nullptr },
                { u"FinisLauncher", FinisLauncher, 0, nullptr },
                { u"MD5_GetPar", Md5GetPar, 0, nullptr },
                { u"GetDLFileSizeNow", GetDLFileSizeNow, 0, nullptr },
                { u"GetDLFileSizeMax", GetDLFileSizeMax, 0, nullptr },
                { u"GetDLSpeed", GetDLSpeed, 0, nullptr },
                { u"IsInstalling", IsInstalling, 0, nullptr },
                { u"ExecuteFile", ExecuteFile, 0, nullptr },
                { u"CheckFileMD5", CheckFileMD5, 0, nullptr },
                { u"SetNewVersion", SetNewVersion, 0, nullptr },
                { u"PlayGame", PlayGame, 0, nullptr },
                { u"SelectZone", SelectZone, 0, nullptr },
                { u"SetLink", SetLink, 0, nullptr },
                { u"SetCountryAndLanguage", SetCountryAndLanguage, 3, "tnn" },
                { u"IsFirstInstall", IsFirstInstall, 0, nullptr },
                { u"GetDisplayCount", GetDisplayCount, 0, nullptr },
                { u"GetMode", GetMode, 2, "tn" },
                { u"PauseDownload", PauseDownload, 0, nullptr },
                { u"ResumeDownload", ResumeDownload, 0, nullptr },
                { u"IsDownloadPaused", IsDownloadPaused, 0, nullptr },
                { u"IsP2PDownload", IsP2PDownload, 0, nullptr },
            },
            {
                Integer(u"WM_MOUSEMOVE", static_cast<int32_t>(platform::WM_MOUSEMOVE)),
                Integer(u"WM_LBUTTONDOWN", static_cast<int32_t>(platform::WM_LBUTTONDOWN)),
                Integer(u"WM_LBUTTONUP", static_cast<int32_t>(platform::WM_LBUTTONUP)),
                Integer(u"WM_NCHITTEST", static_cast<int32_t>(platform::WM_NCHITTEST)),
                Integer(u"IDI_ICON1", 101), // the program's icon resource
                Integer(u"HTCAPTION", static_cast<int32_t>(platform::HTCAPTION)),
                Integer(u"HTTRANSPARENT", static_cast<int32_t>(platform::HTTRANSPARENT)),
            },
        };
        // The update engine's codes, from its own lists.
        for (const update::NamedCode& state : update::kProgressStateNames)
            made.constants.push_back(Integer(state.name, state.value));
        for (const update::NamedCode& event : update::kEventCodeNames)
            made.constants.push_back(Integer(event.name, event.value));
        return made;
    }();
    return record;
}

// The window is loaded once, so the post and the failure notice use the same one even if the
// control is bound again meanwhile.
void ScriptEvents::PostEvent(uint32_t code)
{
    // Posted, not sent: the skin's page receives it from the message loop as a window message.
    platform::HWND window = s_eventWindow.load();
    if (!window || !platform::PostMessage(window, code, 0, 0))
        DebugTrace("update event 0x%X: no event window", code);
    // This may run on a worker thread, so the notice is handed to the main thread. The values are
    // captured by copy because the task can run after this method has returned.
    if (code == update::WM_DLFail || code == update::WM_MD5Fail)
        update::RunOnMainThread([code, window] { NoteFailureEvent(code, window); });
}

void ScriptEvents::StartTimer(uint32_t id, uint32_t milliseconds)
{
    // Filled by ProgressManager in the condition below, and valid only when that returns a
    // manager.
    ui::CControlUI* control = nullptr;
    if (ui::CPaintManagerUI* manager = ProgressManager(control))
        manager->SetControlTimer(control, id, milliseconds);
    else
        DebugTrace("progress timer %u: no progress control", id);
}

void ScriptEvents::StopTimer(uint32_t id)
{
    ui::CControlUI* control = nullptr;
    // With the control gone there is no timer left to stop, so nothing is logged.
    if (ui::CPaintManagerUI* manager = ProgressManager(control))
        manager->KillControlTimer(control, id);
}

void ScriptEvents::CallScript(
    const char16_t* function, const std::vector<update::ScriptArgument>& arguments)
{
    // The launcher's own notice hooks in here, before the test for a running machine, so it also
    // works without scripts. Only a call with a single integer argument counts.
    if (std::u16string_view(function) == u"SetProgressState" && arguments.size() == 1)
        if (const int32_t* state = std::get_if<int32_t>(&arguments[0]))
            NoteProgressState(*state, s_eventWindow.load());
    if (!script::ScriptEngine::Running())
        return;
    HSQUIRRELVM vm = script::ScriptEngine::Vm();
    // Remembered so that the stack can be put back to this height at the end, whatever the call
    // left on it.
    SQInteger top = sq_gettop(vm);
    sq_pushroottable(vm);
    sq_pushstring(vm, function, -1);
    // On success the function replaces its name on the stack; on failure the name is removed and
    // nothing is pushed.
    bool found = SQ_SUCCEEDED(sq_get(vm, -2));
    if (found) {
        // The second push of the root table is the `this` of the call; the first served only for
        // the lookup.
        sq_pushroottable(vm);
        for (const update::ScriptArgument& argument : arguments) {
            if (const int32_t* number = std::get_if<int32_t>(&argument))
                sq_pushinteger(vm, *number);
            else {
                const std::u16string& text = std::get<std::u16string>(argument);
                // The length is passed along, so a text with a zero character inside is not cut
                // short.
                sq_pushstring(vm, text.data(), static_cast<SQInteger>(text.size()));
            }
        }
        // The count includes `this`: one argument makes 2. The function's result is not kept
        // (false), and an error goes to the machine's error handler (true) without stopping the
        // engine.
        sq_call(vm, static_cast<SQInteger>(arguments.size()) + 1, false, true);
    } else {
        DebugTrace("%s: no such script function", base::ToUtf8(function).c_str());
    }
    // sq_call leaves the function on the stack, with the root table below it; both go here, as
    // after a failed lookup.
    sq_settop(vm, top);
}

std::u16string ScriptEvents::GetString(const char16_t*, const char16_t* key)
{
    // Stays empty when the script call fails, so an empty result can mean an error. The section
    // argument is ignored, because ScriptText always asks for BOOT.
    std::u16string text;
    Guarded(u"GetString", [&] { text = ScriptText(key); });
    return text;
}

void ScriptEvents::ShowBox(const std::u16string& text, const std::u16string& caption)
{
    platform::CurrentBackend().MessageBox(text, caption, platform::MB_OK);
}

void ScriptEvents::NewVersion(const std::u16string&)
{
    // The skin's Version table mirrors the store, which holds the new version.
    if (config::internal_Update* settings = Settings())
        config::ExportStore(settings->versionStore, u"Version");
}

ScriptEvents& LauncherEvents()
{
    static ScriptEvents events;
    return events;
}

const std::vector<AdapterEntry>& DisplayModeList()
{
    // Empty until BuildDisplayModes has run.
    return s_adapters;
}

void BuildDisplayModes()
{
    // Emptied first, so a second call rebuilds the list and does not append to it.
    s_adapters.clear();
    uint32_t ordinal = 0;
    for (const platform::Backend::DisplayAdapter& adapter :
        platform::CurrentBackend().DisplayAdapters()) {
        // The ordinal is the display's place in the platform's list and equals the entry's index
        // here. Descriptions longer than 100 characters are cut.
        AdapterEntry entry { ordinal++, adapter.description.substr(0, 100), {} };
        for (const auto& mode : adapter.modes) {
            // The bounds are inclusive and each side is tested by itself: 640 by 480 stays, while
            // 3840 by 2160 is dropped because 2160 exceeds 2048.
            if (mode.width >= 640 && mode.width <= 4096 && mode.height >= 480
                && mode.height <= 2048)
                entry.modes.push_back({ mode.width, mode.height, mode.refreshRate, mode.format });
        }
        // The order gives the index that scripts pass to GetMode. Width decides first, so 800 by
        // 600 comes before 1024 by 768; modes of equal size are ordered by format, then by refresh
        // rate.
        std::sort(entry.modes.begin(), entry.modes.end(), [](const auto& a, const auto& b) {
            return std::tie(a.width, a.height, a.format, a.refreshRate)
                < std::tie(b.width, b.height, b.format, b.refreshRate);
        });
        // Added even when no mode passed the filter, which keeps index and ordinal equal and lets
        // the adapter count towards the minimum of two.
        s_adapters.push_back(std::move(entry));
    }
}

} // namespace launcher
