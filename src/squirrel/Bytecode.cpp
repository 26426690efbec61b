// Bytecode files. The reader trusts nothing: every index and jump of the code is checked, and
// loaded functions get a full register window so that no 8-bit register is outside the frame.
#include "Bytecode.h"

#include "Opcodes.h"
#include "SharedState.h"

#include <cstring>

namespace squirrel {

namespace {

// Turns a function prototype and its nested functions into a flat byte string and back.
// WriteBytecode puts a tag and a version before the tree that Writer emits depth first;
// ReadBytecode demands the same header, lets Reader rebuild the tree and accepts it only if no
// byte is left over. The data carries no field names or offsets, so Writer and Reader must agree
// on the order of fields, and a change to one needs the same change in the other. Each prototype
// is validated after its parts are read, because the limits for its operands come from its own
// lists. A failure travels up as false and ends the whole read.
constexpr uint32_t kFormatVersion = 1;
// As many registers as an 8-bit operand can name, 0 to 255. The 32-bit operand b and register
// ranges can go past that, so they are checked against this size.
constexpr int32_t kFrameSize = 256;
constexpr uint32_t kMaxCount = 1 << 24;
// Bounds the recursion of Reader::Proto. The outermost function has depth 0, so depth 200 still
// passes and 201 fails.
constexpr int kMaxDepth = 200;

// These numbers are stored in the files, so reordering them would change the meaning of existing
// bytecode.
enum class ValueTag : uint8_t { Null, Integer, Float, Bool, String };

class Writer {
public:
    void U8(uint8_t value) { m_bytes.push_back(static_cast<char>(value)); }
    // Copies the bytes in the machine's own order, and Reader::U32 does the same.
    void U32(uint32_t value) { m_bytes.append(reinterpret_cast<const char*>(&value), 4); }
    void I32(int32_t value) { U32(static_cast<uint32_t>(value)); }

    void Item(const Value& value)
    {
        switch (value.GetType()) {
        case Type::Integer:
            U8(static_cast<uint8_t>(ValueTag::Integer));
            I32(value.AsInt());
            break;
        case Type::Float: {
            U8(static_cast<uint8_t>(ValueTag::Float));
            uint32_t bits;
            float f = value.AsFloat();
            // Copying the bits keeps the exact value, including negative zero and NaN, which a
            // conversion to text or integer could lose.
            std::memcpy(&bits, &f, 4);
            U32(bits);
            break;
        }
        case Type::Bool:
            U8(static_cast<uint8_t>(ValueTag::Bool));
            U8(value.AsBool() ? 1 : 0);
            break;
        case Type::String: {
            U8(static_cast<uint8_t>(ValueTag::String));
            std::u16string_view text = value.AsString()->View();
            // The length counts 16-bit units, not bytes: "ab" is stored as 2 followed by four
            // bytes.
            U32(static_cast<uint32_t>(text.size()));
            for (char16_t unit : text) {
                U8(static_cast<uint8_t>(unit & 0xFF));
                U8(static_cast<uint8_t>(unit >> 8));
            }
            break;
        }
        // Null comes here, and so does a value of a type that has no tag, which is then read back
        // as null.
        default:
            U8(static_cast<uint8_t>(ValueTag::Null));
            break;
        }
    }

    void Proto(const FunctionProto& proto)
    {
        Item(proto.m_name);
        Item(proto.m_sourceName);
        I32(proto.m_stackSize);
        U8(proto.m_varParams ? 1 : 0);
        U8(proto.m_isGenerator ? 1 : 0);
        U32(static_cast<uint32_t>(proto.m_parameters.size()));
        for (const Value& name : proto.m_parameters)
            Item(name);
        U32(static_cast<uint32_t>(proto.m_outers.size()));
        for (const OuterVariable& outer : proto.m_outers) {
            U8(static_cast<uint8_t>(outer.source));
            I32(outer.index);
            Item(outer.name);
        }
        U32(static_cast<uint32_t>(proto.m_literals.size()));
        for (const Value& literal : proto.m_literals)
            Item(literal);
        U32(static_cast<uint32_t>(proto.m_functions.size()));
        // The order of the children must be kept, since instructions name a nested function by its
        // index in this list.
        for (const Value& child : proto.m_functions)
            Proto(*child.AsProto());
        U32(static_cast<uint32_t>(proto.m_code.size()));
        for (const Instruction& in : proto.m_code) {
            // An instruction takes eight bytes: four single ones, with c and d before b, and then
            // b as 32 bits.
            U8(in.op);
            U8(in.a);
            U8(in.c);
            U8(in.d);
            I32(in.b);
        }
        U32(static_cast<uint32_t>(proto.m_lines.size()));
        for (const LineInfo& line : proto.m_lines) {
            I32(line.line);
            I32(line.pc);
        }
        U32(static_cast<uint32_t>(proto.m_locals.size()));
        for (const LocalVariableInfo& local : proto.m_locals) {
            Item(local.name);
            I32(local.startPc);
            I32(local.endPc);
            I32(local.position);
        }
    }

