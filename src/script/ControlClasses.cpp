// The script control classes: a constructor per toolkit control (an attribute table, with
// "childs" for containers) and the methods scripts use to read and change controls.
#include "Binding.h"
#include "ScriptClasses.h"
#include "ScriptEngine.h"
#include "base/Charset.h"
#include "base/DebugTrace.h"
#include "ui/ActiveX.h"
#include "ui/Controls.h"
#include "ui/Lists.h"

#include <cstdio>

namespace script {

using namespace squirrel;
using ui::CControlUI;

namespace detail {

namespace {

int32_t ReleaseControlHandle(void* pointer, int32_t)
{
    DebugTrace("SQ Delete UI");
    auto* handle = static_cast<ControlHandle*>(pointer);
    CControlUI* control = handle->control.Get();
    if (handle->maker && control && !control->GetParent() && !control->GetManager())
        delete control;
    delete handle;
    return 1;
}

} // namespace

void BindControl(HSQUIRRELVM vm, SQInteger index, CControlUI* control, bool maker)
{
    sq_setinstanceup(vm, index, new ControlHandle { ui::ControlRef(control), maker });
    sq_setreleasehook(vm, index, ReleaseControlHandle);
}

} // namespace detail

namespace {

extern const ScriptClassRecord kControl;

// ---- reading this and the arguments

enum class This { Invalid, Gone, Alive };

// `this` as a control of `record`'s class: Invalid (a script error), Gone (no control or a
// deleted one: the method does nothing) or Alive.
template <typename T = CControlUI>
This ThisControl(HSQUIRRELVM vm, const ScriptClassRecord& record, T*& control)
{
    void* pointer = nullptr;
    control = nullptr;
    if (!InstanceOf(vm, 1, record, &pointer))
        return This::Invalid;
    auto* handle = static_cast<detail::ControlHandle*>(pointer);
    control = handle ? static_cast<T*>(handle->control.Get()) : nullptr;
    return control ? This::Alive : This::Gone;
}

// Runs `body` with the live control of `this`; an invalid `this` is a script error, a missing
// control returns null.
template <typename T, typename Body>
SQRESULT WithControl(HSQUIRRELVM vm, const ScriptClassRecord& record, Body body)
{
    T* control = nullptr;
    switch (ThisControl<T>(vm, record, control)) {
    case This::Invalid:
        return InvalidInstance(vm);
    case This::Gone:
        return 0;
    default:
        return body(*control);
    }
}

SQRESULT PushText(HSQUIRRELVM vm, const InternedString& text)
{
    std::u16string value = text.ToU16String();
    sq_pushstring(vm, value.data(), static_cast<SQInteger>(value.size()));
    return 1;
}

// The text an attribute value gives to SetAttribute; false for values that give none.
bool AttributeText(const SquirrelObject& value, std::u16string& text)
{
    char buffer[64];
    switch (value.GetType()) {
    case Type::Null:
        text = u"NULL";
        return true;
    case Type::Bool:
        text = value.ToBool() ? u"true" : u"false";
        return true;
    case Type::Integer:
        std::snprintf(buffer, sizeof buffer, "%d", value.Value().AsInt());
        break;
    case Type::Float:
        std::snprintf(buffer, sizeof buffer, "%f", static_cast<double>(value.Value().AsFloat()));
        break;
    case Type::String:
        text = value.ToString();
        return true;
    default:
        return false;
    }
    text.assign(buffer, buffer + std::char_traits<char>::length(buffer));
    return true;
}

// Applies an attribute table (parameter 2) to a new control; "childs" adds the controls of
// its instances to a container.
void ApplyAttributes(HSQUIRRELVM vm, CControlUI& control)
{
    SquirrelObject table = SquirrelObject::FromStack(2);
    table.ForEach([&](const SquirrelObject& key, const SquirrelObject& value) {
        if (key.GetType() != Type::String)
            return;
        std::u16string name = key.ToString();
        if (name == u"childs") {
            auto* container
                = static_cast<ui::IContainerUI*>(control.GetInterfaceByName(u"Container"));
            if (!container || value.GetType() != Type::Array)
                return;
            for (int32_t i = 0; i < value.Len(); ++i) {
                SquirrelObject element = value.GetValue(i);
                if (element.GetType() != Type::Instance)
                    continue;
                if (CControlUI* child = ControlOf(element))
                    container->Add(child);
                else
                    DebugTrace("childs: element %d holds no control", i);
            }
            return;
        }
        std::u16string text;
        if (AttributeText(value, text))
            control.SetAttribute(name, text);
    });
    (void)vm;
}

template <typename T> SQRESULT Construct(HSQUIRRELVM vm)
{
    auto* control = new T;
    ApplyAttributes(vm, *control);
    detail::BindControl(vm, 1, control, true);
    return 0;
}

SQRESULT ConstructWebActiveX(HSQUIRRELVM vm)
{
    auto* control = new ui::CWebActiveXUI;
    ApplyAttributes(vm, *control);
    detail::BindControl(vm, 1, control, true);
    return 0;
}

NativeFunctionRow Constructor(SQFUNCTION function)
{
    return { u"constructor", function, 2, "xt" };
}

// ---- Control

SQRESULT ControlSetPos(HSQUIRRELVM vm)
{
    return WithControl<CControlUI>(vm, kControl, [&](CControlUI& control) {
        control.SetPos(
            { ReadInteger(vm, 2), ReadInteger(vm, 3), ReadInteger(vm, 4), ReadInteger(vm, 5) });
        return SQRESULT { 0 };
    });
}

SQRESULT ControlGetName(HSQUIRRELVM vm)
{
    return WithControl<CControlUI>(
        vm, kControl, [&](CControlUI& control) { return PushText(vm, control.GetName()); });
}

SQRESULT ControlSetID(HSQUIRRELVM vm)
{
    return WithControl<CControlUI>(vm, kControl, [&](CControlUI& control) {
        control.SetID(ReadInteger(vm, 2));
        return SQRESULT { 0 };
    });
}

SQRESULT ControlGetID(HSQUIRRELVM vm)
{
    return WithControl<CControlUI>(vm, kControl, [&](CControlUI& control) {
        sq_pushinteger(vm, control.GetID());
        return SQRESULT { 1 };
    });
}

SQRESULT ControlSetText(HSQUIRRELVM vm)
{
    return WithControl<CControlUI>(vm, kControl, [&](CControlUI& control) {
        control.SetText(ReadString(vm, 2));
        return SQRESULT { 0 };
    });
}

SQRESULT ControlGetText(HSQUIRRELVM vm)
{
    return WithControl<CControlUI>(
        vm, kControl, [&](CControlUI& control) { return PushText(vm, control.GetText()); });
}

SQRESULT ControlSetEnabled(HSQUIRRELVM vm)
{
    return WithControl<CControlUI>(vm, kControl, [&](CControlUI& control) {
        control.SetEnabled(ReadBool(vm, 2));
        return SQRESULT { 0 };
    });
}

const ScriptClassRecord kControl { u"Control", nullptr,
    {
        { u"SetPos", ControlSetPos, 5, "xnnnn" },
        { u"GetName", ControlGetName, 1, "x" },
        { u"SetID", ControlSetID, 2, "xn" },
        { u"GetID", ControlGetID, 1, "x" },
        { u"SetText", ControlSetText, 2, "xs" },
        { u"GetText", ControlGetText, 1, "x" },
        { u"SetEnabled", ControlSetEnabled, 2, "xb" },
    } };

// ---- the control classes with methods of their own

extern const ScriptClassRecord kImagePanel, kWebActiveX, kSliderBar, kProgressBar, kSQButton,
    kOption, kCheck, kDropDown, kContainer, kCanvas;

SQRESULT ImagePanelSetImage(HSQUIRRELVM vm)
{
    return WithControl<ui::CImagePanelUI>(vm, kImagePanel, [&](ui::CImagePanelUI& panel) {
        panel.SetImage(ReadString(vm, 2));
        return SQRESULT { 0 };
    });
}

SQRESULT WebNavigate(HSQUIRRELVM vm)
{
    return WithControl<ui::CWebActiveXUI>(vm, kWebActiveX, [&](ui::CWebActiveXUI& web) {
        web.Navigate(ReadString(vm, 2));
        return SQRESULT { 0 };
    });
}

SQRESULT SliderSetValue(HSQUIRRELVM vm)
{
    return WithControl<ui::CSliderBarUI>(vm, kSliderBar, [&](ui::CSliderBarUI& slider) {
        slider.SetValue(ReadInteger(vm, 2));
        return SQRESULT { 0 };
    });
}

SQRESULT SliderGetValue(HSQUIRRELVM vm)
{
    return WithControl<ui::CSliderBarUI>(vm, kSliderBar, [&](ui::CSliderBarUI& slider) {
        sq_pushinteger(vm, slider.GetValue());
        return SQRESULT { 1 };
    });
}

SQRESULT SliderSetRange(HSQUIRRELVM vm)
{
    return WithControl<ui::CSliderBarUI>(vm, kSliderBar, [&](ui::CSliderBarUI& slider) {
        slider.SetRange(ReadInteger(vm, 2), ReadInteger(vm, 3));
        return SQRESULT { 0 };
    });
}

SQRESULT ProgressSetValue(HSQUIRRELVM vm)
{
    return WithControl<ui::CProgressBarUI>(vm, kProgressBar, [&](ui::CProgressBarUI& bar) {
        bar.SetValue(ReadInteger(vm, 2));
        return SQRESULT { 0 };
    });
}

SQRESULT ProgressGetValue(HSQUIRRELVM vm)
{
    return WithControl<ui::CProgressBarUI>(vm, kProgressBar, [&](ui::CProgressBarUI& bar) {
        sq_pushinteger(vm, bar.GetValue());
        return SQRESULT { 1 };
    });
}

SQRESULT ProgressSetMax(HSQUIRRELVM vm)
{
    return WithControl<ui::CProgressBarUI>(vm, kProgressBar, [&](ui::CProgressBarUI& bar) {
        bar.SetMax(ReadInteger(vm, 2));
        return SQRESULT { 0 };
    });
}

SQRESULT ProgressSetImage(HSQUIRRELVM vm)
{
    return WithControl<ui::CProgressBarUI>(vm, kProgressBar, [&](ui::CProgressBarUI& bar) {
        bar.SetImage(ReadString(vm, 2));
        return SQRESULT { 0 };
    });
}

SQRESULT SQButtonSetImage(HSQUIRRELVM vm)
{
    return WithControl<ui::SQButtonUI>(vm, kSQButton, [&](ui::SQButtonUI& button) {
        std::u16string name = ReadString(vm, 3);
        if (base::TraceActive())
            DebugTrace("SetImage %s ", base::ToUtf8(name).c_str());
        button.SetImage(ReadInteger(vm, 2), name, false);
        return SQRESULT { 0 };
    });
}

SQRESULT OptionIsChecked(HSQUIRRELVM vm)
{
    return WithControl<ui::COptionUI>(vm, kOption, [&](ui::COptionUI& option) {
        sq_pushbool(vm, option.IsSelected());
        return SQRESULT { 1 };
    });
}

SQRESULT OptionSetCheck(HSQUIRRELVM vm)
{
    return WithControl<ui::COptionUI>(vm, kOption, [&](ui::COptionUI& option) {
        option.SetSelectedQuietly(ReadBool(vm, 2));
        return SQRESULT { 0 };
    });
}

SQRESULT CheckIsChecked(HSQUIRRELVM vm)
{
    return WithControl<ui::CCheckUI>(vm, kCheck, [&](ui::CCheckUI& check) {
        sq_pushbool(vm, check.IsChecked());
        return SQRESULT { 1 };
    });
}

SQRESULT CheckSetCheck(HSQUIRRELVM vm)
{
    return WithControl<ui::CCheckUI>(vm, kCheck, [&](ui::CCheckUI& check) {
        check.SetCheck(ReadBool(vm, 2));
        return SQRESULT { 0 };
    });
}

SQRESULT DropDownSelectItem(HSQUIRRELVM vm)
{
    return WithControl<ui::CDropDownUI>(vm, kDropDown, [&](ui::CDropDownUI& drop) {
        sq_pushbool(vm, drop.SelectItem(ReadInteger(vm, 2)));
        return SQRESULT { 1 };
    });
}

SQRESULT DropDownGetCurSel(HSQUIRRELVM vm)
{
    return WithControl<ui::CDropDownUI>(vm, kDropDown, [&](ui::CDropDownUI& drop) {
        sq_pushinteger(vm, drop.GetCurSel());
        return SQRESULT { 1 };
    });
}

SQRESULT DropDownSetSize(HSQUIRRELVM vm)
{
    return WithControl<ui::CDropDownUI>(vm, kDropDown, [&](ui::CDropDownUI& drop) {
        drop.SetDropDownSize({ ReadInteger(vm, 2), ReadInteger(vm, 3) });
        return SQRESULT { 0 };
    });
}

SQRESULT DropDownRemoveAll(HSQUIRRELVM vm)
{
    return WithControl<ui::CDropDownUI>(vm, kDropDown, [&](ui::CDropDownUI& drop) {
        drop.RemoveAll();
        return SQRESULT { 0 };
    });
}

// Add of a container: the argument must be a live control instance.
SQRESULT AddChild(HSQUIRRELVM vm, ui::CContainerUI& container)
{
    CControlUI* child = ControlOf(vm, 2);
    if (!child)
        return sq_throwerror(vm, u"the argument holds no control");
    sq_pushbool(vm, container.Add(child));
    return 1;
}

SQRESULT DropDownAdd(HSQUIRRELVM vm)
{
    return WithControl<ui::CDropDownUI>(
        vm, kDropDown, [&](ui::CDropDownUI& drop) { return AddChild(vm, drop); });
}

SQRESULT ContainerSetWidth(HSQUIRRELVM vm)
{
    return WithControl<ui::CContainerUI>(vm, kContainer, [&](ui::CContainerUI& container) {
        container.SetWidth(ReadInteger(vm, 2));
        return SQRESULT { 0 };
    });
}

SQRESULT ContainerSetHeight(HSQUIRRELVM vm)
{
    return WithControl<ui::CContainerUI>(vm, kContainer, [&](ui::CContainerUI& container) {
        container.SetHeight(ReadInteger(vm, 2));
        return SQRESULT { 0 };
    });
}

SQRESULT ContainerAdd(HSQUIRRELVM vm)
{
    return WithControl<ui::CContainerUI>(
        vm, kContainer, [&](ui::CContainerUI& container) { return AddChild(vm, container); });
}

SQRESULT CanvasSetWatermark(HSQUIRRELVM vm)
{
    return WithControl<ui::CCanvasUI>(vm, kCanvas, [&](ui::CCanvasUI& canvas) {
        canvas.SetWatermark(ReadString(vm, 2));
        return SQRESULT { 0 };
    });
}

const ScriptClassRecord kImagePanel { u"ImagePanel", u"Control",
    { Constructor(Construct<ui::CImagePanelUI>), { u"SetImage", ImagePanelSetImage, 2, "xs" } } };
const ScriptClassRecord kWebActiveX { u"WebActiveX", u"Control",
    { Constructor(ConstructWebActiveX), { u"Navigate", WebNavigate, 2, "xs" } } };
const ScriptClassRecord kSliderBar { u"SliderBar", u"Control",
    { Constructor(Construct<ui::CSliderBarUI>), { u"SetValue", SliderSetValue, 2, "xn" },
        { u"GetValue", SliderGetValue, 1, "x" }, { u"SetRange", SliderSetRange, 3, "xnn" } } };
const ScriptClassRecord kProgressBar { u"ProgressBar", u"Control",
    { Constructor(Construct<ui::CProgressBarUI>), { u"SetValue", ProgressSetValue, 2, "xn" },
        { u"GetValue", ProgressGetValue, 1, "x" }, { u"SetMax", ProgressSetMax, 2, "xn" },
        { u"SetImage", ProgressSetImage, 2, "xs" } } };
const ScriptClassRecord kFadedLine { u"FadedLine", u"Control",
    { Constructor(Construct<ui::CFadedLineUI>) } };
const ScriptClassRecord kButton { u"Button", u"Control",
    { Constructor(Construct<ui::CButtonUI>) } };
const ScriptClassRecord kSQButton { u"SQButton", u"Button",
    { Constructor(Construct<ui::SQButtonUI>), { u"SetImage", SQButtonSetImage, 3, "xns" } } };
// Options also answer IsChecked and SetCheck (without "changed"), so that scripts can group them.
const ScriptClassRecord kOption { u"Option", u"Control",
    { Constructor(Construct<ui::COptionUI>), { u"IsChecked", OptionIsChecked, 1, "x" },
        { u"SetCheck", OptionSetCheck, 2, "xb" } } };
const ScriptClassRecord kCheck { u"Check", u"Control",
    { Constructor(Construct<ui::CCheckUI>), { u"IsChecked", CheckIsChecked, 1, "x" },
        { u"SetCheck", CheckSetCheck, 2, "xb" } } };
const ScriptClassRecord kListElement { u"ListElement", u"Control", {} };
const ScriptClassRecord kNavigatorButton { u"NavigatorButton", u"ListElement",
    { Constructor(Construct<ui::CNavigatorButtonUI>) } };
const ScriptClassRecord kListLabelElement { u"ListLabelElement", u"ListElement",
    { Constructor(Construct<ui::CListLabelElementUI>) } };
const ScriptClassRecord kSingleLineEdit { u"SingleLineEdit", u"Control",
    { Constructor(Construct<ui::CSingleLineEditUI>) } };
const ScriptClassRecord kListHeaderItem { u"ListHeaderItem", u"Control",
    { Constructor(Construct<ui::CListHeaderItemUI>) } };
const ScriptClassRecord kToolGripper { u"ToolGripper", u"Control",
    { Constructor(Construct<ui::CToolGripperUI>) } };
const ScriptClassRecord kPaddingPanel { u"PaddingPanel", u"Control",
    { Constructor(Construct<ui::CPaddingPanelUI>) } };
const ScriptClassRecord kLabelPanel { u"LabelPanel", u"Control",
    { Constructor(Construct<ui::CLabelPanelUI>) } };
const ScriptClassRecord kTextPanel { u"TextPanel", u"LabelPanel",
    { Constructor(Construct<ui::CTextPanelUI>) } };
const ScriptClassRecord kWarningPanel { u"WarningPanel", u"LabelPanel",
    { Constructor(Construct<ui::CWarningPanelUI>) } };
const ScriptClassRecord kToolbarTitlePanel { u"ToolbarTitlePanel", u"Control",
    { Constructor(Construct<ui::CToolbarTitlePanelUI>) } };
const ScriptClassRecord kTitleShadow { u"TitleShadow", u"TextPanel",
    { Constructor(Construct<ui::CTitleShadowUI>) } };
const ScriptClassRecord kContainer { u"Container", u"Control",
    { Constructor(Construct<ui::CContainerUI>), { u"SetWidth", ContainerSetWidth, 2, "xn" },
        { u"SetHeight", ContainerSetHeight, 2, "xn" }, { u"Add", ContainerAdd, 2, "xx" } } };
const ScriptClassRecord kTabFolder { u"TabFolder", u"Container",
    { Constructor(Construct<ui::CTabFolderUI>) } };
const ScriptClassRecord kTabPage { u"TabPage", u"Container",
    { Constructor(Construct<ui::CTabPageUI>) } };
const ScriptClassRecord kHorizontalLayout { u"HorizontalLayout", u"Container",
    { Constructor(Construct<ui::CHorizontalLayoutUI>) } };
const ScriptClassRecord kToolbar { u"Toolbar", u"HorizontalLayout",
    { Constructor(Construct<ui::CToolbarUI>) } };
const ScriptClassRecord kDialogLayout { u"DialogLayout", u"Container",
    { Constructor(Construct<ui::CDialogLayoutUI>) } };
const ScriptClassRecord kStatusbar { u"Statusbar", u"Container",
    { Constructor(Construct<ui::CStatusbarUI>) } };
const ScriptClassRecord kDropDown { u"DropDown", u"Container",
    { Constructor(Construct<ui::CDropDownUI>), { u"SelectItem", DropDownSelectItem, 2, "xn" },
        { u"GetCurSel", DropDownGetCurSel, 1, "x" },
        { u"SetDropDownSize", DropDownSetSize, 3, "xnn" },
        { u"RemoveAll", DropDownRemoveAll, 1, "x" }, { u"Add", DropDownAdd, 2, "xx" } } };
const ScriptClassRecord kVerticalLayout { u"VerticalLayout", u"Container",
    { Constructor(Construct<ui::CVerticalLayoutUI>) } };
const ScriptClassRecord kNavigatorPanel { u"NavigatorPanel", u"VerticalLayout",
    { Constructor(Construct<ui::CNavigatorPanelUI>) } };
const ScriptClassRecord kList { u"List", u"VerticalLayout",
    { Constructor(Construct<ui::CListUI>) } };
const ScriptClassRecord kTaskPanel { u"TaskPanel", u"VerticalLayout",
    { Constructor(Construct<ui::CTaskPanelUI>) } };
const ScriptClassRecord kCanvas { u"Canvas", u"Container",
    { Constructor(Construct<ui::CCanvasUI>), { u"SetWatermark", CanvasSetWatermark, 2, "xs" } } };
const ScriptClassRecord kWindowCanvas { u"WindowCanvas", u"Canvas",
    { Constructor(Construct<ui::CWindowCanvasUI>) } };
const ScriptClassRecord kControlCanvas { u"ControlCanvas", u"Canvas",
    { Constructor(Construct<ui::CControlCanvasUI>) } };
const ScriptClassRecord kTileLayout { u"TileLayout", u"Container",
    { Constructor(Construct<ui::CTileLayoutUI>) } };

} // namespace

const ScriptClassRecord& ControlClassRecord()
{
    return kControl;
}

std::vector<const ScriptClassRecord*> ControlClassRecords()
{
    return { &kControl, &kImagePanel, &kWebActiveX, &kSliderBar, &kProgressBar, &kFadedLine,
        &kButton, &kSQButton, &kOption, &kCheck, &kListElement, &kNavigatorButton,
        &kListLabelElement, &kSingleLineEdit, &kListHeaderItem, &kToolGripper, &kPaddingPanel,
        &kLabelPanel, &kTextPanel, &kWarningPanel, &kToolbarTitlePanel, &kTitleShadow, &kContainer,
        &kTabFolder, &kTabPage, &kHorizontalLayout, &kToolbar, &kDialogLayout, &kStatusbar,
        &kDropDown, &kVerticalLayout, &kNavigatorPanel, &kList, &kTaskPanel, &kCanvas,
        &kWindowCanvas, &kControlCanvas, &kTileLayout };
}

CControlUI* ControlOf(HSQUIRRELVM vm, SQInteger index)
{
    void* pointer = nullptr;
    if (!InstanceOf(vm, index, kControl, &pointer) || !pointer)
        return nullptr;
    return static_cast<detail::ControlHandle*>(pointer)->control.Get();
}

CControlUI* ControlOf(const SquirrelObject& value)
{
    HSQUIRRELVM vm = ScriptEngine::Vm();
    if (!vm || value.GetType() != Type::Instance)
        return nullptr;
    SQInteger top = sq_gettop(vm);
    value.Push();
    CControlUI* control = ControlOf(vm, sq_gettop(vm));
    sq_settop(vm, top);
    return control;
}

SquirrelObject WrapControl(CControlUI* control, const char16_t* className)
{
    HSQUIRRELVM vm = ScriptEngine::Vm();
    if (!vm)
        return {};
    SquirrelObject instance
        = ScriptEngine::CreateInstance(ScriptEngine::Root().GetValue(className));
    if (instance.GetType() != Type::Instance)
        return {};
    SQInteger top = sq_gettop(vm);
    instance.Push();
    detail::BindControl(vm, sq_gettop(vm), control, false);
    sq_settop(vm, top);
    return instance;
}

} // namespace script
