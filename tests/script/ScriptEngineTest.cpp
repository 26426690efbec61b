// The script host: modules from the skin resources, the SQ table, class records and instance
// binding, and calls from native code into scripts.
#include "script/ScriptEngine.h"

#include "base/Charset.h"
#include "base/DebugTrace.h"
#include "platform/headless/HeadlessBackend.h"
#include "resources/ZipResource.h"
#include "script/Binding.h"
#include "script/SqTable.h"
#include "script/SquirrelFunction.h"
#include "support/TempFolder.h"

#include <gtest/gtest.h>

#include <cstdlib>

namespace {

using script::ScriptEngine;
using script::SquirrelError;
using script::SquirrelFunction;
using script::SquirrelObject;
using testing_support::TempFolder;

// Trace output of the running test, line ends included, which is why the tests search it with
// CountLines instead of comparing whole lines.
std::vector<std::string> s_lines;

// A stand-alone native object with one number, so that a test can tell which object a script
// instance points at.
struct Widget {
    int32_t value = 0;
};

// The natives' owner (the toolkit's role): instances never delete them.
std::vector<std::unique_ptr<Widget>> s_widgets;

void CaptureLine(std::string_view line)
{
    s_lines.emplace_back(line);
}

// A script file as skins ship it: UTF-16LE after a byte-order mark.
std::string Utf16Script(const std::string& utf8)
{
    // An empty text still gives these two bytes, the mark alone.
    std::string out = "\xFF\xFE";
    for (char16_t unit : base::FromUtf8(utf8)) {
        // Low byte first: the letter A, 0x0041, is written as 41 00.
        out.push_back(static_cast<char>(unit & 0xFF));
        out.push_back(static_cast<char>(unit >> 8));
    }
    return out;
}

// Each test gets a new backend, game folder and script machine. The SQ table is registered here,
// while the classes are left to the tests that need them.
class ScriptEngineTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        auto backend = std::make_unique<platform::HeadlessBackend>();
        // The raw pointer is taken before the backend is moved away. The platform owns it from
        // then on, and the fixture uses it to read the message boxes.
        m_backend = backend.get();
        platform::SetBackend(std::move(backend));
        m_folder.emplace(m_game.Path());
        resources::OpenSkinResources();
        s_lines.clear();
        base::SetTraceSink(CaptureLine);
        ScriptEngine::Start();
        ScriptEngine::RegisterTable(script::SqTableRecord());
    }
    // The machine stops before s_widgets is cleared, because instances hold plain pointers to
    // those widgets and are released during Stop. The timer starter is process-wide, so it is
    // taken back for the tests that expect none.
    void TearDown() override
    {
        ScriptEngine::Stop();
        base::SetTraceSink(nullptr);
        resources::CloseSkinResources();
        script::SetTimerStarter(nullptr);
        s_widgets.clear();
    }

    void WriteModule(const std::string& name, const std::string& text)
    {
        // LoadModule looks below the skin folder, so "Lib/Values.nut" is written to
        // skin/Lib/Values.nut and loaded by the shorter name.
        m_game.Write("skin/" + name, Utf16Script(text));
    }
    // Runs a script text and returns its result.
    SquirrelObject Eval(const std::string& text)
    {
        return ScriptEngine::Run(ScriptEngine::Compile(base::FromUtf8(text), u"test"));
    }
    // Counts lines that contain the part, not occurrences: a line with the part twice adds 1,
    // since the comparison yields a bool.
    int CountLines(const std::string& part)
    {
        int count = 0;
        for (const std::string& line : s_lines)
            count += line.find(part) != std::string::npos;
        return count;
    }

    TempFolder m_game;
    // Optional so that SetUp can choose the moment the current folder changes. It is destroyed
    // before m_game, the folder it refers to.
    std::optional<testing_support::CurrentFolder> m_folder;
    platform::HeadlessBackend* m_backend = nullptr;
};

