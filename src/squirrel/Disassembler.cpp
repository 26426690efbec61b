// The listing of compiled functions.
#include "Disassembler.h"

#include "Opcodes.h"
#include "Text.h"

namespace squirrel {

namespace {

const char* OpcodeName(int op)
{
    static const char* const kNames[] = {
#define SQUIRREL_OPCODE_NAME(name, operands) #name,
        SQUIRREL_OPCODES(SQUIRREL_OPCODE_NAME)
#undef SQUIRREL_OPCODE_NAME
    };
    return op < OP_Count ? kNames[op] : "?";
}

std::string ValueText(const Value& value)
{
    switch (value.GetType()) {
    case Type::String:
        return "\"" + ToNarrow(value.AsString()->View()) + "\"";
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

void List(const FunctionProto& proto, std::string& out, const std::string& indent)
{
    out += indent + "function " + ValueText(proto.m_name)
        + " stack=" + std::to_string(proto.m_stackSize) + (proto.m_varParams ? " varargs" : "")
        + (proto.m_isGenerator ? " generator" : "") + "\n";
    for (size_t pc = 0; pc < proto.m_code.size(); ++pc) {
        const Instruction& in = proto.m_code[pc];
        out += indent + "  " + std::to_string(pc) + " ["
            + std::to_string(proto.LineAt(static_cast<int32_t>(pc))) + "] " + OpcodeName(in.op)
            + " a=" + std::to_string(in.a) + " b=" + std::to_string(in.b)
            + " c=" + std::to_string(in.c) + " d=" + std::to_string(in.d) + "\n";
    }
    for (size_t i = 0; i < proto.m_literals.size(); ++i)
        out += indent + "  literal " + std::to_string(i) + ": " + ValueText(proto.m_literals[i])
            + "\n";
    for (const LocalVariableInfo& local : proto.m_locals)
        out += indent + "  local " + ValueText(local.name) + " r" + std::to_string(local.position)
            + " pc " + std::to_string(local.startPc) + ".." + std::to_string(local.endPc) + "\n";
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
