// The math library.
#include "BaseLib.h"
#include "StdLib.h"

#include <cmath>
#include <cstdlib>

namespace squirrel {

namespace {

using UnaryFunction = double (*)(double);

// Turns a plain double function into a native: each F gives its own instantiation with the
// signature the registration table needs. Computation is in double, but the result is stored as a
// float, even for floor and ceil.
template <UnaryFunction F> int32_t Unary(Vm* vm)
{
    vm->Push(Value::Float(static_cast<float>(F(static_cast<double>(vm->At(2).ToFloat())))));
    return 1;
}

// The first script argument is y and the second x, as in C: atan2(1, -1) gives about 2.356, the
// angle in the second quadrant.
int32_t MathAtan2(Vm* vm)
{
    vm->Push(Value::Float(static_cast<float>(std::atan2(
        static_cast<double>(vm->At(2).ToFloat()), static_cast<double>(vm->At(3).ToFloat())))));
    return 1;
}

int32_t MathPow(Vm* vm)
{
    vm->Push(Value::Float(static_cast<float>(std::pow(
        static_cast<double>(vm->At(2).ToFloat()), static_cast<double>(vm->At(3).ToFloat())))));
    return 1;
}

int32_t MathAbs(Vm* vm)
{
    // Works on the integer value and returns an integer; fabs is the variant for floats. The
    // negation goes through unsigned arithmetic because negating INT32_MIN as a signed value is
    // undefined; here 0 - 0x80000000 wraps to 0x80000000, so that one input comes back unchanged
    // and still negative.
    int32_t value = vm->At(2).ToInt();
    vm->Push(Value::Integer(
        value < 0 ? static_cast<int32_t>(0u - static_cast<uint32_t>(value)) : value));
    return 1;
}

int32_t MathRand(Vm* vm)
{
    // Draws from the C library's process-wide generator, so other callers of std::rand advance the
    // same sequence. The result lies between 0 and RAND_MAX, which is registered below for scripts
    // to scale by.
    vm->Push(Value::Integer(std::rand()));
    return 1;
}

// The generator cannot be seeded: seeding always reports failure, as scripts have come to expect.
int32_t MathSrand(Vm* vm)
{
    return vm->ThrowError(std::string("invalid param"));
}

// The standard math functions are overloaded, so these wrappers provide one double(double)
// function each to name as the template argument of Unary.
double Sqrt(double x)
{
    return std::sqrt(x);
}
double Sin(double x)
{
    return std::sin(x);
}
double Cos(double x)
{
    return std::cos(x);
}
double Tan(double x)
{
    return std::tan(x);
}
double Asin(double x)
{
    return std::asin(x);
}
double Acos(double x)
{
    return std::acos(x);
}
double Atan(double x)
{
    return std::atan(x);
}
double Log(double x)
{
    return std::log(x);
}
double Log10(double x)
{
    return std::log10(x);
}
double Exp(double x)
{
    return std::exp(x);
}
double Floor(double x)
{
    return std::floor(x);
}
double Ceil(double x)
{
    return std::ceil(x);
}
double Fabs(double x)
{
    return std::fabs(x);
}

} // namespace

void RegisterMathLibrary(Vm& vm)
{
    // Argument counts include `this`: a function of one number is registered with 2, and rand,
    // which takes nothing, with 1.
    static const NativeEntry kMath[] = {
        { "sqrt", Unary<Sqrt>, 2, ".n" },
        { "sin", Unary<Sin>, 2, ".n" },
        { "cos", Unary<Cos>, 2, ".n" },
        { "tan", Unary<Tan>, 2, ".n" },
        { "asin", Unary<Asin>, 2, ".n" },
        { "acos", Unary<Acos>, 2, ".n" },
        { "atan", Unary<Atan>, 2, ".n" },
        { "log", Unary<Log>, 2, ".n" },
        { "log10", Unary<Log10>, 2, ".n" },
        { "exp", Unary<Exp>, 2, ".n" },
        { "floor", Unary<Floor>, 2, ".n" },
        { "ceil", Unary<Ceil>, 2, ".n" },
        { "fabs", Unary<Fabs>, 2, ".n" },
        { "atan2", MathAtan2, 3, ".nn" },
        { "pow", MathPow, 3, ".nn" },
        { "abs", MathAbs, 2, ".n" },
        { "rand", MathRand, 1, nullptr },
        { "srand", MathSrand, 2, ".n" },
    };
    Table* root = vm.m_root.AsTable();
    RegisterFunctions(vm, root, kMath, std::size(kMath));
    root->Set(
        vm.Shared().MakeString(std::string_view("PI")), Value::Float(3.14159265358979323846f));
    // The value depends on the platform's C library, so scripts should use this constant and not a
    // fixed number.
    root->Set(vm.Shared().MakeString(std::string_view("RAND_MAX")), Value::Integer(RAND_MAX));
}

// Blob comes before input/output because the file class derives from the stream class. In the
// opposite order RegisterIoLibrary would register the blob library itself, and the later call
// would then replace the stream class in the root table with one that file does not derive from.
void RegisterStandardLibraries(Vm& vm)
{
    RegisterBlobLibrary(vm);
    RegisterIoLibrary(vm);
    RegisterMathLibrary(vm);
    RegisterStringLibrary(vm);
    RegisterSystemLibrary(vm);
}

} // namespace squirrel
