// The embedding API: the stack, objects, native closures, classes with type tags, calls,
// references held by the host, and error reporting.
#include "squirrel/Api.h"

#include "squirrel/Text.h"

#include <gtest/gtest.h>

namespace {

using namespace squirrel;

// Printed text is appended with nothing in between, so a test that prints more than once clears it
// before the part it wants to compare.
std::string g_printed;
void Print(Vm*, std::u16string_view text)
{
    g_printed += ToNarrow(text);
}

// Reads the top value and leaves the stack as it is. The text is copied, so it outlives a later
// pop. On a value that is no string the failed sq_getstring also replaces the last error.
std::string TopString(HSQUIRRELVM v)
{
    const char16_t* text = nullptr;
    if (SQ_FAILED(sq_getstring(v, -1, &text)))
        return "<not a string>";
    return ToNarrow(text);
}

std::string LastError(HSQUIRRELVM v)
{
    // Pushes the error, copies its text and pops it again, so a call in the middle of a test
    // doesn't shift any stack index.
    sq_getlasterror(v);
    std::string text = TopString(v);
    sq_pop(v, 1);
    return text;
}

// Each test has a machine of its own. Values still on the stack at the end go with sq_close, so
// tests need not empty it.
class ApiTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        v = sq_open(1024);
        sq_setprintfunc(v, Print);
        g_printed.clear();
    }
    void TearDown() override { sq_close(v); }

    // Compiles and runs a script with the root table as this.
    bool Run(const char16_t* script, bool raiseError = false)
    {
        // A failed compile leaves no closure, so the early return has nothing to pop.
        if (SQ_FAILED(sq_compilebuffer(v, script, -1, u"api.nut", false)))
            return false;
        sq_pushroottable(v);
        // The argument count of 1 is the root table passed as this. The call takes it off and
        // leaves the closure, which the pop below removes whether the call worked or not.
        bool ok = SQ_SUCCEEDED(sq_call(v, 1, false, raiseError));
        sq_pop(v, 1);
        return ok;
    }

    HSQUIRRELVM v = nullptr;
};

TEST_F(ApiTest, StackWindow)
{
    sq_pushinteger(v, 7);
    sq_pushfloat(v, 2.5f);
    sq_pushstring(v, u"text", -1);
    // An explicit length cuts the text to "abc"; -1 above takes it up to its end.
    sq_pushstring(v, u"abcdef", 3);
    // A null pointer pushes null, not an empty string, as the type of slot -2 shows.
    sq_pushstring(v, nullptr, 0);
    sq_pushbool(v, true);
    EXPECT_EQ(sq_gettop(v), 6);
    EXPECT_EQ(sq_gettype(v, 1), Type::Integer);
    EXPECT_EQ(sq_gettype(v, -2), Type::Null);
    SQInteger integer;
    SQFloat number;
    bool flag;
    ASSERT_EQ(sq_getinteger(v, 2, &integer), SQ_OK); // numbers convert
    EXPECT_EQ(integer, 2);
    ASSERT_EQ(sq_getfloat(v, 1, &number), SQ_OK);
    EXPECT_EQ(number, 7.0f);
    EXPECT_EQ(sq_getbool(v, 1, &flag), SQ_ERROR); // bools only
    // Pushes a copy of slot 4 on top, and the original keeps its place.
    sq_push(v, 4);
    EXPECT_EQ(TopString(v), "abc");
    // Removing the lowest slot moves the others down by one, so the float that was in slot 2 is
    // now in slot 1.
    sq_remove(v, 1);
    EXPECT_EQ(sq_gettype(v, 1), Type::Float);
    // Cuts the stack to two values, 2.5 and "text".
    sq_settop(v, 2);
    EXPECT_EQ(TopString(v), "text");
    const char16_t* text;
    EXPECT_EQ(sq_getstring(v, 1, &text), SQ_ERROR);
    // The message quotes the value found, 2.5, and not the name of its type.
    EXPECT_EQ(LastError(v), "wrong argument type, expected 'string' got '2.5'");
    sq_settop(v, 4); // pads with nulls
    EXPECT_EQ(sq_gettype(v, 4), Type::Null);
    sq_pop(v, 4);
    EXPECT_EQ(sq_gettop(v), 0);
}