    std::string m_bytes;
};

// A cursor over bytes it does not own, so their memory must outlive the reader. After a method
// returns false its output may be partly filled and must not be used.
class Reader {
public:
    Reader(SharedState& shared, std::string_view bytes)
        : m_shared(shared)
        , m_bytes(bytes)
    {
    }

    bool U8(uint8_t& out)
    {
        if (m_at >= m_bytes.size())
            return false;
        out = static_cast<uint8_t>(m_bytes[m_at++]);
        return true;
    }
    bool U32(uint32_t& out)
    {
        // m_at never passes the size, so this subtraction cannot wrap, whereas a sum of m_at and a
        // large length could.
        if (m_bytes.size() - m_at < 4)
            return false;
        std::memcpy(&out, m_bytes.data() + m_at, 4);
        m_at += 4;
        return true;
    }
    bool I32(int32_t& out)
    {
        uint32_t value;
        if (!U32(value))
            return false;
        out = static_cast<int32_t>(value);
        return true;
    }
    bool Count(uint32_t& out)
    {
        // A list element takes at least one byte, so a count above the bytes left cannot be
        // honest. With 20 bytes left a count of 1000 fails here, before a resize allocates memory
        // for it.
        return U32(out) && out <= kMaxCount && out <= m_bytes.size() - m_at;
    }

    bool Item(Value& out)
    {
        uint8_t tag;
        if (!U8(tag))
            return false;
        // A tag outside the enum matches no case and ends at the false below the switch.
        switch (static_cast<ValueTag>(tag)) {
        case ValueTag::Null:
            out = Value();
            return true;
        case ValueTag::Integer: {
            int32_t value;
            if (!I32(value))
                return false;
            out = Value::Integer(value);
            return true;
        }
        case ValueTag::Float: {
            uint32_t bits;
            if (!U32(bits))
                return false;
            float value;
            std::memcpy(&value, &bits, 4);
            out = Value::Float(value);
            return true;
        }
        case ValueTag::Bool: {
            uint8_t value;
            if (!U8(value))
                return false;
            out = Value::Bool(value != 0);
            return true;
        }
        case ValueTag::String: {
            uint32_t length;
            // Dividing the rest by two avoids doubling length, which could overflow. Nine bytes
            // left allow at most four units.
            if (!U32(length) || length > (m_bytes.size() - m_at) / 2)
                return false;
            std::u16string text(length, u'\0');
            for (uint32_t i = 0; i < length; ++i) {
                uint8_t low = 0, high = 0;
                // The length check has already made sure that these bytes exist, so the results
                // need no test.
                U8(low);
                U8(high);
                text[i] = static_cast<char16_t>(low | (high << 8));
            }
            out = m_shared.MakeString(std::u16string_view(text));
            return true;
        }
        }
        return false;
    }

