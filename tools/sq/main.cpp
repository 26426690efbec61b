// sq: runs a Squirrel script file the way the stock command-line interpreter does.
#include "squirrel/BaseLib.h"
#include "squirrel/Disassembler.h"
#include "squirrel/StdLib.h"
#include "squirrel/Text.h"
#include "squirrel/Vm.h"

#include <malloc.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>

namespace {

void PrintToStdout(squirrel::Vm*, std::u16string_view text)
{
    std::string bytes = squirrel::ToNarrow(text);
    std::fwrite(bytes.data(), 1, bytes.size(), stdout);
}

void Usage(FILE* out)
{
    std::fprintf(out,
        "usage: sq [--help] [--disassemble] SCRIPT\n"
        "Runs a Squirrel 2.1 script: UTF-8, or UTF-16LE with a byte-order mark.\n"
        "print() writes its text unchanged; an uncaught error prints the error report and\n"
        "\"Error [message]\", and the exit code is 1.\n"
        "--disassemble lists the compiled instructions instead of running the script.\n");
}

// The script as UTF-16: a UTF-16LE byte-order mark selects UTF-16, anything else is UTF-8.
std::u16string Decode(const std::string& bytes)
{
    if (bytes.size() >= 2 && static_cast<unsigned char>(bytes[0]) == 0xFF
        && static_cast<unsigned char>(bytes[1]) == 0xFE) {
        std::u16string text((bytes.size() - 2) / 2, u'\0');
        for (size_t i = 0; i < text.size(); ++i)
            text[i] = static_cast<char16_t>(static_cast<unsigned char>(bytes[2 + 2 * i])
                | (static_cast<unsigned char>(bytes[3 + 2 * i]) << 8));
        return text;
    }
    size_t skip = bytes.compare(0, 3, "\xEF\xBB\xBF") == 0 ? 3 : 0;
    return squirrel::ToWide(std::string_view(bytes).substr(skip));
}

} // namespace

int main(int argc, char** argv)
{
    // Blocks from 128 KiB up get mappings of their own, always: a script that grows a large
    // table or array gives the old block back to the system when it is replaced, instead of
    // the allocator raising its threshold and keeping the freed space in the heap.
    mallopt(M_MMAP_THRESHOLD, 128 * 1024);
    bool disassemble = argc == 3 && std::strcmp(argv[1], "--disassemble") == 0;
    if (disassemble) {
        argv[1] = argv[2];
        argc = 2;
    }
    if (argc != 2 || std::strcmp(argv[1], "--help") == 0 || std::strcmp(argv[1], "-h") == 0) {
        Usage(argc == 2 ? stdout : stderr);
        return argc == 2 ? 0 : 2;
    }
    std::ifstream file(argv[1], std::ios::binary);
    if (!file) {
        std::fprintf(stderr, "sq: cannot open %s\n", argv[1]);
        return 2;
    }
    std::string bytes((std::istreambuf_iterator<char>(file)), {});
    std::u16string source = Decode(bytes);

    squirrel::Vm* vm = squirrel::Vm::Open(1024);
    vm->Shared().m_print = PrintToStdout;
    squirrel::RegisterStandardLibraries(*vm);
    squirrel::InstallStandardErrorHandlers(*vm);

    std::u16string name = squirrel::ToWide(argv[1]);
    squirrel::Value closure;
    bool ok = vm->CompileBuffer(source, name, true, closure);
    if (ok && disassemble) {
        std::string listing = squirrel::Disassemble(*closure.AsClosure()->Proto());
        std::fwrite(listing.data(), 1, listing.size(), stdout);
    } else if (ok) {
        // The script runs as a host call does (sq_call): the machine is running, so a
        // suspend() at its top level parks it and the rest of the script does not run.
        squirrel::Value result;
        vm->m_state = squirrel::VmState::Running;
        ok = vm->CallValue(closure, vm->m_root, {}, result, true);
    }
    if (!ok && vm->m_lastError.Is(squirrel::Type::String))
        PrintToStdout(vm, u"Error [" + vm->m_lastError.AsString()->Text() + u"]\n");
    std::fflush(stdout);
    squirrel::Vm::Close(vm);
    return ok ? 0 : 1;
}
