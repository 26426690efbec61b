// Fuzzes the Squirrel compiler, VM and standard libraries: arbitrary text is compiled and run
// within an instruction budget and size limits, then the VM is closed (which must free everything).
#include "squirrel/BaseLib.h"
#include "squirrel/StdLib.h"
#include "squirrel/Text.h"
#include "squirrel/Vm.h"

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace {

void Discard(squirrel::Vm*, std::u16string_view)
{
}

int32_t Refuse(squirrel::Vm* vm)
{
    return vm->ThrowError(std::string("not available while fuzzing"));
}

// The standard libraries, less everything that touches files or starts processes.
void RegisterFuzzLibraries(squirrel::Vm& vm)
{
    squirrel::RegisterStandardLibraries(vm);
    for (const char* name : { "system", "remove", "rename", "file", "dofile", "loadfile",
             "writeclosuretofile", "stdin", "stdout", "stderr", "getenv" })
        vm.m_root.AsTable()->Set(vm.Shared().MakeString(std::string_view(name)),
            squirrel::MakeNative(vm, name, Refuse, 0, nullptr));
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    std::u16string source
        = squirrel::ToWide(std::string_view(reinterpret_cast<const char*>(data), size));
    squirrel::Vm* vm = squirrel::Vm::Open(1024);
    squirrel::SharedState& shared = vm->Shared();
    shared.m_print = Discard;
    shared.m_maxStack = 1 << 14;
    shared.m_maxSize = 1 << 16;
    shared.m_budget = 20000;
    RegisterFuzzLibraries(*vm);
    squirrel::InstallStandardErrorHandlers(*vm);
    squirrel::Value closure;
    if (vm->CompileBuffer(source, u"fuzz.nut", true, closure)) {
        squirrel::Value result;
        vm->CallValue(closure, vm->m_root, {}, result, true);
    }
    squirrel::Vm::Close(vm);
    return 0;
}
