// The standard libraries that a host registers into the root table: math, string (with the
// regexp class), blob, input/output and system.
#pragma once

#include "Vm.h"

namespace squirrel {

void RegisterMathLibrary(Vm& vm);
void RegisterStringLibrary(Vm& vm);
void RegisterSystemLibrary(Vm& vm);
// The stream class, the blob class and the blob cast functions.
void RegisterBlobLibrary(Vm& vm);
// The file class, stdin/stdout/stderr, dofile, loadfile and writeclosuretofile (needs the blob
// library's stream class).
void RegisterIoLibrary(Vm& vm);
void RegisterIoFunctions(Vm& vm);

// Registers all of the above.
void RegisterStandardLibraries(Vm& vm);

} // namespace squirrel