TEST_F(ScriptEngineTest, ModulesRunInTheRootTable)
{
    WriteModule("Empty.nut", "");
    WriteModule("Lib/Values.nut", "g_answer <- 42; function Twice(n) { return n * 2; }");
    // The answer tells whether the module was found, not whether it ran without errors; a module
    // that fails to compile still gives true.
    EXPECT_TRUE(ScriptEngine::LoadModule(u"Empty.nut")) << "a two-byte module is empty text";
    EXPECT_TRUE(ScriptEngine::LoadModule(u"Lib/Values.nut"));
    EXPECT_FALSE(ScriptEngine::LoadModule(u"Missing.nut"));
    EXPECT_EQ(ScriptEngine::Root().GetValue(u"g_answer").ToInteger(), 42);
    // Functions a module defines become root table entries, so native code reaches them by name
    // after the load: 21 goes in and 42 comes back.
    EXPECT_EQ(SquirrelFunction(u"Twice").Call<int32_t>(21), 42);
    // Covers the missing module as well: not finding a file is reported by the return value alone,
    // without a message box.
    EXPECT_TRUE(m_backend->MessageBoxes().empty());
    // Scripts load modules themselves; without a string argument the answer is false.
    WriteModule("Other.nut", "g_other <- SQ.LoadModule(\"Lib/Values.nut\");");
    // Here one module loads another while it is still running, and both write to the same root
    // table.
    EXPECT_TRUE(ScriptEngine::LoadModule(u"Other.nut"));
    EXPECT_TRUE(ScriptEngine::Root().GetValue(u"g_other").ToBool());
    EXPECT_FALSE(Eval("return SQ.LoadModule(\"Missing.nut\");").ToBool());
    EXPECT_FALSE(Eval("return SQ.LoadModule();").ToBool());
}

// The launcher's machine has the same standard library as sq: files are streams.
TEST_F(ScriptEngineTest, FilesHaveTheStreamMethods)
{
    std::string path = m_game / "data.bin";
    // Writes 258 as a four-byte integer, goes back to the start and reads it again. The result
    // packs both answers into one number: 258 * 10 + 4 = 2584, so a wrong value or a wrong length
    // shows.
    EXPECT_EQ(Eval("local f = file(\"" + path
                  + "\", \"wb+\"); f.writen(258, 'i'); f.seek(0);"
                    " local n = f.readn('i'); local size = f.len(); return n * 10 + size;")
                  .ToInteger(),
        2584);
    EXPECT_EQ(Eval("return typeof stdout.writen;").ToString(), u"function");
}

// A runaway script ends in an error after its budget; the next call from the launcher runs.
TEST_F(ScriptEngineTest, ARunawayCallFailsAndTheNextRuns)
{
    // The budget is read when the machine starts, so the one from SetUp has to be stopped first
    // and a new one started with the variable set.
    ScriptEngine::Stop();
    // The number lies between one loop of 150000 rounds and two of them, 300000 together. The two
    // loops at the end can therefore both finish only if the count starts anew with each call.
    setenv("CLIENTUPDATE_SCRIPT_BUDGET", "200000", 1);
    ScriptEngine::Start();
    // Removed as soon as Start has read it, so that the machines of later tests run with their
    // usual budget.
    unsetenv("CLIENTUPDATE_SCRIPT_BUDGET");
    WriteModule("Main.nut", "g_started <- true;\nwhile (true) {}\n");
    // True although the script is cut off, because the module was found. The failure shows in the
    // trace line and the message box instead.
    EXPECT_TRUE(ScriptEngine::LoadModule(u"Main.nut"));
    EXPECT_EQ(CountLines("AN ERROR HAS OCCURED [instruction budget exhausted]"), 1);
    ASSERT_EQ(m_backend->MessageBoxes().size(), 1u);
    // Each call gets a budget of its own: a loop of 150000 rounds fits, twice.
    for (int round = 0; round < 2; ++round)
        EXPECT_EQ(Eval("local i = 0; while (i < 150000) i++; return i;").ToInteger(), 150000);
}

TEST_F(ScriptEngineTest, ModulesFromAnArchiveMadeBySkinpack)
{
    // The source lies outside the skin folder, so the module can't be loaded from there directly
    // and has to come out of the archive.
    m_game.Write("source/Main.nut", Utf16Script("g_from <- \"archive\";"));
    // The single quotes keep paths with spaces in one piece for the shell. SKINPACK_BINARY is a
    // string literal macro the build must supply.
    std::string command = std::string("'") + SKINPACK_BINARY + "' pack '" + (m_game / "source")
        + "' '" + (m_game / "qzfile.res") + "' >/dev/null";
    ASSERT_EQ(std::system(command.c_str()), 0);
    // The same module with a different value in the folder: the value of g_from then tells which
    // of the two was loaded.
    WriteModule("Main.nut", "g_from <- \"folder\";");
    // SetUp opened the resources before the archive existed, so they are closed and opened again
    // to pick it up.
    resources::CloseSkinResources();
    resources::OpenSkinResources();
    // Asked for in capitals although it was packed as Main.nut: the lookup ignores case.
    EXPECT_TRUE(ScriptEngine::LoadModule(u"MAIN.NUT"));
    EXPECT_EQ(ScriptEngine::Root().GetValue(u"g_from").ToString(), u"archive");
}

