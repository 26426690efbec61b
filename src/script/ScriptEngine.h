// The process's one script machine: start and stop, registration of native tables and
// classes, compiling and running text, and modules loaded from the skin resources.
#pragma once

#include "NativeRecords.h"
#include "SquirrelObject.h"

#include <string>

namespace script {

class ScriptEngine {
public:
    // Opens the machine (1024 stack slots) with the print function, the input/output, blob,
    // math and string libraries, the error handlers and the system library.
    static void Start();
    // Closes the machine; SquirrelObjects still alive release nothing afterwards.
    static void Stop();
    static bool Running() { return s_vm != nullptr; }
    // The machine, or null before Start and after Stop.
    static HSQUIRRELVM Vm() { return s_vm; }
    // The root table (null while stopped).
    static const SquirrelObject& Root();
    // Bumped by every Stop: a SquirrelObject made under another generation is forgotten.
    static uint32_t Generation() { return s_generation; }

    // Adds a table of natives and constants to the root table.
    static void RegisterTable(const NativeTableRecord& record);
    // Adds a class to the root table; false (nothing registered) when its base is missing.
    // Every class gets `_typeof`, which returns the class name.
    static bool RegisterClass(const ScriptClassRecord& record);

    // Compiles text (up to its first NUL) into a closure named `source`. Throws SquirrelError
    // with the machine's last error ("unknown error" when it is not a string).
    static SquirrelObject Compile(const std::u16string& text, const std::u16string& source);
    // Calls a closure with the root table as `this`; throws like Compile.
    static SquirrelObject Run(const SquirrelObject& closure);
    // A new empty table.
    static SquirrelObject NewTable();
    // An instance of a class, made without calling its constructor.
    static SquirrelObject CreateInstance(const SquirrelObject& classObject);
    // Loads, compiles and runs a UTF-16LE module (its first two bytes skipped) from the skin
    // resources; errors are shown in a message box. False only when the module is missing.
    static bool LoadModule(const std::u16string& name);
    // Compiles and runs `text` as "console_buffer" and returns the native pointer of the
    // instance it returns (null when the result is not an instance).
    static void* RunConsoleBuffer(const std::u16string& text);

    // The record whose class (or nearest registered base) made `instance`, or null.
    static const ScriptClassRecord* RecordOf(const squirrel::Value& instance);

private:
    static HSQUIRRELVM s_vm;
    static uint32_t s_generation;
};

// The last error of the machine as a text ("unknown error" when it is not a string).
std::u16string LastErrorText(HSQUIRRELVM vm);

// The UTF-16LE text of a resource held as bytes followed by two zero bytes, starting two
// bytes in (after the byte-order mark) and ending at the first NUL character.
std::u16string TextAfterMark(const std::vector<uint8_t>& bytes);

} // namespace script
