// The VM under hostile scripts: limits, deep structures, cycles.
#include "squirrel/Vm.h"

#include "squirrel/BaseLib.h"
#include "squirrel/Text.h"

#include <gtest/gtest.h>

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

    auto budget = [](squirrel::SharedState& shared) { shared.m_budget = 10000; };
    EXPECT_EQ(RunScript("while (true) {}", budget), "Error [instruction budget exhausted]");
    EXPECT_EQ(RunScript("function f() { try { f() } catch (e) { f() } } f()", budget),
        "Error [instruction budget exhausted]");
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
