// The listing of compiled functions.
#include "Disassembler.h"

#include "Opcodes.h"
#include "Text.h"

#include <cstring>
#include <utility>

namespace squirrel {

namespace {

// Works on the narrowed text one char at a time, so a string holding a tab, a quote and x comes
// out as "\t\"x" inside its outer quotes. Types without a case of their own, tables and closures
// among them, show only their type name, which also keeps a listing from recursing into
// containers.
std::string ValueText(const Value& value)
{
    switch (value.GetType()) {
    case Type::String: {
        // Quoted, with the characters that would break a listing's line escaped.
        std::string text = "\"";
        for (char c : ToNarrow(value.AsString()->View())) {
            switch (c) {
            case '\n':
                text += "\\n";
                break;
            case '\t':
                text += "\\t";
                break;
            case '\r':
                text += "\\r";
                break;
            case '"':
            case '\\':
                text += '\\';
                text += c;
                break;
            default:
                text += c;
            }
        }
        return text + "\"";
    }
    case Type::Integer:
        return std::to_string(value.AsInt());
    case Type::Float:
        return FormatFloat("%g", value.AsFloat());
    case Type::Null:
        return "null";
    default:
        return TypeName(value.GetType());
    }
}

// One operand as its kind in the opcode table reads it; empty for an unused one.
std::string OperandText(const FunctionProto& proto, OperandKind kind, int32_t value, size_t pc)
{
    // Indexed by the comparison kind, in the same order the interpreter's comparison jumps use: 0
    // is <, 3 is >=, 4 is == and 5 is !=.
    static const char* const kComparisons[] = { "<", "<=", ">", ">=", "==", "!=" };
    switch (kind) {
    case OperandKind::None:
        return {};
    case OperandKind::Register:
        return "r" + std::to_string(value);
    case OperandKind::RegisterOrNone:
        // Two encodings mean that no register is given: -1 and kNoRegister. Both print as a dash,
        // so the operand still shows up in the line instead of being dropped like an empty one.
        return value == -1 || value == kNoRegister ? "-" : "r" + std::to_string(value);
    case OperandKind::Literal:
        // The index is checked before the literal is read, so a bad operand still lists as its
        // bare number, such as k12, instead of reading outside m_literals.
        return "k" + std::to_string(value)
            + (value >= 0 && static_cast<size_t>(value) < proto.m_literals.size()
                    ? " " + ValueText(proto.m_literals[static_cast<size_t>(value)])
                    : std::string());
    case OperandKind::FloatBits: {
        float number;
        // The operand carries the float's bits, not a converted number, so they are copied as they
        // are; a cast would turn 1065353216 into 1.06535e+09 instead of 1.
        std::memcpy(&number, &value, sizeof number);
        return FormatFloat("%g", number);
    }
    case OperandKind::Jump:
        // Offsets count from the instruction after the jump, because the interpreter has already
        // advanced pc when it adds them: an offset of -3 at 10 leads to 8. The sum is made in 64
        // bits so that it cannot overflow.
        return "->" + std::to_string(static_cast<int64_t>(pc) + 1 + value);
    case OperandKind::Prototype:
        return "f" + std::to_string(value);
    case OperandKind::Outer:
        return "outer" + std::to_string(value);
    case OperandKind::Comparison:
    case OperandKind::IntComparison:
        return value >= 0 && value <= 5 ? kComparisons[value] : "?" + std::to_string(value);
    case OperandKind::Member:
        // The low 16 bits are the register and the bits above mark a static member, so 0x10005
        // prints as "r5 static".
        return "r" + std::to_string(value & 0xFFFF) + ((value >> 16) != 0 ? " static" : "");
    case OperandKind::Integer:
    case OperandKind::Count:
    case OperandKind::Immediate:
        return std::to_string(value);
    }
    return "?";
}

void List(const FunctionProto& proto, std::string& out, const std::string& indent)
{
    out += indent + "function " + ValueText(proto.m_name)
        + " stack=" + std::to_string(proto.m_stackSize) + (proto.m_varParams ? " varargs" : "")
        + (proto.m_isGenerator ? " generator" : "") + "\n";
    for (size_t pc = 0; pc < proto.m_code.size(); ++pc) {
        const Instruction& in = proto.m_code[pc];
        out += indent + "  " + std::to_string(pc) + " ["
            + std::to_string(proto.LineAt(static_cast<int32_t>(pc))) + "] ";
        // Checked before kOpcodes is indexed; an unknown opcode prints its number and the listing
        // goes on with the next instruction.
        if (in.op >= OP_Count) {
            out += "? " + std::to_string(in.op) + "\n";
            continue;
        }
        const OpcodeInfo& info = kOpcodes[in.op];
        out += info.name;
        const std::pair<char, std::string> operands[] = {
            { 'a', OperandText(proto, info.a, in.a, pc) },
            { 'b', OperandText(proto, info.b, in.b, pc) },
            { 'c', OperandText(proto, info.c, in.c, pc) },
            { 'd', OperandText(proto, info.d, in.d, pc) },
        };
        for (const auto& [letter, text] : operands) {
            if (!text.empty())
                out += std::string(" ") + letter + "=" + text;
        }
        out += "\n";
    }
    for (size_t i = 0; i < proto.m_literals.size(); ++i)
        out += indent + "  literal " + std::to_string(i) + ": " + ValueText(proto.m_literals[i])
            + "\n";
    for (const LocalVariableInfo& local : proto.m_locals)
        out += indent + "  local " + ValueText(local.name) + " r" + std::to_string(local.position)
            + " pc " + std::to_string(local.startPc) + ".." + std::to_string(local.endPc) + "\n";
    // Children follow the whole of their parent, four spaces deeper for each level of nesting.
    // Their order here is their index in m_functions, which is what an "f" operand refers to.
    for (const Value& child : proto.m_functions)
        List(*child.AsProto(), out, indent + "    ");
}

} // namespace

std::string Disassemble(const FunctionProto& proto)
{
    std::string out;
    List(proto, out, "");
    return out;
}

} // namespace squirrel
