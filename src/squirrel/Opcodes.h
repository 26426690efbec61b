// The instruction set. Each instruction has an 8-bit opcode, three 8-bit operands (a, c, d)
// and one 32-bit operand (b). Registers are relative to the frame base, where `this` is 0.
#pragma once

namespace squirrel {

// What an operand holds. The bytecode validator checks each operand by its kind and the
// disassembler prints it by its kind, so both follow this table.
enum class OperandKind : unsigned char {
    None, // not used
    Register, // a register of the frame
    RegisterOrNone, // a register, or 255 (in a, c, d) or -1 (in b) for none
    Literal, // an index into the function's literals
    Integer, // a signed integer
    FloatBits, // the bits of a float
    Jump, // an offset from the instruction after this one (for CmpJzI: after its Data)
    Prototype, // an index into the function's nested prototypes
    Outer, // an index into the function's outer variables
    Count, // a count of at least 0
    Comparison, // 0 Lt, 1 Le, 2 Gt, 3 Ge, 4 Eq, 5 Ne
    IntComparison, // 0 Lt, 1 Le, 2 Gt, 3 Ge
    Member, // a register, with 1 << 16 added for a static member
    Immediate, // a value the instruction reads as it is (size hints, flags, ++ or --)
};

// What an instruction's operands span together, beyond each operand's own kind.
enum class OperandSpan : unsigned char {
    None,
    Nulls, // registers a .. a + b - 1
    Call, // the function in b, then c arguments with `this`: registers b .. b + c
    Foreach, // registers a .. a + 3
    DataFollows, // the next instruction is its Data
};

// X(name, a, b, c, d, span, what the operands are)
#define SQUIRREL_OPCODES(X)                                                                        \
    X(LoadNulls, Register, Count, None, None, Nulls, "a=first b=count")                            \
    X(Load, Register, Literal, None, None, None, "a=target b=literal")                             \
    X(LoadInt, Register, Integer, None, None, None, "a=target b=integer")                          \
    X(LoadFloat, Register, FloatBits, None, None, None, "a=target b=float bits")                   \
    X(LoadBool, Register, Immediate, None, None, None, "a=target b=0|1")                           \
    X(LoadRoot, Register, None, None, None, None, "a=target")                                      \
    X(Move, Register, Register, None, None, None, "a=target b=source")                             \
    X(GetK, Register, Literal, Register, None, None, "a=target c=object b=literal key")            \
    X(Get, Register, None, Register, Register, None, "a=target c=object d=key")                    \
    X(GetParent, Register, Register, None, None, None, "a=target b=object")                        \
    X(Set, RegisterOrNone, Register, Register, Register, None,                                     \
        "a=target|255 b=object c=key d=value")                                                     \
    X(SetK, RegisterOrNone, Literal, Register, Register, None,                                     \
        "a=target|255 c=object b=literal key d=value")                                             \
    X(SetKeep, RegisterOrNone, Register, Register, Register, None,                                 \
        "a=target|255 b=object c=key d=value; a slot that refuses the value keeps its own")        \
    X(NewSlot, RegisterOrNone, Register, Register, Register, None,                                 \
        "a=target|255 b=object c=key d=value")                                                     \
    X(NewMember, RegisterOrNone, Member, Register, Register, None,                                 \
        "a=attributes|255 b=object|static<<16 c=key d=value")                                      \
    X(GetOuter, Register, Outer, None, None, None, "a=target b=outer index")                       \
    X(Delete, Register, Register, Register, None, None, "a=target b=object c=key")                 \
    X(PrepCall, Register, Register, Register, Register, None,                                      \
        "a=function target d=this target c=object b=key register")                                 \
    X(PrepCallK, Register, Literal, Register, Register, None,                                      \
        "a=function target d=this target c=object b=literal key")                                  \
    X(Call, Register, Register, Count, None, Call,                                                 \
        "a=target b=function register c=argument count with this")                                 \
    X(TailCall, None, Register, Count, None, Call,                                                 \
        "b=function register c=argument count with this")                                          \
    X(Return, RegisterOrNone, None, None, None, None, "a=value register|255")                      \
    X(Closure, Register, Prototype, None, None, None, "a=target b=prototype index")                \
    X(NewTable, Register, Immediate, None, None, None, "a=target b=size hint")                     \
    X(NewArray, Register, Immediate, None, None, None, "a=target b=size hint")                     \
    X(Append, Register, Register, None, None, None, "a=array b=value")                             \
    X(NewClass, Register, RegisterOrNone, RegisterOrNone, None, None,                              \
        "a=target b=base|-1 c=attributes|255")                                                     \
    X(Add, Register, Register, Register, None, None, "a=target b=left c=right")                    \
    X(Sub, Register, Register, Register, None, None, "a=target b=left c=right")                    \
    X(Mul, Register, Register, Register, None, None, "a=target b=left c=right")                    \
    X(Div, Register, Register, Register, None, None, "a=target b=left c=right")                    \
    X(Mod, Register, Register, Register, None, None, "a=target b=left c=right")                    \
    X(BitAnd, Register, Register, Register, None, None, "a=target b=left c=right")                 \
    X(BitOr, Register, Register, Register, None, None, "a=target b=left c=right")                  \
    X(BitXor, Register, Register, Register, None, None, "a=target b=left c=right")                 \
    X(Shl, Register, Register, Register, None, None, "a=target b=left c=right")                    \
    X(Shr, Register, Register, Register, None, None, "a=target b=left c=right")                    \
    X(UShr, Register, Register, Register, None, None, "a=target b=left c=right")                   \
    X(AddI, Register, Integer, Register, None, None, "a=target c=left b=integer")                  \
    X(SubI, Register, Integer, Register, None, None, "a=target c=left b=integer")                  \
    X(MulI, Register, Integer, Register, None, None, "a=target c=left b=integer")                  \
    X(DivI, Register, Integer, Register, None, None, "a=target c=left b=integer")                  \
    X(ModI, Register, Integer, Register, None, None, "a=target c=left b=integer")                  \
    X(LtI, Register, Integer, Register, None, None, "a=target c=left b=integer")                   \
    X(LeI, Register, Integer, Register, None, None, "a=target c=left b=integer")                   \
    X(GtI, Register, Integer, Register, None, None, "a=target c=left b=integer")                   \
    X(GeI, Register, Integer, Register, None, None, "a=target c=left b=integer")                   \
    X(Eq, Register, Register, Register, None, None, "a=target b=left c=right")                     \
    X(Ne, Register, Register, Register, None, None, "a=target b=left c=right")                     \
    X(Lt, Register, Register, Register, None, None, "a=target b=left c=right")                     \
    X(Le, Register, Register, Register, None, None, "a=target b=left c=right")                     \
    X(Gt, Register, Register, Register, None, None, "a=target b=left c=right")                     \
    X(Ge, Register, Register, Register, None, None, "a=target b=left c=right")                     \
    X(In, Register, Register, Register, None, None, "a=target b=key c=object")                     \
    X(InstanceOf, Register, Register, Register, None, None, "a=target b=instance c=class")         \
    X(Neg, Register, Register, None, None, None, "a=target b=source")                              \
    X(Not, Register, Register, None, None, None, "a=target b=source")                              \
    X(BitNot, Register, Register, None, None, None, "a=target b=source")                           \
    X(TypeOf, Register, Register, None, None, None, "a=target b=source")                           \
    X(Clone, Register, Register, None, None, None, "a=target b=source")                            \
    X(Resume, Register, Register, None, None, None, "a=target b=generator")                        \
    X(Delegate, Register, Register, Register, None, None, "a=target b=delegate c=table")           \
    X(Inc, Register, Register, None, Immediate, None, "a=target b=source d=1 for ++, 255 for --")  \
    X(Jmp, None, Jump, None, None, None, "b=offset")                                               \
    X(Jz, Register, Jump, None, None, None, "a=condition b=offset")                                \
    X(Jnz, Register, Jump, None, None, None, "a=condition b=offset")                               \
    X(CmpJz, Comparison, Jump, Register, Register, None,                                           \
        "a=comparison c=left d=right b=offset taken when false")                                   \
    X(CmpJzI, IntComparison, Integer, Register, None, DataFollows,                                 \
        "a=comparison c=left b=integer; the next instruction holds the offset")                    \
    X(Data, None, Jump, None, None, None, "b=operand of the instruction before; never executed")   \
    X(Foreach, Register, Jump, None, None, Foreach,                                                \
        "a=container (a+1 index, a+2 value, a+3 iterator) b=exit offset")                          \
    X(PushTrap, Register, Jump, None, None, None, "a=exception target b=handler offset")           \
    X(PopTrap, None, Count, None, None, None, "b=count")                                           \
    X(Throw, Register, None, None, None, None, "a=value")                                          \
    X(Yield, RegisterOrNone, None, None, None, None, "a=value|255")                                \
    X(Line, None, Immediate, None, None, None, "b=line (debug information only)")                  \
    X(VargC, Register, None, None, None, None, "a=target")                                         \
    X(GetVargv, Register, Register, None, None, None, "a=target b=index register")                 \
    X(CmpJnz, Comparison, Jump, Register, Register, None,                                          \
        "a=comparison c=left d=right b=offset taken when true")                                    \
    X(CmpJnzI, IntComparison, Integer, Register, None, DataFollows,                                \
        "a=comparison c=left b=integer; the next instruction holds the offset taken when true")

enum Opcode : unsigned char {
#define SQUIRREL_OPCODE_ENUM(name, a, b, c, d, span, operands) OP_##name,
    SQUIRREL_OPCODES(SQUIRREL_OPCODE_ENUM)
#undef SQUIRREL_OPCODE_ENUM
        OP_Count
};

constexpr unsigned char kNoRegister = 255;

// An instruction's operand kinds, in the order a, b, c, d, and what they span.
struct OpcodeInfo {
    const char* name;
    OperandKind a, b, c, d;
    OperandSpan span;
    const char* operands;
};

inline constexpr OpcodeInfo kOpcodes[] = {
#define SQUIRREL_OPCODE_INFO(name, a, b, c, d, span, operands)                                     \
    { #name, OperandKind::a, OperandKind::b, OperandKind::c, OperandKind::d, OperandSpan::span,    \
        operands },
    SQUIRREL_OPCODES(SQUIRREL_OPCODE_INFO)
#undef SQUIRREL_OPCODE_INFO
};
static_assert(sizeof kOpcodes / sizeof kOpcodes[0] == OP_Count);

} // namespace squirrel