    // parentOuters is the number of outer variables of the enclosing function, the limit for
    // captures that go through it. The outermost function gets 0, so no such capture passes there.
    bool Proto(FunctionProto& proto, int32_t parentOuters, int depth)
    {
        if (depth > kMaxDepth)
            return false;
        uint8_t varParams, generator;
        uint32_t count;
        if (!Item(proto.m_name) || !Item(proto.m_sourceName) || !I32(proto.m_stackSize)
            || !U8(varParams) || !U8(generator))
            return false;
        proto.m_varParams = varParams != 0;
        proto.m_isGenerator = generator != 0;
        // The stored size was read only to move past it. The operand checks admit registers up to
        // 255, so the frame must have room for them whatever the file says.
        proto.m_stackSize = kFrameSize;
        // A function has at least `this` as a parameter, so an empty list is refused.
        if (!Count(count) || count == 0 || count > 255)
            return false;
        proto.m_parameters.resize(count);
        for (Value& name : proto.m_parameters)
            if (!Item(name))
                return false;
        if (!Count(count))
            return false;
        for (uint32_t i = 0; i < count; ++i) {
            uint8_t source;
            OuterVariable outer;
            // The range is tested on the raw byte, before the cast to the enum below.
            if (!U8(source) || source > 2 || !I32(outer.index) || !Item(outer.name))
                return false;
            outer.source = static_cast<OuterVariable::Source>(source);
            // A local capture names a register of the enclosing function, and that frame also has
            // kFrameSize registers.
            if (outer.source == OuterVariable::Source::Local
                && (outer.index < 0 || outer.index >= kFrameSize))
                return false;
            // If the enclosing function has two outer variables, indexes 0 and 1 pass and 2 fails.
            if (outer.source == OuterVariable::Source::Outer
                && (outer.index < 0 || outer.index >= parentOuters))
                return false;
            if (outer.source == OuterVariable::Source::Symbol && !outer.name.Is(Type::String))
                return false;
            proto.m_outers.push_back(outer);
        }
        if (!Count(count))
            return false;
        proto.m_literals.resize(count);
        for (Value& literal : proto.m_literals)
            if (!Item(literal))
                return false;
        if (!Count(count))
            return false;
        for (uint32_t i = 0; i < count; ++i) {
            auto* child = new FunctionProto();
            Value childRef(child);
            // The outers must come before the functions in the format, since their final number is
            // the child's limit here. childRef holds the child meanwhile, so an early return
            // releases it.
            if (!Proto(*child, static_cast<int32_t>(proto.m_outers.size()), depth + 1))
                return false;
            proto.m_functions.push_back(childRef);
        }
        // Validate looks at the last instruction, so the code must not be empty.
        if (!Count(count) || count == 0)
            return false;
        proto.m_code.resize(count);
        for (Instruction& in : proto.m_code)
            if (!U8(in.op) || !U8(in.a) || !U8(in.c) || !U8(in.d) || !I32(in.b))
                return false;
        if (!Count(count))
            return false;
        proto.m_lines.resize(count);
        for (LineInfo& line : proto.m_lines)
            if (!I32(line.line) || !I32(line.pc))
                return false;
        if (!Count(count))
            return false;
        proto.m_locals.resize(count);
        for (LocalVariableInfo& local : proto.m_locals)
            if (!Item(local.name) || !I32(local.startPc) || !I32(local.endPc)
                || !I32(local.position) || local.position < 0 || local.position >= kFrameSize)
                return false;
        // Only now are the literals, functions, outers and code complete, and the operand checks
        // need their sizes.
        return Validate(proto);
    }

    // Every operand must hold what its kind in the opcode table says, and stay inside what the
    // function has.
    static bool Validate(const FunctionProto& proto)
    {
        const int32_t size = static_cast<int32_t>(proto.m_code.size());
        // With a return as the last instruction, execution cannot run off the end of the code.
        if (proto.m_code.back().op != OP_Return)
            return false;
        for (int32_t pc = 0; pc < size; ++pc) {
            const Instruction& in = proto.m_code[static_cast<size_t>(pc)];
            // Must come before the lookup below, which uses the opcode as an index into kOpcodes.
            if (in.op >= OP_Count)
                return false;
            const OpcodeInfo& info = kOpcodes[in.op];
            auto operand = [&](OperandKind kind, int32_t value) {
                return OperandHolds(proto, kind, value, pc);
            };
            // The order matters: the single operands are tested first, so SpanFits adds up only
            // values that have passed their own checks.
            if (!operand(info.a, in.a) || !operand(info.b, in.b) || !operand(info.c, in.c)
                || !operand(info.d, in.d) || !SpanFits(proto, in, info.span, pc))
                return false;
        }
        return true;
    }

