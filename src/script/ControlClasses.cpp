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
#include <tuple>
#include <type_traits>
#include <utility>

namespace script {

using namespace squirrel;
using ui::CControlUI;

namespace detail {

namespace {

// Runs when the script instance dies. The control is deleted only if this handle came from a
// constructor, the control still exists, and it has neither a parent nor a manager; a button built
// by a script and never added anywhere goes this way. In the other cases the control is left
// alone. The handle itself is freed each time.
int32_t ReleaseControlHandle(void* pointer, int32_t)
{
    DebugTrace("SQ Delete UI");
    auto* handle = static_cast<ControlHandle*>(pointer);
    // Read through the reference, not a raw pointer, because the control may have been deleted
    // before the script let go of its instance.
    CControlUI* control = handle->control.Get();
    if (handle->maker && control && !control->GetParent() && !control->GetManager())
        delete control;
    delete handle;
    return 1;
}

} // namespace

// Gives the instance at `index` a new handle that refers to `control`. Constructors pass `maker`
// true, which lets the release hook delete an unattached control; WrapControl passes false.
// Instances of control classes therefore hold a ControlHandle, not the control, and their native
// pointer must be cast to that type.
void BindControl(HSQUIRRELVM vm, SQInteger index, CControlUI* control, bool maker)
{
    sq_setinstanceup(vm, index, new ControlHandle { ui::ControlRef(control), maker });
    // Must accompany the line above: the hook is what frees the handle.
    sq_setreleasehook(vm, index, ReleaseControlHandle);
}

} // namespace detail

namespace {

// Declared ahead of its definition because natives such as ControlSetPos name it, while its own
// table in turn names them.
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
    // InstanceOf succeeds with a null pointer for an instance that was never bound. That case
    // falls through to Gone and is not a script error.
    if (!InstanceOf(vm, 1, record, &pointer))
        return This::Invalid;
    auto* handle = static_cast<detail::ControlHandle*>(pointer);
    // The downcast is unchecked: it relies on the script class of the instance matching the real
    // type of its control. Construct pairs the two in the record tables, and callers of
    // WrapControl must keep the same pairing through the class name.
    control = handle ? static_cast<T*>(handle->control.Get()) : nullptr;
    return control ? This::Alive : This::Gone;
}

// Runs `body` with the live control of `this`; an invalid `this` is a script error, a missing
// control returns null.
template <typename T, typename Body>
SQRESULT WithControl(HSQUIRRELVM vm, const ScriptClassRecord& record, Body body)
{
    // Natives return the number of values they leave for the script: 0 reads as null there and 1
    // is the value on top of the stack. `body` has to follow the same convention, and it runs only
    // with a live control.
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
    // Used by the two number cases alone. An integer -7 becomes "-7" and a float 1.5 becomes
    // "1.500000"; snprintf always terminates the buffer, so the length scan below stays inside it.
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
    // Widens the characters one by one to UTF-16, which is enough because the formatted numbers
    // are plain ASCII.
    text.assign(buffer, buffer + std::char_traits<char>::length(buffer));
    return true;
}

// Applies an attribute table (parameter 2) to a new control; "childs" adds the controls of
// its instances to a container.
void ApplyAttributes(HSQUIRRELVM vm, CControlUI& control)
{
    // The constructor rows demand a table as parameter 2, so natives that call this must be
    // registered with the same type mask.
    SquirrelObject table = SquirrelObject::FromStack(2);
    // A Squirrel table does not keep the order in which its entries were written, so no attribute
    // may depend on another one having been applied first.
    table.ForEach([&](const SquirrelObject& key, const SquirrelObject& value) {
        if (key.GetType() != Type::String)
            return;
        std::u16string name = key.ToString();
        if (name == u"childs") {
            auto* container
                = static_cast<ui::IContainerUI*>(control.GetInterfaceByName(u"Container"));
            // "childs" on a control that is not a container, or with a value that is not an array,
            // is ignored without an error.
            if (!container || value.GetType() != Type::Array)
                return;
            // Children are added in array order. Elements that are not instances are skipped
            // silently, and an instance without a live control leaves a trace line; neither stops
            // the rest from being added.
            for (int32_t i = 0; i < value.Len(); ++i) {
                SquirrelObject element = value.GetValue(i);
                if (element.GetType() != Type::Instance)
                    continue;
                if (CControlUI* child = ControlOf(element))
                    container->Add(child);
                else
                    DebugTrace("childs: element %d holds no control", i);
            }
            // Keeps "childs" from also reaching SetAttribute as an ordinary attribute.
            return;
        }
        std::u16string text;
        // Values with no text form, such as tables, arrays and functions, leave the attribute
        // untouched.
        if (AttributeText(value, text))
            control.SetAttribute(name, text);
    });
    (void)vm;
}

// The shared constructor of the script classes: it creates the toolkit control, applies the table
// from parameter 2, then binds the control to the instance at parameter 1. Until the last step the
// instance has no handle, so a method called on it would find no control. `T` must fit the script
// class whose row names it, because ThisControl later casts on that basis.
template <typename T> SQRESULT Construct(HSQUIRRELVM vm)
{
    auto* control = new T;
    ApplyAttributes(vm, *control);
    // `maker` is true: if the control never gets a parent or manager, it is deleted together with
    // this instance.
    detail::BindControl(vm, 1, control, true);
    return 0;
}

// Takes the same steps as Construct, in the same order, so a change to one belongs in the other as
// well.
SQRESULT ConstructWebActiveX(HSQUIRRELVM vm)
{
    auto* control = new ui::CWebActiveXUI;
    ApplyAttributes(vm, *control);
    detail::BindControl(vm, 1, control, true);
    return 0;
}

NativeFunctionRow Constructor(SQFUNCTION function)
{
    // The count includes `this`: an instance (x) at parameter 1 and the attribute table (t) at
    // parameter 2.
    return { u"constructor", function, 2, "xt" };
}

// ---- methods bound to member functions

// An argument of a bound method, read as its parameter's type.
template <typename T> T ReadArgument(HSQUIRRELVM vm, SQInteger index)
{
    using Plain = std::remove_cvref_t<T>;
    // bool is itself an integral type, so it has to be tested before the integer branch. Whatever
    // is neither is read as text; a member whose parameter cannot be made from a string then fails
    // to compile in BoundMethod.
    if constexpr (std::is_same_v<Plain, bool>)
        return ReadBool(vm, index);
    else if constexpr (std::is_integral_v<Plain>)
        return static_cast<Plain>(ReadInteger(vm, index));
    else
        return ReadString(vm, index);
}

// Where a bound method's argument lives while the call runs: text as an owned string.
template <typename T>
using ArgumentStore = std::conditional_t<std::is_integral_v<std::remove_cvref_t<T>>,
    std::remove_cvref_t<T>, std::u16string>;

// BoundMethod picks among these overloads by the member's result type. Each pushes exactly one
// value and returns 1 to say so; a member with another kind of result needs an overload of its
// own.
SQRESULT PushResult(HSQUIRRELVM vm, bool value)
{
    sq_pushbool(vm, value);
    return 1;
}

SQRESULT PushResult(HSQUIRRELVM vm, int32_t value)
{
    sq_pushinteger(vm, value);
    return 1;
}

SQRESULT PushResult(HSQUIRRELVM vm, const InternedString& text)
{
    return PushText(vm, text);
}

// Left undefined, so that passing anything but a matching member function pointer stops the
// compilation.
template <typename Method> struct MethodOf;
template <typename C, typename R, typename... A> struct MethodOf<R (C::*)(A...)> {
    using Class = C;
    using Result = R;
    using Arguments = std::tuple<A...>;
};
// A const member function has a different pointer type and needs its own specialization. A
// noexcept one differs again and would match neither.
template <typename C, typename R, typename... A> struct MethodOf<R (C::*)(A...) const> {
    using Class = C;
    using Result = R;
    using Arguments = std::tuple<A...>;
};

// The native of a script method that calls `Method` on the control of `this` (of `record`'s
// class) with the script's arguments from parameter 2 on, read as the member's parameter
// types. With `Answer` the member's result is the script's, else the script gets null.
template <auto Method, const ScriptClassRecord& Record, bool Answer>
SQRESULT BoundMethod(HSQUIRRELVM vm)
{
    using Traits = MethodOf<decltype(Method)>;
    using Control = typename Traits::Class;
    // `Control` is the class that declares the member, which can be a base of the class written in
    // the record's row. `Record` independently decides which script instances are accepted, so the
    // controls behind it must derive from `Control`.
    return WithControl<Control>(vm, Record, [&](Control& control) -> SQRESULT {
        // Unpacks the parameter list into indexes, because each argument needs both its type and
        // its stack position. For SliderBar's SetRange, `I` is 0 and 1, which read parameters 2
        // and 3; a member without parameters reads none.
        return [&]<size_t... I>(std::index_sequence<I...>)->SQRESULT
        {
            // The arguments are held here for the whole call, so a member that takes its text by
            // reference or as a view has a live string to look at. The braces also fix the reading
            // order from left to right.
            std::tuple<ArgumentStore<std::tuple_element_t<I, typename Traits::Arguments>>...>
                arguments { ReadArgument<
                    ArgumentStore<std::tuple_element_t<I, typename Traits::Arguments>>>(
                    vm, static_cast<SQInteger>(2 + I))... };
            // A void result cannot be handed to PushResult, so it goes this way even when `Answer`
            // is set. For a setter, whatever the member returns is dropped here.
            if constexpr (std::is_void_v<typename Traits::Result> || !Answer) {
                (control.*Method)(std::get<I>(arguments)...);
                return 0;
            } else {
                return PushResult(vm, (control.*Method)(std::get<I>(arguments)...));
            }
        }
        (std::make_index_sequence<std::tuple_size_v<typename Traits::Arguments>>());
    });
}

// A method that changes the control (the script gets null), and one that answers.
template <auto Method, const ScriptClassRecord& Record>
constexpr SQFUNCTION Setter = BoundMethod<Method, Record, false>;
// Not limited to plain reads: DropDown's SelectItem uses it too, because the script wants the
// result of the selection.
template <auto Method, const ScriptClassRecord& Record>
constexpr SQFUNCTION Getter = BoundMethod<Method, Record, true>;

// ---- Control

SQRESULT ControlSetPos(HSQUIRRELVM vm)
{
    // Written by hand because the four script numbers make up a single argument of the member,
    // while BoundMethod reads one script value per parameter.
    return WithControl<CControlUI>(vm, kControl, [&](CControlUI& control) {
        control.SetPos(
            { ReadInteger(vm, 2), ReadInteger(vm, 3), ReadInteger(vm, 4), ReadInteger(vm, 5) });
        return SQRESULT { 0 };
    });
}

// The root of the class chain: it has no base, and the other records lead back to it through their
// base names. That is why ControlOf can test any control instance against this one record. It has
// no constructor row, since a bare Control is not something Construct is used for.
const ScriptClassRecord kControl { u"Control", nullptr,
    {
        { u"SetPos", ControlSetPos, 5, "xnnnn" },
        { u"GetName", Getter<&CControlUI::GetName, kControl>, 1, "x" },
        { u"SetID", Setter<&CControlUI::SetID, kControl>, 2, "xn" },
        { u"GetID", Getter<&CControlUI::GetID, kControl>, 1, "x" },
        { u"SetText", Setter<&CControlUI::SetText, kControl>, 2, "xs" },
        { u"GetText", Getter<&CControlUI::GetText, kControl>, 1, "x" },
        { u"SetEnabled", Setter<&CControlUI::SetEnabled, kControl>, 2, "xb" },
    } };

// ---- the control classes with methods of their own

extern const ScriptClassRecord kImagePanel, kWebActiveX, kSliderBar, kProgressBar, kSQButton,
    kOption, kCheck, kDropDown, kContainer, kCanvas;

SQRESULT SQButtonSetImage(HSQUIRRELVM vm)
{
    // The member takes a third argument that scripts do not supply and that is fixed to false
    // here, so the generic binding does not fit. Scripts pass the number first and the image name
    // second.
    return WithControl<ui::SQButtonUI>(vm, kSQButton, [&](ui::SQButtonUI& button) {
        std::u16string name = ReadString(vm, 3);
        // Avoids the conversion to UTF-8 when nobody is tracing.
        if (base::TraceActive())
            DebugTrace("SetImage %s ", base::ToUtf8(name).c_str());
        button.SetImage(ReadInteger(vm, 2), name, false);
        return SQRESULT { 0 };
    });
}

SQRESULT DropDownSetSize(HSQUIRRELVM vm)
{
    // Two script numbers form the one size argument, hence no generic binding here either.
    return WithControl<ui::CDropDownUI>(vm, kDropDown, [&](ui::CDropDownUI& drop) {
        drop.SetDropDownSize({ ReadInteger(vm, 2), ReadInteger(vm, 3) });
        return SQRESULT { 0 };
    });
}

// Add of a container: the argument must be a live control instance.
SQRESULT AddChild(HSQUIRRELVM vm, ui::CContainerUI& container)
{
    // Null covers an argument that is not a Control instance, one that was never bound, and one
    // whose control has been deleted. All three raise a script error here, whereas the "childs"
    // attribute skips such elements.
    CControlUI* child = ControlOf(vm, 2);
    if (!child)
        return sq_throwerror(vm, u"the argument holds no control");
    // The script receives the container's own answer to whether the child was added.
    sq_pushbool(vm, container.Add(child));
    return 1;
}

SQRESULT DropDownAdd(HSQUIRRELVM vm)
{
    // Checks `this` against DropDown's record and not Container's; the adding itself is shared
    // with ContainerAdd.
    return WithControl<ui::CDropDownUI>(
        vm, kDropDown, [&](ui::CDropDownUI& drop) { return AddChild(vm, drop); });
}

SQRESULT ContainerAdd(HSQUIRRELVM vm)
{
    // Also serves the classes based on Container that have no Add of their own, such as TabPage or
    // List. Their toolkit classes must therefore derive from CContainerUI, or the cast in
    // ThisControl would be wrong.
    return WithControl<ui::CContainerUI>(
        vm, kContainer, [&](ui::CContainerUI& container) { return AddChild(vm, container); });
}

// In these records the second field names the script class to inherit from. The record passed to
// Setter or Getter should be the one being defined, since it decides which instances the method
// accepts.
const ScriptClassRecord kImagePanel { u"ImagePanel", u"Control",
    { Constructor(Construct<ui::CImagePanelUI>),
        { u"SetImage", Setter<&ui::CImagePanelUI::SetImage, kImagePanel>, 2, "xs" } } };
const ScriptClassRecord kWebActiveX { u"WebActiveX", u"Control",
    { Constructor(ConstructWebActiveX),
        { u"Navigate", Setter<&ui::CWebActiveXUI::Navigate, kWebActiveX>, 2, "xs" } } };
const ScriptClassRecord kSliderBar { u"SliderBar", u"Control",
    { Constructor(Construct<ui::CSliderBarUI>),
        { u"SetValue", Setter<&ui::CSliderBarUI::SetValue, kSliderBar>, 2, "xn" },
        { u"GetValue", Getter<&ui::CSliderBarUI::GetValue, kSliderBar>, 1, "x" },
        { u"SetRange", Setter<&ui::CSliderBarUI::SetRange, kSliderBar>, 3, "xnn" } } };
const ScriptClassRecord kProgressBar { u"ProgressBar", u"Control",
    { Constructor(Construct<ui::CProgressBarUI>),
        { u"SetValue", Setter<&ui::CProgressBarUI::SetValue, kProgressBar>, 2, "xn" },
        { u"GetValue", Getter<&ui::CProgressBarUI::GetValue, kProgressBar>, 1, "x" },
        { u"SetMax", Setter<&ui::CProgressBarUI::SetMax, kProgressBar>, 2, "xn" },
        { u"SetImage", Setter<&ui::CProgressBarUI::SetImage, kProgressBar>, 2, "xs" } } };
const ScriptClassRecord kFadedLine { u"FadedLine", u"Control",
    { Constructor(Construct<ui::CFadedLineUI>) } };
const ScriptClassRecord kButton { u"Button", u"Control",
    { Constructor(Construct<ui::CButtonUI>) } };
// SetImage belongs to this class alone; a plain Button does not have it.
const ScriptClassRecord kSQButton { u"SQButton", u"Button",
    { Constructor(Construct<ui::SQButtonUI>), { u"SetImage", SQButtonSetImage, 3, "xns" } } };
// Options also answer IsChecked and SetCheck (without "changed"), so that scripts can group them.
const ScriptClassRecord kOption { u"Option", u"Control",
    { Constructor(Construct<ui::COptionUI>),
        { u"IsChecked", Getter<&ui::COptionUI::IsSelected, kOption>, 1, "x" },
        { u"SetCheck", Setter<&ui::COptionUI::SetSelectedQuietly, kOption>, 2, "xb" } } };
// SetCheck calls the member of the same name, unlike Option's, which goes to SetSelectedQuietly.
const ScriptClassRecord kCheck { u"Check", u"Control",
    { Constructor(Construct<ui::CCheckUI>),
        { u"IsChecked", Getter<&ui::CCheckUI::IsChecked, kCheck>, 1, "x" },
        { u"SetCheck", Setter<&ui::CCheckUI::SetCheck, kCheck>, 2, "xb" } } };
// Has neither constructor nor methods: it is the common base of NavigatorButton and
// ListLabelElement. An instance of it holds no control unless WrapControl binds one, and its
// inherited methods return null until then.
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
    { Constructor(Construct<ui::CContainerUI>),
        { u"SetWidth", Setter<&ui::CContainerUI::SetWidth, kContainer>, 2, "xn" },
        { u"SetHeight", Setter<&ui::CContainerUI::SetHeight, kContainer>, 2, "xn" },
        { u"Add", ContainerAdd, 2, "xx" } } };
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
// RemoveAll is bound as a setter, so the script gets null from it, while SelectItem and GetCurSel
// hand back the member's result.
const ScriptClassRecord kDropDown { u"DropDown", u"Container",
    { Constructor(Construct<ui::CDropDownUI>),
        { u"SelectItem", Getter<&ui::CDropDownUI::SelectItem, kDropDown>, 2, "xn" },
        { u"GetCurSel", Getter<&ui::CDropDownUI::GetCurSel, kDropDown>, 1, "x" },
        { u"SetDropDownSize", DropDownSetSize, 3, "xnn" },
        { u"RemoveAll", Setter<&ui::CDropDownUI::RemoveAll, kDropDown>, 1, "x" },
        { u"Add", DropDownAdd, 2, "xx" } } };
