// The process's one script machine.
#include "ScriptEngine.h"

#include "base/Charset.h"
#include "base/DebugTrace.h"
#include "base/Environment.h"
#include "platform/Backend.h"
#include "resources/ZipResource.h"
#include "squirrel/StdLib.h"

#include <cstdio>
#include <cstdlib>
#include <memory>

namespace script {

using namespace squirrel;

HSQUIRRELVM ScriptEngine::s_vm = nullptr;
uint32_t ScriptEngine::s_generation = 1;

namespace {

// Calls and backward jumps that one call from the launcher into a skin may spend: some seconds
// of a tight loop (about 10^8 a second here), far beyond what any skin's handler needs, so a
// runaway script fails with an error and the launcher goes on.
constexpr int64_t kHostCallBudget = 500'000'000;

// The budget, or CLIENTUPDATE_SCRIPT_BUDGET when that names a positive number.
int64_t HostCallBudget()
{
    return env::Number(env::Setting::ScriptBudget).value_or(kHostCallBudget);
}

// Longest text the print function writes at once; longer text is cut.
constexpr size_t kPrintLimit = 2048;

std::unique_ptr<SquirrelObject> s_root;

// The target of print() and of the error reports: standard output with a line feed, and the
// same text as a trace line.
void PrintFunction(squirrel::Vm*, std::u16string_view text)
{
    text = text.substr(0, kPrintLimit);
    std::string bytes = base::ToUtf8(std::u16string(text));
    std::fwrite(bytes.data(), 1, bytes.size(), stdout);
    std::fputc('\n', stdout);
    std::fflush(stdout);
    base::DebugTraceText(bytes);
}

// `_typeof` of every registered class: the name of the class's record.
SQRESULT TypeOf(HSQUIRRELVM vm)
{
    squirrel::HSQOBJECT self;
    sq_getstackobj(vm, 1, &self);
    const ScriptClassRecord* record = ScriptEngine::RecordOf(self.value);
    if (!record)
        return sq_throwerror(vm, u"invalid instance type");
    sq_pushstring(vm, record->name, -1);
    return 1;
}

// Creates a native closure for `row` and leaves it on the stack.
void PushNative(HSQUIRRELVM vm, const NativeFunctionRow& row)
{
    sq_newclosure(vm, row.function, 0);
    sq_setparamscheck(vm, row.paramsCheck, row.typeMask);
    sq_setnativeclosurename(vm, -1, row.name);
}

void CreateNativeSlot(HSQUIRRELVM vm, const NativeFunctionRow& row)
{
    sq_pushstring(vm, row.name, -1);
    PushNative(vm, row);
    sq_createslot(vm, -3);
}

} // namespace

std::u16string LastErrorText(HSQUIRRELVM vm)
{
    sq_getlasterror(vm);
    const char16_t* text = nullptr;
    std::u16string result = SQ_SUCCEEDED(sq_getstring(vm, -1, &text)) ? text : u"unknown error";
    sq_pop(vm, 1);
    return result;
}

std::u16string TextAfterMark(const std::vector<uint8_t>& bytes)
{
    std::u16string text;
    for (size_t at = 2; at + 1 < bytes.size(); at += 2) {
        char16_t unit = static_cast<char16_t>(bytes[at] | bytes[at + 1] << 8);
        if (unit == 0)
            break;
        text.push_back(unit);
    }
    return text;
}

void ScriptEngine::Start()
{
    if (s_vm)
        return;
    s_vm = sq_open(1024);
    sq_setprintfunc(s_vm, PrintFunction);
    sq_pushroottable(s_vm);
    // The same libraries, in the same order, as the command-line interpreter: files are
    // streams only when the blob library (with the stream class) comes first.
    RegisterStandardLibraries(*s_vm);
    InstallStandardErrorHandlers(*s_vm);
    sq_sethostcallbudget(s_vm, HostCallBudget());
    sq_pop(s_vm, 1);
    s_root = std::make_unique<SquirrelObject>();
    sq_pushroottable(s_vm);
    *s_root = SquirrelObject::FromStack(-1);
    sq_pop(s_vm, 1);
}

void ScriptEngine::Stop()
{
    if (!s_vm)
        return;
    sq_pushnull(s_vm);
    sq_setroottable(s_vm);
    s_root.reset();
    HSQUIRRELVM vm = s_vm;
    s_vm = nullptr;
    ++s_generation;
    sq_close(vm);
}

const SquirrelObject& ScriptEngine::Root()
{
    static const SquirrelObject null;
    return s_root ? *s_root : null;
}

void ScriptEngine::RegisterTable(const NativeTableRecord& record)
{
    if (!s_vm)
        return;
    SQInteger top = sq_gettop(s_vm);
    sq_pushroottable(s_vm);
    sq_pushstring(s_vm, record.name, -1);
    sq_newtable(s_vm);
    for (const NativeFunctionRow& row : record.functions)
        CreateNativeSlot(s_vm, row);
    for (const ConstantRow& row : record.constants) {
        sq_pushstring(s_vm, row.name, -1);
        switch (row.type) {
        case ConstantType::Integer:
            sq_pushinteger(s_vm, row.integer);
            break;
        case ConstantType::Float:
            sq_pushfloat(s_vm, row.number);
            break;
        case ConstantType::String:
            sq_pushstring(s_vm, row.text ? row.text : u"", -1);
            break;
        }
        sq_createslot(s_vm, -3);
    }
    sq_createslot(s_vm, -3);
    sq_settop(s_vm, top);
}

bool ScriptEngine::RegisterClass(const ScriptClassRecord& record)
{
    if (!s_vm)
        return false;
    static const NativeFunctionRow kTypeOf { u"_typeof", TypeOf, 1, nullptr };
    SQInteger top = sq_gettop(s_vm);
    sq_pushroottable(s_vm);
    sq_pushstring(s_vm, record.name, -1);
    if (record.baseName) {
        sq_pushstring(s_vm, record.baseName, -1);
        if (SQ_FAILED(sq_get(s_vm, -3)) || SQ_FAILED(sq_newclass(s_vm, true))) {
            sq_throwerror(s_vm, u"the index doesn't exist");
            sq_settop(s_vm, top);
            return false;
        }
    } else {
        sq_newclass(s_vm, false);
    }
    sq_settypetag(s_vm, -1, const_cast<ScriptClassRecord*>(&record));
    CreateNativeSlot(s_vm, kTypeOf);
    for (const NativeFunctionRow& row : record.methods)
        CreateNativeSlot(s_vm, row);
    sq_createslot(s_vm, -3);
    sq_settop(s_vm, top);
    return true;
}

const ScriptClassRecord* ScriptEngine::RecordOf(const squirrel::Value& instance)
{
    if (!instance.Is(Type::Instance))
        return nullptr;
    for (Class* at = instance.AsInstance()->GetClass(); at; at = at->Base())
        if (at->m_typeTag)
            return static_cast<const ScriptClassRecord*>(at->m_typeTag);
    return nullptr;
}

SquirrelObject ScriptEngine::Compile(const std::u16string& text, const std::u16string& source)
{
    if (!s_vm)
        throw SquirrelError(u"unknown error");
    if (SQ_FAILED(sq_compilebuffer(s_vm, text.c_str(), -1, source.c_str(), true)))
        throw SquirrelError(LastErrorText(s_vm));
    SquirrelObject closure = SquirrelObject::FromStack(-1);
    sq_pop(s_vm, 1);
    return closure;
}

SquirrelObject ScriptEngine::Run(const SquirrelObject& closure)
{
    if (!s_vm)
        throw SquirrelError(u"unknown error");
    SQInteger top = sq_gettop(s_vm);
    closure.Push();
    sq_pushroottable(s_vm);
    if (SQ_FAILED(sq_call(s_vm, 1, true, true))) {
        sq_settop(s_vm, top);
        throw SquirrelError(LastErrorText(s_vm));
    }
    SquirrelObject result = SquirrelObject::FromStack(-1);
    sq_settop(s_vm, top);
    return result;
}

SquirrelObject ScriptEngine::NewTable()
{
    if (!s_vm)
        return SquirrelObject();
    sq_newtable(s_vm);
    SquirrelObject table = SquirrelObject::FromStack(-1);
    sq_pop(s_vm, 1);
    return table;
}

SquirrelObject ScriptEngine::CreateInstance(const SquirrelObject& classObject)
{
    if (!s_vm)
        return SquirrelObject();
    SQInteger top = sq_gettop(s_vm);
    classObject.Push();
    SquirrelObject instance;
    if (SQ_SUCCEEDED(sq_createinstance(s_vm, -1)))
        instance = SquirrelObject::FromStack(-1);
    sq_settop(s_vm, top);
    return instance;
}

bool ScriptEngine::LoadModule(const std::u16string& name)
{
    resources::CZipResource* skin = resources::SkinResources();
    if (!s_vm || !skin)
        return false;
    std::optional<std::vector<uint8_t>> bytes
        = resources::ReadResource(*skin, InternedString(name));
    if (!bytes)
        return false;
    try {
        Run(Compile(TextAfterMark(*bytes), name));
    } catch (const SquirrelError& error) {
        platform::CurrentBackend().MessageBox(
            u"Script runtime error " + name + u" :" + error.Description(), u"Error",
            platform::MB_OK);
    }
    return true;
}

void* ScriptEngine::RunConsoleBuffer(const std::u16string& text)
{
    SquirrelObject result = Run(Compile(text, u"console_buffer"));
    return result.GetInstanceUp();
}

} // namespace script