TEST_F(ScriptEngineTest, ErrorsArePrintedAndShownWhileLoading)
{
    // The mistake is on the second line, but compiling covers the whole text before anything runs,
    // so the print on the first line must not be heard.
    WriteModule("Syntax.nut", "print(\"never\");\nfunction Broken( {");
    // This one compiles. The first line runs, the third raises the error, and the fourth is never
    // reached, which g_before and g_after show.
    WriteModule("Runtime.nut", "g_before <- 1;\nlocal t = {};\nprint(t.missing);\ng_after <- 1;");
    EXPECT_TRUE(ScriptEngine::LoadModule(u"Syntax.nut"));
    EXPECT_EQ(CountLines("Syntax.nut line = (2) column = ("), 1);
    EXPECT_EQ(CountLines("never"), 0);
    EXPECT_TRUE(ScriptEngine::LoadModule(u"Runtime.nut"));
    EXPECT_EQ(CountLines("AN ERROR HAS OCCURED [the index 'missing' does not exist]"), 1);
    EXPECT_EQ(ScriptEngine::Root().GetValue(u"g_before").ToInteger(), 1);
    EXPECT_TRUE(ScriptEngine::Root().GetValue(u"g_after").IsNull()) << "the rest does not run";
    auto boxes = m_backend->MessageBoxes();
    ASSERT_EQ(boxes.size(), 2u);
    EXPECT_EQ(boxes[0].caption, u"Error");
    // rfind with position 0 matches at the very start or not at all, so this is a "starts with"
    // test. The rest of the text, which comes from the compiler, is left open.
    EXPECT_EQ(boxes[0].text.rfind(u"Script runtime error Syntax.nut :", 0), 0u);
    EXPECT_EQ(
        boxes[1].text, u"Script runtime error Runtime.nut :the index 'missing' does not exist");
}

TEST_F(ScriptEngineTest, LoadBufferAndConstants)
{
    // Written with a byte-order mark like a module; the text that comes back begins with "hello",
    // so the mark has been taken off.
    m_game.Write("skin/note.txt", Utf16Script("hello\nworld"));
    EXPECT_EQ(Eval("return SQ.LoadBuffer(\"note.txt\");").ToString(), u"hello\nworld");
    SquirrelObject missing = Eval("return SQ.LoadBuffer(\"none.txt\");");
    // The type is checked apart from the value because ToInteger also gives 0 for things that are
    // no number, such as a string, and would hide a different answer.
    EXPECT_EQ(missing.GetType(), squirrel::Type::Integer);
    EXPECT_EQ(missing.ToInteger(), 0);
    EXPECT_EQ(Eval("return SQ.LoadBuffer(5);").GetType(), squirrel::Type::Integer);
    struct Constant {
        const char* name;
        int32_t value;
    };
    // The first two values don't fit a positive 32-bit integer, so they are cast: 0x90000000
    // becomes -1879048192, which is the number a script sees.
    for (Constant c :
        { Constant { "UI_LAUNCHER_FRAME", static_cast<int32_t>(0x90000000u) },
            Constant { "UI_WNDSTYLE_DIALOG", static_cast<int32_t>(0x96C80000u) },
            Constant { "UI_WNDSTYLE_CHILD", 0x56000000 }, Constant { "UI_CLASSSTYLE_CHILD", 0x80B },
            Constant { "WM_TIMER", 0x113 }, Constant { "UI_WNDSTYLE_EX_DIALOG", 0x81 } })
        EXPECT_EQ(Eval(std::string("return SQ.") + c.name + ";").ToInteger(), c.value) << c.name;
    EXPECT_LT(Eval("return SQ.UI_LAUNCHER_FRAME;").ToInteger(), 0);
}

// A native class pair for the binding tests: Widget and Gadget (derived from Widget), and an
// unrelated Panel.

extern const script::ScriptClassRecord kWidget, kGadget, kPanel;

