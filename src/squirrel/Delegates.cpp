// The default delegates: the built-in methods of numbers, strings, tables, arrays, functions,
// generators, threads, classes, instances and weak references.
#include "BaseLib.h"
#include "Text.h"

#include <algorithm>
#include <cstdlib>
#include <cwctype>
#include <limits>

namespace squirrel {

namespace {

// Shorthand for the string keys and literals that the natives below put into tables and results.
Value Str(Vm* vm, std::string_view text)
{
    return vm->Shared().MakeString(text);
}

// Ends a native that yields a value: the 1 tells the caller that one result was pushed. Natives
// with no result return 0 without pushing, and failures return kNativeError or the result of
// ThrowError.
int32_t Return(Vm* vm, Value value)
{
    vm->Push(std::move(value));
    return 1;
}

// ---- shared by several types

int32_t DelegateWeakRef(Vm* vm)
{
    return Return(vm, MakeWeakRef(vm->At(1)));
}

int32_t DelegateToString(Vm* vm)
{
    Value out;
    // A false from ToString means the conversion failed and out must not be used; kNativeError
    // passes that failure on.
    if (!vm->ToString(vm->At(1), out))
        return kNativeError;
    return Return(vm, out);
}

// ---- numbers

int32_t NumberToInteger(Vm* vm)
{
    const Value& self = vm->At(1);
    // The "n|b" mask in kNumber also admits booleans, so they are mapped by hand here (true gives
    // 1) and only numbers reach ToInt.
    return Return(vm, Value::Integer(self.Is(Type::Bool) ? (self.AsBool() ? 1 : 0) : self.ToInt()));
}

int32_t NumberToFloat(Vm* vm)
{
    const Value& self = vm->At(1);
    return Return(
        vm, Value::Float(self.Is(Type::Bool) ? (self.AsBool() ? 1.0f : 0.0f) : self.ToFloat()));
}

int32_t NumberToChar(Vm* vm)
{
    const Value& self = vm->At(1);
    int32_t code = self.Is(Type::Bool) ? (self.AsBool() ? 1 : 0) : self.ToInt();
    // The cast keeps the low 16 bits, so 65601 (0x10041) gives "A" and -1 gives the unit 0xFFFF.
    char16_t c = static_cast<char16_t>(code);
    // The length is passed explicitly, so code 0 gives a string of one NUL character instead of an
    // empty one.
    return Return(vm, vm->Shared().MakeString(std::u16string_view(&c, 1)));
}

// ---- strings

// A float truncated to an integer as the x86 conversion does it: out of range (or NaN) gives
// the "indefinite" value, INT32_MIN.
int32_t TruncateToInt32(float value)
{
    // Both bounds are exact floats. -2147483904 is the next float below -2147483648, so the strict
    // comparison still admits INT32_MIN itself, while 2147483648 is already one too large. The
    // test is written as a negated "in range" because NaN fails every comparison and must land in
    // this branch; casting such values directly would be undefined behaviour.
    if (!(value > -2147483904.0f && value < 2147483648.0f))
        return INT32_MIN;
    return static_cast<int32_t>(value);
}

// Parses like the C library of a machine with a 32-bit `long`: a float when the text has a
// '.', else a base-10 integer that saturates at the 32-bit limits.
bool ParseNumber(std::u16string_view text, bool wantFloat, Value& out)
{
    // The C parsers need a NUL-terminated narrow string, and start and end point into this buffer,
    // so it has to live until the function returns.
    std::string narrow = ToNarrow(text);
    const char* start = narrow.c_str();
    char* end = nullptr;
    // The '.' alone picks the parser, wherever it stands in the text: "1.5e3" is read by strtod as
    // 1500, but "1e3" goes to strtoll, which stops at the 'e' and gives 1.
    if (narrow.find('.') != std::string::npos) {
        double value = std::strtod(start, &end);
        // Parsing fails only if nothing was consumed, as with "" or "abc". Trailing characters are
        // ignored, so "12abc" gives 12.
        if (end == start)
            return false;
        // The double is narrowed to float before it is truncated, so an integer result has float
        // precision only: "16777217.0" gives 16777216.
        out = wantFloat ? Value::Float(static_cast<float>(value))
                        : Value::Integer(TruncateToInt32(static_cast<float>(value)));
        return true;
    }
    long long value = std::strtoll(start, &end, 10);
    if (end == start)
        return false;
    // strtoll itself saturates at the 64-bit limits, so longer digit runs clamp correctly too:
    // "3000000000" becomes 2147483647. The float result is also built from the clamped integer, so
    // text without a '.' cannot give a float beyond the 32-bit range.
    int32_t saturated = static_cast<int32_t>(std::clamp<long long>(
        value, std::numeric_limits<int32_t>::min(), std::numeric_limits<int32_t>::max()));
    out = wantFloat ? Value::Float(static_cast<float>(saturated)) : Value::Integer(saturated);
    return true;
}

int32_t StringLen(Vm* vm)
{
    return Return(vm, Value::Integer(vm->At(1).AsString()->Length()));
}

int32_t StringToInteger(Vm* vm)
{
    Value out;
    if (!ParseNumber(vm->At(1).AsString()->View(), false, out))
        return vm->ThrowError(std::string("cannot convert the string"));
    return Return(vm, out);
}

int32_t StringToFloat(Vm* vm)
{
    Value out;
    if (!ParseNumber(vm->At(1).AsString()->View(), true, out))
        return vm->ThrowError(std::string("cannot convert the string"));
    return Return(vm, out);
}

// Returns the characters from start up to but not including end. Negative indexes count from the
// end of the string: on "hello", slice(-3) turns into 2..5 and gives "llo", and slice(1, -1) turns
// into 1..4 and gives "ell".
int32_t StringSlice(Vm* vm)
{
    std::u16string_view text = vm->At(1).AsString()->View();
    int32_t length = static_cast<int32_t>(text.size());
    // Slot 1 is the string itself, so GetTop() > 1 means that a first argument was passed.
    int32_t start = vm->GetTop() > 1 ? vm->At(2).ToInt() : 0;
    int32_t end = vm->GetTop() > 2 ? vm->At(3).ToInt() : length;
    if (start < 0)
        start += length;
    if (end < 0)
        end += length;
    // Equal indexes pass and give an empty string; ArraySlice rejects them.
    if (end < start)
        return vm->ThrowError(std::string("wrong indexes"));
    // With start <= end already established, these two tests are enough to bound both indexes. A
    // start of -9 on a five-character string is still -4 after the adjustment and fails here.
    if (start < 0 || end > length)
        return vm->ThrowError(std::string("slice out of range"));
    return Return(vm,
        vm->Shared().MakeString(
            text.substr(static_cast<size_t>(start), static_cast<size_t>(end - start))));
}

// Gives the index of the first match at or after the optional start, or null when there is none.
int32_t StringFind(Vm* vm)
{
    std::u16string_view text = vm->At(1).AsString()->View();
    std::u16string_view what = vm->At(2).AsString()->View();
    int32_t start = vm->GetTop() > 2 ? vm->At(3).ToInt() : 0;
    // The search runs only while the start is inside the text: "abc".find("", 3) and
    // "".find("") are null.
    if (start < 0 || start >= static_cast<int32_t>(text.size()))
        return Return(vm, Value());
    // C string search: both texts end at their first NUL.
    text = text.substr(0, std::min(text.size(), text.find(u'\0')));
    // When there is no NUL, find returns npos and min keeps the whole text. A pattern that begins
    // with NUL becomes empty and therefore matches right at start.
    what = what.substr(0, std::min(what.size(), what.find(u'\0')));
    // The start was checked against the full length, so it may now lie past the shortened text;
    // find then returns npos and the result is null.
    size_t at = text.find(what, static_cast<size_t>(start));
    if (at == std::u16string_view::npos)
        return Return(vm, Value());
    return Return(vm, Value::Integer(static_cast<int32_t>(at)));
}

// Works on a copy and makes a new string from it. Each 16-bit unit is mapped by itself, so the
// length never changes and mappings that would need several units are not applied.
int32_t StringCase(Vm* vm, bool upper)
{
    std::u16string text = vm->At(1).AsString()->Text();
    for (char16_t& c : text) {
        if (c < 0x80) // ASCII without the locale's tables
            c = upper ? (c >= u'a' && c <= u'z' ? c - 0x20 : c)
                      : (c >= u'A' && c <= u'Z' ? c + 0x20 : c);
        else
            c = static_cast<char16_t>(upper ? std::towupper(c) : std::towlower(c));
    }
    return Return(vm, vm->Shared().MakeString(std::u16string_view(text)));
}

int32_t StringToLower(Vm* vm)
{
    return StringCase(vm, false);
}

int32_t StringToUpper(Vm* vm)
{
    return StringCase(vm, true);
}

// ---- tables

int32_t TableLen(Vm* vm)
{
    return Return(vm, Value::Integer(vm->At(1).AsTable()->Count()));
}

// A missing key is an error here, not null, so a script that is unsure should test with rawin
// first.
int32_t TableRawGet(Vm* vm)
{
    Value out;
    if (!vm->At(1).AsTable()->Get(vm->At(2), out))
        return vm->ThrowError(std::string("the index doesn't exist"));
    return Return(vm, Unweak(out));
}

int32_t TableRawSet(Vm* vm)
{
    // Null is refused as a key before the table is touched.
    if (vm->At(2).IsNull())
        return vm->ThrowError(std::string("null key"));
    vm->At(1).AsTable()->Set(vm->At(2), vm->At(3));
    return 0;
}

// Deleting a missing key is not an error: the native then returns no value. Otherwise the removed
// value is the result.
int32_t TableRawDelete(Vm* vm)
{
    Table* table = vm->At(1).AsTable();
    Value out;
    // The value is fetched before Remove, since afterwards it could no longer be read from the
    // table.
    if (!table->Get(vm->At(2), out))
        return 0;
    table->Remove(vm->At(2));
    return Return(vm, Unweak(out));
}

int32_t TableRawIn(Vm* vm)
{
    Value out;
    return Return(vm, Value::Bool(vm->At(1).AsTable()->Get(vm->At(2), out)));
}

// ---- arrays

std::vector<Value>& Values(Vm* vm)
{
    // This is a reference to the array's live storage, so changes through it are seen by the
    // script. AsArray depends on slot 1 holding an array, which the "a" at the start of each mask
    // in kArray demands.
    return vm->At(1).AsArray()->m_values;
}

int32_t ArrayLen(Vm* vm)
{
    return Return(vm, Value::Integer(static_cast<int32_t>(Values(vm).size())));
}

// Registered under two names, append and push. The value is stored as given; pop, top and remove
// apply Unweak when they hand an element out.
int32_t ArrayAppend(Vm* vm)
{
    Values(vm).push_back(vm->At(2));
    return 0;
}

int32_t ArrayExtend(Vm* vm)
{
    // The source is copied because it may be the same array: a vector must not insert a range of
    // itself. With the copy, extending [1, 2] by itself gives [1, 2, 1, 2].
    std::vector<Value> other = vm->At(2).AsArray()->m_values;
    std::vector<Value>& values = Values(vm);
    // The combined size is checked before the insert, so a refused extend leaves the array as it
    // was.
    if (!vm->CheckSize(static_cast<int64_t>(values.size() + other.size())))
        return kNativeError;
    values.insert(values.end(), other.begin(), other.end());
    return 0;
}

int32_t ArrayPop(Vm* vm)
{
    std::vector<Value>& values = Values(vm);
    if (values.empty())
        return vm->ThrowError(std::string("empty array"));
    // The element is moved out first, because pop_back destroys the slot.
    Value last = std::move(values.back());
    values.pop_back();
    return Return(vm, Unweak(last));
}

int32_t ArrayTop(Vm* vm)
{
    std::vector<Value>& values = Values(vm);
    if (values.empty())
        return vm->ThrowError(std::string("top() on a empty array"));
    return Return(vm, Unweak(values.back()));
}

int32_t ArrayInsert(Vm* vm)
{
    std::vector<Value>& values = Values(vm);
    int32_t index = vm->At(2).ToInt();
    // An index equal to the size is allowed and appends: for three elements 0 to 3 are valid here,
    // whereas ArrayRemove accepts only 0 to 2.
    if (index < 0 || static_cast<size_t>(index) > values.size())
        return vm->ThrowError(std::string("index out of range"));
    values.insert(values.begin() + index, vm->At(3));
    return 0;
}

int32_t ArrayRemove(Vm* vm)
{
    if (!vm->At(2).IsNumber())
        return vm->ThrowError(std::string("wrong type"));
    std::vector<Value>& values = Values(vm);
    int32_t index = vm->At(2).ToInt();
    if (index < 0 || static_cast<size_t>(index) >= values.size())
        return vm->ThrowError(std::string("idx out of range"));
    // The element is taken out before erase shifts the later ones down over its slot.
    Value removed = std::move(values[static_cast<size_t>(index)]);
    values.erase(values.begin() + index);
    return Return(vm, Unweak(removed));
}

int32_t ArrayResize(Vm* vm)
{
    if (!vm->At(2).IsNumber())
        return vm->ThrowError(std::string("size must be a number"));
    int32_t size = vm->At(2).ToInt();
    if (size < 0)
        return vm->ThrowError(std::string("resizing to negative length"));
    if (!vm->CheckSize(size))
        return kNativeError;
    // New slots are null unless a third value is given. Each new slot receives a copy of the same
    // Value, so filling with a table makes them all refer to that one table. When the array
    // shrinks, the fill goes unused.
    Value fill = vm->GetTop() > 2 ? vm->At(3) : Value();
    Values(vm).resize(static_cast<size_t>(size), fill);
    return 0;
}

int32_t ArrayReverse(Vm* vm)
{
    std::vector<Value>& values = Values(vm);
    std::reverse(values.begin(), values.end());
    return 0;
}

// Orders two elements: the default comparison, or the script comparator.
bool SortCompare(Vm* vm, const Value& comparator, const Value& a, const Value& b, int32_t& order)
{
    // The outcome comes back in two parts: the return value says whether the comparison worked,
    // and order holds the sign (negative, zero or positive for a before, equal to or after b).
    if (comparator.IsNull())
        return vm->Compare(a, b, order);
    Value result;
    // The script comparator runs with the root table as its `this`.
    if (!vm->CallValue(comparator, vm->m_root, { a, b }, result, false))
        return vm->Raise("compare func failed");
    // A float is truncated (differences below 1 compare equal); anything else leaves the order
    // unspecified rather than failing.
    order = result.IsNumber() ? result.ToInt() : 0;
    return true;
}

// Declared ahead because QuickSort calls it and its definition follows below.
bool Partition(
    Vm* vm, Array* array, const Value& comparator, int32_t low, int32_t high, int32_t& split);

// Quicksort with the first element as the pivot (not stable). The smaller part is sorted by
// recursion and the larger by the loop, so the recursion stays shallow on sorted input.
bool QuickSort(Vm* vm, Array* array, const Value& comparator, int32_t low, int32_t high)
{
    // Both bounds are inclusive. An empty array arrives as low 0, high -1 and a single element as
    // 0, 0, and neither enters the loop.
    while (low < high) {
        int32_t split = low;
        if (!Partition(vm, array, comparator, low, high, split))
            return false;
        // After a split at 2 in the range 0..9, the left part 0..1 is sorted by recursion and the
        // loop goes on with 3..9. The recursive part is never more than half of the range, so the
        // depth grows with the logarithm of the size. The pivot at split is already in its final
        // place and belongs to neither part.
        if (split - low < high - split) {
            if (!QuickSort(vm, array, comparator, low, split - 1))
                return false;
            low = split + 1;
        } else {
            if (!QuickSort(vm, array, comparator, split + 1, high))
                return false;
            high = split - 1;
        }
        // A script comparator can shrink the array during the sort, so the next range must be
        // shown to lie inside it before Partition reads it.
        if (static_cast<int32_t>(array->m_values.size()) <= high)
            return vm->Raise("array resized while sorting");
    }
    return true;
}

// Moves elements greater than the pivot to the right and the others to the left, then puts the
// pivot between them and reports its index in split. For [3, 5, 1, 4, 2] the pivot is 3: i stops
// at 5 and j at 2, and they are swapped to give [3, 2, 1, 4, 5]. Then i stops at index 3 and j at
// 2, so the scans have crossed; swapping indexes 0 and 2 gives [1, 2, 3, 4, 5] with split 2.
bool Partition(
    Vm* vm, Array* array, const Value& comparator, int32_t low, int32_t high, int32_t& split)
{
    std::vector<Value>& values = array->m_values;
    // The pivot is copied so that it stays the same value even if a comparator changes the array.
    Value pivot = values[static_cast<size_t>(low)];
    int32_t i = low;
    // Both scans step before they read, so i starts on the pivot and j one past the end of the
    // range.
    int32_t j = high + 1;
    for (;;) {
        int32_t order;
        // The left scan passes elements less than or equal to the pivot and stops at a greater one
        // or past high. The bound is tested before the element is read.
        do {
            ++i;
            if (i > high)
                break;
            if (static_cast<size_t>(high) >= values.size())
                return vm->Raise("array resized while sorting");
            if (!SortCompare(vm, comparator, values[static_cast<size_t>(i)], pivot, order))
                return false;
        } while (order <= 0);
        // The right scan passes only greater elements. With a consistent comparator it stops at
        // low at the latest, where the pivot equals itself; a comparator that always returns 1
        // would drive j below 0, which is reported as an error.
        do {
            --j;
            if (j < 0)
                return vm->Raise("Invalid qsort, probably compare function defect");
            if (static_cast<size_t>(j) >= values.size())
                return vm->Raise("array resized while sorting");
            if (!SortCompare(vm, comparator, values[static_cast<size_t>(j)], pivot, order))
                return false;
        } while (order > 0);
        if (i >= j)
            break;
        // The comparator ran again after i was last checked, so both indexes are tested once more
        // before the swap.
        if (static_cast<size_t>(i) >= values.size() || static_cast<size_t>(j) >= values.size())
            return vm->Raise("array resized while sorting");
        std::swap(values[static_cast<size_t>(i)], values[static_cast<size_t>(j)]);
    }
    if (static_cast<size_t>(j) >= values.size())
        return vm->Raise("array resized while sorting");
    std::swap(values[static_cast<size_t>(low)], values[static_cast<size_t>(j)]);
    split = j;
    return true;
}

int32_t ArraySort(Vm* vm)
{
    // Local Values hold the array and the comparator while script code runs and uses the stack.
    Value self = vm->At(1);
    Value comparator = vm->GetTop() > 1 ? vm->At(2) : Value();
    Array* array = self.AsArray();
    if (!QuickSort(vm, array, comparator, 0, static_cast<int32_t>(array->m_values.size()) - 1))
        return kNativeError;
    return 0;
}

int32_t ArraySlice(Vm* vm)
{
    std::vector<Value>& values = Values(vm);
    int32_t length = static_cast<int32_t>(values.size());
    int32_t start = vm->GetTop() > 1 ? vm->At(2).ToInt() : 0;
    int32_t end = vm->GetTop() > 2 ? vm->At(3).ToInt() : length;
    if (start < 0)
        start += length;
    if (end < 0)
        end += length;
    // Unlike a string slice, an empty range is an error here. Indexes outside the array are not:
    // they are dealt with in the copy loop.
    if (end <= start)
        return vm->ThrowError(std::string("wrong indexes"));
    // The subtraction is done in 64 bits because a large end minus a negative start can overflow
    // 32 bits.
    if (!vm->CheckSize(static_cast<int64_t>(end) - start))
        return kNativeError;
    auto* slice = new Array(vm->Shared());
    Value result(slice);
    // Past the end, the last element read is repeated.
    Value last;
    // For [1, 2], slice(0, 4) gives [1, 2, 2, 2]. Positions before the first element are null, as
    // nothing has been read yet: slice(-5) starts at -3 and gives three nulls, then 1 and 2.
    for (int32_t i = start; i < end; ++i) {
        if (i >= 0 && i < length)
            last = values[static_cast<size_t>(i)];
        slice->m_values.push_back(last);
    }
    return Return(vm, result);
}

// ---- functions

int32_t ClosureCallWith(Vm* vm, bool raiseError)
{
    // Slot 1 is the function being called, slot 2 the `this` it will run with, and the arguments
    // start at slot 3, so f.call(env, 1, 2) passes 1 and 2.
    Value function = vm->At(1);
    std::vector<Value> arguments;
    for (int32_t i = 3; i <= vm->GetTop(); ++i)
        arguments.push_back(vm->At(i));
    Value self = vm->GetTop() > 1 ? vm->At(2) : Value();
    Value result;
    if (!vm->CallValue(function, self, arguments, result, raiseError))
        return kNativeError;
    return Return(vm, result);
}

// Differs from pcall only in the raiseError flag handed to CallValue; in both, a failed call makes
// the native itself fail.
int32_t ClosureCall(Vm* vm)
{
    return ClosureCallWith(vm, true);
}

int32_t ClosurePCall(Vm* vm)
{
    return ClosureCallWith(vm, false);
}

int32_t ClosureArrayCall(Vm* vm, bool raiseError)
{
    Value function = vm->At(1);
    // The list is copied, so the called function may change the original array without disturbing
    // its own arguments.
    std::vector<Value> values = vm->At(2).AsArray()->m_values;
    // The first element is the environment: an empty array has none.
    if (values.empty())
        return vm->ThrowError(std::string("wrong number of parameters"));
    // In f.acall([env, 1, 2]), env becomes `this` and 1 and 2 are the arguments.
    Value self = values.front();
    std::vector<Value> arguments;
    for (size_t i = 1; i < values.size(); ++i)
        arguments.push_back(values[i]);
    Value result;
    if (!vm->CallValue(function, self, arguments, result, raiseError))
        return kNativeError;
    return Return(vm, result);
}

int32_t ClosureACall(Vm* vm)
{
    return ClosureArrayCall(vm, true);
}

int32_t ClosurePACall(Vm* vm)
{
    return ClosureArrayCall(vm, false);
}

int32_t ClosureBindEnv(Vm* vm)
{
    return Return(vm, BindEnvironment(*vm, vm->At(1), vm->At(2)));
}

// Describes a function as a new table. The "native" entry tells which other keys to expect: script
// functions have src, parameters and varargs, native ones have paramscheck and typecheck.
int32_t ClosureGetInfos(Vm* vm)
{
    SharedState& shared = vm->Shared();
    auto* table = new Table(shared);
    Value result(table);
    Value function = vm->At(1);
    if (function.Is(Type::Closure)) {
        FunctionProto* proto = function.AsClosure()->Proto();
        table->Set(Str(vm, "native"), Value::Bool(false));
        table->Set(Str(vm, "name"), proto->m_name);
        table->Set(Str(vm, "src"), proto->m_sourceName);
        auto* parameters = new Array(shared);
        Value parametersRef(parameters);
        // The names are copied into a new array, so a script that edits the result does not alter
        // the prototype.
        parameters->m_values = proto->m_parameters;
        // A variadic function shows one extra "..." entry after its declared parameters.
        if (proto->m_varParams)
            parameters->m_values.push_back(Str(vm, "..."));
        table->Set(Str(vm, "parameters"), parametersRef);
        table->Set(Str(vm, "varargs"), Value::Bool(proto->m_varParams));
    } else {
        NativeClosure* native = function.AsNative();
        table->Set(Str(vm, "native"), Value::Bool(true));
        table->Set(Str(vm, "name"), native->m_name);
        table->Set(Str(vm, "paramscheck"), Value::Integer(native->m_paramsCheck));
        // Stays null when the native has no type masks, so "typecheck" is either null or an array
        // of integers.
        Value typeCheck;
        if (!native->m_typeCheck.empty()) {
            auto* masks = new Array(shared);
            typeCheck = Value(masks);
            // A mask with all bits set is reported as -1.
            for (uint32_t mask : native->m_typeCheck)
                masks->m_values.push_back(
                    Value::Integer(mask == 0xFFFFFFFF ? -1 : static_cast<int32_t>(mask)));
        }
        table->Set(Str(vm, "typecheck"), typeCheck);
    }
    return Return(vm, result);
}

// ---- generators and threads

int32_t GeneratorGetStatus(Vm* vm)
{
    // Indexed by the numeric value of m_state, so the names must stay in the order of that enum's
    // values.
    static const char* const kStates[] = { "suspended", "running", "dead" };
    return Return(vm, Str(vm, kStates[static_cast<int>(vm->At(1).AsGenerator()->m_state)]));
}

int32_t ThreadCall(Vm* vm)
{
    Value self = vm->At(1);
    if (!self.Is(Type::Thread))
        return vm->ThrowError(std::string("wrong parameter"));
    Vm* thread = self.AsThread();
    std::vector<Value> arguments;
    // Arguments start at slot 2: unlike call on a function, no `this` is passed for the thread.
    for (int32_t i = 2; i <= vm->GetTop(); ++i)
        arguments.push_back(vm->At(i));
    Value result;
    // A failed call leaves the caller's own last error as the error it sees (2.1.1 reports the
    // thread's error in the thread only).
    if (!thread->StartThread(arguments, result))
        return kNativeError;
    return Return(vm, result);
}

int32_t ThreadWakeUp(Vm* vm)
{
    Value self = vm->At(1);
    if (!self.Is(Type::Thread))
        return vm->ThrowError(std::string("wrong parameter"));
    Vm* thread = self.AsThread();
    // Only a suspended thread can be resumed. An idle one has to be started with call, and a
    // running one is refused, each with its own wording in the message.
    if (thread->m_state != VmState::Suspended)
        return vm->ThrowError(std::string("cannot wakeup a ")
            + (thread->m_state == VmState::Idle ? "idle" : "running") + " thread");
    Value result;
    // The optional argument is handed to the thread as it resumes; without one, null is passed.
    if (!thread->WakeUp(vm->GetTop() > 1 ? vm->At(2) : Value(), result, false))
        return kNativeError; // the caller's own last error, as for call
    return Return(vm, result);
}

int32_t ThreadGetStatus(Vm* vm)
{
    // As for generators, the order must match the numeric values of the state enum.
    static const char* const kStates[] = { "idle", "running", "suspended" };
    return Return(vm, Str(vm, kStates[static_cast<int>(vm->At(1).AsThread()->m_state)]));
}

// ---- classes and instances

int32_t ClassGetAttributes(Vm* vm)
{
    Value out;
    if (!vm->At(1).AsClass()->GetAttributes(vm->At(2), out))
        return vm->ThrowError(std::string("wrong index"));
    return Return(vm, out);
}

int32_t ClassSetAttributes(Vm* vm)
{
    Class* cls = vm->At(1).AsClass();
    Value old;
    // Fetching the old attributes does two jobs: it rejects an unknown member, and it saves the
    // value to return before SetAttributes replaces it.
    if (!cls->GetAttributes(vm->At(2), old))
        return vm->ThrowError(std::string("wrong index"));
    cls->SetAttributes(vm->At(2), vm->At(3));
    return Return(vm, old);
}

int32_t ClassRawIn(Vm* vm)
{
    Value out;
    return Return(vm, Value::Bool(vm->At(1).AsClass()->Get(vm->At(2), out)));
}

int32_t ClassInstance(Vm* vm)
{
    Value out;
    vm->CreateClassInstance(vm->At(1).AsClass(), out);
    return Return(vm, out);
}

int32_t InstanceGetClass(Vm* vm)
{
    return Return(vm, vm->At(1).AsInstance()->m_class);
}

int32_t InstanceRawIn(Vm* vm)
{
    Value out;
    return Return(vm, Value::Bool(vm->At(1).AsInstance()->Get(vm->At(2), out)));
}

int32_t WeakRefRef(Vm* vm)
{
    return Return(vm, vm->At(1).AsWeakRef()->Get());
}

// The new table is wrapped in a Value at once, so it has an owner while RegisterFunctions fills
// it.
Value MakeDelegate(Vm& vm, const NativeEntry* entries, size_t count)
{
    auto* table = new Table(vm.Shared());
    Value result(table);
    RegisterFunctions(vm, table, entries, count);
    return result;
}

} // namespace

// Builds one method table for each built-in kind and stores it in the shared state. An entry gives
// the script name, the native, the parameter count and the type mask. The count includes the
// object itself, and a negative one is a minimum: 2 means exactly one argument, -2 at least one.
// The mask has one type per slot starting with the object, with '|' between alternatives and '.'
// for any type; nullptr means no type check. The natives rely on these checks when they read slots
// without testing them.
void RegisterDefaultDelegates(Vm& vm)
{
    static const NativeEntry kNumber[] = {
        { "tointeger", NumberToInteger, 1, "n|b" },
        { "tofloat", NumberToFloat, 1, "n|b" },
        { "tostring", DelegateToString, 1, nullptr },
        { "tochar", NumberToChar, 1, "n|b" },
        { "weakref", DelegateWeakRef, 1, nullptr },
    };
    // The masks cover optional slots too: slice may be called without indexes, but any that are
    // given must be numbers.
    static const NativeEntry kString[] = {
        { "len", StringLen, 1, "s" },
        { "tointeger", StringToInteger, 1, "s" },
        { "tofloat", StringToFloat, 1, "s" },
        { "tostring", DelegateToString, 1, nullptr },
        { "slice", StringSlice, -1, "snn" },
        { "find", StringFind, -2, "ssn" },
        { "tolower", StringToLower, 1, "s" },
        { "toupper", StringToUpper, 1, "s" },
        { "weakref", DelegateWeakRef, 1, nullptr },
    };
    static const NativeEntry kTable[] = {
        { "len", TableLen, 1, "t" },
        { "rawget", TableRawGet, 2, "t" },
        { "rawset", TableRawSet, 3, "t" },
        { "rawdelete", TableRawDelete, 2, "t" },
        { "rawin", TableRawIn, 2, "t" },
        { "weakref", DelegateWeakRef, 1, nullptr },
        { "tostring", DelegateToString, 1, nullptr },
    };
    // The comparator of sort may be left out, which selects the default comparison; if present, it
    // must be a function.
    static const NativeEntry kArray[] = {
        { "len", ArrayLen, 1, "a" },
        { "append", ArrayAppend, 2, "a" },
        { "push", ArrayAppend, 2, "a" },
        { "extend", ArrayExtend, 2, "aa" },
        { "pop", ArrayPop, 1, "a" },
        { "top", ArrayTop, 1, "a" },
        { "insert", ArrayInsert, 3, "an" },
        { "remove", ArrayRemove, 2, "an" },
        { "resize", ArrayResize, -2, "an" },
        { "reverse", ArrayReverse, 1, "a" },
        { "sort", ArraySort, -1, "ac" },
        { "slice", ArraySlice, -1, "ann" },
        { "weakref", DelegateWeakRef, 1, nullptr },
        { "tostring", DelegateToString, 1, nullptr },
    };
    // bindenv takes an instance, a class or a table as the new environment.
    static const NativeEntry kClosure[] = {
        { "call", ClosureCall, -2, "c" },
        { "pcall", ClosurePCall, -2, "c" },
        { "acall", ClosureACall, 2, "ca" },
        { "pacall", ClosurePACall, 2, "ca" },
        { "bindenv", ClosureBindEnv, 2, "c x|y|t" },
        { "getinfos", ClosureGetInfos, 1, "c" },
        { "weakref", DelegateWeakRef, 1, nullptr },
        { "tostring", DelegateToString, 1, nullptr },
    };
    static const NativeEntry kGenerator[] = {
        { "getstatus", GeneratorGetStatus, 1, "g" },
        { "weakref", DelegateWeakRef, 1, nullptr },
        { "tostring", DelegateToString, 1, nullptr },
    };
    static const NativeEntry kThread[] = {
        { "call", ThreadCall, -1, "v" },
        { "wakeup", ThreadWakeUp, -1, "v" },
        { "getstatus", ThreadGetStatus, 1, "v" },
        { "weakref", DelegateWeakRef, 1, nullptr },
        { "tostring", DelegateToString, 1, nullptr },
    };
    static const NativeEntry kClass[] = {
        { "getattributes", ClassGetAttributes, 2, "y." },
        { "setattributes", ClassSetAttributes, 3, "y.." },
        { "rawin", ClassRawIn, 2, "y" },
        { "instance", ClassInstance, 1, "y" },
        { "weakref", DelegateWeakRef, 1, nullptr },
        { "tostring", DelegateToString, 1, nullptr },
    };
    static const NativeEntry kInstance[] = {
        { "getclass", InstanceGetClass, 1, "x" },
        { "rawin", InstanceRawIn, 2, "x" },
        { "weakref", DelegateWeakRef, 1, nullptr },
        { "tostring", DelegateToString, 1, nullptr },
    };
    static const NativeEntry kWeakRef[] = {
        { "ref", WeakRefRef, 1, "r" },
        { "weakref", DelegateWeakRef, 1, nullptr },
        { "tostring", DelegateToString, 1, nullptr },
    };
    using Kind = SharedState::DelegateKind;
    SharedState& shared = vm.Shared();
    // The enum value is the index into m_delegates, so each kind must be set once with its own
    // table; a kind left out would keep whatever its slot held before.
    auto set = [&](Kind kind, Value table) {
        shared.m_delegates[static_cast<int>(kind)] = std::move(table);
    };
    set(Kind::Number, MakeDelegate(vm, kNumber, std::size(kNumber)));
    set(Kind::String, MakeDelegate(vm, kString, std::size(kString)));
    set(Kind::Table, MakeDelegate(vm, kTable, std::size(kTable)));
    set(Kind::Array, MakeDelegate(vm, kArray, std::size(kArray)));
    set(Kind::Closure, MakeDelegate(vm, kClosure, std::size(kClosure)));
    set(Kind::Generator, MakeDelegate(vm, kGenerator, std::size(kGenerator)));
    set(Kind::Thread, MakeDelegate(vm, kThread, std::size(kThread)));
    set(Kind::Class, MakeDelegate(vm, kClass, std::size(kClass)));
    set(Kind::Instance, MakeDelegate(vm, kInstance, std::size(kInstance)));
    set(Kind::WeakRef, MakeDelegate(vm, kWeakRef, std::size(kWeakRef)));
}

} // namespace squirrel
