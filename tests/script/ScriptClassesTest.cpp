// The script window and control classes on the headless back-end, driven by scripts: frames
// and pages, notifications, attribute tables and "childs", the control methods, and what must
// stay safe (type checks on arguments, pages with a window already, instances whose window or
// control is gone).
#include "script/ScriptClasses.h"

#include "base/Charset.h"
#include "base/DebugTrace.h"
#include "platform/headless/HeadlessBackend.h"
#include "resources/ZipResource.h"
#include "script/ScriptEngine.h"
#include "script/SqTable.h"
#include "support/HeadlessScreen.h"
#include "support/TempFolder.h"
#include "ui/Controls.h"

#include <gtest/gtest.h>

namespace {

using script::ScriptEngine;
using script::SquirrelError;
using script::SquirrelObject;
using testing_support::TempFolder;

// Holds what the trace sink catches in the running test. CaptureLine is a plain function with no
// fixture to write to, so the list has to live at file level, and SetUp empties it so that no test
// sees the lines of another.
std::vector<std::string> s_lines;

void CaptureLine(std::string_view line)
{
    // Line ends are cut so that Printed can compare whole lines: "timer 7\n" is stored as "timer
    // 7". The test for empty comes first because back() on an empty view is undefined, which a
    // line of nothing but newlines would reach.
    while (!line.empty() && line.back() == '\n')
        line.remove_suffix(1);
    s_lines.emplace_back(line);
}

class ScriptClassesTest : public ::testing::Test {
protected:
    // The order matters. The screen and the current folder are in place before the skin resources
    // are opened, the sink is set before the machine starts so that its first lines are caught,
    // and the classes are registered last because they need a running machine.
    void SetUp() override
    {
        m_screen = &testing_support::UseHeadlessScreen();
        m_folder.emplace(m_game.Path());
        resources::OpenSkinResources();
        s_lines.clear();
        base::SetTraceSink(CaptureLine);
        ScriptEngine::Start();
        ScriptEngine::RegisterTable(script::SqTableRecord());
        script::RegisterScriptClasses();
    }
    // Windows go first and their last messages are pumped while the machine still runs, since a
    // frame calls script methods such as OnFinalMessage on its way out. The sink stays until after
    // Stop, so lines written while the machine closes still have a place to go.
    void TearDown() override
    {
        platform::ResetWindowSystem();
        platform::PumpPendingMessages();
        ScriptEngine::Stop();
        base::SetTraceSink(nullptr);
        resources::CloseSkinResources();
    }
    // Compiles the text under the name "test" and runs it. Globals made with <- stay in the root
    // table, so one Eval can build on what an earlier one of the same test left there.
    SquirrelObject Eval(const std::string& text)
    {
        return ScriptEngine::Run(ScriptEngine::Compile(base::FromUtf8(text), u"test"));
    }
    // Takes a bare expression, because it is wrapped in "return ...;". A statement or a text with
    // its own semicolon belongs in Eval.
    std::string Text(const std::string& expression)
    {
        return base::ToUtf8(Eval("return " + expression + ";").ToString());
    }
    // The script error a text raises, or "" when it runs.
    std::string Error(const std::string& text)
    {
        try {
            // The result is dropped, and a SquirrelError is the one exception caught here.
            // Anything else leaves the helper and fails the test.
            Eval(text);
        } catch (const SquirrelError& error) {
            return base::ToUtf8(error.Description());
        }
        return "";
    }
    bool Printed(const std::string& line)
    {
        // Compares the whole line, so "timer 7" is not found in "timer 70".
        return std::find(s_lines.begin(), s_lines.end(), line) != s_lines.end();
    }
    // A frame of 300 x 200 holding a page of the given script text; the page has no
    // background, so the frame is given its size again afterwards.
    void OpenFrame(const std::string& dialog)
    {
        // The functions look up g_dialog and the lists when they are called, so these globals may
        // be set after the classes are defined. Notify keeps the message table itself and also the
        // type and sender name as they are at that moment, because the toolkit fills the same
        // table again for the next notification.
        Eval(R"(
            class TestPage extends PageWnd {
                function GetWindowClassName() { return "TestPage"; }
                function GetDialogResource() { return g_dialog; }
                function Notify(msg) {
                    g_seen.append(msg);
                    g_types.append(msg.sType);
                    g_senders.append(msg.pSender.GetName());
                }
            }
            class TestFrame extends FrameWnd {
                function GetWindowClassName() { return "TestFrame"; }
                function MessageHandle(message, wParam, lParam) {
                    if (message == SQ.WM_TIMER) { print("timer " + wParam); return [ 0, true ]; }
                    return [ 0, false ];
                }
                function OnFinalMessage() { print("frame final"); }
            }
            g_seen <- [];
            g_types <- [];
            g_senders <- [];
        )");
        // The dialog text is pasted into a script string literal, so its own quotes need a
        // backslash that survives C++. A caller writes \\\"go\\\", the C++ string then holds
        // \"go\", and the script string ends up with "go".
        Eval("g_dialog <- \"" + dialog + "\";");
        Eval(R"(
            g_frame <- TestFrame();
            g_frame.Create({ name = "frame", style = SQ.UI_LAUNCHER_FRAME, width = 300, height = 200 });
            g_page <- TestPage();
            g_frame.SetPage(g_page);
        )");
        // The window is found by its title, which comes from the name attribute given to Create.
        // OpenFrame returns void because a failing ASSERT_NE leaves the function with a plain
        // return.
        platform::HWND frame = FrameWindow();
        ASSERT_NE(frame, nullptr);
        platform::SetWindowPos(
            frame, nullptr, 0, 0, 300, 200, platform::SWP_NOMOVE | platform::SWP_NOZORDER);
        // The size message is posted, not sent, so it is handled in the pump below, after whatever
        // SetPage has left in the queue.
        platform::PostMessage(frame, platform::WM_SIZE, 0, 0);
        platform::PumpPendingMessages();
    }
    platform::HWND FrameWindow()
    {
        platform::HWND found = nullptr;
        // Returning true keeps the enumeration going, so the last window titled "frame" wins, and
        // the result stays null when there is none. Tests use that handle to watch the window
        // after the script has closed it.
        platform::EnumWindows([&](platform::HWND window) {
            if (platform::GetWindowText(window) == u"frame")
                found = window;
            return true;
        });
        return found;
    }