// Stack slot 1 is the new instance and slot 2 the first script argument. Returning 0 means that no
// value was pushed.
squirrel::SQRESULT WidgetConstructor(squirrel::HSQUIRRELVM vm)
{
    // Each widget has its own allocation, so the pointers bound to instances stay valid when the
    // vector grows.
    s_widgets.push_back(std::make_unique<Widget>(Widget { script::ReadInteger(vm, 2) }));
    script::BindInstance(vm, s_widgets.back().get(), script::NativeKind::Control);
    return 0;
}

// GetThisPointer compares the instance with the record, which must be that of the class the method
// belongs to. It gives null for an instance of an unrelated class, and InvalidInstance then raises
// the script error.
squirrel::SQRESULT WidgetValue(squirrel::HSQUIRRELVM vm)
{
    auto* widget = static_cast<Widget*>(script::GetThisPointer(vm, kWidget));
    if (!widget)
        return script::InvalidInstance(vm);
    squirrel::sq_pushinteger(vm, widget->value);
    return 1;
}

// Reads a control argument without a class check.
squirrel::SQRESULT WidgetPeek(squirrel::HSQUIRRELVM vm)
{
    // Null for an argument that is no instance, which is reported as -1. The cast itself checks
    // nothing, so the tests pass it nothing but widgets and numbers.
    auto* other = static_cast<Widget*>(script::GetNativePointer(vm, 2));
    squirrel::sq_pushinteger(vm, other ? other->value : -1);
    return 1;
}

// The counts include this, as usual in Squirrel: 1 for Value means no arguments, 2 for Peek means
// one, and -1 for the constructor means at least this. The letter x in the mask asks for an
// instance.
const script::ScriptClassRecord kWidget { u"Widget", nullptr,
    { { u"constructor", WidgetConstructor, -1, nullptr }, { u"Value", WidgetValue, 1, "x" },
        { u"Peek", WidgetPeek, 2, nullptr } } };
// The base is given by name and looked up at registration, so Widget has to be registered first.
// With no methods of its own, Gadget(7) runs the constructor of Widget.
const script::ScriptClassRecord kGadget { u"Gadget", u"Widget", {} };
const script::ScriptClassRecord kPanel { u"Panel", nullptr, {} };
// Its base is never registered, to show that registration then fails.
const script::ScriptClassRecord kOrphan { u"Orphan", u"NotYetRegistered", {} };

TEST_F(ScriptEngineTest, ClassRecordsAndInstances)
{
    EXPECT_TRUE(ScriptEngine::RegisterClass(kWidget));
    EXPECT_TRUE(ScriptEngine::RegisterClass(kGadget));
    EXPECT_TRUE(ScriptEngine::RegisterClass(kPanel));
    // A failed registration must leave nothing behind, so the name is looked up in the root table
    // as well.
    EXPECT_FALSE(ScriptEngine::RegisterClass(kOrphan));
    EXPECT_TRUE(ScriptEngine::Root().GetValue(u"Orphan").IsNull());

    // The instance now has two references, the global and the C++ object. Both must go before its
    // release hook can run.
    SquirrelObject gadget = Eval("g_gadget <- Gadget(7); return g_gadget;");
    Widget* native = static_cast<Widget*>(gadget.GetInstanceUp());
    ASSERT_TRUE(native);
    EXPECT_EQ(Eval("return typeof Widget(1);").ToString(), u"Widget");
    EXPECT_EQ(Eval("return typeof g_gadget;").ToString(), u"Gadget");
    EXPECT_EQ(Eval("return typeof Panel();").ToString(), u"Panel");
    // A class written in script on top of a registered one reports the registered name, Gadget,
    // and not Mine.
    EXPECT_EQ(Eval("class Mine extends Gadget {} return typeof Mine(2);").ToString(), u"Gadget");
    // Methods accept instances of their class and of derived classes.
    EXPECT_EQ(Eval("return g_gadget.Value();").ToInteger(), 7);
    try {
        // call sets the Panel as this for a method of Widget, the one way to get a foreign
        // instance past the normal method lookup.
        Eval("return Widget.Value.call(Panel());");
        ADD_FAILURE() << "a Panel passed as a Widget";
    } catch (const SquirrelError& error) {
        EXPECT_EQ(error.Description(), u"invalid instance type");
    }
    EXPECT_EQ(CountLines("AN ERROR HAS OCCURED [invalid instance type]"), 1);
    // Control arguments are read without a class check; a non-instance reads as none.
    EXPECT_EQ(Eval("return g_gadget.Peek(g_gadget);").ToInteger(), 7);
    EXPECT_EQ(Eval("return g_gadget.Peek(12);").ToInteger(), -1);
    // CreateInstance skips the constructor.
    SquirrelObject bare = ScriptEngine::CreateInstance(ScriptEngine::Root().GetValue(u"Widget"));
    EXPECT_EQ(bare.GetType(), squirrel::Type::Instance);
    // No native object is bound, so code that uses such an instance has to expect a null pointer
    // until BindInstance is called.
    EXPECT_EQ(bare.GetInstanceUp(), nullptr);
    // The release hook only writes its line; the natives stay with their owner.
    gadget = SquirrelObject();
    // Drops the second and last reference; the C++ one went on the line above.
    Eval("g_gadget <- null;");
    // At least one and not exactly one, because the short-lived instances made earlier in this
    // test can write the same line.
    EXPECT_GE(CountLines("SQ Delete UI"), 1);
    EXPECT_EQ(native->value, 7);
}