const ScriptClassRecord kVerticalLayout { u"VerticalLayout", u"Container",
    { Constructor(Construct<ui::CVerticalLayoutUI>) } };
const ScriptClassRecord kNavigatorPanel { u"NavigatorPanel", u"VerticalLayout",
    { Constructor(Construct<ui::CNavigatorPanelUI>) } };
const ScriptClassRecord kList { u"List", u"VerticalLayout",
    { Constructor(Construct<ui::CListUI>) } };
const ScriptClassRecord kTaskPanel { u"TaskPanel", u"VerticalLayout",
    { Constructor(Construct<ui::CTaskPanelUI>) } };
// WindowCanvas and ControlCanvas inherit SetWatermark from here, so their toolkit classes must
// derive from CCanvasUI.
const ScriptClassRecord kCanvas { u"Canvas", u"Container",
    { Constructor(Construct<ui::CCanvasUI>),
        { u"SetWatermark", Setter<&ui::CCanvasUI::SetWatermark, kCanvas>, 2, "xs" } } };
const ScriptClassRecord kWindowCanvas { u"WindowCanvas", u"Canvas",
    { Constructor(Construct<ui::CWindowCanvasUI>) } };
const ScriptClassRecord kControlCanvas { u"ControlCanvas", u"Canvas",
    { Constructor(Construct<ui::CControlCanvasUI>) } };