    static bool OperandHolds(
        const FunctionProto& proto, OperandKind kind, int32_t value, int32_t pc)
    {
        auto reg = [](int32_t r) { return r >= 0 && r < kFrameSize; };
        // The sign is tested before the cast, which would otherwise make a negative index a huge
        // one.
        auto index
            = [](int32_t i, size_t count) { return i >= 0 && static_cast<size_t>(i) < count; };
        switch (kind) {
        case OperandKind::Register:
            return reg(value);
        case OperandKind::RegisterOrNone:
            // Only b can be -1 here. The other operands are unsigned bytes, so a stored 255 means
            // register 255.
            return value == -1 || reg(value);
        case OperandKind::Literal:
            return index(value, proto.m_literals.size());
        case OperandKind::Jump: {
            // A jump counts from the next instruction: at pc 10 a value of -3 leads to 8. The
            // 64-bit sum cannot overflow, even for the largest 32-bit distance.
            int64_t target = int64_t(pc) + 1 + value;
            return target >= 0 && target < static_cast<int64_t>(proto.m_code.size());
        }
        case OperandKind::Prototype:
            return index(value, proto.m_functions.size());
        case OperandKind::Outer:
            return index(value, proto.m_outers.size());
        case OperandKind::Count:
            return value >= 0;
        case OperandKind::Comparison:
            return value >= 0 && value <= 5;
        case OperandKind::IntComparison:
            return value >= 0 && value <= 3;
        case OperandKind::Member:
            return reg(value & 0xFFFF) && (value >> 16) <= 1;
        case OperandKind::None:
        case OperandKind::Integer:
        case OperandKind::FloatBits:
        case OperandKind::Immediate:
            // No bit pattern of these kinds is used as an index or a position, so there is nothing
            // to limit.
            return true;
        }
        return false;
    }

    static bool SpanFits(
        const FunctionProto& proto, const Instruction& in, OperandSpan span, int32_t pc)
    {
        switch (span) {
        case OperandSpan::None:
            return true;
        case OperandSpan::Nulls:
            return in.a + in.b <= kFrameSize;
        case OperandSpan::Call:
            // The call takes c registers starting after b. With b at 250, five end at register 255
            // and fit, while six give 257 and fail. At least one is required.
            return in.c >= 1 && in.b + 1 + in.c <= kFrameSize;
        case OperandSpan::Foreach:
            // Four registers are in use, a to a + 3, so 252 is the highest a that fits.
            return in.a + 3 < kFrameSize;
        case OperandSpan::DataFollows:
            // The bounds test comes first, so the next instruction is looked at only if there is
            // one.
            return static_cast<size_t>(pc) + 1 < proto.m_code.size()
                && proto.m_code[static_cast<size_t>(pc) + 1].op == OP_Data;
        }
        return false;
    }

    bool AtEnd() const { return m_at == m_bytes.size(); }

private:
    SharedState& m_shared;
    std::string_view m_bytes;
    // Grows only after a length check, so it stays at or below the size of m_bytes; the
    // subtractions in U32, Count and Item depend on that.
    size_t m_at = 0;
};

} // namespace

std::string WriteBytecode(const FunctionProto& proto)
{
    // The header takes six bytes, two for the tag and four for the version, and the prototype
    // follows directly.
    Writer writer;
    writer.U8(kBytecodeTag);
    writer.U8(kBytecodeTag);
    writer.U32(kFormatVersion);
    writer.Proto(proto);
    return writer.m_bytes;
}

std::optional<Value> ReadBytecode(SharedState& shared, std::string_view bytes)
{
    Reader reader(shared, bytes);
    uint8_t first, second;
    uint32_t version;
    if (!reader.U8(first) || !reader.U8(second) || first != kBytecodeTag || second != kBytecodeTag
        || !reader.U32(version) || version != kFormatVersion)
        return std::nullopt;
    auto* proto = new FunctionProto();
    Value result(proto);
    // Bytes left after the outermost function make the read fail too. On failure result goes out
    // of scope and lets go of the partly built tree.
    if (!reader.Proto(*proto, 0, 0) || !reader.AtEnd())
        return std::nullopt;
    return result;
}

} // namespace squirrel
