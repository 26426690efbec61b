// The instruction set. Each instruction has an 8-bit opcode, three 8-bit operands (a, c, d)
// and one 32-bit operand (b). Registers are relative to the frame base, where `this` is 0.
#pragma once

namespace squirrel {

// X(name, operands)
#define SQUIRREL_OPCODES(X)                                                                        \
    X(LoadNulls, "a=first b=count")                                                                \
    X(Load, "a=target b=literal")                                                                  \
    X(LoadInt, "a=target b=integer")                                                               \
    X(LoadFloat, "a=target b=float bits")                                                          \
    X(LoadBool, "a=target b=0|1")                                                                  \
    X(LoadRoot, "a=target")                                                                        \
    X(Move, "a=target b=source")                                                                   \
    X(GetK, "a=target c=object b=literal key")                                                     \
    X(Get, "a=target c=object d=key")                                                              \
    X(GetParent, "a=target b=object")                                                              \
    X(Set, "a=target|255 b=object c=key d=value")                                                  \
    X(SetK, "a=target|255 c=object b=literal key d=value")                                         \
    X(NewSlot, "a=target|255 b=object c=key d=value")                                              \
    X(NewMember, "a=attributes|255 b=object|static<<16 c=key d=value")                             \
    X(GetOuter, "a=target b=outer index")                                                          \
    X(Delete, "a=target b=object c=key")                                                           \
    X(PrepCall, "a=function target d=this target c=object b=key register")                         \
    X(PrepCallK, "a=function target d=this target c=object b=literal key")                         \
    X(Call, "a=target b=function register c=argument count with this")                             \
    X(TailCall, "b=function register c=argument count with this")                                  \
    X(Return, "a=value register|255")                                                              \
    X(Closure, "a=target b=prototype index")                                                       \
    X(NewTable, "a=target b=size hint")                                                            \
    X(NewArray, "a=target b=size hint")                                                            \
    X(Append, "a=array b=value")                                                                   \
    X(NewClass, "a=target b=base|-1 c=attributes|255")                                             \
    X(Add, "a=target b=left c=right")                                                              \
    X(Sub, "a=target b=left c=right")                                                              \
    X(Mul, "a=target b=left c=right")                                                              \
    X(Div, "a=target b=left c=right")                                                              \
    X(Mod, "a=target b=left c=right")                                                              \
    X(BitAnd, "a=target b=left c=right")                                                           \
    X(BitOr, "a=target b=left c=right")                                                            \
    X(BitXor, "a=target b=left c=right")                                                           \
    X(Shl, "a=target b=left c=right")                                                              \
    X(Shr, "a=target b=left c=right")                                                              \
    X(UShr, "a=target b=left c=right")                                                             \
    X(AddI, "a=target c=left b=integer")                                                           \
    X(SubI, "a=target c=left b=integer")                                                           \
    X(MulI, "a=target c=left b=integer")                                                           \
    X(DivI, "a=target c=left b=integer")                                                           \
    X(ModI, "a=target c=left b=integer")                                                           \
    X(LtI, "a=target c=left b=integer")                                                            \
    X(LeI, "a=target c=left b=integer")                                                            \
    X(GtI, "a=target c=left b=integer")                                                            \
    X(GeI, "a=target c=left b=integer")                                                            \
    X(Eq, "a=target b=left c=right")                                                               \
    X(Ne, "a=target b=left c=right")                                                               \
    X(Lt, "a=target b=left c=right")                                                               \
    X(Le, "a=target b=left c=right")                                                               \
    X(Gt, "a=target b=left c=right")                                                               \
    X(Ge, "a=target b=left c=right")                                                               \
    X(In, "a=target b=key c=object")                                                               \
    X(InstanceOf, "a=target b=instance c=class")                                                   \
    X(Neg, "a=target b=source")                                                                    \
    X(Not, "a=target b=source")                                                                    \
    X(BitNot, "a=target b=source")                                                                 \
    X(TypeOf, "a=target b=source")                                                                 \
    X(Clone, "a=target b=source")                                                                  \
    X(Resume, "a=target b=generator")                                                              \
    X(Delegate, "a=target b=delegate c=table")                                                     \
    X(Inc, "a=target b=source d=1 for ++, 255 for --")                                             \
    X(Jmp, "b=offset")                                                                             \
    X(Jz, "a=condition b=offset")                                                                  \
    X(Jnz, "a=condition b=offset")                                                                 \
    X(CmpJz, "a=comparison (Lt Le Gt Ge Eq Ne) c=left d=right b=offset taken when false")          \
    X(CmpJzI,                                                                                      \
        "a=comparison (Lt Le Gt Ge) c=left b=integer; the next instruction holds the offset")      \
    X(Data, "b=operand of the instruction before; never executed")                                 \
    X(Foreach, "a=container (a+1 index, a+2 value, a+3 iterator) b=exit offset")                   \
    X(PushTrap, "a=exception target b=handler offset")                                             \
    X(PopTrap, "b=count")                                                                          \
    X(Throw, "a=value")                                                                            \
    X(Yield, "a=value|255")                                                                        \
    X(Line, "b=line (debug information only)")                                                     \
    X(VargC, "a=target")                                                                           \
    X(GetVargv, "a=target b=index register")

enum Opcode : unsigned char {
#define SQUIRREL_OPCODE_ENUM(name, operands) OP_##name,
    SQUIRREL_OPCODES(SQUIRREL_OPCODE_ENUM)
#undef SQUIRREL_OPCODE_ENUM
        OP_Count
};

constexpr unsigned char kNoRegister = 255;

} // namespace squirrel