TEST_F(ScriptEngineTest, CallsFromNativeCode)
{
    Eval("function Join(a, b, c, d) { return a + \"-\" + b + \"-\" + c + \"-\" + d; }\n"
         "function Half(n) { return n / 2.0; }\n"
         "function Nothing() {}\n"
         "g_target <- { Hello = function(name) { return \"hi \" + name; }, NotAFunction = 3 };");
    // The arguments mix a literal, integers and a std::u16string, and the template argument
    // chooses the type the result is read as.
    EXPECT_EQ(SquirrelFunction(u"Join").Call<InternedString>(u"a", 1, std::u16string(u"b"), 2),
        InternedString(u"a-1-b-2"));
    // 7 / 2.0 is 3.5 and becomes 3; -3.5 below becomes -3, where rounding down would give -4.
    EXPECT_EQ(SquirrelFunction(u"Half").Call<int32_t>(7), 3) << "floats truncate toward zero";
    EXPECT_EQ(SquirrelFunction(u"Half").Call<int32_t>(-7), -3);
    SquirrelFunction(u"Nothing").Call();
    // Turns a call into its error text. The lambdas passed in both build the SquirrelFunction and
    // call it, so an error from either step is caught.
    auto failure = [](auto call) {
        try {
            call();
        } catch (const SquirrelError& error) {
            return base::ToUtf8(error.Description());
        }
        return std::string("no error");
    };
    EXPECT_EQ(
        failure([] { SquirrelFunction(u"Undefined").Call(); }), "SquirrelFunction<> call failed");
    // Nothing returns null, which is not a string. Results are read strictly by type, unlike
    // ToInteger, which gives 0 for a string.
    EXPECT_EQ(failure([] { SquirrelFunction(u"Nothing").Call<InternedString>(); }),
        "sq_get*() failed (type error)");
    EXPECT_EQ(failure([] { SquirrelFunction(u"Join").Call<int32_t>(u"a", u"b", u"c", u"d"); }),
        "sq_get*() failed (type error)");
    // Checked after the failed calls too: an exception must not leave arguments or a closure on
    // the stack.
    EXPECT_EQ(squirrel::sq_gettop(ScriptEngine::Vm()), 0) << "the stack is left as it was";
    // On an instance (here a table stands in): a slot that is not a closure gives the default.
    SquirrelObject target = ScriptEngine::Root().GetValue(u"g_target");
    // The third argument is the default and also fixes the result type, so the answer is read as
    // an InternedString here and as an integer below.
    EXPECT_EQ(script::CallMethod(target, u"Hello", InternedString(u"none"), u"you"),
        InternedString(u"hi you"));
    // The slot exists but holds the number 3, so the default comes back and not the 3. The next
    // line uses another default to keep the two cases apart.
    EXPECT_EQ(script::CallMethod(target, u"NotAFunction", 99), 99);
    EXPECT_EQ(script::CallMethod(target, u"Missing", 98), 98);

    // During message dispatch a failing callback is dropped and the default used.
    EXPECT_EQ(
        script::CallFromDispatch([] { return SquirrelFunction(u"Undefined").Call<int32_t>(); }, 17),
        17);
    // 9 / 2.0 is 4.5 and is read as 4. The default is 0, so a dropped call could not pass for a
    // good one.
    EXPECT_EQ(
        script::CallFromDispatch([] { return SquirrelFunction(u"Half").Call<int32_t>(9); }, 0), 4);
    script::CallFromDispatch([] { SquirrelFunction(u"Undefined").Call(); });
    // Two lines for the two Undefined calls, with and without a default; the good call to Half
    // adds none.
    EXPECT_EQ(CountLines("script callback failed: SquirrelFunction<> call failed"), 2);
}

