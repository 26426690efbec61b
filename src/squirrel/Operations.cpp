// Slot access, arithmetic, comparison and conversions with the language's rules.
#include "Text.h"
#include "Vm.h"

#include <cmath>
#include <cstdio>
#include <cstring>

namespace squirrel {

namespace {

// Integer, Float and Bool share one delegate. For a type without a built-in one, such as Null or
// UserData, has comes back false and the Table kind returned is only filler, so has must be tested
// first.
SharedState::DelegateKind DelegateOf(Type type, bool& has)
{
    has = true;
    switch (type) {
    case Type::Table:
        return SharedState::DelegateKind::Table;
    case Type::Array:
        return SharedState::DelegateKind::Array;
    case Type::String:
        return SharedState::DelegateKind::String;
    case Type::Integer:
    case Type::Float:
    case Type::Bool:
        return SharedState::DelegateKind::Number;
    case Type::Closure:
    case Type::NativeClosure:
        return SharedState::DelegateKind::Closure;
    case Type::Generator:
        return SharedState::DelegateKind::Generator;
    case Type::Thread:
        return SharedState::DelegateKind::Thread;
    case Type::Class:
        return SharedState::DelegateKind::Class;
    case Type::Instance:
        return SharedState::DelegateKind::Instance;
    case Type::WeakRef:
        return SharedState::DelegateKind::WeakRef;
    default:
        has = false;
        return SharedState::DelegateKind::Table;
    }
}

} // namespace

// Makes key text for error messages. Strings and numbers show their value, other types only their
// type name, so no _tostring runs here.
std::string Vm::PrintableKey(const Value& value)
{
    std::string text;
    switch (value.GetType()) {
    case Type::Integer:
        text = std::to_string(value.AsInt());
        break;
    case Type::Float:
        text = FormatFloat("%.14g", value.AsFloat());
        break;
    case Type::String:
        text = ToNarrow(value.AsString()->View());
        break;
    default:
        text = TypeName(value.GetType());
        break;
    }
    if (text.size() > 50)
        text.resize(50);
    return text;
}

// A table or userdata finds metamethods in its delegate, not in its own slots: a _get stored
// directly in a table does not affect lookups on that table. Instances ask their class, and other
// types have none.
bool Vm::GetMetamethod(const Value& self, Metamethod which, Value& out)
{
    switch (self.GetType()) {
    case Type::Table:
    case Type::UserData: {
        const Value& delegate
            = self.Is(Type::Table) ? self.AsTable()->m_delegate : self.AsUserData()->m_delegate;
        if (!delegate.Is(Type::Table))
            return false;
        return delegate.AsTable()->Get(m_shared->m_metamethodNames[static_cast<int>(which)], out);
    }
    case Type::Instance: {
        const Value& method = self.AsInstance()->GetClass()->GetMetamethod(which);
        if (method.IsNull())
            return false;
        out = method;
        return true;
    }
    default:
        return false;
    }
}

bool Vm::CallMetamethod(
    const Value& function, const Value& self, std::vector<Value> arguments, Value& result)
{
    return CallValue(function, self, arguments, result, false);
}

// False covers both a missing _get and one that failed, so Get goes on to its next source either
// way. The error value is saved before the call because the call may overwrite it.
bool Vm::CallGetter(const Value& self, const Value& key, Value& out)
{
    Value getter;
    if (!GetMetamethod(self, Metamethod::Get, getter))
        return false;
    Value saved = m_lastError;
    if (CallMetamethod(getter, self, { key }, out))
        return true;
    m_lastError = saved; // an error inside _get reads as a missing slot
    return false;
}

// Looks in the object itself, then in its delegate or through _get, then in the built-in delegate
// of its type, and last in the root table. False means a missing slot; no error is raised here, so
// the message is up to the caller. NoRootFallback leaves out only the root table.
bool Vm::Get(const Value& self, const Value& key, Value& out, bool isThisLookup, GetMode mode)
{
    switch (self.GetType()) {
    case Type::Table: {
        Table* table = self.AsTable();
        if (Value* slot = table->Find(key)) {
            out = Unweak(*slot);
            return true;
        }
        if (mode == GetMode::Raw) {
            // Raw lookup walks the delegate chain by hand, so no _get runs and no built-in
            // delegate is consulted.
            for (Table* at = table; at->m_delegate.Is(Type::Table);) {
                at = at->m_delegate.AsTable();
                if (Value* slot = at->Find(key)) {
                    out = Unweak(*slot);
                    return true;
                }
            }
            return false;
        }
        // The recursion searches the delegate completely, including the built-in table delegate. A
        // name held there is thus found before this table's own _get is asked. NoRootFallback
        // leaves the root table to the outermost call, as its last step.
        if (table->m_delegate.Is(Type::Table)
            && Get(table->m_delegate, key, out, false, GetMode::NoRootFallback))
            return true;
        if (CallGetter(self, key, out))
            return true;
        break;
    }
    case Type::Array: {
        // A numeric key is settled here: with three values, index 3 or -1 returns false at once,
        // without trying the array delegate or the root table. Other keys, such as method names,
        // go on to the delegate.
        if (key.IsNumber()) {
            int32_t index = key.ToInt();
            Array* array = self.AsArray();
            if (index >= 0 && static_cast<size_t>(index) < array->m_values.size()) {
                out = Unweak(array->m_values[static_cast<size_t>(index)]);
                return true;
            }
            return false;
        }
        break;
    }
    case Type::String: {
        if (key.IsNumber()) {
            int32_t index = key.ToInt();
            String* string = self.AsString();
            if (index >= 0 && index < string->Length()) {
                // Indexing yields the UTF-16 unit as an integer, not a one-character string:
                // "abc"[1] gives 98.
                out = Value::Integer(string->View()[static_cast<size_t>(index)]);
                return true;
            }
            return false;
        }
        break;
    }
    case Type::Instance: {
        Instance* instance = self.AsInstance();
        if (instance->Get(key, out))
            return true;
        if (mode == GetMode::Raw)
            return false;
        if (CallGetter(self, key, out))
            return true;
        break;
    }
    case Type::Class:
        if (self.AsClass()->Get(key, out))
            return true;
        if (mode == GetMode::Raw)
            return false;
        break;
    case Type::UserData: {
        UserData* data = self.AsUserData();
        if (data->m_delegate.Is(Type::Table)
            && Get(data->m_delegate, key, out, false, GetMode::NoRootFallback))
            return true;
        if (CallGetter(self, key, out))
            return true;
        break;
    }
    default:
        break;
    }
    if (mode != GetMode::Raw) {
        // The kind means nothing unless has is true, so that is tested first. The entry is read as
        // a table without a type check, so the shared delegates must be set up before the first
        // lookup.
        bool has;
        SharedState::DelegateKind kind = DelegateOf(self.GetType(), has);
        if (has && m_shared->m_delegates[static_cast<int>(kind)].AsTable()->Get(key, out))
            return true;
    }
    // The root table is the last resort for lookups flagged isThisLookup. Passing false and
    // NoRootFallback keeps the nested call from coming back here when the root lacks the key too.
    if (mode == GetMode::Normal && isThisLookup && m_root.Is(Type::Table))
        return Get(m_root, key, out, false, GetMode::NoRootFallback);
    return false;
}

bool Vm::CallSetter(const Value& self, const Value& key, const Value& value, bool& handled)
{
    Value setter;
    handled = GetMetamethod(self, Metamethod::Set, setter);
    if (!handled)
        return false;
    Value ignored;
    return CallMetamethod(setter, self, { key, value }, ignored);
}

// Assigns to slots that exist and adds none itself; that is the work of NewSlot. A key found
// nowhere and a _set that fails both end in the missing-index error.
bool Vm::Set(const Value& self, const Value& key, const Value& value, bool isThisLookup)
{
    bool handled = false;
    switch (self.GetType()) {
    case Type::Table: {
        Table* table = self.AsTable();
        if (table->Update(key, value))
            return true;
        // A key held only by a delegate is changed in the delegate, so other tables with the same
        // delegate see the new value. _set is asked after the whole chain has refused the key.
        for (Table* at = table; at->m_delegate.Is(Type::Table);) {
            at = at->m_delegate.AsTable();
            if (at->Update(key, value))
                return true;
        }
        if (CallSetter(self, key, value, handled))
            return true;
        break;
    }
    case Type::Array: {
        if (!key.IsNumber())
            break;
        int32_t index = key.ToInt();
        Array* array = self.AsArray();
        if (index >= 0 && static_cast<size_t>(index) < array->m_values.size()) {
            array->m_values[static_cast<size_t>(index)] = value;
            return true;
        }
        break;
    }
    case Type::Instance: {
        if (self.AsInstance()->Set(key, value))
            return true;
        if (CallSetter(self, key, value, handled))
            return true;
        break;
    }
    case Type::UserData:
        if (CallSetter(self, key, value, handled))
            return true;
        break;
    default:
        break;
    }
    // Unlike Get, this tries only the root table's own slots; its delegate and _set are not
    // consulted.
    if (isThisLookup && m_root.Is(Type::Table) && m_root.AsTable()->Update(key, value))
        return true;
    return Raise("the index '" + PrintableKey(key) + "' does not exist");
}

bool Vm::NewSlot(const Value& self, const Value& key, const Value& value, bool isStatic)
{
    if (key.IsNull())
        return Raise("null cannot be used as index");
    switch (self.GetType()) {
    case Type::Table: {
        Table* table = self.AsTable();
        // A key already present is overwritten at once, so _newslot sees only keys the table
        // itself lacks. Delegates are not searched, which lets a table shadow a slot of its
        // delegate.
        if (table->Update(key, value))
            return true;
        // A _newslot that fails leaves the slot to the plain operation.
        Value creator, ignored;
        if (GetMetamethod(self, Metamethod::NewSlot, creator)
            && CallMetamethod(creator, self, { key, value }, ignored))
            return true;
        table->Set(key, value);
        return true;
    }
    case Type::Class:
        // The class refuses once it is locked, which CreateClassInstance does. isStatic matters
        // only here; tables ignore it.
        if (!self.AsClass()->NewSlot(key, value, isStatic))
            return Raise("trying to modify a class that has already been instantiated");
        return true;
    default:
        return Raise(std::string("indexing ") + TypeName(self.GetType()) + " with "
            + TypeName(key.GetType()));
    }
}

bool Vm::DeleteSlot(const Value& self, const Value& key, Value& out)
{
    switch (self.GetType()) {
    case Type::Table:
    case Type::Instance:
    case Type::UserData: {
        // A _delslot that fails leaves the slot to the plain operation.
        Value deleter;
        // What _delslot returns becomes the result. out is emptied before the call and again after
        // a failure, so no partial result stays in it.
        if (GetMetamethod(self, Metamethod::DelSlot, deleter)) {
            out.SetNull();
            if (CallMetamethod(deleter, self, { key }, out))
                return true;
            out.SetNull();
        }
        if (!self.Is(Type::Table))
            return Raise("cannot delete a slot from " + std::string(TypeName(self.GetType())));
        Table* table = self.AsTable();
        Value* slot = table->Find(key);
        if (!slot)
            return Raise("the index '" + PrintableKey(key) + "' does not exist");
        // The value is copied out before Remove, since slot points at the entry being removed.
        // Only the table's own slots are searched, not its delegate.
        out = Unweak(*slot);
        table->Remove(key);
        return true;
    }
    default:
        return Raise(std::string("attempt to delete a slot from a ") + TypeName(self.GetType()));
    }
}

// Returns true on every path: where _tostring is absent, fails or yields something other than a
// string, the type name and an address stand in for it.
bool Vm::ToString(const Value& value, Value& out)
{
    switch (value.GetType()) {
    case Type::String:
        out = value;
        return true;
    case Type::Integer:
        out = m_shared->MakeString(std::to_string(value.AsInt()));
        return true;
    case Type::Float:
        out = m_shared->MakeString(FormatFloat("%g", value.AsFloat()));
        return true;
    case Type::Bool:
        out = m_shared->MakeString(value.AsBool() ? "true" : "false");
        return true;
    case Type::Table:
    case Type::Instance:
    case Type::UserData: {
        Value function;
        if (GetMetamethod(value, Metamethod::ToString, function)) {
            Value result;
            if (CallMetamethod(function, value, {}, result) && result.Is(Type::String)) {
                out = result;
                return true;
            }
        }
        break;
    }
    default:
        break;
    }
    char buffer[64];
    std::snprintf(buffer, sizeof buffer, "(%s : 0x%p)", TypeName(value.GetType()),
        IsRefCounted(value.GetType()) ? static_cast<void*>(value.AsObject()) : value.AsPointer());
    out = m_shared->MakeString(std::string(buffer));
    return true;
}

bool Vm::AppendText(const Value& value, std::u16string& out)
{
    switch (value.GetType()) {
    case Type::String:
        out.append(value.AsString()->View());
        return true;
    case Type::Integer: {
        char digits[16];
        int length = std::snprintf(digits, sizeof digits, "%d", value.AsInt());
        out.append(digits, digits + length);
        return true;
    }
    default: {
        Value text;
        if (!ToString(value, text))
            return false;
        out.append(text.AsString()->View());
        return true;
    }
    }
}

// The result of _typeof is passed on whatever its type, whereas ToString insists on a string.
// After a failed call the built-in name overwrites out.
bool Vm::TypeOf(const Value& value, Value& out)
{
    if (value.Is(Type::Table) || value.Is(Type::Instance) || value.Is(Type::UserData)) {
        Value function;
        if (GetMetamethod(value, Metamethod::TypeOf, function)
            && CallMetamethod(function, value, {}, out))
            return true;
    }
    out = m_shared->MakeString(std::string(TypeName(value.GetType())));
    return true;
}

// op runs from 0 to 4 and indexes kSymbols and kMethods without a range check, so a new operator
// needs an entry in both and a case in both switches.
bool Vm::Arith(int op, const Value& left, const Value& right, Value& out)
{
    static const char kSymbols[] = { '+', '-', '*', '/', '%' };
    Type lt = left.GetType();
    Type rt = right.GetType();
    if (lt == Type::Integer && rt == Type::Integer) {
        // Unsigned arithmetic wraps where signed overflow would be undefined: 2147483647 + 1 gives
        // -2147483648.
        uint32_t a = static_cast<uint32_t>(left.AsInt());
        uint32_t b = static_cast<uint32_t>(right.AsInt());
        switch (op) {
        case 0:
            out = Value::Integer(static_cast<int32_t>(a + b));
            return true;
        case 1:
            out = Value::Integer(static_cast<int32_t>(a - b));
            return true;
        case 2:
            out = Value::Integer(static_cast<int32_t>(a * b));
            return true;
        case 3:
            if (b == 0)
                return Raise("division by zero");
            // -2147483648 / -1 does not fit in 32 bits, so dividing by -1 is done as a wrapping
            // negation, which gives -2147483648 again. Other quotients round toward zero: -7 / 2
            // is -3.
            if (right.AsInt() == -1)
                out = Value::Integer(static_cast<int32_t>(0u - a));
            else
                out = Value::Integer(left.AsInt() / right.AsInt());
            return true;
        case 4:
            if (b == 0)
                return Raise("modulo by zero");
            // The remainder by -1 is 0 for any integer, and writing it so avoids the same
            // overflow. Otherwise the sign follows the left operand: -7 % 2 is -1.
            out = Value::Integer(right.AsInt() == -1 ? 0 : left.AsInt() % right.AsInt());
            return true;
        }
    }
    // One float operand is enough to get here, so 7 / 2.0 gives 3.5. A zero divisor raises no
    // error. Integers pass through a 32-bit float, so 16777217 + 0.0 becomes 16777216.
    if (left.IsNumber() && right.IsNumber()) {
        float a = left.ToFloat();
        float b = right.ToFloat();
        switch (op) {
        case 0:
            out = Value::Float(a + b);
            return true;
        case 1:
            out = Value::Float(a - b);
            return true;
        case 2:
            out = Value::Float(a * b);
            return true;
        case 3:
            out = Value::Float(a / b);
            return true;
        case 4:
            out = Value::Float(std::fmod(a, b));
            return true;
        }
    }
    // This comes before the metamethods, so a table plus a string joins their texts and does not
    // call _add; 1 + "a" gives "1a". The length is checked before the text is interned.
    if (op == 0 && (lt == Type::String || rt == Type::String)) {
        std::u16string joined;
        if (!AppendText(left, joined) || !AppendText(right, joined)
            || !CheckSize(static_cast<int64_t>(joined.size())))
            return false;
        out = Value(m_shared->Strings().Intern(std::move(joined)));
        return true;
    }
    if (lt == Type::Table || lt == Type::Instance || lt == Type::UserData) {
        static const Metamethod kMethods[] = { Metamethod::Add, Metamethod::Sub, Metamethod::Mul,
            Metamethod::Div, Metamethod::Modulo };
        // A metamethod that fails gives the plain arithmetic error.
        Value function;
        // Only the left operand is asked: a table plus 5 can reach _add, while 5 plus a table ends
        // in the error below.
        if (GetMetamethod(left, kMethods[op], function)
            && CallMetamethod(function, left, { right }, out))
            return true;
    }
    return Raise(std::string("arith op ") + kSymbols[op] + " on between '" + TypeName(lt)
        + "' and '" + TypeName(rt) + "'");
}

bool Vm::Compare(const Value& left, const Value& right, int32_t& result)
{
    Type lt = left.GetType();
    Type rt = right.GetType();
    // Tested first, so an object compared with itself gives 0 without a call to _cmp.
    if (left.RawEquals(right)) {
        result = 0;
        return true;
    }
    if (lt == rt) {
        switch (lt) {
        case Type::Integer:
            result = static_cast<int32_t>(
                static_cast<uint32_t>(left.AsInt()) - static_cast<uint32_t>(right.AsInt()));
            return true;
        case Type::Float:
            result = left.AsFloat() < right.AsFloat() ? -1 : 1;
            return true;
        case Type::String: {
            std::u16string_view a = left.AsString()->View();
            std::u16string_view b = right.AsString()->View();
            // C string comparison: stops at a NUL.
            size_t i = 0;
            for (;; ++i) {
                // Past its end a string reads as 0, so a prefix sorts first: "ab" against "abc"
                // differs at index 2, where 0 is less than 'c', and gives -1.
                char16_t ca = i < a.size() ? a[i] : 0;
                char16_t cb = i < b.size() ? b[i] : 0;
                if (ca != cb) {
                    result = ca < cb ? -1 : 1;
                    return true;
                }
                if (ca == 0) {
                    result = 0;
                    return true;
                }
            }
        }
        case Type::Table:
        case Type::Instance:
        case Type::UserData: {
            Value function;
            if (GetMetamethod(left, Metamethod::Cmp, function)) {
                Value out;
                // A _cmp that throws is the comparison's own error, not the metamethod's.
                if (!CallMetamethod(function, left, { right }, out))
                    break;
                // A _cmp that returns anything but an integer leads to the error below.
                if (out.Is(Type::Integer)) {
                    result = out.AsInt();
                    return true;
                }
            }
            break;
        }
        default:
            break;
        }
    } else if (left.IsNumber() && right.IsNumber()) {
        float a = left.ToFloat();
        float b = right.ToFloat();
        result = a == b ? 0 : (a < b ? -1 : 1);
        return true;
    } else if (lt == Type::Null) {
        result = -1;
        return true;
    } else if (rt == Type::Null) {
        result = 1;
        return true;
    }
    return Raise(
        "comparsion between '" + PrintableKey(left) + "' and '" + PrintableKey(right) + "'");
}

bool Vm::CreateClassInstance(Class* cls, Value& out)
{
    // Locking comes before the instance exists, so NewSlot can no longer change the class's
    // members once an instance depends on them.
    cls->Lock();
    out = Value(new Instance(*m_shared, cls));
    return true;
}

bool Vm::Clone(const Value& value, Value& out)
{
    switch (value.GetType()) {
    case Type::Table:
        out = Value(value.AsTable()->CloneTable());
        break;
    case Type::Array: {
        Array* copy = new Array(*m_shared);
        // Only one level is copied: an array nested in the original is shared with the copy.
        // Arrays return at once, as GetMetamethod finds nothing for them.
        copy->m_values = value.AsArray()->m_values;
        out = Value(copy);
        return true;
    }
    case Type::Instance: {
        Instance* original = value.AsInstance();
        Instance* copy = new Instance(*m_shared, original->GetClass());
        copy->m_values = original->m_values;
        out = Value(copy);
        break;
    }
    default:
        return Raise(std::string("cloning a ") + TypeName(value.GetType()));
    }
    Value function;
    // _cloned is called on the finished copy, with the original as its argument.
    if (GetMetamethod(out, Metamethod::Cloned, function)) {
        Value ignored;
        CallMetamethod(function, out, { value }, ignored); // its failure is ignored
    }
    return true;
}

} // namespace squirrel
