// The VM under hostile scripts: limits, deep structures, cycles.
#include "squirrel/Vm.h"

#include "squirrel/Api.h"
#include "squirrel/BaseLib.h"
#include "squirrel/StdLib.h"
#include "squirrel/Text.h"

#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>

namespace {

using squirrel::Value;
using squirrel::Vm;

std::string g_output;

void Capture(Vm*, std::u16string_view text)
{
    g_output += squirrel::ToNarrow(text);
}

// Runs a script; returns what it printed, then "Error [...]" when it failed.
std::string RunScript(
    const std::string& source, void (*configure)(squirrel::SharedState&) = nullptr)
{
    g_output.clear();
    Vm* vm = Vm::Open(1024);
    vm->Shared().m_print = Capture;
    if (configure)
        configure(vm->Shared());
    Value closure;
    bool ok = vm->CompileBuffer(squirrel::ToWide(source), u"test.nut", false, closure);
    if (ok) {
        Value result;
        ok = vm->CallValue(closure, vm->m_root, {}, result, false);
    }
    if (!ok && vm->m_lastError.Is(squirrel::Type::String))
        g_output += "Error [" + squirrel::ToNarrow(vm->m_lastError.AsString()->View()) + "]";
    Vm::Close(vm);
    return g_output;
}

TEST(Vm, LimitsTurnRunawayScriptsIntoErrors)
{
    struct Case {
        const char* name;
        std::string source;
        std::string expected;
    } cases[] = {
        { "deep recursion", "function f(n) { return 1 + f(n + 1) } f(0)",
            "Error [stack overflow]" },
        { "metamethod recursion",
            "t <- {}\ndelegate { _get = function(k) { return this[k + \"x\"] } } : t\n"
            "try { t.a } catch (e) print(e)",
            "the index 'a' does not exist" },
        { "huge array", "array(1 << 21)", "Error [not enough memory]" },
        { "string doubling", "local s = \"ab\"; while (true) s += s", "Error [not enough memory]" },
        { "nesting", std::string(500, '(') + "1" + std::string(500, ')'),
            "Error [nesting too deep]" },
    };
    auto small = [](squirrel::SharedState& shared) { shared.m_maxSize = 1 << 20; };
    for (const Case& c : cases)
        EXPECT_EQ(RunScript(c.source, small), c.expected) << c.name;

    // Endless loops of every shape, including those whose test is repeated at the bottom of
    // the body (a jump back while it holds), and an endless recursion.
    auto budget = [](squirrel::SharedState& shared) { shared.m_budget = 10000; };
    for (const char* endless : { "while (true) {}", "local x = true; while (x) {}",
             "for (local i = 0; i >= 0; i = 1) {}", "local n = 1; for (local i = 0; i < n;) {}",
             "for (local f = 0.0; f < 1.0;) {}", "local s = \"a\"; while (s < \"b\") {}",
             "function f() { try { f() } catch (e) { f() } } f()" })
        EXPECT_EQ(RunScript(endless, budget), "Error [instruction budget exhausted]") << endless;
}

// Runs a script with the standard libraries and the standard error report.
std::string RunWithLibraries(const std::string& source)
{
    g_output.clear();
    Vm* vm = Vm::Open(1024);
    vm->Shared().m_print = Capture;
    squirrel::RegisterStandardLibraries(*vm);
    squirrel::InstallStandardErrorHandlers(*vm);
    Value closure;
    bool ok = vm->CompileBuffer(squirrel::ToWide(source), u"test.nut", false, closure);
    if (ok) {
        // Called the way a host calls: through the API.
        vm->Push(closure);
        vm->Push(vm->m_root);
        ok = squirrel::SQ_SUCCEEDED(squirrel::sq_call(vm, 1, false, true));
    }
    if (!ok && vm->m_lastError.Is(squirrel::Type::String))
        g_output += "Error [" + squirrel::ToNarrow(vm->m_lastError.AsString()->View()) + "]";
    Vm::Close(vm);
    return g_output;
}

// Natives that read an instance's native pointer check its class first.
TEST(Vm, InstancesOfAnotherClassAreAScriptError)
{
    struct Case {
        const char* source;
        const char* error;
    } cases[] = {
        { "blob(8).writeblob(regexp(\"a\"))", "invalid parameter" },
        { "blob(8).writeblob(stdout)", "invalid parameter" },
        { "regexp.constructor.call(blob(4), \"a\")", "invalid type tag" },
        { "blob.constructor.call(regexp(\"x\"), 4)", "invalid type tag" },
        { "local b = blob(4); b.constructor(8)", "invalid type tag" },
        { "file.constructor.call(blob(2), \"/dev/null\", \"r\")", "invalid type tag" },
        { "regexp(\"x\").match.call(blob(4), \"x\")", "invalid type tag" },
        { "blob(4).resize.call(stdout, 8)", "invalid type tag" },
    };
    for (const Case& c : cases) {
        std::string output = RunWithLibraries(c.source);
        EXPECT_NE(output.find(std::string("Error [") + c.error + "]"), std::string::npos)
            << c.source << "\n"
            << output;
    }
}

// Threads share the machine stack: nesting them ends in a script error at any depth.
TEST(Vm, NestedThreadsEndInAnError)
{
    for (int depth : { 90, 7000 }) {
        std::string output = RunWithLibraries(
            "function f(n) { local t = ::newthread(f); return n == 0 ? 0 : 1 + t.call(n - 1) }\n"
            "print(f("
            + std::to_string(depth) + "))");
        if (depth == 90) {
            EXPECT_EQ(output, "90");
        } else {
            EXPECT_EQ(output.rfind("\nAN ERROR HAS OCCURED", 0), 0u) << output.substr(0, 200);
        }
    }
}

// The error handler of a stack overflow still has room to report where it happened.
TEST(Vm, AStackOverflowIsReportedWithItsLocation)
{
    std::string output = RunWithLibraries("function f(n) { return 1 + f(n + 1) }\nf(0)");
    EXPECT_NE(output.find("AN ERROR HAS OCCURED [stack overflow]"), std::string::npos) << output;
    EXPECT_NE(output.find("*FUNCTION [f()] test.nut line [1]"), std::string::npos) << output;
}

#if defined(__SANITIZE_ADDRESS__)
#define CLIENTUPDATE_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define CLIENTUPDATE_ASAN 1
#endif
#endif

// Memory that runs out is the script error "not enough memory", never an abort: sq runs each
// script with its address space limited to 1 GiB.
TEST(Vm, ExhaustedMemoryIsAScriptError)
{
#ifdef CLIENTUPDATE_ASAN
    GTEST_SKIP() << "AddressSanitizer reserves more address space than the limit allows";
#else
    const char* scripts[] = {
        "local a = []; while (true) a.push(array(1 << 23, 1))",
        "local a = []; while (true) a.push(array(1 << 20, {}))",
        "local s = \"ab\"; while (true) s += s",
        "local a = []; while (true) { local t = {}; for (local i = 0; i < 100000; i++) t[i] <- i; "
        "a.push(t) }",
    };
    for (const char* source : scripts) {
        std::string path = testing::TempDir() + "/memory.nut";
        std::ofstream(path) << source << "\n";
        std::string command = "ulimit -v 1048576; '" SQ_BINARY "' '" + path + "' 2>&1";
        std::FILE* pipe = popen(command.c_str(), "r");
        ASSERT_NE(pipe, nullptr);
        std::string output;
        char buffer[4096];
        while (size_t got = std::fread(buffer, 1, sizeof buffer, pipe))
            output.append(buffer, got);
        int status = pclose(pipe);
        EXPECT_TRUE(WIFEXITED(status)) << source << "\n" << output;
        EXPECT_NE(output.find("not enough memory"), std::string::npos) << source << "\n" << output;
    }
#endif
}

TEST(Vm, LongChainsAreFreedWithoutDeepRecursion)
{
    EXPECT_EQ(
        RunScript(
            "local a = null; for (local i = 0; i < 300000; i++) a = [a]; a = null; print(\"ok\")"),
        "ok");
}

TEST(Vm, CycleCollectorFreesUnreachableGroups)
{
    EXPECT_EQ(RunScript(R"(
        local a = {}, b = [a]
        a.self <- a
        a.other <- b
        local w = a.weakref()
        a = null; b = null
        print(typeof w.ref() + " ")
        local freed = collectgarbage()
        print((freed >= 2) + " " + (w.ref() == null))
    )"),
        "table true true");
}

TEST(Vm, TryAroundYieldCatchesOnlyWhenResumed)
{
    const char* generator
        = "function g() { try { yield 1; throw \"x\" } catch (e) { yield \"caught\" } }\n";
    EXPECT_EQ(RunScript(std::string(generator) + "local i = g(); print(resume i); print(resume i)"),
        "1caught");
    EXPECT_EQ(RunScript(std::string(generator) + "foreach (v in g()) print(v)"), "1Error [x]");
}

// Node arrays of 2 MiB and more live in mappings of their own: growing through them, cloning
// and deleting keep every key and the iteration order.
TEST(Vm, LargeTablesKeepTheirKeysInTheirOwnMappings)
{
    EXPECT_EQ(RunScript(R"(
        local t = {}
        for (local i = 0; i < 200000; i++) t[i] <- i
        for (local i = 0; i < 200000; i += 2) delete t[i]
        local sum = 0
        foreach (k, v in t) sum += v
        local copy = clone t
        for (local i = 1; i < 199990; i += 2) delete t[i]
        for (local i = 0; i < 300000; i++) t["k" + i] <- i
        for (local i = 0; i < 299996; i++) delete t["k" + i]
        local keys = ""
        foreach (k, v in t) keys += k + "=" + v + ","
        print(t.len() + " " + sum + " " + copy.len() + " " + copy[199999] + " " + keys)
    )"),
        "9 1410065408 100000 199999 k299999=299999,k299998=299998,k299997=299997,"
        "k299996=299996,199991=199991,199993=199993,199995=199995,199997=199997,199999=199999,");
}

// Loops whose test is repeated at the bottom of the body run each shape of test as before:
// integers against a literal or a register, floats, strings, a plain value, continue and break,
// an error in the bottom test (reported at the same line), and a debug hook sees the same
// line events. The expected output was taken from the binary that jumped back to the test.
TEST(Vm, LoopsTestedAtTheirBottomRunAsBefore)
{
    std::string output = RunWithLibraries(R"(function shapes() {
  local i = 0, n = 5, s = ""
  while (i < n) { s += i; i++ }
  local on = true, k = 0
  while (on) { k++; if (k == 4) on = false }
  s += " " + k + " "
  for (local j = 10; j > 0 && j != 3; j -= 2) s += j
  s += " "
  local a = [1, 2, 3, 4]
  for (local j = 0; j < a.len(); j++) { if (j == 1) continue; s += a[j] }
  s += " "
  for (local f = 0.0; f < 2.5; f += 0.5) s += f
  s += " "
  for (local w = "a"; w < "aaa"; w += "a") s += w
  s += " "
  for (local j = 0; j < 10; j++) { if (j == 3) break; s += j }
  return s
}
print(shapes() + "\n")
::events <- []
function hook(ev, src, line, fn) { ::events.append(ev.tochar() + line) }
enabledebuginfo(true)
local hooked = compilestring("local s = 0\nfor (local i = 0; i < 3; i++)\n  s += i\nlocal j = 0\nwhile (j < 2) {\n  j++\n}\nfor (local k = 0;\n k < 2;\n k++) {\n s++\n}\nreturn s")
enabledebuginfo(false)
setdebughook(hook)
hooked()
setdebughook(null)
foreach (e in ::events) print(e + " ")
print("\n")
function f() {
  local limit = 3
  for (local q = 0;
       q < limit;
       q++)
    if (q == 1) limit = "z"
}
f()
)");
    EXPECT_EQ(output,
        "01234 4 108642 134 00.511.52 aaa 012\n"
        "c1 l1 l2 l3 l3 l3 l4 l5 l6 l6 l8 l10 l11 l10 l11 l13 r13 \n"
        "\nAN ERROR HAS OCCURED [comparsion between '2' and 'z']\n\nCALLSTACK\n"
        "*FUNCTION [f()] test.nut line [32]\n*FUNCTION [main()] test.nut line [37]\n\n"
        "LOCALS\n[q] 2\n[limit] \"z\"\n[this] TABLE\n[hooked] CLOSURE\n[this] TABLE\n"
        "Error [comparsion between '2' and 'z']");
}

// An instruction that reads members of instances of several classes, and of classes made and
// freed one after another (a new class may take a freed one's address), reads each class's
// own member: a field in one is a method in another.
TEST(Vm, MemberCachesFollowTheInstancesClass)
{
    EXPECT_EQ(RunScript(R"(
        class A { x = 1; function f() { return "A" } }
        class B { function x() { return "m" } y = 0; f = 5 }
        local out = ""
        foreach (o in [A(), B(), A(), B()]) {
            local v = o.x
            out += typeof v == "function" ? v() : v
            out += typeof o.f == "function" ? o.f() : o.f
        }
        local sum = 0
        for (local i = 0; i < 40; i++) {
            local cls = i % 2 ? class { a = i; b = -i } : class { b = i; a = -i }
            local o = cls()
            o.a += 100
            sum += o.a * 1000 + o.b
        }
        print(out + " " + sum)
    )"),
        "1Am51Am5 4019980");
}

TEST(Vm, ReferenceCountingReleasesAtOnce)
{
    EXPECT_EQ(RunScript(R"(
        local t = {}
        local w = t.weakref()
        t = null
        print(w.ref() == null)
    )"),
        "true");
}

} // namespace