TEST_F(ScriptEngineTest, ObjectsAndTheConsoleBuffer)
{
    SquirrelObject table = Eval("return { b = 2, a = \"x\", f = 2.9 };");
    EXPECT_EQ(table.Len(), 3);
    // The same conversion rules as for script numbers apply here: 2.9 is cut to 2, and the string
    // in a reads as 0.
    EXPECT_EQ(table.GetValue(u"f").ToInteger(), 2);
    EXPECT_EQ(table.GetValue(u"a").ToInteger(), 0);
    // c is a new key while a is overwritten, so the table goes from three entries to four.
    table.SetValue(u"c", std::u16string(u"new"));
    table.SetValue(u"a", 5);
    int visited = 0;
    // Each of the four keys is one character long, so the lengths add up to 4. A sum doesn't
    // depend on the order in which a table is walked.
    table.ForEach([&](const SquirrelObject& key, const SquirrelObject&) { visited += key.Len(); });
    EXPECT_EQ(visited, 4);
    EXPECT_EQ(table.GetValue(u"a").ToInteger(), 5);
    EXPECT_EQ(Eval("return [1, 2, 3];").GetValue(1).ToInteger(), 2);

    ScriptEngine::RegisterClass(kWidget);
    // Gives the native pointer of the instance the text returns. It stays usable after the
    // instance has gone because s_widgets owns the widget.
    auto* widget = static_cast<Widget*>(ScriptEngine::RunConsoleBuffer(u"return Widget(31);"));
    ASSERT_TRUE(widget);
    EXPECT_EQ(widget->value, 31);
    // A result that is no instance has no native pointer, so the answer is null.
    EXPECT_EQ(ScriptEngine::RunConsoleBuffer(u"return 5;"), nullptr);

    // An object that outlives the machine reads as null and is released harmlessly.
    auto survivor = std::make_unique<SquirrelObject>(table);
    // Stopped while survivor and table still refer to the script table, so both have to cope with
    // a machine that no longer exists.
    ScriptEngine::Stop();
    EXPECT_TRUE(survivor->IsNull());
    survivor.reset();
    // TearDown stops the machine again, so a running one is put back for it.
    ScriptEngine::Start();
}

TEST_F(ScriptEngineTest, PrintWritesALineAndCutsLongText)
{
    Eval("print(\"one line\");");
    EXPECT_EQ(CountLines("one line"), 1);
    // Emptied so that the size check below counts the long print alone.
    s_lines.clear();
    // 300 rounds of ten characters make 3000, well above the limit of 2048.
    Eval("local s = \"\"; for (local i = 0; i < 300; i++) s += \"0123456789\"; print(s);");
    ASSERT_EQ(s_lines.size(), 1u);
    // Measures the line without its newline: the 2048 characters are text, and the line end comes
    // on top.
    EXPECT_EQ(s_lines[0].find_last_not_of('\n') + 1, 2048u);
}

TEST_F(ScriptEngineTest, SetTimerTakesAControlAnIdAndAnInterval)
{
    // Static because the starter below is a lambda without captures and can reach only variables
    // of static storage. It would outlive a repeated run of the test, hence the clear.
    static std::vector<std::tuple<void*, int32_t, int32_t>> calls;
    calls.clear();
    ScriptEngine::RegisterClass(kWidget);
    EXPECT_FALSE(Eval("return SQ.SetTimer(Widget(1), 5, 100);").ToBool()) << "no toolkit yet";
    // What the starter returns becomes the answer of SQ.SetTimer in the script.
    script::SetTimerStarter([](void* control, int32_t id, int32_t ms) {
        calls.emplace_back(control, id, ms);
        return true;
    });
    // Kept in a global so that the later calls use the same instance, whose native pointer is what
    // the starter must receive.
    void* widget = Eval("g_w <- Widget(3); return g_w;").GetInstanceUp();
    EXPECT_TRUE(Eval("return SQ.SetTimer(g_w, 101, 500);").ToBool());
    EXPECT_TRUE(Eval("return SQ.SetTimer(g_w, 102);").ToBool());
    ASSERT_EQ(calls.size(), 2u);
    EXPECT_EQ(calls[0], std::make_tuple(widget, 101, 500));
    EXPECT_EQ(std::get<2>(calls[1]), 0) << "a missing interval reads as 0";
}

} // namespace