TEST_F(ApiTest, TablesArraysAndIteration)
{
    sq_newtable(v);
    sq_pushstring(v, u"a", -1);
    sq_pushinteger(v, 1);
    // With key and value on top the table is at -3. Both are taken off by the call, so the table
    // is on top again for the next step.
    ASSERT_EQ(sq_newslot(v, -3, false), SQ_OK);
    sq_pushstring(v, u"a", -1);
    sq_pushinteger(v, 2);
    ASSERT_EQ(sq_set(v, -3), SQ_OK);
    sq_pushstring(v, u"missing", -1);
    sq_pushinteger(v, 3);
    // sq_set changes existing slots and does not create any. The failed call takes its key and
    // value off as well, otherwise -2 in the sq_get below would not be the table.
    EXPECT_EQ(sq_set(v, -3), SQ_ERROR);
    EXPECT_EQ(LastError(v), "the index 'missing' does not exist");
    sq_pushstring(v, u"a", -1);
    ASSERT_EQ(sq_get(v, -2), SQ_OK);
    SQInteger value = 0;
    sq_getinteger(v, -1, &value);
    EXPECT_EQ(value, 2);
    sq_pop(v, 1);
    sq_pushstring(v, u"len", -1); // the default delegate answers sq_get, not sq_rawget
    EXPECT_EQ(sq_get(v, -2), SQ_OK);
    sq_pop(v, 1);
    sq_pushstring(v, u"len", -1);
    EXPECT_EQ(sq_rawget(v, -2), SQ_ERROR);
    // Again the failed lookup has removed its key: the 1 is the size of the table, where a
    // leftover "len" would give 3.
    EXPECT_EQ(sq_getsize(v, -1), 1);

    sq_newarray(v, 0);
    for (int i = 0; i < 3; ++i) {
        sq_pushinteger(v, i * 10);
        sq_arrayappend(v, -2);
    }
    // The array was 0, 10, 20 and becomes 20, 10, 0, so the indexes in the listing run against the
    // values.
    sq_arrayreverse(v, -1);
    std::string listed;
    // The null is the iterator that sq_next updates in place, and it puts the array at -2. Each
    // round must pop the key and value it got, or -2 would point elsewhere in the next one.
    sq_pushnull(v);
    while (SQ_SUCCEEDED(sq_next(v, -2))) {
        SQInteger key, element;
        sq_getinteger(v, -2, &key);
        sq_getinteger(v, -1, &element);
        listed += std::to_string(key) + "=" + std::to_string(element) + " ";
        sq_pop(v, 2);
    }
    // The iterator stays on the stack after the last round and has to be popped by hand.
    sq_pop(v, 1);
    EXPECT_EQ(listed, "0=20 1=10 2=0 ");
    // With true the removed element is pushed: the last one, which is 0 after the reversal.
    ASSERT_EQ(sq_arraypop(v, -1, true), SQ_OK);
    sq_getinteger(v, -1, &value);
    EXPECT_EQ(value, 0);
    sq_pop(v, 1);
    EXPECT_EQ(sq_getsize(v, -1), 2);
    sq_pushinteger(v, 5);
    EXPECT_EQ(sq_getsize(v, -1), SQ_ERROR);
    EXPECT_EQ(LastError(v), "unexpected type integer");
}

// Slot 1 is this, so the arguments start at 2. The results of the reads are not tested because the
// parameter check set at registration has already refused anything but numbers.
SQInteger NativeAdd(HSQUIRRELVM v)
{
    SQInteger a, b;
    sq_getinteger(v, 2, &a);
    sq_getinteger(v, 3, &b);
    SQInteger bonus = 0;
    if (sq_gettop(v) > 3)
        sq_getinteger(v, 4, &bonus); // the free variable follows the arguments
    sq_pushinteger(v, a + b + bonus);
    return 1;
}

SQInteger NativeFail(HSQUIRRELVM v)
{
    // The result of sq_throwerror has to be returned, since that is how the machine learns that
    // the call failed.
    return sq_throwerror(v, u"native refused");
}