const ScriptClassRecord kTileLayout { u"TileLayout", u"Container",
    { Constructor(Construct<ui::CTileLayoutUI>) } };

} // namespace

const ScriptClassRecord& ControlClassRecord()
{
    // The record is local to this file; its address doubles as the type tag, so other code must
    // use this very object and not a copy.
    return kControl;
}

std::vector<const ScriptClassRecord*> ControlClassRecords()
{
    // Each base comes before the classes that name it, for example LabelPanel, TextPanel, then
    // TitleShadow; keep that order when adding one. A new record must be listed here to be handed
    // out at all. The pointers refer to static objects and stay valid.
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
    // An instance can pass the class check and still have no handle, so the pointer is tested
    // before it is dereferenced.
    if (!InstanceOf(vm, index, kControl, &pointer) || !pointer)
        return nullptr;
    return static_cast<detail::ControlHandle*>(pointer)->control.Get();
}

CControlUI* ControlOf(const SquirrelObject& value)
{
    HSQUIRRELVM vm = ScriptEngine::Vm();
    if (!vm || value.GetType() != Type::Instance)
        return nullptr;
    // The stack-based overload needs the value on the VM's stack, so it is pushed, read at the top
    // position and removed by restoring the old top. `value` keeps its own hold on the instance,
    // so the removal does not release it.
    SQInteger top = sq_gettop(vm);
    value.Push();
    CControlUI* control = ControlOf(vm, sq_gettop(vm));
    sq_settop(vm, top);
    return control;
}

// Makes a script instance for a control that already exists. `className` must name a control class
// that fits the control's real type, because later method calls cast on the strength of it. Each
// call creates a separate instance with its own handle, so two wrappers of one control are
// different objects to the script.
SquirrelObject WrapControl(CControlUI* control, const char16_t* className)
{
    HSQUIRRELVM vm = ScriptEngine::Vm();
    if (!vm)
        return {};
    SquirrelObject instance
        = ScriptEngine::CreateInstance(ScriptEngine::Root().GetValue(className));
    // A class name unknown to the root table ends here with an empty object, and nothing has been
    // bound.
    if (instance.GetType() != Type::Instance)
        return {};
    SQInteger top = sq_gettop(vm);
    instance.Push();
    // `maker` is false, so letting go of the wrapper frees its handle but leaves the control
    // alone. The binding sits on the instance and survives the stack being restored.
    detail::BindControl(vm, sq_gettop(vm), control, false);
    sq_settop(vm, top);
    return instance;
}

} // namespace script
