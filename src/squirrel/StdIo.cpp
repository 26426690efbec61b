// dofile, loadfile and writeclosuretofile: scripts and bytecode from files.
#include "BaseLib.h"
#include "Bytecode.h"
#include "StdLib.h"
#include "Text.h"

#include <fstream>
#include <iterator>

namespace squirrel {

namespace {

// Loads a file as a closure: bytecode by its tag, text by its byte-order mark (UTF-16 either
// way, UTF-8), or else raw bytes, one character each.
bool LoadFile(Vm* vm, const std::string& path, bool raiseError, Value& out)
{
    std::ifstream file(path, std::ios::binary);
    if (!file)
        return vm->Raise("cannot open the file");
    std::string bytes((std::istreambuf_iterator<char>(file)), {});
    // Reading past the end gives -1, which no byte-order-mark value equals, so the tests below
    // need no length check: an empty file falls through to the last branch and compiles as empty
    // text.
    auto byte
        = [&](size_t i) { return i < bytes.size() ? static_cast<unsigned char>(bytes[i]) : -1; };
    if (byte(0) == kBytecodeTag && byte(1) == kBytecodeTag) {
        std::optional<Value> proto = ReadBytecode(vm->Shared(), bytes);
        if (!proto)
            return vm->Raise("invalid bytecode");
        out = Value(new Closure(vm->Shared(), proto->AsProto()));
        return true;
    }
    std::u16string text;
    if (byte(0) == 0xFF && byte(1) == 0xFE) {
        // Only whole pairs are taken. With the bytes FF FE 41 00 42, i = 2 yields 0x0041 and i = 4
        // ends the loop, so an odd last byte is dropped.
        for (size_t i = 2; i + 1 < bytes.size(); i += 2)
            text.push_back(static_cast<char16_t>(byte(i) | (byte(i + 1) << 8)));
    } else if (byte(0) == 0xFE && byte(1) == 0xFF) {
        for (size_t i = 2; i + 1 < bytes.size(); i += 2)
            text.push_back(static_cast<char16_t>((byte(i) << 8) | byte(i + 1)));
    } else if (byte(0) == 0xEF && byte(1) == 0xBB) {
        // Two matching bytes already commit the file to UTF-8; a wrong third byte is an error and
        // does not fall back to raw characters.
        if (byte(2) != 0xBF)
            return vm->Raise("Unrecognozed ecoding");
        text = ToWide(std::string_view(bytes).substr(3));
    } else {
        // The unsigned loop variable prevents sign extension: byte 0xE9 becomes character 0x00E9,
        // not 0xFFE9.
        for (unsigned char c : bytes)
            text.push_back(c);
    }
    // raiseError reaches only the compiler. A file that cannot be opened, or a bad encoding or
    // bytecode, raises whatever its value.
    return vm->CompileBuffer(text, ToWide(path), raiseError, out);
}

int32_t IoLoadFile(Vm* vm)
{
    Value closure;
    // Slot 1 is `this` and slot 2 the path, so the optional flag exists only when the top is above
    // 2; it must be tested before At(3) is read.
    bool raiseError = vm->GetTop() > 2 && vm->At(3).AsBool();
    if (!LoadFile(vm, ToNarrow(vm->At(2).AsString()->View()), raiseError, closure))
        return kNativeError;
    vm->Push(closure);
    return 1;
}

int32_t IoDoFile(Vm* vm)
{
    Value closure;
    bool raiseError = vm->GetTop() > 2 && vm->At(3).AsBool();
    if (!LoadFile(vm, ToNarrow(vm->At(2).AsString()->View()), raiseError, closure))
        return kNativeError;
    Value result;
    // The loaded closure runs with the `this` that dofile itself received, and its result becomes
    // dofile's result.
    if (!vm->CallValue(closure, vm->At(1), {}, result, true))
        return kNativeError;
    vm->Push(result);
    return 1;
}

int32_t IoWriteClosureToFile(Vm* vm)
{
    const Value& closure = vm->At(3);
    // Native closures are a separate type with no script prototype to serialize. This test must
    // come before AsClosure below.
    if (!closure.Is(Type::Closure))
        return vm->ThrowError(std::string("only script closures can be written"));
    std::string bytes = WriteBytecode(*closure.AsClosure()->Proto());
    std::ofstream file(ToNarrow(vm->At(2).AsString()->View()), std::ios::binary | std::ios::trunc);
    // A failed open and a failed write both end here with the same message.
    if (!file || !file.write(bytes.data(), static_cast<std::streamsize>(bytes.size())))
        return vm->ThrowError(std::string("cannot open the file"));
    return 0;
}

} // namespace

void RegisterIoFunctions(Vm& vm)
{
    static const NativeEntry kIo[] = {
        { "loadfile", IoLoadFile, -2, ".sb" },
        { "dofile", IoDoFile, -2, ".sb" },
        { "writeclosuretofile", IoWriteClosureToFile, 3, ".sc" },
    };
    RegisterFunctions(vm, vm.m_root.AsTable(), kIo, std::size(kIo));
}

} // namespace squirrel
