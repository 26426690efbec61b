// Calls from native code into script functions: by name in the root table, or by name on an
// instance with a default result when the instance has no such closure.
#pragma once

#include "ScriptEngine.h"
#include "SquirrelObject.h"
#include "base/Charset.h"
#include "base/DebugTrace.h"
#include "base/InternedString.h"

#include <string>
#include <type_traits>

namespace script {

namespace detail {

inline void PushArgument(HSQUIRRELVM vm, int32_t value)
{
    squirrel::sq_pushinteger(vm, value);
}

inline void PushArgument(HSQUIRRELVM vm, const std::u16string& value)
{
    squirrel::sq_pushstring(vm, value.data(), static_cast<SQInteger>(value.size()));
}

inline void PushArgument(HSQUIRRELVM vm, const char16_t* value)
{
    squirrel::sq_pushstring(vm, value, -1);
}

inline void PushArgument(HSQUIRRELVM vm, const InternedString& value)
{
    PushArgument(vm, value.ToU16String());
}

inline void PushArgument(HSQUIRRELVM, const SquirrelObject& value)
{
    value.Push();
}

// Reads the result on top of the stack as R and pops it.
template <typename R> R TakeResult(HSQUIRRELVM vm);

template <> inline void TakeResult<void>(HSQUIRRELVM vm)
{
    squirrel::sq_pop(vm, 1);
}

template <> inline int32_t TakeResult<int32_t>(HSQUIRRELVM vm)
{
    squirrel::SQInteger value = 0;
    bool ok = squirrel::SQ_SUCCEEDED(squirrel::sq_getinteger(vm, -1, &value));
    squirrel::sq_pop(vm, 1);
    if (!ok)
        throw SquirrelError(u"sq_get*() failed (type error)");
    return value;
}

template <> inline InternedString TakeResult<InternedString>(HSQUIRRELVM vm)
{
    const char16_t* text = nullptr;
    if (squirrel::SQ_FAILED(squirrel::sq_getstring(vm, -1, &text))) {
        squirrel::sq_pop(vm, 1);
        throw SquirrelError(u"sq_get*() failed (type error)");
    }
    InternedString result(text);
    squirrel::sq_pop(vm, 1);
    return result;
}

template <> inline SquirrelObject TakeResult<SquirrelObject>(HSQUIRRELVM vm)
{
    SquirrelObject result = SquirrelObject::FromStack(-1);
    squirrel::sq_pop(vm, 1);
    return result;
}

} // namespace detail

// A script function with its `this`: made from a root-table name (looked up now) or from an
// object and a closure. Calls take up to four arguments (integers, strings, script objects).
class SquirrelFunction {
public:
    explicit SquirrelFunction(const char16_t* name)
        : m_self(ScriptEngine::Root())
        , m_closure(ScriptEngine::Root().GetValue(name))
    {
    }
    SquirrelFunction(const SquirrelObject& self, const SquirrelObject& closure)
        : m_self(self)
        , m_closure(closure)
    {
    }

    // Calls the function and reads its result as R (void, int32_t, InternedString or any value
    // as a SquirrelObject). Throws
    // SquirrelError "SquirrelFunction<> call failed" when the call fails (a missing function
    // included), and "sq_get*() failed (type error)" for a result of another type.
    template <typename R = void, typename... Args> R Call(const Args&... args)
    {
        static_assert(sizeof...(Args) <= 4, "at most four arguments");
        HSQUIRRELVM vm = ScriptEngine::Vm();
        if (!vm)
            throw SquirrelError(u"SquirrelFunction<> call failed");
        SQInteger top = squirrel::sq_gettop(vm);
        m_closure.Push();
        m_self.Push();
        (detail::PushArgument(vm, args), ...);
        if (squirrel::SQ_FAILED(squirrel::sq_call(vm, sizeof...(Args) + 1, true, true))) {
            squirrel::sq_settop(vm, top);
            throw SquirrelError(u"SquirrelFunction<> call failed");
        }
        squirrel::sq_remove(vm, -2); // the closure
        return detail::TakeResult<R>(vm);
    }

private:
    SquirrelObject m_self;
    SquirrelObject m_closure;
};

// Calls the method `name` of `instance` when the instance has a script closure of that name,
// else returns `otherwise` without a call.
template <typename R, typename... Args>
R CallMethod(const SquirrelObject& instance, const char16_t* name, R otherwise, const Args&... args)
{
    SquirrelObject closure = instance.GetValue(name);
    if (closure.GetType() != squirrel::Type::Closure)
        return otherwise;
    return SquirrelFunction(instance, closure).Call<R>(args...);
}

template <typename... Args>
void CallMethod(const SquirrelObject& instance, const char16_t* name, const Args&... args)
{
    SquirrelObject closure = instance.GetValue(name);
    if (closure.GetType() == squirrel::Type::Closure)
        SquirrelFunction(instance, closure).Call<void>(args...);
}

// Runs a script callback made while a window message is dispatched. The script's error has
// already been printed by the runtime-error handler when a SquirrelError arrives here; the
// callback's result is dropped and `otherwise` returned, so that one failing handler never
// ends the launcher.
template <typename R, typename Callback> R CallFromDispatch(Callback&& callback, R otherwise)
{
    try {
        return callback();
    } catch (const SquirrelError& error) {
        base::DebugTraceText("script callback failed: " + base::ToUtf8(error.Description()));
        return otherwise;
    }
}

template <typename Callback> void CallFromDispatch(Callback&& callback)
{
    try {
        callback();
    } catch (const SquirrelError& error) {
        base::DebugTraceText("script callback failed: " + base::ToUtf8(error.Description()));
    }
}

} // namespace script
