// A native handle on one script value.
#include "SquirrelObject.h"

#include "ScriptEngine.h"

namespace script {

using squirrel::Type;
using squirrel::Value;

// Keeps one script value together with the engine generation it was stored in, and reads it back
// through a check that the engine is still running in that generation. Methods that need the
// machine push the value onto the engine's stack, do one operation there and return the stack to
// its former height. Results are lifted off the stack into new handles before it is restored.
// Without a machine these methods return null, false or zero instead of failing.
SquirrelObject::SquirrelObject()
    : m_generation(ScriptEngine::Generation())
{
}

// A value handed in while the engine is not running is dropped at once, so the handle starts out
// as null.
SquirrelObject::SquirrelObject(const squirrel::Value& value)
    : m_value(ScriptEngine::Running() ? value : squirrel::Value())
    , m_generation(ScriptEngine::Generation())
{
}

// Reads the slot without popping it; the caller still has to restore the stack.
SquirrelObject SquirrelObject::FromStack(SQInteger index)
{
    HSQUIRRELVM vm = ScriptEngine::Vm();
    if (!vm)
        return SquirrelObject();
    squirrel::HSQOBJECT object;
    squirrel::sq_getstackobj(vm, index, &object);
    return SquirrelObject(object.value);
}

// Copying goes through Value(), so a stale source gives a null copy. Copying m_value directly
// would pair an old value with the current generation and make it look alive.
SquirrelObject::SquirrelObject(const SquirrelObject& other)
    : m_value(other.Value())
    , m_generation(ScriptEngine::Generation())
{
}

SquirrelObject& SquirrelObject::operator=(const SquirrelObject& other)
{
    // The value must be read before the generation changes: when a stale handle is assigned to
    // itself, stamping it first would make the old value readable again.
    m_value = other.Value();
    m_generation = ScriptEngine::Generation();
    return *this;
}

SquirrelObject::~SquirrelObject() = default;

bool SquirrelObject::Alive() const
{
    // A handle stamped 1 reads as null once Generation() returns 2, even though an engine is
    // running again.
    return ScriptEngine::Running() && m_generation == ScriptEngine::Generation();
}

const squirrel::Value& SquirrelObject::Value() const
{
    // Value() returns a reference, so the null it hands out has to outlive the call.
    static const squirrel::Value null;
    return Alive() ? m_value : null;
}

void SquirrelObject::Push() const
{
    if (HSQUIRRELVM vm = ScriptEngine::Vm()) {
        squirrel::HSQOBJECT object { Value() };
        squirrel::sq_pushobject(vm, object);
    }
}

SquirrelObject SquirrelObject::GetValue(const char16_t* key) const
{
    HSQUIRRELVM vm = ScriptEngine::Vm();
    if (!vm || IsNull())
        return SquirrelObject();
    SQInteger top = squirrel::sq_gettop(vm);
    Push();
    squirrel::sq_pushstring(vm, key, -1);
    SquirrelObject result;
    // The object lies at -2, below the key. On success the found value is on top, and it is copied
    // into a handle before the stack is cut back.
    if (squirrel::SQ_SUCCEEDED(squirrel::sq_get(vm, -2)))
        result = FromStack(-1);
    squirrel::sq_settop(vm, top);
    return result;
}

SquirrelObject SquirrelObject::GetValue(int32_t index) const
{
    HSQUIRRELVM vm = ScriptEngine::Vm();
    if (!vm || IsNull())
        return SquirrelObject();
    SQInteger top = squirrel::sq_gettop(vm);
    Push();
    squirrel::sq_pushinteger(vm, index);
    SquirrelObject result;
    if (squirrel::SQ_SUCCEEDED(squirrel::sq_get(vm, -2)))
        result = FromStack(-1);
    squirrel::sq_settop(vm, top);
    return result;
}

bool SquirrelObject::SetValue(const char16_t* key, const SquirrelObject& value)
{
    HSQUIRRELVM vm = ScriptEngine::Vm();
    if (!vm || IsNull())
        return false;
    SQInteger top = squirrel::sq_gettop(vm);
    Push();
    squirrel::sq_pushstring(vm, key, -1);
    value.Push();
    // Key and value lie above the object, which puts it at -3.
    bool ok = squirrel::SQ_SUCCEEDED(squirrel::sq_createslot(vm, -3));
    squirrel::sq_settop(vm, top);
    return ok;
}

bool SquirrelObject::SetValue(const char16_t* key, int32_t value)
{
    return SetValue(key, SquirrelObject(squirrel::Value::Integer(value)));
}

bool SquirrelObject::SetValue(const char16_t* key, const std::u16string& value)
{
    HSQUIRRELVM vm = ScriptEngine::Vm();
    if (!vm)
        return false;
    squirrel::sq_pushstring(vm, value.data(), static_cast<SQInteger>(value.size()));
    // The handle takes its reference before the pop, so the new string cannot be freed in between.
    SquirrelObject text = FromStack(-1);
    squirrel::sq_pop(vm, 1);
    return SetValue(key, text);
}

int32_t SquirrelObject::Len() const
{
    HSQUIRRELVM vm = ScriptEngine::Vm();
    Type type = GetType();
    if (!vm || (type != Type::Table && type != Type::Array && type != Type::String))
        return 0;
    Push();
    int32_t size = squirrel::sq_getsize(vm, -1);
    squirrel::sq_pop(vm, 1);
    return size;
}

void SquirrelObject::ForEach(
    const std::function<void(const SquirrelObject&, const SquirrelObject&)>& visit) const
{
    HSQUIRRELVM vm = ScriptEngine::Vm();
    if (!vm || GetType() != Type::Table)
        return;
    SQInteger top = squirrel::sq_gettop(vm);
    Push();
    squirrel::sq_pushnull(vm); // the iterator
    // With the iterator on top the table is at -2; each step then adds a key and a value above
    // them.
    while (squirrel::SQ_SUCCEEDED(squirrel::sq_next(vm, -2))) {
        SquirrelObject key = FromStack(-2);
        SquirrelObject value = FromStack(-1);
        // Popped before the visit so that the iterator is on top again for the next step. The
        // visitor must leave the stack as it found it.
        squirrel::sq_pop(vm, 2);
        visit(key, value);
    }
    squirrel::sq_settop(vm, top);
}

int32_t SquirrelObject::ToInteger() const
{
    const squirrel::Value& value = Value();
    return value.IsNumber() ? value.ToInt() : 0;
}

std::u16string SquirrelObject::ToString() const
{
    const squirrel::Value& value = Value();
    if (!value.Is(Type::String))
        return {};
    squirrel::HSQOBJECT object { value };
    return squirrel::sq_objtostring(&object);
}

bool SquirrelObject::ToBool() const
{
    squirrel::HSQOBJECT object { Value() };
    return squirrel::sq_objtobool(&object);
}

void* SquirrelObject::GetInstanceUp() const
{
    HSQUIRRELVM vm = ScriptEngine::Vm();
    if (!vm || GetType() != Type::Instance)
        return nullptr;
    Push();
    void* pointer = nullptr;
    squirrel::sq_getinstanceup(vm, -1, &pointer, nullptr);
    squirrel::sq_pop(vm, 1);
    return pointer;
}

bool SquirrelObject::SetInstanceUp(void* pointer)
{
    HSQUIRRELVM vm = ScriptEngine::Vm();
    if (!vm || GetType() != Type::Instance)
        return false;
    Push();
    bool ok = squirrel::SQ_SUCCEEDED(squirrel::sq_setinstanceup(vm, -1, pointer));
    squirrel::sq_pop(vm, 1);
    return ok;
}

} // namespace script
