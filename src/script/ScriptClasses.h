// The script classes of windows (WindowHost, FrameWnd, PageWnd) and controls (Control and the
// classes of every toolkit control). A script instance holds a small handle as its native
// pointer, never the native object itself: the handle learns when its window or control is
// gone, so that methods on such an instance do nothing.
#pragma once

#include "NativeRecords.h"
#include "SquirrelObject.h"
#include "ui/ControlUI.h"

#include <vector>

namespace script {

// Registers the window classes, then the control classes, bases before derived classes.
void RegisterScriptClasses();
// The class records, in the order of registration.
const std::vector<const ScriptClassRecord*>& ScriptClassRecords();
const ScriptClassRecord& ControlClassRecord();

// The live control held by an instance of Control or of a class derived from it; null for
// anything else (another class, a window instance, an instance whose control is gone).
ui::CControlUI* ControlOf(HSQUIRRELVM vm, SQInteger index);
ui::CControlUI* ControlOf(const SquirrelObject& value);
// A new instance of the class `className` (made without its constructor) that stands for the
// control.
SquirrelObject WrapControl(ui::CControlUI* control, const char16_t* className = u"Control");

// SQ.SaveScreenshot(window, name): writes the picture of the window's top-level window as
// "screenshots/<name>" (a plain file name ending in ".png") in the current folder, transparent
// outside its shape; true when written.
SQRESULT SaveScreenshotNative(HSQUIRRELVM vm);

namespace detail {
// The native pointer of control instances. The instance that made the control owns it until a
// container or a window takes it: one that never joined a tree goes with its instance.
struct ControlHandle {
    ui::ControlRef control;
    bool maker = false;
};
void BindControl(HSQUIRRELVM vm, SQInteger index, ui::CControlUI* control, bool maker);
} // namespace detail

} // namespace script
