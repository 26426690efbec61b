// The script table SQ.
#include "SqTable.h"

#include "Binding.h"
#include "ScriptClasses.h"
#include "ScriptEngine.h"
#include "base/DebugTrace.h"
#include "resources/ZipResource.h"
#include "ui/PaintManager.h"

namespace script {

using namespace squirrel;

namespace {

TimerStarter s_timerStarter = nullptr;

// SQ.LoadModule(name): true when the module was found (and run, errors shown), else false.
SQRESULT LoadModuleNative(HSQUIRRELVM vm)
{
    bool present = false;
    std::u16string name = ReadString(vm, 2, &present);
    sq_pushbool(vm, present && ScriptEngine::LoadModule(name));
    return 1;
}

// SQ.LoadBuffer(name): the resource's text after its two-byte mark, or the integer 0.
SQRESULT LoadBufferNative(HSQUIRRELVM vm)
{
    bool present = false;
    std::u16string name = ReadString(vm, 2, &present);
    resources::CZipResource* skin = resources::SkinResources();
    std::optional<std::vector<uint8_t>> bytes;
    if (present && skin)
        bytes = resources::ReadResource(*skin, InternedString(name));
    if (!bytes) {
        sq_pushinteger(vm, 0);
        return 1;
    }
    std::u16string text = TextAfterMark(*bytes);
    sq_pushstring(vm, text.data(), static_cast<SQInteger>(text.size()));
    return 1;
}

// SQ.SetTimer(control, id, milliseconds): a toolkit timer for the control; the interval reads
// as 0 when absent.
SQRESULT SetTimerNative(HSQUIRRELVM vm)
{
    int32_t id = ReadInteger(vm, 3);
    int32_t milliseconds = ReadInteger(vm, 4);
    bool started = false;
    if (s_timerStarter) {
        void* native = GetNativePointer(vm, 2);
        started = native && s_timerStarter(native, id, milliseconds);
    } else if (ui::CControlUI* control = ControlOf(vm, 2)) {
        ui::CPaintManagerUI* manager = control->GetManager();
        started = manager
            && manager->SetControlTimer(
                control, static_cast<uint32_t>(id), static_cast<uint32_t>(milliseconds));
    }
    if (!started)
        DebugTrace("SQ.SetTimer: no timer started for id %d", id);
    sq_pushbool(vm, started);
    return 1;
}

ConstantRow Integer(const char16_t* name, uint32_t value)
{
    // Style words above 0x7FFFFFFF are negative as script integers.
    return ConstantRow { name, ConstantType::Integer, static_cast<int32_t>(value) };
}

} // namespace

void SetTimerStarter(TimerStarter starter)
{
    s_timerStarter = starter;
}

const NativeTableRecord& SqTableRecord()
{
    static const NativeTableRecord record {
        u"SQ",
        {
            { u"LoadBuffer", LoadBufferNative, 0, nullptr },
            { u"LoadModule", LoadModuleNative, 0, nullptr },
            // Called as SQ.SetTimer(control, id, milliseconds): `this` is SQ.
            { u"SetTimer", SetTimerNative, -3, ".xnn" },
            { u"SaveScreenshot", SaveScreenshotNative, 3, ".xs" },
        },
        {
            Integer(u"UI_WNDSTYLE_CONTAINER", 0),
            Integer(u"UI_LAUNCHER_FRAME", 0x90000000), // popup, visible
            Integer(u"UI_WNDSTYLE_FRAME", 0x10CF0000), // visible, overlapped window
            Integer(u"UI_WNDSTYLE_CHILD", 0x56000000), // child, visible, clip siblings/children
            Integer(u"UI_WNDSTYLE_DIALOG", 0x96C80000), // popup, caption, system menu, visible,
                                                        // clip siblings/children
            Integer(u"UI_WNDSTYLE_EX_FRAME", 0x100), // window edge
            Integer(u"UI_WNDSTYLE_EX_DIALOG", 0x81), // tool window, dialog modal frame
            Integer(u"UI_CLASSSTYLE_CONTAINER", 0),
            Integer(u"UI_CLASSSTYLE_FRAME", 3), // vertical and horizontal redraw
            Integer(u"UI_CLASSSTYLE_CHILD", 0x80B), // redraws, double clicks, save bits
            Integer(u"UI_CLASSSTYLE_DIALOG", 0x80B),
            Integer(u"WM_CREATE", 1),
            Integer(u"WM_TIMER", 0x113),
        },
    };
    return record;
}

} // namespace script