TEST_F(ApiTest, NativeClosuresWithChecks)
{
    sq_pushroottable(v);
    sq_pushstring(v, u"add", -1);
    // Pushed before the closure is made, because sq_newclosure takes its one free variable from
    // the top of the stack.
    sq_pushinteger(v, 100);
    sq_newclosure(v, NativeAdd, 1);
    // Three parameters with this counted: a dot for this, which may be anything, and n twice for
    // numbers.
    ASSERT_EQ(sq_setparamscheck(v, 3, ".nn"), SQ_OK);
    sq_setnativeclosurename(v, -1, u"add");
    sq_newslot(v, -3, false);
    sq_pushstring(v, u"fail", -1);
    sq_newclosure(v, NativeFail, 0);
    // The letter q stands for no type, so the mask is refused. The closure is still on top and
    // goes into its slot without a check.
    EXPECT_EQ(sq_setparamscheck(v, 1, "q"), SQ_ERROR);
    EXPECT_EQ(LastError(v), "invalid typemask");
    sq_newslot(v, -3, false);
    sq_pop(v, 1);

    EXPECT_TRUE(Run(u"print(add(1, 2))"));
    // 1 + 2 plus the free variable 100.
    EXPECT_EQ(g_printed, "103");
    EXPECT_FALSE(Run(u"add(1)"));
    EXPECT_EQ(LastError(v), "wrong number of parameters");
    EXPECT_FALSE(Run(u"add(1, \"x\")"));
    // The message leaves this out of its count: "x" is the second argument of the call, though it
    // lies in stack slot 3.
    EXPECT_EQ(LastError(v), "parameter 2 has an invalid type 'string' ; expected: 'integer|float'");
    EXPECT_FALSE(Run(u"fail()"));
    EXPECT_EQ(LastError(v), "native refused");
    g_printed.clear();
    EXPECT_TRUE(Run(u"local i = add.getinfos(); print(i.name + \" \" + i.paramscheck)"));
    EXPECT_EQ(g_printed, "add 3");
}

TEST_F(ApiTest, CallsFromNativeCode)
{
    ASSERT_TRUE(Run(u"function join(a, b) { return a + \"-\" + b + \"-\" + this.tag }"));
    sq_pushroottable(v);
    sq_pushstring(v, u"join", -1);
    ASSERT_EQ(sq_get(v, -2), SQ_OK);
    // This table becomes this for the call, so this.tag in the script finds "env" and not a slot
    // of the root table.
    sq_newtable(v);
    sq_pushstring(v, u"tag", -1);
    sq_pushstring(v, u"env", -1);
    sq_newslot(v, -3, false);
    sq_pushinteger(v, 1);
    sq_pushstring(v, u"two", -1);
    int before = sq_gettop(v);
    // The 3 covers the table, the 1 and "two". The third argument asks for the result to be
    // pushed.
    ASSERT_EQ(sq_call(v, 3, true, false), SQ_OK);
    EXPECT_EQ(sq_gettop(v), before - 3 + 1) << "this and arguments popped, result pushed";
    EXPECT_EQ(TopString(v), "1-two-env");
    sq_pop(v, 1);
    EXPECT_EQ(sq_gettype(v, -1), Type::Closure) << "the closure stays for the caller to pop";
    sq_pushroottable(v);
    // Only this is passed, while join also needs a and b.
    EXPECT_EQ(sq_call(v, 1, false, false), SQ_ERROR);
    EXPECT_EQ(LastError(v), "wrong number of parameters");
}

int g_released = 0;
// Instances without a native pointer are not counted, so a test has to set one before it can watch
// a release.
SQInteger CountRelease(void* pointer, SQInteger)
{
    g_released += pointer != nullptr;
    return 1;
}

// Only the addresses serve as type tags; the values are not read.
int kWidgetTag;
int kButtonTag;

TEST_F(ApiTest, ClassesTypeTagsAndInstancePointers)
{
    sq_newclass(v, false);
    sq_settypetag(v, -1, &kWidgetTag);
    sq_pushstring(v, u"size", -1);
    sq_pushinteger(v, 3);
    sq_newslot(v, -3, false);
    // sq_newclass takes the base from the top of the stack, so a copy is pushed and the base
    // itself stays below the derived class.
    sq_push(v, -1);
    ASSERT_EQ(sq_newclass(v, true), SQ_OK); // a derived class
    sq_settypetag(v, -1, &kButtonTag);
    ASSERT_EQ(sq_createinstance(v, -1), SQ_OK);
    int payload = 42;
    sq_setinstanceup(v, -1, &payload);
    sq_setreleasehook(v, -1, CountRelease);

    void* pointer = nullptr;
    ASSERT_EQ(sq_getinstanceup(v, -1, &pointer, &kWidgetTag), SQ_OK)
        << "a base class's tag matches";
    EXPECT_EQ(pointer, &payload);
    // The address of g_released serves as a tag that neither class carries.
    EXPECT_EQ(sq_getinstanceup(v, -1, &pointer, &g_released), SQ_ERROR);
    EXPECT_EQ(LastError(v), "invalid type tag");
    sq_pushinteger(v, 1);
    // A null tag skips the comparison of tags, but the value must still be an instance.
    EXPECT_EQ(sq_getinstanceup(v, -1, &pointer, nullptr), SQ_ERROR);
    EXPECT_EQ(LastError(v), "the object is not a class instance");
    sq_pop(v, 1);

    // The same index names two different values: after the first push everything lies one deeper,
    // so the second -2 is the instance. sq_instanceof wants the class below the instance.
    sq_push(v, -2); // the class
    sq_push(v, -2); // the instance
    EXPECT_TRUE(sq_instanceof(v));
    sq_pop(v, 2);
    sq_pushstring(v, u"size", -1);
    ASSERT_EQ(sq_get(v, -2), SQ_OK);
    SQInteger size = 0;
    sq_getinteger(v, -1, &size);
    EXPECT_EQ(size, 3) << "the field default is inherited";
    sq_pop(v, 1);

    EXPECT_EQ(g_released, 0);
    sq_pop(v, 1); // the last reference to the instance
    EXPECT_EQ(g_released, 1) << "the release hook runs as soon as the instance goes";
    sq_pushstring(v, u"size", -1);
    sq_pushinteger(v, 4);
    EXPECT_EQ(sq_newslot(v, -3, false), SQ_ERROR) << "an instantiated class is locked";
}

