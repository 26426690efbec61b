// Fuzzes the Squirrel compiler and VM: arbitrary text is compiled and run within an
// instruction budget and size limits, then the VM is closed (which must free everything).
#include "squirrel/BaseLib.h"
#include "squirrel/Text.h"
#include "squirrel/Vm.h"

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace {

void Discard(squirrel::Vm*, std::u16string_view) { }

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    std::u16string source = squirrel::ToWide(std::string_view(reinterpret_cast<const char*>(data), size));
    squirrel::Vm* vm = squirrel::Vm::Open(1024);
    squirrel::SharedState& shared = vm->Shared();
    shared.m_print = Discard;
    shared.m_maxStack = 1 << 14;
    shared.m_maxSize = 1 << 16;
    shared.m_budget = 20000;
    squirrel::InstallStandardErrorHandlers(*vm);
    squirrel::Value closure;
    if (vm->CompileBuffer(source, u"fuzz.nut", true, closure)) {
        squirrel::Value result;
        vm->CallValue(closure, vm->m_root, {}, result, true);
    }
    squirrel::Vm::Close(vm);
    return 0;
}
