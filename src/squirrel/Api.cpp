// The embedding API over the VM.
//
// Sections:
//   the VM ................. opening, closing, threads, the print and error hooks
//   the stack .............. pushing, reading and moving values by index
//   objects ................ tables, arrays, classes, instances, user data, slots, delegates
//   compiling and calling .. compile, call, resume, wake up, errors, the budget, collection
//   native closures ........ making them, parameter checks, free variables
#include "Api.h"

#include "Text.h"

#include <cstring>

namespace squirrel {

namespace {

SQRESULT Fail(HSQUIRRELVM v, const std::string& message)
{
    v->ThrowError(message);
    return SQ_ERROR;
}

Value PopValue(HSQUIRRELVM v)
{
    Value value = v->At(-1);
    v->Pop(1);
    return value;
}

} // namespace

// ---- the VM

HSQUIRRELVM sq_open(SQInteger initialStackSize)
{
    return Vm::Open(initialStackSize);
}

void sq_close(HSQUIRRELVM v)
{
    Vm::Close(v);
}

HSQUIRRELVM sq_newthread(HSQUIRRELVM friendVm, SQInteger initialStackSize)
{
    Vm* thread = new Vm(friendVm->Shared(), friendVm, initialStackSize);
    friendVm->Push(Value(thread));
    return thread;
}

void sq_setprintfunc(HSQUIRRELVM v, SQPRINTFUNCTION printFunction)
{
    v->Shared().m_print = printFunction;
}

SQPRINTFUNCTION sq_getprintfunc(HSQUIRRELVM v)
{
    return v->Shared().m_print;
}

void sq_setforeignptr(HSQUIRRELVM v, void* pointer)
{
    v->m_foreignPointer = pointer;
}

void* sq_getforeignptr(HSQUIRRELVM v)
{
    return v->m_foreignPointer;
}

SQInteger sq_getvmstate(HSQUIRRELVM v)
{
    return static_cast<SQInteger>(v->m_state);
}

void sq_seterrorhandler(HSQUIRRELVM v)
{
    Value handler = PopValue(v);
    if (handler.Is(Type::Closure) || handler.Is(Type::NativeClosure) || handler.IsNull())
        v->m_errorHandler = handler;
}

void sq_setcompilererrorhandler(HSQUIRRELVM v, SQCOMPILERERROR handler)
{
    v->Shared().m_compileErrorHandler = handler;
}

void sq_notifyallexceptions(HSQUIRRELVM v, bool enable)
{
    v->Shared().m_notifyAllExceptions = enable;
}

void sq_enabledebuginfo(HSQUIRRELVM v, bool enable)
{
    v->Shared().m_debugInfo = enable;
}

void sq_setdebughook(HSQUIRRELVM v)
{
    Value hook = PopValue(v);
    if (hook.Is(Type::Closure) || hook.Is(Type::NativeClosure) || hook.IsNull())
        v->m_debugHook = hook;
}

// ---- the stack

SQInteger sq_gettop(HSQUIRRELVM v)
{
    return v->GetTop();
}

void sq_settop(HSQUIRRELVM v, SQInteger newTop)
{
    v->SetTop(newTop);
}

void sq_push(HSQUIRRELVM v, SQInteger index)
{
    v->Push(v->At(index));
}

void sq_pop(HSQUIRRELVM v, SQInteger count)
{
    v->Pop(count);
}

void sq_poptop(HSQUIRRELVM v)
{
    v->Pop(1);
}

void sq_remove(HSQUIRRELVM v, SQInteger index)
{
    v->Remove(index);
}

SQRESULT sq_reservestack(HSQUIRRELVM v, SQInteger size)
{
    return v->CheckStack(v->m_top + size) ? SQ_OK : SQ_ERROR;
}

SQInteger sq_cmp(HSQUIRRELVM v)
{
    SQInteger result = 0;
    v->Compare(v->At(-1), v->At(-2), result);
    return result;
}

void sq_move(HSQUIRRELVM destination, HSQUIRRELVM source, SQInteger index)
{
    destination->Push(source->At(index));
}

void sq_pushnull(HSQUIRRELVM v)
{
    v->Push(Value());
}

void sq_pushinteger(HSQUIRRELVM v, SQInteger value)
{
    v->Push(Value::Integer(value));
}

void sq_pushfloat(HSQUIRRELVM v, SQFloat value)
{
    v->Push(Value::Float(value));
}

void sq_pushbool(HSQUIRRELVM v, bool value)
{
    v->Push(Value::Bool(value));
}

void sq_pushstring(HSQUIRRELVM v, const char16_t* text, SQInteger length)
{
    if (!text) {
        v->Push(Value());
        return;
    }
    size_t size
        = length < 0 ? std::char_traits<char16_t>::length(text) : static_cast<size_t>(length);
    v->Push(v->Shared().MakeString(std::u16string_view(text, size)));
}

void sq_pushuserpointer(HSQUIRRELVM v, void* pointer)
{
    v->Push(Value::UserPointer(pointer));
}

void sq_pushroottable(HSQUIRRELVM v)
{
    v->Push(v->m_root);
}

SQRESULT sq_setroottable(HSQUIRRELVM v)
{
    Value root = v->At(-1);
    if (!root.Is(Type::Table) && !root.IsNull())
        return Fail(v, "invalid type");
    v->m_root = root;
    v->Pop(1);
    return SQ_OK;
}

void sq_pushregistrytable(HSQUIRRELVM v)
{
    v->Push(v->Shared().m_registry);
}

void sq_pushobject(HSQUIRRELVM v, const HSQOBJECT& object)
{
    v->Push(object.value);
}

Type sq_gettype(HSQUIRRELVM v, SQInteger index)
{
    return v->At(index).GetType();
}

SQRESULT sq_getinteger(HSQUIRRELVM v, SQInteger index, SQInteger* value)
{
    const Value& at = v->At(index);
    if (!at.IsNumber())
        return SQ_ERROR;
    *value = at.ToInt();
    return SQ_OK;
}

SQRESULT sq_getfloat(HSQUIRRELVM v, SQInteger index, SQFloat* value)
{
    const Value& at = v->At(index);
    if (!at.IsNumber())
        return SQ_ERROR;
    *value = at.ToFloat();
    return SQ_OK;
}

SQRESULT sq_getbool(HSQUIRRELVM v, SQInteger index, bool* value)
{
    const Value& at = v->At(index);
    if (!at.Is(Type::Bool))
        return SQ_ERROR;
    *value = at.AsBool();
    return SQ_OK;
}

SQRESULT sq_getstring(HSQUIRRELVM v, SQInteger index, const char16_t** text)
{
    const Value& at = v->At(index);
    if (!at.Is(Type::String))
        return Fail(v, "wrong argument type, expected 'string' got '" + v->PrintableKey(at) + "'");
    *text = at.AsString()->Text().c_str();
    return SQ_OK;
}

SQRESULT sq_getuserpointer(HSQUIRRELVM v, SQInteger index, void** pointer)
{
    const Value& at = v->At(index);
    if (!at.Is(Type::UserPointer))
        return SQ_ERROR;
    *pointer = at.AsPointer();
    return SQ_OK;
}

SQRESULT sq_getuserdata(HSQUIRRELVM v, SQInteger index, void** data, void** typeTag)
{
    const Value& at = v->At(index);
    if (!at.Is(Type::UserData))
        return SQ_ERROR;
    *data = at.AsUserData()->m_data.data();
    if (typeTag)
        *typeTag = at.AsUserData()->m_typeTag;
    return SQ_OK;
}

SQRESULT sq_getthread(HSQUIRRELVM v, SQInteger index, HSQUIRRELVM* thread)
{
    const Value& at = v->At(index);
    if (!at.Is(Type::Thread))
        return SQ_ERROR;
    *thread = at.AsThread();
    return SQ_OK;
}

SQInteger sq_getsize(HSQUIRRELVM v, SQInteger index)
{
    const Value& at = v->At(index);
    switch (at.GetType()) {
    case Type::String:
        return at.AsString()->Length();
    case Type::Table:
        return at.AsTable()->Count();
    case Type::Array:
        return static_cast<SQInteger>(at.AsArray()->m_values.size());
    case Type::UserData:
        return static_cast<SQInteger>(at.AsUserData()->m_data.size());
    default:
        return Fail(v, std::string("unexpected type ") + TypeName(at.GetType()));
    }
}

SQRESULT sq_tostring(HSQUIRRELVM v, SQInteger index)
{
    Value text;
    Value at = v->At(index);
    if (!v->ToString(at, text))
        return SQ_ERROR;
    v->Push(text);
    return SQ_OK;
}

void sq_tobool(HSQUIRRELVM v, SQInteger index, bool* value)
{
    *value = !v->At(index).IsFalse();
}

// ---- objects

void sq_newtable(HSQUIRRELVM v)
{
    v->Push(Value(new Table(v->Shared())));
}

void sq_newarray(HSQUIRRELVM v, SQInteger size)
{
    v->Push(Value(new Array(v->Shared(), static_cast<size_t>(size < 0 ? 0 : size))));
}

void* sq_newuserdata(HSQUIRRELVM v, SQInteger size)
{
    auto* data = new UserData(v->Shared(), static_cast<size_t>(size < 0 ? 0 : size));
    v->Push(Value(data));
    return data->m_data.data();
}

SQRESULT sq_newclass(HSQUIRRELVM v, bool hasBase)
{
    Class* base = nullptr;
    Value baseValue;
    if (hasBase) {
        baseValue = v->At(-1);
        if (!baseValue.Is(Type::Class))
            return Fail(v, "invalid base type");
        base = baseValue.AsClass();
        v->Pop(1);
    }
    v->Push(Value(new Class(v->Shared(), base)));
    return SQ_OK;
}

SQRESULT sq_createinstance(HSQUIRRELVM v, SQInteger index)
{
    Value cls = v->At(index);
    if (!cls.Is(Type::Class))
        return Fail(v, "the target is not a class");
    Value instance;
    v->CreateClassInstance(cls.AsClass(), instance);
    v->Push(instance);
    return SQ_OK;
}

void sq_newclosure(HSQUIRRELVM v, SQFUNCTION function, SQInteger freeVariables)
{
    auto* native = new NativeClosure(v->Shared(), function);
    Value result(native);
    for (SQInteger i = freeVariables; i > 0; --i)
        native->m_outers.push_back(v->At(-i));
    v->Pop(freeVariables);
    v->Push(result);
}

SQRESULT sq_clone(HSQUIRRELVM v, SQInteger index)
{
    Value out;
    Value at = v->At(index);
    if (!v->Clone(at, out))
        return SQ_ERROR;
    v->Push(out);
    return SQ_OK;
}

SQRESULT sq_newslot(HSQUIRRELVM v, SQInteger index, bool isStatic)
{
    Value self = v->At(index);
    if (!self.Is(Type::Table) && !self.Is(Type::Class))
        return Fail(v, "new slot on a non-table");
    Value key = v->At(-2);
    Value value = v->At(-1);
    v->Pop(2);
    if (key.IsNull())
        return Fail(v, "null is not a valid key");
    return v->NewSlot(self, key, value, isStatic) ? SQ_OK : SQ_ERROR;
}

SQRESULT sq_createslot(HSQUIRRELVM v, SQInteger index)
{
    return sq_newslot(v, index, false);
}

SQRESULT sq_set(HSQUIRRELVM v, SQInteger index)
{
    Value self = v->At(index);
    Value key = v->At(-2);
    Value value = v->At(-1);
    v->Pop(2);
    return v->Set(self, key, value, false) ? SQ_OK : SQ_ERROR;
}

SQRESULT sq_get(HSQUIRRELVM v, SQInteger index)
{
    Value self = v->At(index);
    Value key = PopValue(v);
    Value out;
    if (!v->Get(self, key, out, false, Vm::GetMode::NoRootFallback))
        return Fail(v, "the index doesn't exist");
    v->Push(out);
    return SQ_OK;
}

SQRESULT sq_rawget(HSQUIRRELVM v, SQInteger index)
{
    Value self = v->At(index);
    Value key = PopValue(v);
    Value out;
    bool found = false;
    switch (self.GetType()) {
    case Type::Table:
        found = self.AsTable()->Get(key, out);
        break;
    case Type::Array:
        found = v->Get(self, key, out, false, Vm::GetMode::Raw);
        break;
    case Type::Class:
        found = self.AsClass()->Get(key, out);
        break;
    case Type::Instance:
        found = self.AsInstance()->Get(key, out);
        break;
    default:
        return Fail(v, "rawget works only on array/table/instance and class");
    }
    if (!found)
        return Fail(v, "the index doesn't exist");
    v->Push(Unweak(out));
    return SQ_OK;
}

SQRESULT sq_rawset(HSQUIRRELVM v, SQInteger index)
{
    Value self = v->At(index);
    Value key = v->At(-2);
    Value value = v->At(-1);
    v->Pop(2);
    switch (self.GetType()) {
    case Type::Table:
        if (key.IsNull())
            return Fail(v, "null key");
        self.AsTable()->Set(key, value);
        return SQ_OK;
    case Type::Class:
        return self.AsClass()->NewSlot(key, value, false)
            ? SQ_OK
            : Fail(v, "trying to modify a class that has already been instantiated");
    case Type::Instance:
        return self.AsInstance()->Set(key, value) ? SQ_OK : Fail(v, "the index doesn't exist");
    case Type::Array: {
        std::vector<Value>& values = self.AsArray()->m_values;
        if (!key.IsNumber() || key.ToInt() < 0 || static_cast<size_t>(key.ToInt()) >= values.size())
            return Fail(v, "the index doesn't exist");
        values[static_cast<size_t>(key.ToInt())] = value;
        return SQ_OK;
    }
    default:
        return Fail(v, "rawset works only on array/table/class and instance");
    }
}

SQRESULT sq_deleteslot(HSQUIRRELVM v, SQInteger index, bool pushValue)
{
    Value self = v->At(index);
    Value key = PopValue(v);
    Value out;
    if (!v->DeleteSlot(self, key, out))
        return SQ_ERROR;
    if (pushValue)
        v->Push(out);
    return SQ_OK;
}

SQRESULT sq_rawdeleteslot(HSQUIRRELVM v, SQInteger index, bool pushValue)
{
    Value self = v->At(index);
    Value key = PopValue(v);
    if (!self.Is(Type::Table))
        return Fail(v, "rawdeleteslot works only on tables");
    Value out;
    self.AsTable()->Get(key, out);
    self.AsTable()->Remove(key);
    if (pushValue)
        v->Push(Unweak(out));
    return SQ_OK;
}

SQRESULT sq_arrayappend(HSQUIRRELVM v, SQInteger index)
{
    Value self = v->At(index);
    if (!self.Is(Type::Array))
        return Fail(v, "the object is not an array");
    self.AsArray()->m_values.push_back(PopValue(v));
    return SQ_OK;
}

SQRESULT sq_arraypop(HSQUIRRELVM v, SQInteger index, bool pushValue)
{
    Value self = v->At(index);
    if (!self.Is(Type::Array))
        return Fail(v, "the object is not an array");
    std::vector<Value>& values = self.AsArray()->m_values;
    if (values.empty())
        return Fail(v, "empty array");
    Value last = std::move(values.back());
    values.pop_back();
    if (pushValue)
        v->Push(Unweak(last));
    return SQ_OK;
}

SQRESULT sq_arrayresize(HSQUIRRELVM v, SQInteger index, SQInteger newSize)
{
    Value self = v->At(index);
    if (!self.Is(Type::Array))
        return Fail(v, "the object is not an array");
    if (newSize < 0)
        return Fail(v, "negative size");
    self.AsArray()->m_values.resize(static_cast<size_t>(newSize));
    return SQ_OK;
}

SQRESULT sq_arrayreverse(HSQUIRRELVM v, SQInteger index)
{
    Value self = v->At(index);
    if (!self.Is(Type::Array))
        return Fail(v, "the object is not an array");
    std::vector<Value>& values = self.AsArray()->m_values;
    std::reverse(values.begin(), values.end());
    return SQ_OK;
}

SQRESULT sq_setdelegate(HSQUIRRELVM v, SQInteger index)
{
    Value self = v->At(index);
    Value delegate = v->At(-1);
    if (!delegate.Is(Type::Table) && !delegate.IsNull())
        return Fail(v, "invalid delegate");
    if (self.Is(Type::Table)) {
        for (Value at = delegate; at.Is(Type::Table); at = at.AsTable()->m_delegate)
            if (at.RawEquals(self))
                return Fail(v, "delegate cycle detected");
        self.AsTable()->m_delegate = delegate;
    } else if (self.Is(Type::UserData)) {
        self.AsUserData()->m_delegate = delegate;
    } else {
        return Fail(v, "only table and userdata can have a delegate");
    }
    v->Pop(1);
    return SQ_OK;
}

SQRESULT sq_getdelegate(HSQUIRRELVM v, SQInteger index)
{
    Value self = v->At(index);
    if (self.Is(Type::Table))
        v->Push(self.AsTable()->m_delegate);
    else if (self.Is(Type::UserData))
        v->Push(self.AsUserData()->m_delegate);
    else
        return Fail(v, "wrong type");
    return SQ_OK;
}

SQRESULT sq_next(HSQUIRRELVM v, SQInteger index)
{
    Value self = v->At(index);
    Value iterator = v->At(-1);
    int32_t at = iterator.IsNull() ? 0 : iterator.ToInt();
    Value key, value;
    switch (self.GetType()) {
    case Type::Table: {
        int32_t found = self.AsTable()->Next(at, key, value);
        if (found < 0)
            return SQ_ERROR;
        value = Unweak(value);
        at = found + 1;
        break;
    }
    case Type::Array: {
        std::vector<Value>& values = self.AsArray()->m_values;
        if (static_cast<size_t>(at) >= values.size())
            return SQ_ERROR;
        key = Value::Integer(at);
        value = Unweak(values[static_cast<size_t>(at)]);
        ++at;
        break;
    }
    case Type::Class: {
        Value descriptor;
        int32_t found = self.AsClass()->Members()->Next(at, key, descriptor);
        if (found < 0)
            return SQ_ERROR;
        self.AsClass()->Get(key, value);
        at = found + 1;
        break;
    }
    default:
        return Fail(v, "cannot iterate a " + std::string(TypeName(self.GetType())));
    }
    v->At(-1) = Value::Integer(at);
    v->Push(key);
    v->Push(value);
    return SQ_OK;
}

SQRESULT sq_settypetag(HSQUIRRELVM v, SQInteger index, void* typeTag)
{
    Value self = v->At(index);
    if (self.Is(Type::Class))
        self.AsClass()->m_typeTag = typeTag;
    else if (self.Is(Type::UserData))
        self.AsUserData()->m_typeTag = typeTag;
    else
        return Fail(v, "invalid object type");
    return SQ_OK;
}

SQRESULT sq_gettypetag(HSQUIRRELVM v, SQInteger index, void** typeTag)
{
    Value self = v->At(index);
    switch (self.GetType()) {
    case Type::Class:
        *typeTag = self.AsClass()->m_typeTag;
        return SQ_OK;
    case Type::Instance:
        *typeTag = self.AsInstance()->GetClass()->m_typeTag;
        return SQ_OK;
    case Type::UserData:
        *typeTag = self.AsUserData()->m_typeTag;
        return SQ_OK;
    default:
        return Fail(v, "invalid object type");
    }
}

SQRESULT sq_getclass(HSQUIRRELVM v, SQInteger index)
{
    Value self = v->At(index);
    if (!self.Is(Type::Instance))
        return Fail(v, "the object is not a class instance");
    v->Push(self.AsInstance()->m_class);
    return SQ_OK;
}

SQRESULT sq_getbase(HSQUIRRELVM v, SQInteger index)
{
    Value self = v->At(index);
    if (!self.Is(Type::Class))
        return Fail(v, "the object is not a class");
    v->Push(self.AsClass()->m_base);
    return SQ_OK;
}

bool sq_instanceof(HSQUIRRELVM v)
{
    const Value& instance = v->At(-1);
    const Value& cls = v->At(-2);
    return instance.Is(Type::Instance) && cls.Is(Type::Class)
        && instance.AsInstance()->InstanceOf(cls.AsClass());
}

SQRESULT sq_getattributes(HSQUIRRELVM v, SQInteger index)
{
    Value self = v->At(index);
    if (!self.Is(Type::Class))
        return Fail(v, "the object is not a class");
    Value key = PopValue(v);
    Value out;
    if (!self.AsClass()->GetAttributes(key, out))
        return Fail(v, "wrong index");
    v->Push(out);
    return SQ_OK;
}

SQRESULT sq_setattributes(HSQUIRRELVM v, SQInteger index)
{
    Value self = v->At(index);
    if (!self.Is(Type::Class))
        return Fail(v, "the object is not a class");
    Value key = v->At(-2);
    Value value = v->At(-1);
    v->Pop(2);
    Value old;
    if (!self.AsClass()->GetAttributes(key, old))
        return Fail(v, "wrong index");
    self.AsClass()->SetAttributes(key, value);
    v->Push(old);
    return SQ_OK;
}

SQRESULT sq_setinstanceup(HSQUIRRELVM v, SQInteger index, void* pointer)
{
    Value self = v->At(index);
    if (!self.Is(Type::Instance))
        return Fail(v, "the object is not a class instance");
    self.AsInstance()->m_userPointer = pointer;
    return SQ_OK;
}

SQRESULT sq_getinstanceup(HSQUIRRELVM v, SQInteger index, void** pointer, void* typeTag)
{
    Value self = v->At(index);
    if (!self.Is(Type::Instance))
        return Fail(v, "the object is not a class instance");
    Instance* instance = self.AsInstance();
    if (typeTag) {
        bool matched = false;
        for (Class* at = instance->GetClass(); at && !matched; at = at->Base())
            matched = at->m_typeTag == typeTag;
        if (!matched)
            return Fail(v, "invalid type tag");
    }
    *pointer = instance->m_userPointer;
    return SQ_OK;
}

void sq_setreleasehook(HSQUIRRELVM v, SQInteger index, SQRELEASEHOOK hook)
{
    Value self = v->At(index);
    if (self.Is(Type::Instance))
        self.AsInstance()->m_hook = hook;
    else if (self.Is(Type::Class))
        self.AsClass()->m_hook = hook;
    else if (self.Is(Type::UserData))
        self.AsUserData()->m_hook = hook;
}

void sq_getstackobj(HSQUIRRELVM v, SQInteger index, HSQOBJECT* object)
{
    object->value = v->At(index);
}

void sq_addref(HSQUIRRELVM v, HSQOBJECT* object)
{
    if (!IsRefCounted(object->value.GetType()))
        return;
    auto& entry = v->Shared().m_hostReferences[object->value.AsObject()];
    entry.first = object->value;
    ++entry.second;
}

bool sq_release(HSQUIRRELVM v, HSQOBJECT* object)
{
    if (!IsRefCounted(object->value.GetType()))
        return true;
    auto& references = v->Shared().m_hostReferences;
    auto found = references.find(object->value.AsObject());
    if (found == references.end())
        return true;
    if (--found->second.second > 0)
        return false;
    references.erase(found);
    return true;
}

void sq_resetobject(HSQOBJECT* object)
{
    object->value.SetNull();
}

const char16_t* sq_objtostring(const HSQOBJECT* object)
{
    return object->value.Is(Type::String) ? object->value.AsString()->Text().c_str() : nullptr;
}

SQInteger sq_objtointeger(const HSQOBJECT* object)
{
    return object->value.IsNumber() ? object->value.ToInt() : 0;
}

SQFloat sq_objtofloat(const HSQOBJECT* object)
{
    return object->value.IsNumber() ? object->value.ToFloat() : 0.0f;
}

bool sq_objtobool(const HSQOBJECT* object)
{
    return object->value.Is(Type::Bool) && object->value.AsBool();
}

void sq_weakref(HSQUIRRELVM v, SQInteger index)
{
    v->Push(MakeWeakRef(v->At(index)));
}

SQRESULT sq_getweakrefval(HSQUIRRELVM v, SQInteger index)
{
    Value self = v->At(index);
    if (!self.Is(Type::WeakRef))
        return Fail(v, "the object must be a weakref");
    v->Push(self.AsWeakRef()->Get());
    return SQ_OK;
}

SQRESULT sq_getdefaultdelegate(HSQUIRRELVM v, Type type)
{
    using Kind = SharedState::DelegateKind;
    Kind kind;
    switch (type) {
    case Type::Table:
        kind = Kind::Table;
        break;
    case Type::Array:
        kind = Kind::Array;
        break;
    case Type::String:
        kind = Kind::String;
        break;
    case Type::Integer:
    case Type::Float:
    case Type::Bool:
        kind = Kind::Number;
        break;
    case Type::Closure:
    case Type::NativeClosure:
        kind = Kind::Closure;
        break;
    case Type::Generator:
        kind = Kind::Generator;
        break;
    case Type::Thread:
        kind = Kind::Thread;
        break;
    case Type::Class:
        kind = Kind::Class;
        break;
    case Type::Instance:
        kind = Kind::Instance;
        break;
    case Type::WeakRef:
        kind = Kind::WeakRef;
        break;
    default:
        return Fail(v, "the type doesn't have a default delegate");
    }
    v->Push(v->Shared().m_delegates[static_cast<int>(kind)]);
    return SQ_OK;
}

SQRESULT sq_stackinfos(HSQUIRRELVM v, SQInteger level, SQStackInfos* info)
{
    StackInfo stack;
    if (!GetStackInfo(*v, level, stack))
        return SQ_ERROR;
    info->funcname = stack.name;
    info->source = stack.source;
    info->line = stack.line;
    return SQ_OK;
}

const char16_t* sq_getlocal(HSQUIRRELVM v, SQInteger level, SQInteger n)
{
    std::vector<std::pair<Value, Value>> locals;
    GetStackLocals(*v, level, locals);
    if (n < 0 || static_cast<size_t>(n) >= locals.size())
        return nullptr;
    auto& [name, value] = locals[static_cast<size_t>(n)];
    v->Push(value);
    return name.Is(Type::String) ? name.AsString()->Text().c_str() : nullptr;
}

SQRESULT sq_getclosureinfo(
    HSQUIRRELVM v, SQInteger index, SQInteger* parameters, SQInteger* freeVariables)
{
    Value self = v->At(index);
    if (self.Is(Type::Closure)) {
        Closure* closure = self.AsClosure();
        *parameters = static_cast<SQInteger>(closure->Proto()->m_parameters.size());
        *freeVariables = static_cast<SQInteger>(closure->m_outers.size());
        return SQ_OK;
    }
    if (self.Is(Type::NativeClosure)) {
        *parameters = self.AsNative()->m_paramsCheck;
        *freeVariables = static_cast<SQInteger>(self.AsNative()->m_outers.size());
        return SQ_OK;
    }
    return Fail(v, "the object is not a closure");
}

SQInteger sq_collectgarbage(HSQUIRRELVM v)
{
    return v->Shared().CollectCycles();
}

// ---- compiling and calling

SQRESULT sq_compile(
    HSQUIRRELVM v, SQLEXREADFUNC read, void* userData, const char16_t* sourceName, bool raiseError)
{
    Value closure;
    std::u16string_view source
        = sourceName ? std::u16string_view(sourceName) : std::u16string_view(u"unnamedbuffer");
    if (!v->Compile([read, userData]() { return read(userData); }, source, raiseError, closure))
        return SQ_ERROR;
    v->Push(closure);
    return SQ_OK;
}

SQRESULT sq_compilebuffer(HSQUIRRELVM v, const char16_t* text, SQInteger length,
    const char16_t* sourceName, bool raiseError)
{
    Value closure;
    std::u16string_view source
        = sourceName ? std::u16string_view(sourceName) : std::u16string_view(u"unnamedbuffer");
    std::u16string_view buffer(
        text, static_cast<size_t>(length < 0 ? std::char_traits<char16_t>::length(text) : length));
    // A NUL inside the buffer ends the input.
    buffer = buffer.substr(0, std::min(buffer.size(), buffer.find(u'\0')));
    if (!v->CompileBuffer(buffer, source, raiseError, closure))
        return SQ_ERROR;
    v->Push(closure);
    return SQ_OK;
}

void sq_sethostcallbudget(HSQUIRRELVM v, int64_t units)
{
    v->Shared().m_hostCallBudget = units;
}

SQRESULT sq_call(HSQUIRRELVM v, SQInteger parameters, bool pushResult, bool raiseError)
{
    int32_t base = v->m_top - parameters;
    Value callee = v->m_stack[static_cast<size_t>(base - 1)];
    Value result;
    VmState previous = v->m_state;
    if (previous == VmState::Idle)
        v->m_state = VmState::Running;
    // A call from the host, not from a running script, gets its own instruction budget.
    SharedState& shared = v->Shared();
    bool fromHost = shared.m_hostCallBudget > 0 && shared.m_machineDepth == 0;
    if (fromHost)
        shared.m_budget = shared.m_hostCallBudget;
    bool ok = v->Call(callee, parameters, base, result, raiseError);
    if (fromHost)
        shared.m_budget = -1;
    if (v->m_state == VmState::Running)
        v->m_state = previous;
    while (v->m_top > base)
        v->m_stack[static_cast<size_t>(--v->m_top)].SetNull();
    if (!ok)
        return SQ_ERROR;
    if (pushResult)
        v->Push(result);
    return SQ_OK;
}

SQRESULT sq_resume(HSQUIRRELVM v, bool pushResult, bool raiseError)
{
    Value generator = v->At(-1);
    if (!generator.Is(Type::Generator))
        return Fail(v, "only generators can be resumed");
    Value result;
    if (!v->Resume(generator.AsGenerator(), result)) {
        if (raiseError)
            v->CallErrorHandler(v->m_lastError);
        return SQ_ERROR;
    }
    if (pushResult)
        v->Push(result);
    return SQ_OK;
}

SQRESULT sq_wakeupvm(HSQUIRRELVM v, bool wakeupValue, bool pushResult, bool raiseError)
{
    Value value;
    if (wakeupValue)
        value = PopValue(v);
    if (v->m_state != VmState::Suspended)
        return Fail(v, "cannot resume a vm that is not running any code");
    Value result;
    if (!v->WakeUp(value, result, raiseError))
        return SQ_ERROR;
    if (pushResult)
        v->Push(result);
    return SQ_OK;
}

SQRESULT sq_suspendvm(HSQUIRRELVM)
{
    return kNativeSuspend;
}

void sq_getlasterror(HSQUIRRELVM v)
{
    v->Push(v->m_lastError);
}

void sq_reseterror(HSQUIRRELVM v)
{
    v->m_lastError.SetNull();
}

SQRESULT sq_throwerror(HSQUIRRELVM v, const char16_t* message)
{
    return v->ThrowError(std::u16string_view(message ? message : u""));
}

// ---- native closures

SQRESULT sq_setnativeclosurename(HSQUIRRELVM v, SQInteger index, const char16_t* name)
{
    Value self = v->At(index);
    if (!self.Is(Type::NativeClosure))
        return Fail(v, "the object is not a nativeclosure");
    self.AsNative()->m_name = v->Shared().MakeString(std::u16string_view(name));
    return SQ_OK;
}

SQRESULT sq_setparamscheck(HSQUIRRELVM v, SQInteger parametersCheck, const char* typeMask)
{
    Value self = v->At(-1);
    if (!self.Is(Type::NativeClosure))
        return Fail(v, "native closure expected");
    NativeClosure* native = self.AsNative();
    std::vector<uint32_t> masks;
    if (typeMask && !CompileTypeMask(typeMask, masks))
        return Fail(v, "invalid typemask");
    native->m_typeCheck = std::move(masks);
    native->m_paramsCheck = parametersCheck == SQ_MATCHTYPEMASKSTRING
        ? static_cast<int32_t>(native->m_typeCheck.size())
        : parametersCheck;
    return SQ_OK;
}

SQRESULT sq_bindenv(HSQUIRRELVM v, SQInteger index)
{
    Value function = v->At(index);
    Value environment = v->At(-1);
    if (!environment.Is(Type::Table) && !environment.Is(Type::Class)
        && !environment.Is(Type::Instance))
        return Fail(v, "invalid environment");
    if (!function.Is(Type::Closure) && !function.Is(Type::NativeClosure))
        return Fail(v, "the target is not a closure");
    Value copy = BindEnvironment(*v, function, environment);
    v->Pop(1);
    v->Push(copy);
    return SQ_OK;
}

} // namespace squirrel