TEST_F(ApiTest, HostReferencesKeepObjectsAlive)
{
    // The counter is shared with the class test, so it starts again from zero here.
    g_released = 0;
    sq_newclass(v, false);
    sq_createinstance(v, -1);
    int payload = 1;
    sq_setinstanceup(v, -1, &payload);
    sq_setreleasehook(v, -1, CountRelease);
    HSQOBJECT held;
    sq_getstackobj(v, -1, &held);
    // Two references from the host, which need two releases below.
    sq_addref(v, &held);
    sq_addref(v, &held);
    // Clears the handle without giving back a reference. It is then filled again from the stack
    // with the same object, so the count of two still stands.
    sq_resetobject(&held);
    sq_getstackobj(v, -1, &held);
    // Takes the instance and its class off the stack, after which the host's references alone keep
    // the instance alive.
    sq_pop(v, 2);
    EXPECT_EQ(g_released, 0);
    // False because one reference is left; the second release returns true, as it lets the object
    // go.
    EXPECT_FALSE(sq_release(v, &held));
    sq_pushobject(v, held);
    EXPECT_EQ(sq_gettype(v, -1), Type::Instance);
    // The pushed copy has to go before the last release, or the stack would keep the instance
    // alive and the hook would not have run yet.
    sq_pop(v, 1);
    EXPECT_TRUE(sq_release(v, &held));
    sq_resetobject(&held);
    EXPECT_EQ(g_released, 1);
}

std::string g_compileError;
void OnCompileError(
    Vm*, std::u16string_view message, std::u16string_view source, int32_t line, int32_t column)
{
    // Joined as source:line:column and message, so one comparison covers every argument the
    // handler gets.
    g_compileError = ToNarrow(source) + ":" + std::to_string(line) + ":" + std::to_string(column)
        + " " + ToNarrow(message);
}

TEST_F(ApiTest, CompileErrorsAndRuntimeHandlers)
{
    sq_setcompilererrorhandler(v, OnCompileError);
    EXPECT_EQ(sq_compilebuffer(v, u"local a = = 1", -1, u"bad.nut", true), SQ_ERROR);
    // Columns count from 1: in "local a = = 1" the second equals sign is character 11.
    EXPECT_EQ(g_compileError, "bad.nut:1:11 expression expected");
    EXPECT_EQ(LastError(v), "expression expected");
    g_compileError.clear();
    EXPECT_EQ(sq_compilebuffer(v, u"local a = = 1", -1, u"bad.nut", false), SQ_ERROR);
    EXPECT_EQ(g_compileError, "") << "without raiseError the handler is not called";
    // The length of 25 covers the whole literal: 8 characters of code, the NUL and 16 more.
    // Compiling succeeds because reading stops at the NUL.
    EXPECT_EQ(sq_compilebuffer(v, u"print(1)\0 this is ignored", 25, u"nul.nut", false), SQ_OK)
        << "a NUL ends the input";
    sq_pop(v, 1);

    InstallStandardErrorHandlers(*v);
    // The error must be raised for the handler to run, hence the true. The throw happens inside f
    // while x is still alive, so the report can show the call stack and the local with its value.
    EXPECT_FALSE(Run(u"function f() { local x = 5; throw \"boom\" }\nf()", true));
    EXPECT_NE(g_printed.find("AN ERROR HAS OCCURED [boom]"), std::string::npos);
    EXPECT_NE(g_printed.find("*FUNCTION [f()] api.nut line [1]"), std::string::npos);
    EXPECT_NE(g_printed.find("[x] 5"), std::string::npos);
    // Sets the last error back to null, so "boom" can't be taken for the result of a later call.
    sq_reseterror(v);
    sq_getlasterror(v);
    EXPECT_EQ(sq_gettype(v, -1), Type::Null);
    sq_pop(v, 1);
}

} // namespace