    // Not owned: it points at the screen that UseHeadlessScreen returned, and serves to move the
    // clock forward by hand.
    platform::HeadlessBackend* m_screen = nullptr;
    // Declared before m_folder, so it is destroyed after it: the guard on the current folder goes
    // while the folder still exists.
    TempFolder m_game;
    std::optional<testing_support::CurrentFolder> m_folder;
};

TEST_F(ScriptClassesTest, EveryClassIsRegisteredAndNamesItsInstances)
{
    // Pins the size of the record list, so adding or removing a script class means changing this
    // number as well.
    EXPECT_EQ(script::ScriptClassRecords().size(), 41u);
    for (const script::ScriptClassRecord* record : script::ScriptClassRecords())
        EXPECT_EQ(ScriptEngine::Root().GetValue(record->name).GetType(), squirrel::Type::Class)
            << base::ToUtf8(record->name);
    // One class built from an attribute table and one window class built without arguments, since
    // both must report the registered name.
    EXPECT_EQ(Text("typeof SQButton({})"), "SQButton");
    EXPECT_EQ(Text("typeof FrameWnd()"), "FrameWnd");
}

TEST_F(ScriptClassesTest, AttributeTablesGiveTextsAndChildsBuildTrees)
{
    // The array has three elements: a button, the value of the expression Label <- 3, which is the
    // integer 3, and a label panel. Two of them are controls, hence the count of 2 below.
    Eval("g_list <- VerticalLayout({ name = \"list\", width = 42, height = 1.5, childs = [ "
         "Button({ name = \"a\", text = null }), Label <- 3, LabelPanel({ name = \"b\", "
         "Childs = [ Button({}) ] }) ] });");
    ui::CControlUI* list = script::ControlOf(ScriptEngine::Root().GetValue(u"g_list"));
    ASSERT_NE(list, nullptr);
    // The cast is unchecked, so the interface asked for by name and the type cast to must agree.
    auto* container = static_cast<ui::IContainerUI*>(list->GetInterfaceByName(u"Container"));
    ASSERT_EQ(container->GetCount(), 2); // the integer element is skipped
    // A null attribute is not left out: it arrives as the text "NULL".
    EXPECT_EQ(container->GetItem(0)->GetText().ToUtf8(), "NULL");
    EXPECT_EQ(list->MeasureSize({ 0, 0 }).cx, 42);
    EXPECT_EQ(list->MeasureSize({ 0, 0 }).cy, 1); // "1.500000" read as a number
    EXPECT_EQ(Text("g_list.GetName()"), "list");
    // A button is no container: its childs are dropped, and a control is adopted only once.
    Eval("g_b <- Button({}); g_btn <- Button({ childs = [ g_b ] });");
    EXPECT_EQ(script::ControlOf(ScriptEngine::Root().GetValue(u"g_b"))->GetParent(), nullptr);
    // Works only because the button above refused g_b and left it without a parent. The first
    // container adopts it and counts 1; the second finds it taken and counts 0.
    Eval("g_c1 <- Container({ childs = [ g_b ] }); g_c2 <- Container({ childs = [ g_b ] });");
    auto count = [&](const char16_t* name) {
        ui::CControlUI* c = script::ControlOf(ScriptEngine::Root().GetValue(name));
        return static_cast<ui::IContainerUI*>(c->GetInterfaceByName(u"Container"))->GetCount();
    };
    EXPECT_EQ(count(u"g_c1"), 1);
    EXPECT_EQ(count(u"g_c2"), 0);
}

TEST_F(ScriptClassesTest, ControlMethodsReadAndChangeTheirControls)
{
    EXPECT_EQ(Text("Button({}).GetName()"), "");
    // The value is limited at the top and not at the bottom: 150 becomes 100, while -5 below is
    // kept as it is.
    Eval("g_p <- ProgressBar({}); g_p.SetValue(150);");
    EXPECT_EQ(Eval("return g_p.GetValue();").ToInteger(), 100);
    Eval("g_p.SetValue(-5);");
    EXPECT_EQ(Eval("return g_p.GetValue();").ToInteger(), -5);
    // SetRange has to come before SetValue here, as 99 is cut to the new upper end of 10.
    Eval("g_s <- SliderBar({}); g_s.SetRange(0, 10); g_s.SetValue(99);");
    EXPECT_EQ(Eval("return g_s.GetValue();").ToInteger(), 10);
    Eval("g_c <- Check({}); g_c.SetCheck(true);");
    EXPECT_TRUE(Eval("return g_c.IsChecked();").ToBool());
    // No test file named none.png exists, so this also shows that an image that can't be found
    // raises no script error and the calls after it still run.
    Eval("g_q <- SQButton({}); g_q.SetImage(7, \"none.png\"); g_q.SetText(\"Go\"); g_q.SetID(9);");
    EXPECT_EQ(Text("g_q.GetText()"), "Go");
    EXPECT_EQ(Eval("return g_q.GetID();").ToInteger(), 9);
    // Items count from zero, so SelectItem(1) picks "two".
    Eval("g_d <- DropDown({}); g_d.Add(ListLabelElement({ text = \"one\" })); "
         "g_d.Add(ListLabelElement({ text = \"two\" })); g_d.SelectItem(1);");
    EXPECT_EQ(Eval("return g_d.GetCurSel();").ToInteger(), 1);
    // A method of one class on an instance of another is refused.
    EXPECT_EQ(Error("SliderBar.SetRange.call(g_p, 1, 2);"), "invalid instance type");
    // An instance that holds no control does nothing.
    EXPECT_TRUE(Eval("return Control().GetName();").IsNull());
}

TEST_F(ScriptClassesTest, ArgumentsThatHoldNoControlOrPageAreRefused)
{
    // A live container, a page that was never put into a frame and a frame that was never created:
    // the last two are valid instances but hold no control.
    Eval("g_c <- Container({}); g_w <- PageWnd(); g_f <- FrameWnd();");
    EXPECT_EQ(Error("g_c.Add(g_w);"), "the argument holds no control");
    // Control() without an attribute table makes an instance with nothing behind it, which Add
    // refuses just like an instance of a window class.
    EXPECT_EQ(Error("g_c.Add(Control());"), "the argument holds no control");
    EXPECT_EQ(Error("g_f.SetPage(Button({}));"), "SetPage needs a live PageWnd");
    EXPECT_EQ(Error("g_f.Relayout(g_f);"), "Relayout needs a live PageWnd");
    // The same two instances that would make Add raise an error are passed over in childs, so Eval
    // returns normally.
    Eval("g_list <- Container({ childs = [ g_w, g_f ] });"); // skipped, not misread
}

TEST_F(ScriptClassesTest, APageShowsItsTreeAndNotificationsReachPageAndFrame)
{
    OpenFrame("return WindowCanvas({ name = \\\"canvas\\\", childs = [ Button({ name = \\\"go\\\", "
              "text = \\\"Go\\\" }) ] });");
    // The first notification comes from the root of the tree, the canvas, and not from the button
    // inside it.
    EXPECT_EQ(Text("g_types[0]"), "windowinit");
    // A sender is handed over as a plain Control, even though the page script built it as a
    // WindowCanvas.
    EXPECT_EQ(Text("typeof g_seen[0].pSender"), "Control");
    EXPECT_EQ(Text("g_senders[0]"), "canvas");
    // The same table for every notification, with new values.
    EXPECT_TRUE(Eval("return g_seen.len() >= 2 && g_seen[0] == g_seen[1];").ToBool());
    // The frame posts its own quit when it goes, without a script MessageHandle for it.
    platform::HWND frame = FrameWindow();
    // Posted by hand with no timer set. The 7 travels as wParam and comes back in the printed
    // line.
    platform::PostMessage(frame, platform::WM_TIMER, 7, 0);
    platform::PumpPendingMessages();
    EXPECT_TRUE(Printed("timer 7"));
    Eval("g_frame.Close();");
    platform::PumpPendingMessages();
    EXPECT_FALSE(platform::IsWindow(frame));
    EXPECT_TRUE(Printed("frame final"));
    platform::MSG msg;
    EXPECT_FALSE(platform::GetMessage(&msg)); // the quit message
    // Methods on an instance whose window is gone do nothing.
    Eval("g_frame.ShowWindow(true, true); g_frame.Close(); g_frame.SetWindowPos(5, 5, false);");
    // On an open frame this same call raises "the page has a window already"; with the frame's
    // window gone it ends before that check and raises nothing.
    EXPECT_EQ(Error("g_frame.SetPage(g_page);"), "");
}

TEST_F(ScriptClassesTest, APageThatHasAWindowCannotBeSetAgain)
{
    OpenFrame("return Container({});");
    // OpenFrame has put g_page into the frame already, so setting it again must fail and leave the
    // frame usable for the second page.
    EXPECT_EQ(Error("g_frame.SetPage(g_page);"), "the page has a window already");
    // A second page replaces the first after the current message.
    Eval("g_page2 <- TestPage(); g_frame.SetPage(g_page2);");
    platform::PumpPendingMessages();
    EXPECT_TRUE(Eval("return g_types.len() > 0;").ToBool());
}

TEST_F(ScriptClassesTest, WindowMethodsMoveShowAndTime)
{
    OpenFrame("return Container({});");
    platform::HWND frame = FrameWindow();
    platform::RECT before;
    platform::GetWindowRect(frame, &before);
    // With both coordinates at -300 the window stays where it is.
    Eval("g_frame.SetWindowPos(-300, -300, false);");
    platform::RECT after;
    platform::GetWindowRect(frame, &after);
    EXPECT_EQ(after, before);
    // With one coordinate positive the window moves, and the values are offsets from where it
    // stands: left goes down by 300 and top up by 5.
    Eval("g_frame.SetWindowPos(-300, 5, false);");
    platform::GetWindowRect(frame, &after);
    EXPECT_EQ(after.left, before.left - 300);
    EXPECT_EQ(after.top, before.top + 5);
    Eval("g_frame.ShowWindow(false, true);");
    EXPECT_FALSE(platform::IsWindowVisible(frame));
    Eval("g_frame.ShowWindow(true, false);");
    EXPECT_TRUE(platform::IsWindowVisible(frame));
    Eval("g_frame.SetTimer(3, 10);");
    // The headless clock stands still until it is moved. Ten milliseconds match the interval
    // exactly, and the pump then delivers the timer message to MessageHandle.
    m_screen->AdvanceTime(10);
    platform::PumpPendingMessages();
    EXPECT_TRUE(Printed("timer 3"));
    Eval("g_frame.KillTimer(3); g_frame.SetIcon(101); g_frame.CenterWindow(); "
         "g_frame.EndDialog(0);");
    // Asked without a pump in between, so EndDialog has to take the window down within the call
    // itself.
    EXPECT_FALSE(platform::IsWindow(frame));
}

TEST_F(ScriptClassesTest, AScriptThatKeepsAControlOfAClosedPageTouchesNothing)
{
    // The dialog text stores the button in a global before returning the tree, so the script
    // instance lives on in g_keep while the control itself belongs to the page.
    OpenFrame(
        "g_keep <- Button({ name = \\\"kept\\\" }); return Container({ childs = [ g_keep ] });");
    EXPECT_EQ(Text("g_keep.GetName()"), "kept");
    Eval("g_frame.EndDialog(0);");
    platform::PumpPendingMessages();
    // Once the page is gone the instance answers like a Control() that never held anything: null,
    // not the old name.
    EXPECT_TRUE(Eval("return g_keep.GetName();").IsNull());
    // The sender kept in the old notification table is tried too, because it is a second instance
    // for a control that has gone with the page.
    Eval("g_keep.SetText(\"x\"); g_keep.SetPos(0, 0, 1, 1); g_seen[0].pSender.SetEnabled(false);");
}

} // namespace
