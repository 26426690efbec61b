// The standard libraries that a host registers into the root table: math, string (with the
// regexp class), blob, input/output and system.
#pragma once

#include "Vm.h"

namespace squirrel {

void RegisterMathLibrary(Vm& vm);
void RegisterStringLibrary(Vm& vm);
void RegisterSystemLibrary(Vm& vm);

// Registers all of the above.
void RegisterStandardLibraries(Vm& vm);

} // namespace squirrel
