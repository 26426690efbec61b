// The one-pass compiler. Expressions are described by an Exp until their value is needed,
// so that assignments, calls and increments know their target before any code is emitted.
// Registers: `this` is 0, then parameters, then locals in declaration order, then temporaries
// in stack order.
//
// Sections (of class Compiler):
//   tokens .................. reading and expecting tokens
//   function state .......... functions, jumps, registers, scopes
//   discharging expressions . an Exp into a register
//   statements .............. one function per statement, each headed by its grammar rule
//   expressions ............. one function per precedence level, each headed by its rule
#include "Compiler.h"

#include "Opcodes.h"
#include "SharedState.h"

#include <algorithm>
#include <cstring>
#include <map>
#include <vector>

namespace squirrel {

namespace {

// Register operands are stored in single bytes, so the register file must stay below 256. The test
// in AllocReg refuses a count above 254, which makes 253 the highest register it hands out.
constexpr int kMaxRegisters = 255;
// Statements and expressions nest at most this deep: the parser recurses once per level.
constexpr int kMaxNesting = 200;

// Void is the empty default. Local and Temp name a register that already holds the value; Field,
// FieldK and Outer only describe a read that has not been emitted yet. A Temp may also name a
// local's register, because Factor turns a parenthesised local into one, so code about to
// overwrite a Temp has to compare its register with LocalCount first, as OwnedTemp does.
enum class ExpKind { Void, Local, Temp, Field, FieldK, Outer };

struct Exp {
    ExpKind kind = ExpKind::Void;
    int reg = -1; // the value, or the object of a field
    int key = -1; // key register (Field) or literal index (FieldK), or outer index
};

// One entry per enclosing loop or switch of the current function, innermost last. The two vectors
// hold the positions of jumps whose targets are not known yet; EndLoop patches them. `traps` is
// the number of open try blocks at entry, which tells a jump out how many it has to pop.
struct Loop {
    bool isSwitch;
    int traps;
    std::vector<int> breaks;
    std::vector<int> continues;
};

// Everything that belongs to one function while it is being compiled. It lives on the C++ stack of
// CompileChunk or CreateFunction and is linked to the enclosing function through `parent`, so
// nested functions suspend the outer one without disturbing its registers, loops or literals.
struct FuncState {
    FuncState* parent = nullptr;
    // The value CloseFunction hands back; `proto` is the same object as a plain pointer for direct
    // access.
    Value protoRef;
    FunctionProto* proto = nullptr;
    struct Local {
        Value name;
        int reg;
        // Position of the first instruction after the declaration. With the position at EndScope
        // it gives the range recorded in the debug information.
        int startPc;
    };
    std::vector<Local> locals;
    // Runs parallel to the prototype's m_outers: CreateFunction appends to both together, so an
    // index found here is the one OP_GetOuter needs.
    std::vector<Value> outerNames;
    // The first register not in use. Locals fill the registers from 0 up to LocalCount, and live
    // temporaries sit between there and this mark, as on a stack.
    int freeReg = 0;
    std::map<std::pair<uint32_t, uint64_t>, int> literalIndex;
    std::vector<Loop> loops;
    // Try blocks open at this point of the function. The count is a compile-time one and follows
    // the nesting of the source, not the jumps.
    int traps = 0;
    // The line of the newest m_lines entry. Setting it to -1 makes the next Emit write a fresh
    // entry even if the line has not changed.
    int lastLine = -1;
    int lastLineOp = 0; // the line of the last line instruction (debug information)
    // The line its code is recorded under: where the statement being compiled starts (one line
    // per statement, as errors and stack information report it).
    int codeLine = 1;
    // The highest position a patched jump lands on: code up to it may be rewritten only where
    // no other path arrives.
    int landing = -1;
};

// Parsing and code generation happen together: each grammar function reads its tokens and appends
// instructions to the function in m_fs. Expression functions return an Exp, and the caller decides
// by ToAnyReg, ToNextReg, ToReg or Assign where the value goes. Since nothing is revisited later,
// the improvements are made on the last few instructions, and `landing` says whether these may
// still be changed.
class Compiler {
public:
    Compiler(SharedState& shared, std::function<char16_t()> reader, std::u16string_view source)
        : m_debugInfo(shared.m_debugInfo)
        , m_shared(shared)
        , m_lexer(std::move(reader))
        , m_source(shared.MakeString(source))
    {
    }

    // OpenFunction has to come first, since each emitting function works on m_fs. The first Lex
    // then loads the one token of lookahead on which the grammar functions decide.
    Value CompileChunk()
    {
        FuncState fs;
        OpenFunction(fs, m_shared.MakeString(u"main"));
        Lex();
        while (m_token != TK_EOF) {
            Statement();
            // A statement that ended with a closing brace needs no terminator, so `if (a) { } b()`
            // may stand on one line.
            if (m_prevToken != u'}')
                OptionalSemicolon();
        }
        return CloseFunction(fs);
    }

private:
    // ---- tokens

    void Lex()
    {
        // The line is taken before Next moves the lexer on, so m_prevToken and m_prevLine both
        // describe the token being left.
        m_prevToken = m_token;
        m_prevLine = m_lexer.TokenLine();
        m_token = m_lexer.Next();
    }

    [[noreturn]] void Error(const std::string& message) { m_lexer.Error(message); }

    // Also decides whether `return` and `yield` have a value: `return` with `x` on the next line
    // returns nothing, and `x` becomes a statement of its own.
    bool IsEndOfStatement()
    {
        return m_lexer.NewlineBefore() || m_token == TK_EOF || m_token == u'}' || m_token == u';';
    }

    void OptionalSemicolon()
    {
        // A semicolon is consumed, while a newline, a closing brace or the end of input is merely
        // accepted. Hence `a = 1 b = 2` on one line is an error, and the same text on two lines is
        // not.
        if (m_token == u';') {
            Lex();
            return;
        }
        if (!IsEndOfStatement())
            Error("end of statement expected (; or lf)");
    }

    void Expect(int32_t token)
    {
        // Single-character tokens are their own character code, up to 255, and can be printed
        // directly; larger values are named tokens and need TokenText.
        if (m_token != token) {
            if (token > 255)
                Error("expected '" + TokenText(token) + "'");
            Error(std::string("expected '") + static_cast<char>(token) + "'");
        }
        Lex();
    }

    // An identifier (or `constructor`, which is accepted wherever a name is).
    Value ExpectIdentifier()
    {
        if (m_token != TK_IDENTIFIER && m_token != TK_CONSTRUCTOR)
            Error("expected 'IDENTIFIER'");
        // The string has to be made before Lex, because the lexer's text belongs to the current
        // token.
        Value name = m_token == TK_CONSTRUCTOR ? m_shared.MakeString(u"constructor")
                                               : m_shared.MakeString(m_lexer.Text());
        Lex();
        return name;
    }

    // ---- function state

    void OpenFunction(FuncState& fs, Value name)
    {
        // Functions form a chain through m_fs. From here until CloseFunction restores the parent,
        // all emitted code, locals and literals go to the new prototype.
        fs.parent = m_fs;
        fs.proto = new FunctionProto();
        fs.protoRef = Value(fs.proto);
        fs.proto->m_name = name;
        fs.proto->m_sourceName = m_source;
        // A nested function starts with the current line already marked, so a body on the same
        // line gets no line instruction of its own. The main function starts at 0, so its first
        // statement does get one when debug information is on.
        fs.lastLineOp = fs.parent ? m_lexer.TokenLine() : 0;
        fs.codeLine = m_lexer.TokenLine();
        m_fs = &fs;
        // Declared before any parameter so that it receives register 0, the number that Factor,
        // Call and FunctionStatement use for `this`. m_fs must already point at the new state, as
        // DeclareLocal works on it.
        DeclareLocal(m_shared.MakeString(u"this"));
        fs.proto->m_parameters.push_back(m_shared.MakeString(u"this"));
    }

    Value CloseFunction(FuncState& fs)
    {
        if (!fs.parent) {
            // The end of a script: its implicit return belongs to the line the input ended on.
            m_prevLine = m_lexer.Line();
            fs.codeLine = m_lexer.Line();
            EmitLine(m_lexer.Line());
        }
        // Emitted even after an explicit return: an `if` or loop that ends the function has exits
        // patched to this position, and they need an instruction to land on.
        Emit(OP_Return, kNoRegister);
        // Closes the remaining locals, `this` included, after the final return, so that their
        // debug ranges cover it. Both this and the Emit above use m_fs, so the parent is restored
        // last.
        EndScope(0);
        m_fs = fs.parent;
        return fs.protoRef;
    }

    // The index the next emitted instruction will get, not that of the last one.
    int Pc() const { return static_cast<int>(m_fs->proto->m_code.size()); }

    // Appends one instruction and returns its index for later patching. `a`, `c` and `d` are cut
    // to a byte each, so they can carry registers and small codes; `b` keeps the full width and
    // therefore carries literal indices, constants, counts and jump offsets.
    int Emit(int op, int a = 0, int b = 0, int c = 0, int d = 0)
    {
        FunctionProto* proto = m_fs->proto;
        // A line entry is added only when the line changes. It holds the position before the push,
        // so it covers this instruction and those after it up to the next entry.
        if (m_fs->codeLine != m_fs->lastLine) {
            proto->m_lines.push_back({ m_fs->codeLine, Pc() });
            m_fs->lastLine = m_fs->codeLine;
        }
        // The fields are laid out as op, a, c, d, b, which differs from the parameter order. Other
        // places that fill an Instruction directly must follow it too.
        proto->m_code.push_back({ static_cast<uint8_t>(op), static_cast<uint8_t>(a),
            static_cast<uint8_t>(c), static_cast<uint8_t>(d), b });
        return Pc() - 1;
    }

    // Offsets count from the instruction after the jump. A jump at 10 to target 15 stores 15 - 10
    // - 1 = 4, and 11 + 4 is 15. Raising `landing` here warns Assign and Discard that another path
    // may arrive at that position.
    void PatchJump(int at, int target)
    {
        m_fs->proto->m_code[static_cast<size_t>(at)].b = target - at - 1;
        m_fs->landing = std::max(m_fs->landing, target);
    }

    // Whether the last instruction only computes a value into its register `a` from its other
    // operands, so that it may write elsewhere instead.
    static bool WritesOnlyItsTarget(int op)
    {
        switch (op) {
        case OP_Load:
        case OP_LoadInt:
        case OP_LoadFloat:
        case OP_LoadBool:
        case OP_Get:
        case OP_GetK:
        case OP_Add:
        case OP_Sub:
        case OP_Mul:
        case OP_Div:
        case OP_Mod:
        case OP_AddI:
        case OP_SubI:
        case OP_MulI:
        case OP_DivI:
        case OP_ModI:
        case OP_BitAnd:
        case OP_BitOr:
        case OP_BitXor:
        case OP_Shl:
        case OP_Shr:
        case OP_UShr:
        case OP_Eq:
        case OP_Ne:
            return true;
        // An opcode missing from this list merely costs an extra Move in Assign. One listed
        // wrongly would have its register changed although its operands or side effects depend on
        // it, so add one only if `a` is purely its result.
        default:
            return false;
        }
    }
    // The target is the next instruction to be emitted, so `landing` becomes Pc() and the code
    // just before it is no longer free to be rewritten.
    void PatchToHere(int at) { PatchJump(at, Pc()); }

    // Returns the index of a constant in the current function's table, adding it on first use.
    // Type and raw bits together form the key, so values of different types never share an entry
    // even if their bits agree. Indices mean nothing outside the function they were made for.
    int Literal(const Value& value)
    {
        auto key = std::make_pair(static_cast<uint32_t>(value.GetType()), value.RawBits());
        auto found = m_fs->literalIndex.find(key);
        if (found != m_fs->literalIndex.end())
            return found->second;
        int index = static_cast<int>(m_fs->proto->m_literals.size());
        m_fs->proto->m_literals.push_back(value);
        m_fs->literalIndex.emplace(key, index);
        return index;
    }

    // Takes the register on top of the stack. With freeReg at 253 it returns 253 and leaves 254,
    // which still passes; the next call is refused. m_stackSize records the highest mark reached,
    // so later frees do not lower it.
    int AllocReg()
    {
        int reg = m_fs->freeReg++;
        if (m_fs->freeReg > kMaxRegisters - 1)
            Error("internal compiler error: too many locals");
        if (m_fs->freeReg > m_fs->proto->m_stackSize)
            m_fs->proto->m_stackSize = m_fs->freeReg;
        return reg;
    }

    // A local's register equals its index in `locals`, so this is also the register the next local
    // will get and the border between locals and temporaries.
    int LocalCount() const { return static_cast<int>(m_fs->locals.size()); }

    // Frees a register only if it is a temporary and the topmost one; otherwise nothing happens.
    // Callers therefore free in the reverse order of allocation, and what stays behind is
    // reclaimed when freeReg is reset, at the latest at the end of the statement.
    void FreeReg(int reg)
    {
        if (reg >= LocalCount() && reg == m_fs->freeReg - 1)
            --m_fs->freeReg;
    }

    // Releases what the description holds without changing it, so its register numbers can still
    // serve as operands of the instruction emitted next. Local, Outer and Void hold nothing.
    void FreeExp(const Exp& e)
    {
        if (e.kind == ExpKind::Temp)
            FreeReg(e.reg);
        else if (e.kind == ExpKind::Field) {
            // The key goes first because it was allocated above the object: with the object in 5,
            // the key in 6 and freeReg at 7, this order brings freeReg back to 5, while the
            // reverse would leave 5 taken.
            FreeReg(e.key);
            FreeReg(e.reg);
        } else if (e.kind == ExpKind::FieldK)
            FreeReg(e.reg);
    }

    // Names the register at LocalCount. A value that was computed into the temporary there becomes
    // the local without a move; foreach, switch and `local` rely on this. freeReg is raised if
    // needed but never lowered here.
    int DeclareLocal(Value name)
    {
        int reg = LocalCount();
        m_fs->locals.push_back({ std::move(name), reg, Pc() });
        if (m_fs->freeReg < reg + 1)
            m_fs->freeReg = reg + 1;
        if (m_fs->freeReg > m_fs->proto->m_stackSize)
            m_fs->proto->m_stackSize = m_fs->freeReg;
        if (m_fs->freeReg > kMaxRegisters - 1)
            Error("internal compiler error: too many locals");
        return reg;
    }

    // A scope is just the number of locals at its start, to be handed to EndScope, which drops
    // those declared since.
    int BeginScope() const { return LocalCount(); }

    void EndScope(int saved)
    {
        while (LocalCount() > saved) {
            FuncState::Local& local = m_fs->locals.back();
            // Locals without a name are registers the compiler keeps for itself, such as the
            // container of a foreach or the subject of a switch. They are left out of the debug
            // information.
            if (!local.name.IsNull())
                m_fs->proto->m_locals.push_back({ local.name, local.startPc, Pc(), local.reg });
            m_fs->locals.pop_back();
        }
        m_fs->freeReg = LocalCount();
    }

    // Searches from the newest local to the oldest, so an inner declaration hides an outer one of
    // the same name. The function state is a parameter because CreateFunction also looks names up
    // in the enclosing function.
    int FindLocal(FuncState& fs, const Value& name)
    {
        for (int i = static_cast<int>(fs.locals.size()) - 1; i >= 0; --i)
            if (fs.locals[static_cast<size_t>(i)].name.RawEquals(name))
                return fs.locals[static_cast<size_t>(i)].reg;
        return -1;
    }

    int FindOuter(FuncState& fs, const Value& name)
    {
        for (size_t i = 0; i < fs.outerNames.size(); ++i)
            if (fs.outerNames[i].RawEquals(name))
                return static_cast<int>(i);
        return -1;
    }

    // ---- discharging expressions into registers

    void DischargeTo(const Exp& e, int target)
    {
        // Emits the one instruction that brings the value into `target`, or none if it is already
        // there. It neither allocates nor frees registers; that is left to the callers.
        switch (e.kind) {
        case ExpKind::Local:
        case ExpKind::Temp:
            if (e.reg != target)
                Emit(OP_Move, target, e.reg);
            break;
        case ExpKind::Field:
            Emit(OP_Get, target, 0, e.reg, e.key);
            break;
        case ExpKind::FieldK:
            // A literal index goes into `b`, the wide operand, whereas the key register of OP_Get
            // fits into a byte.
            Emit(OP_GetK, target, e.key, e.reg);
            break;
        case ExpKind::Outer:
            Emit(OP_GetOuter, target, e.key);
            break;
        case ExpKind::Void:
            Error("expression expected");
        }
    }

    // The value in some register: a local stays where it is.
    int ToAnyReg(Exp& e)
    {
        // The register returned may belong to a local, so the caller may read it but not write to
        // it. OwnedTemp is the function for a register that will be changed.
        if (e.kind == ExpKind::Local || e.kind == ExpKind::Temp)
            return e.reg;
        // Freeing before allocating lets the result take over the register of its own object or
        // key. In `a.b.c`, the value of `a.b` goes into a temporary, and `c` is then read into the
        // same one.
        FreeExp(e);
        int target = AllocReg();
        DischargeTo(e, target);
        e = { ExpKind::Temp, target };
        return target;
    }

    // The value in a new temporary on top of the register stack.
    int ToNextReg(Exp& e)
    {
        if (e.kind == ExpKind::Temp && e.reg == m_fs->freeReg - 1)
            return e.reg;
        // A value that is not on top is copied or read there. Calls, declarations and table
        // entries need this because their instructions expect values in neighbouring registers.
        FreeExp(e);
        int target = AllocReg();
        DischargeTo(e, target);
        e = { ExpKind::Temp, target };
        return target;
    }

    void ToReg(Exp& e, int target)
    {
        // The target must have been reserved by the caller. freeReg may be left above it, which is
        // why the callers that merge two paths set freeReg themselves afterwards.
        FreeExp(e);
        DischargeTo(e, target);
    }

    void Discard(Exp& e)
    {
        // A bare `a.b` as a statement still emits its read, so whatever the read does at run time
        // is not lost.
        if (e.kind == ExpKind::Field || e.kind == ExpKind::FieldK || e.kind == ExpKind::Outer)
            ToAnyReg(e);
        // `i++` as a statement: the copy of the old value is never read.
        std::vector<Instruction>& code = m_fs->proto->m_code;
        // The copy is at Pc() - 2 and the increment at Pc() - 1. A jump landing on the copy is
        // fine, as the increment takes its place. One landing later would either have skipped the
        // copy or end up one instruction too far once the code shrinks, so it prevents the change.
        if (e.kind == ExpKind::Temp && Pc() >= 2 && m_fs->landing <= Pc() - 2) {
            Instruction& copy = code[code.size() - 2];
            const Instruction& inc = code.back();
            if (copy.op == OP_Move && copy.a == e.reg && inc.op == OP_Inc && inc.a == copy.b
                && inc.b == copy.b) {
                // For a local in register 1, `i++` was emitted as a Move from 1 to 2 and an Inc of
                // 1 in place. The Inc replaces the Move, and one instruction remains.
                copy = inc;
                code.pop_back();
            }
        }
        FreeExp(e);
    }

    // ---- statements

    void Statements()
    {
        // Stops in front of the terminator without consuming it, so blocks and switch cases can
        // share this loop and each checks for the token it needs.
        while (
            m_token != u'}' && m_token != TK_DEFAULT && m_token != TK_CASE && m_token != TK_EOF) {
            Statement();
            // Some statements consume their own semicolon, for example an `if` reading the one
            // after its branch. Asking for a second terminator would then reject `if (a) b; c` on
            // a single line.
            if (m_prevToken != u'}' && m_prevToken != u';')
                OptionalSemicolon();
        }
        // A block left open at the end of the source: the statement that would close it reads
        // the end as an expression.
        if (m_token == TK_EOF)
            Error("expression expected");
    }

    // With debug information on, a line instruction marks where each new line's code starts.
    void EmitLine(int line)
    {
        // Several statements on one line share a single line instruction.
        if (!m_debugInfo || line == m_fs->lastLineOp)
            return;
        m_fs->lastLineOp = line;
        int saved = m_prevLine;
        m_prevLine = line;
        Emit(OP_Line, 0, line);
        m_prevLine = saved;
    }

    // Counts the parser's recursion; deeper input is refused instead of exhausting the stack.
    struct NestingGuard {
        explicit NestingGuard(Compiler& compiler)
            : m_compiler(compiler)
        {
            // Statement, Expression and Factor each hold a guard, so a parenthesis costs two
            // levels: the statement `(1)` reaches depth 5 through Statement, Expression, Factor,
            // Expression, Factor. The counter belongs to the compiler and not to the function, so
            // nested functions add to the same total.
            if (++m_compiler.m_nesting > kMaxNesting)
                m_compiler.Error("nesting too deep");
        }
        ~NestingGuard() { --m_compiler.m_nesting; }
        Compiler& m_compiler;
    };

    void Statement()
    {
        NestingGuard guard(*this);
        // Set before any code of the statement is emitted, so all its instructions are recorded
        // under its first line, even if the expression runs over several.
        m_fs->codeLine = m_lexer.TokenLine();
        EmitLine(m_lexer.TokenLine());
        switch (m_token) {
        case u';':
            Lex();
            break;
        case TK_IF:
            IfStatement();
            break;
        case TK_WHILE:
            WhileStatement();
            break;
        case TK_DO:
            DoWhileStatement();
            break;
        case TK_FOR:
            ForStatement();
            break;
        case TK_FOREACH:
            ForeachStatement();
            break;
        case TK_SWITCH:
            SwitchStatement();
            break;
        case TK_LOCAL:
            LocalDeclaration();
            break;
        case TK_RETURN:
        case TK_YIELD:
            ReturnStatement();
            break;
        case TK_BREAK:
            BreakStatement();
            break;
        case TK_CONTINUE:
            ContinueStatement();
            break;
        case TK_FUNCTION:
            FunctionStatement();
            break;
        case TK_CLASS:
            ClassStatement();
            break;
        case TK_TRY:
            TryStatement();
            break;
        case TK_THROW: {
            Lex();
            Exp e = CommaExpr();
            int reg = ToAnyReg(e);
            Emit(OP_Throw, reg);
            FreeExp(e);
            break;
        }
        case u'{': {
            int scope = BeginScope();
            Lex();
            Statements();
            Expect(u'}');
            EndScope(scope);
            break;
        }
        default: {
            // An expression statement is compiled for its effects; Discard releases the value and
            // drops the copy made by a postfix increment where it can.
            Exp e = CommaExpr();
            Discard(e);
            break;
        }
        }
        // Temporaries do not outlive a statement, so whatever FreeReg could not release is
        // reclaimed here. Locals declared by the statement are already counted and stay.
        m_fs->freeReg = LocalCount();
    }

    // A jump taken when the condition is false, returning the instruction to patch. A
    // comparison just made into a temporary becomes part of the jump.
    int EmitJumpIfFalse(int condition)
    {
        std::vector<Instruction>& code = m_fs->proto->m_code;
        // The comparison may be absorbed only if its result is a temporary. In `if (x = a == b)`
        // the result was written to the local x, and merging it into the jump would lose the
        // assignment.
        if (condition >= LocalCount() && !code.empty() && code.back().a == condition) {
            Instruction& last = code.back();
            // The position in these arrays is the comparison code put into the jump: Lt is 0, Le
            // 1, Gt 2, Ge 3, Eq 4, Ne 5. The immediate list uses the same first four codes, so the
            // two orders must be kept together.
            static const int kRegister[] = { OP_Lt, OP_Le, OP_Gt, OP_Ge, OP_Eq, OP_Ne };
            static const int kImmediate[] = { OP_LtI, OP_LeI, OP_GtI, OP_GeI };
            for (int kind = 0; kind < 6; ++kind) {
                if (last.op == kRegister[kind]) {
                    // The operands move from `b` and `c` to `c` and `d`, which frees the wide `b`
                    // for the jump offset. With a in register 1 and b in 2, `a < b` as Lt 3, 1, 2
                    // becomes a CmpJz with code 0 and registers 1 and 2, and register 3 is no
                    // longer written.
                    last = { OP_CmpJz, static_cast<uint8_t>(kind), static_cast<uint8_t>(last.b),
                        last.c, 0 };
                    return Pc() - 1;
                }
            }
            for (int kind = 0; kind < 4; ++kind) {
                if (last.op == kImmediate[kind]) {
                    // Here `b` already holds the constant, so the offset needs an instruction of
                    // its own right behind. The index returned is that of the Data, and PatchJump
                    // counts from there.
                    last.op = OP_CmpJzI;
                    last.a = static_cast<uint8_t>(kind);
                    return Emit(OP_Data);
                }
            }
        }
        return Emit(OP_Jz, condition);
    }

    // The end of a loop body whose test is the code from `start` to its jump out at `jumpEnd`:
    // a copy of a short test, with the jump turned into one back to the body while the test
    // holds, so that each round runs one instruction fewer; else a jump back to the test.
    void EmitLoopTest(int start, int jumpEnd)
    {
        constexpr int kMaxCopied = 8;
        std::vector<Instruction>& code = m_fs->proto->m_code;
        const bool withData = code[static_cast<size_t>(jumpEnd)].op == OP_Data;
        const int last = withData ? jumpEnd - 1 : jumpEnd; // the jump itself
        const int lastOp = code[static_cast<size_t>(last)].op;
        const int bodyStart = jumpEnd + 1;
        // At most seven instructions may precede the jump. Beyond that, repeating the test would
        // cost more code than the saved jump is worth, and the loop jumps back instead.
        bool copyable = last - start < kMaxCopied
            && (lastOp == OP_Jz || lastOp == OP_CmpJz || (lastOp == OP_CmpJzI && withData));
        // No jump (their offsets are in b), no instruction with a Data, no line instruction.
        for (int at = start; copyable && at < last; ++at) {
            const int op = code[static_cast<size_t>(at)].op;
            copyable = kOpcodes[op].b != OperandKind::Jump
                && kOpcodes[op].span != OperandSpan::DataFollows && op != OP_Line;
        }
        if (!copyable) {
            // Pc() is read before the jump is added and so is the jump's own index: back from 20
            // to 10 gives 10 - 20 - 1 = -11, and 21 - 11 is 10.
            Emit(OP_Jmp, 0, start - Pc() - 1);
            return;
        }
        // Each copy keeps the line of its original, for error reports.
        const int savedLine = m_fs->codeLine;
        for (int at = start; at <= jumpEnd; ++at) {
            // Taken by value, because Emit appends to the same vector and may move its contents.
            Instruction in = code[static_cast<size_t>(at)];
            m_fs->codeLine = m_fs->proto->LineAt(at);
            // The original leaves the loop when the test fails; the copy reenters the body when it
            // holds and otherwise falls through to the code after the loop.
            if (at == last)
                in.op = lastOp == OP_Jz ? OP_Jnz : lastOp == OP_CmpJz ? OP_CmpJnz : OP_CmpJnzI;
            // If the body starts at 11 and the copied jump lands at 15, the offset is 11 - 15 - 1
            // = -5. For the immediate form it is the Data that gets the offset, while the jump
            // keeps its constant in `b`.
            if (at == jumpEnd) // the jump's offset, or its Data's
                in.b = bodyStart - Pc() - 1;
            Emit(in.op, in.a, in.b, in.c, in.d);
        }
        m_fs->codeLine = savedLine;
    }

    // The register is released before it is returned. It still holds the value, as long as the
    // caller emits its jump before allocating anything else.
    int Condition()
    {
        Exp e = CommaExpr();
        int reg = ToAnyReg(e);
        FreeExp(e);
        return reg;
    }

    // if '(' commaexpr ')' statement [ else statement ]
    void IfStatement()
    {
        Lex();
        Expect(u'(');
        int condition = Condition();
        int jumpElse = EmitJumpIfFalse(condition);
        Expect(u')');
        Statement();
        if (m_token != u'}' && m_token != TK_ELSE)
            OptionalSemicolon();
        if (m_token == TK_ELSE) {
            // Emitted before the false branch is patched, so the `else` part begins behind this
            // jump and the first branch skips over it.
            int jumpEnd = Emit(OP_Jmp);
            PatchToHere(jumpElse);
            Lex();
            Statement();
            OptionalSemicolon();
            PatchToHere(jumpEnd);
        } else {
            PatchToHere(jumpElse);
        }
    }

    // A switch is entered as well, so that `break` can leave it; the flag lets `continue` look
    // past it.
    void BeginLoop(bool isSwitch) { m_fs->loops.push_back({ isSwitch, m_fs->traps, {}, {} }); }

    // Must be called once the last instruction of the construct is out, because breaks are patched
    // to the current position. A switch does not use continueTarget.
    void EndLoop(int continueTarget)
    {
        Loop loop = std::move(m_fs->loops.back());
        m_fs->loops.pop_back();
        for (int at : loop.breaks)
            PatchToHere(at);
        if (loop.isSwitch) {
            // A continue inside a switch belongs to the enclosing loop.
            if (!loop.continues.empty()) {
                // The entry has already been popped, so the search sees the enclosing ones only.
                // It skips further switches and hands the jumps straight to the nearest loop.
                // ContinueStatement has made sure that one exists.
                for (auto outer = m_fs->loops.rbegin(); outer != m_fs->loops.rend(); ++outer) {
                    if (!outer->isSwitch) {
                        outer->continues.insert(
                            outer->continues.end(), loop.continues.begin(), loop.continues.end());
                        break;
                    }
                }
            }
            return;
        }
        for (int at : loop.continues)
            PatchJump(at, continueTarget);
    }

    // while '(' commaexpr ')' statement
    void WhileStatement()
    {
        Lex();
        Expect(u'(');
        // The first test stays at the top. `continue` jumps back to it, while the normal end of
        // the body runs into whatever EmitLoopTest puts there.
        int start = Pc();
        int condition = Condition();
        int jumpEnd = EmitJumpIfFalse(condition);
        Expect(u')');
        BeginLoop(false);
        Statement();
        EmitLoopTest(start, jumpEnd);
        // Patched after the second test, so that a failure of either test ends up at the same
        // place, just behind the loop. The breaks join them in EndLoop.
        PatchToHere(jumpEnd);
        EndLoop(start);
    }

    // do statement while '(' commaexpr ')'
    void DoWhileStatement()
    {
        Lex();
        int start = Pc();
        BeginLoop(false);
        Statement();
        Expect(TK_WHILE);
        // `continue` has to go on with the condition and not with the start of the body, so its
        // position is noted before the condition is compiled.
        int continueTarget = Pc();
        Expect(u'(');
        int condition = Condition();
        Emit(OP_Jnz, condition, start - Pc() - 1);
        Expect(u')');
        EndLoop(continueTarget);
    }

    // for '(' [local decls | commaexpr] ';' [commaexpr] ';' [commaexpr] ')' statement
    void ForStatement()
    {
        Lex();
        // Opened before the header, so a variable declared there is visible in condition,
        // increment and body and disappears with the loop.
        int scope = BeginScope();
        Expect(u'(');
        if (m_token == TK_LOCAL)
            LocalDeclaration();
        else if (m_token != u';') {
            Exp e = CommaExpr();
            Discard(e);
        }
        Expect(u';');
        m_fs->freeReg = LocalCount();
        int conditionPc = Pc();
        // Stays -1 if the condition is left out; the loop then ends in a plain jump back and can
        // be left by `break` or `return`.
        int jumpEnd = -1;
        if (m_token != u';') {
            int condition = Condition();
            jumpEnd = EmitJumpIfFalse(condition);
        }
        Expect(u';');
        // The increment is compiled here and moved after the body.
        int incrementStart = Pc();
        if (m_token != u')') {
            Exp e = CommaExpr();
            Discard(e);
        }
        m_fs->freeReg = LocalCount();
        Expect(u')');
        FunctionProto* proto = m_fs->proto;
        // The increment comes before the body in the source but runs after it, so its code is cut
        // out and kept here. Jumps inside it are relative, so they remain correct as long as the
        // block is moved as a whole.
        std::vector<Instruction> increment(
            proto->m_code.begin() + incrementStart, proto->m_code.end());
        proto->m_code.resize(static_cast<size_t>(incrementStart));
        // Line entries for the removed code would otherwise point into the body that now takes its
        // positions. Resetting lastLine makes the body begin with an entry of its own.
        while (!proto->m_lines.empty() && proto->m_lines.back().pc >= incrementStart)
            proto->m_lines.pop_back();
        m_fs->lastLine = -1;
        BeginLoop(false);
        Statement();
        // `continue` lands on the increment, which then runs into the test. Going to the test
        // directly would skip the increment.
        int continueTarget = Pc();
        for (const Instruction& instruction : increment)
            proto->m_code.push_back(instruction);
        if (jumpEnd >= 0) {
            // Traced for `for (local i = 0; i < 3; i++) {}` without debug information: 0 loads i,
            // 1 and 2 are the test with its Data, 3 is the increment, 4 and 5 the copied test. The
            // copy's offset is 3 - 5 - 1 = -3, back to 3, and the first exit gets 6 - 2 - 1 = 3,
            // on to 6.
            EmitLoopTest(conditionPc, jumpEnd);
            PatchToHere(jumpEnd);
        } else {
            Emit(OP_Jmp, 0, conditionPc - Pc() - 1);
        }
        EndLoop(continueTarget);
        EndScope(scope);
    }

    // foreach '(' [ident ','] ident in expression ')' statement
    void ForeachStatement()
    {
        Lex();
        Expect(u'(');
        Value first = ExpectIdentifier();
        Value indexName, valueName;
        if (m_token == u',') {
            Lex();
            indexName = first;
            valueName = ExpectIdentifier();
        } else {
            // With one name given, that name receives the value; the index still needs its
            // register, so it is declared under this placeholder.
            indexName = m_shared.MakeString(u"@INDEX@");
            valueName = first;
        }
        Expect(TK_IN);
        int scope = BeginScope();
        // The container is compiled before the loop variables are declared, so in `foreach (a in
        // a)` the second `a` is the one from outside.
        Exp container = Expression();
        ToNextReg(container);
        Expect(u')');
        // OP_Foreach is given only `base`, so the registers have a fixed order: the container,
        // then index, value and iterator at base + 1 to base + 3. The declarations below must keep
        // it.
        int base = DeclareLocal(Value());
        Emit(OP_LoadNulls, base + 1, 3);
        DeclareLocal(indexName);
        DeclareLocal(valueName);
        DeclareLocal(m_shared.MakeString(u"@ITERATOR@"));
        // This instruction is both the head of the loop and its exit: the jump after the body and
        // each `continue` come back to it, and its own offset is patched to the position behind
        // the loop.
        int loopPc = Emit(OP_Foreach, base);
        BeginLoop(false);
        Statement();
        Emit(OP_Jmp, 0, loopPc - Pc() - 1);
        PatchToHere(loopPc);
        EndLoop(loopPc);
        EndScope(scope);
    }

    // switch '(' commaexpr ')' '{' { case expression ':' statements } [default ':' statements] '}'
    void SwitchStatement()
    {
        Lex();
        Expect(u'(');
        int scope = BeginScope();
        Exp subject = CommaExpr();
        ToNextReg(subject);
        // The subject stays in a nameless local for the whole switch, so the temporaries of labels
        // and bodies cannot take its register.
        int subjectReg = DeclareLocal(Value());
        Expect(u')');
        Expect(u'{');
        BeginLoop(true);
        // Two chains run through the cases. nextTest is the failing jump of the previous label and
        // leads to the next label's test; fallThrough is the jump at the end of the previous body
        // and leads into the next body, past that test. -1 means that there is no previous case.
        int nextTest = -1;
        int fallThrough = -1;
        while (m_token == TK_CASE) {
            Lex();
            if (nextTest >= 0)
                PatchToHere(nextTest);
            Exp label = Expression();
            int labelReg = ToAnyReg(label);
            FreeExp(label);
            // The label's register was just released, so the result may take it over. With the
            // subject in 2 and a constant label in 3, the test is Eq 3, 3, 2 followed by Jz 3.
            int test = AllocReg();
            Emit(OP_Eq, test, labelReg, subjectReg);
            FreeReg(test);
            nextTest = Emit(OP_Jz, test);
            Expect(u':');
            // Patched after the test has been emitted, so a body without `break` continues in this
            // body whether or not the label matches.
            if (fallThrough >= 0)
                PatchToHere(fallThrough);
            // Each case has its own scope: a local declared under one label is unknown under the
            // next, and its register is reused.
            int caseScope = BeginScope();
            Statements();
            EndScope(caseScope);
            fallThrough = Emit(OP_Jmp);
        }
        // `default` is looked for after the cases, and a closing brace must follow its statements,
        // so it has to come last.
        if (m_token == TK_DEFAULT) {
            Lex();
            Expect(u':');
            if (nextTest >= 0)
                PatchToHere(nextTest);
            if (fallThrough >= 0)
                PatchToHere(fallThrough);
            int caseScope = BeginScope();
            Statements();
            EndScope(caseScope);
        } else {
            // Without a default, both the last failed test and the end of the last body go on
            // behind the switch.
            if (nextTest >= 0)
                PatchToHere(nextTest);
            if (fallThrough >= 0)
                PatchToHere(fallThrough);
        }
        Expect(u'}');
        EndLoop(-1);
        EndScope(scope);
    }

    // A jump out of a try block bypasses the PopTrap at that block's end, so the traps opened
    // since the loop began are popped here. With one trap open at entry and three now, the count
    // is 2. m_fs->traps is not changed, since the code after the jump is still inside the blocks.
    void PopTrapsTo(int traps)
    {
        if (m_fs->traps > traps)
            Emit(OP_PopTrap, 0, m_fs->traps - traps);
    }

    void BreakStatement()
    {
        // The loop list belongs to the current function, so a `break` in a function defined inside
        // a loop cannot leave that loop.
        if (m_fs->loops.empty())
            Error("'break' has to be in a loop block");
        Lex();
        Loop& loop = m_fs->loops.back();
        PopTrapsTo(loop.traps);
        loop.breaks.push_back(Emit(OP_Jmp));
    }

    void ContinueStatement()
    {
        Loop* target = nullptr;
        for (auto loop = m_fs->loops.rbegin(); loop != m_fs->loops.rend(); ++loop) {
            if (!loop->isSwitch) {
                target = &*loop;
                break;
            }
        }
        if (!target)
            Error("'continue' has to be in a loop block");
        Lex();
        // Counted from the loop and not from a switch in between, because the jump also leaves any
        // try block that lies between the two.
        PopTrapsTo(target->traps);
        // Recorded on the innermost entry; a switch passes it on to its loop.
        m_fs->loops.back().continues.push_back(Emit(OP_Jmp));
    }

    // local ident ['=' expression] {',' ident ['=' expression]}
    void LocalDeclaration()
    {
        Lex();
        do {
            Value name = ExpectIdentifier();
            if (m_token == u'=') {
                Lex();
                Exp e = Expression();
                ToNextReg(e);
            } else {
                // The register may still hold an old temporary, so a local without an initializer
                // has to be set to null explicitly.
                Emit(OP_LoadNulls, AllocReg(), 1);
            }
            m_fs->freeReg = LocalCount();
            // Declared after the initializer has been compiled: in `local x = x + 1` the
            // right-hand `x` is an earlier variable or a field. In `local a = 1, b = a`, however,
            // `a` is already known when `b` is reached.
            DeclareLocal(name);
            if (m_token != u',')
                break;
            Lex();
        } while (true);
    }

    // return [commaexpr] | yield [commaexpr]
    void ReturnStatement()
    {
        // Remembered before Lex replaces the token.
        bool isYield = m_token == TK_YIELD;
        Lex();
        if (isYield)
            m_fs->proto->m_isGenerator = true;
        if (IsEndOfStatement()) {
            Emit(isYield ? OP_Yield : OP_Return, kNoRegister);
            return;
        }
        Exp e = CommaExpr();
        int reg = ToAnyReg(e);
        FunctionProto* proto = m_fs->proto;
        // A call whose result is returned at once becomes a tail call. Inside a try block the
        // function still has a handler to offer, and a generator returns in its own way, so both
        // keep the ordinary call. Comparing registers makes sure that the last instruction is the
        // call that produced this value.
        if (!isYield && m_fs->traps == 0 && !proto->m_isGenerator && !proto->m_code.empty()) {
            Instruction& last = proto->m_code.back();
            if (last.op == OP_Call && last.a == reg && last.b == reg) {
                last.op = OP_TailCall;
                FreeExp(e);
                return;
            }
        }
        Emit(isYield ? OP_Yield : OP_Return, reg);
        FreeExp(e);
    }

    // function ident {'::' ident} '(' params ')' [':' '(' outers ')'] statement
    void FunctionStatement()
    {
        Lex();
        Value name = ExpectIdentifier();
        // A plain `function f()` is stored in `this`, register 0. For `function A::B::f()` the
        // loop turns the object into `this.A` and then into `A.B`, and the last name read is the
        // key.
        Exp object { ExpKind::Local, 0 };
        while (m_token == TK_DOUBLE_COLON) {
            Lex();
            int reg = ToAnyReg(object);
            object = { ExpKind::FieldK, reg, Literal(name) };
            name = ExpectIdentifier();
        }
        int objectReg = ToAnyReg(object);
        int keyReg = AllocReg();
        Emit(OP_Load, keyReg, Literal(name));
        Expect(u'(');
        int valueReg = AllocReg();
        CreateFunction(name, valueReg);
        // No result is wanted, hence kNoRegister. The three temporaries are not freed one by one,
        // as Statement resets freeReg.
        Emit(OP_NewSlot, kNoRegister, objectReg, keyReg, valueReg);
    }

    // class derefexp [extends expression] [attributes] '{' classbody '}'
    void ClassStatement()
    {
        Lex();
        // The name is parsed as an ordinary target expression, so `class A.B` works as well as
        // `class A`, which describes a field of `this`. It is never read, just taken apart into
        // object and key.
        Exp path = PrefixedExpr();
        if (path.kind == ExpKind::Local)
            Error("cannot create a class in a local with the syntax(class <local>)");
        if (path.kind != ExpKind::Field && path.kind != ExpKind::FieldK)
            Error("invalid class name");
        int keyReg;
        // OP_NewSlot takes its key from a register, so a literal key is loaded first; a computed
        // key already is in one.
        if (path.kind == ExpKind::FieldK) {
            keyReg = AllocReg();
            Emit(OP_Load, keyReg, path.key);
        } else {
            keyReg = path.key;
        }
        int classReg = AllocReg();
        ClassExpression(classReg);
        Emit(OP_NewSlot, kNoRegister, path.reg, keyReg, classReg);
    }

    // try statement catch '(' ident ')' statement
    void TryStatement()
    {
        Lex();
        // The catch variable will be declared at this register once a braced body has given up its
        // own locals, so the exception arrives directly in its variable.
        int exceptionReg = LocalCount();
        int trap = Emit(OP_PushTrap, exceptionReg);
        // Counted just for the protected statement. The handler is compiled with the old count, so
        // a `break` inside it does not pop this trap again.
        ++m_fs->traps;
        Statement();
        --m_fs->traps;
        // The path without an exception removes the trap and jumps over the handler. The trap's
        // own target is patched behind that jump, where the handler starts.
        Emit(OP_PopTrap, 0, 1);
        int jumpEnd = Emit(OP_Jmp);
        PatchToHere(trap);
        Expect(TK_CATCH);
        Expect(u'(');
        Value name = ExpectIdentifier();
        Expect(u')');
        int scope = BeginScope();
        DeclareLocal(name);
        Statement();
        EndScope(scope);
        PatchToHere(jumpEnd);
    }

    // ---- expressions

    // commaexpr := expression {',' expression}; the last one is the value
    Exp CommaExpr()
    {
        Exp e = Expression();
        while (m_token == u',') {
            Lex();
            // The values before the last comma are dropped at once, so their registers are
            // available to the next expression.
            Discard(e);
            e = Expression();
        }
        return e;
    }

    static int ArithmeticOp(int32_t token)
    {
        switch (token) {
        case TK_PLUSEQ:
            return OP_Add;
        case TK_MINUSEQ:
            return OP_Sub;
        case TK_MULEQ:
            return OP_Mul;
        case TK_DIVEQ:
            return OP_Div;
        case TK_MODEQ:
            return OP_Mod;
        // Callers pass compound operators only; `=` and `<-` are dealt with before they get here.
        default:
            return -1;
        }
    }

    // The lowest temporary register that an expression's description uses.
    int LowestTemp(const Exp& e) const
    {
        // Starts from the first free register, which is the answer when the target uses locals
        // alone. Otherwise the registers of object and key count, because the result may take
        // their place.
        int lowest = m_fs->freeReg;
        if ((e.kind == ExpKind::Field || e.kind == ExpKind::FieldK || e.kind == ExpKind::Temp)
            && e.reg >= LocalCount())
            lowest = std::min(lowest, e.reg);
        if (e.kind == ExpKind::Field && e.key >= LocalCount())
            lowest = std::min(lowest, e.key);
        return lowest;
    }

    // The key of a field in a register.
    int KeyRegister(const Exp& e)
    {
        if (e.kind == ExpKind::Field)
            return e.key;
        // The loaded key stays allocated; callers return it by setting freeReg back.
        int keyReg = AllocReg();
        Emit(OP_Load, keyReg, e.key);
        return keyReg;
    }

    // Writes `value` into the target described by `e`; the result is the value. `start` is
    // the lowest temporary of the whole assignment, where the result goes.
    Exp Assign(Exp& e, int32_t op, Exp value, int start)
    {
        if (e.kind == ExpKind::Local) {
            if (op == u'=') {
                // A value just computed into a temporary is computed into the local instead.
                std::vector<Instruction>& code = m_fs->proto->m_code;
                // For `x = a + b`, an Add into temporary 5 is changed to write into x, and no Move
                // is needed. After `x = a && b`, a jump lands right behind the last instruction
                // with the value in the temporary, so the comparison with Pc() keeps the Move for
                // both paths.
                if (value.kind == ExpKind::Temp && !code.empty() && m_fs->landing < Pc()
                    && code.back().a == value.reg && WritesOnlyItsTarget(code.back().op)) {
                    code.back().a = static_cast<uint8_t>(e.reg);
                    FreeExp(value);
                    return e;
                }
                ToReg(value, e.reg);
            } else {
                int reg = ToAnyReg(value);
                Emit(ArithmeticOp(op), e.reg, e.reg, reg);
                FreeExp(value);
            }
            return e;
        }
        int valueReg = ToAnyReg(value);
        if (op == u'=' && e.kind == ExpKind::FieldK) {
            m_fs->freeReg = start;
            int target = AllocReg();
            Emit(OP_SetK, target, e.key, e.reg, valueReg);
            return { ExpKind::Temp, target };
        }
        int keyReg = KeyRegister(e);
        // The object and key registers serve both the read and the write, so in `t[f()] += 2` the
        // call to f happens once.
        if (op != u'=' && op != TK_NEWSLOT) {
            int current = AllocReg();
            Emit(OP_Get, current, 0, e.reg, keyReg);
            Emit(ArithmeticOp(op), current, current, valueReg);
            valueReg = current;
        }
        // All temporaries of the assignment are given up before the result register is taken, so
        // chained assignments do not pile up. The operands still hold their values for the single
        // instruction that follows.
        m_fs->freeReg = start;
        int target = AllocReg();
        Emit(op == TK_NEWSLOT ? OP_NewSlot
                : op == u'='  ? OP_Set
                              : OP_SetKeep,
            target, e.reg, keyReg, valueReg);
        return { ExpKind::Temp, target };
    }

    // expression := logicalor [assignop expression | '?' expression ':' expression]
    // assignop := '=' | '<-' | '+=' | '-=' | '*=' | '/=' | '%='
    Exp Expression()
    {
        NestingGuard guard(*this);
        // Noted before the left side allocates anything, so Assign can put the result back at the
        // bottom of what the whole expression used.
        int start = m_fs->freeReg;
        Exp e = LogicalOr();
        switch (m_token) {
        case u'=':
        case TK_NEWSLOT:
        case TK_PLUSEQ:
        case TK_MINUSEQ:
        case TK_MULEQ:
        case TK_DIVEQ:
        case TK_MODEQ: {
            int32_t op = m_token;
            if (e.kind == ExpKind::Outer) {
                // An outer variable is a copy in a register: `=` and `<-` are refused once the
                // right-hand side is read, and compound assignments change the copy only.
                int copy = OwnedTemp(e);
                Lex();
                Exp value = Expression();
                if (op == u'=' || op == TK_NEWSLOT)
                    Error("free variables cannot be modified");
                int reg = ToAnyReg(value);
                Emit(ArithmeticOp(op), copy, copy, reg);
                m_fs->freeReg = copy + 1;
                return { ExpKind::Temp, copy };
            }
            if (e.kind != ExpKind::Local && e.kind != ExpKind::Field && e.kind != ExpKind::FieldK)
                Error("can't assign expression");
            Lex();
            start = std::min(start, LowestTemp(e));
            // Recursing into Expression makes assignment right-associative: in `a = b = 1` the
            // inner assignment runs first and its value goes on to `a`.
            Exp value = Expression();
            // Found once the right-hand side is read: the error's column is after it.
            if (e.kind == ExpKind::Local && op == TK_NEWSLOT)
                Error("can't 'create' a local slot");
            return Assign(e, op, value, start);
        }
        case u'?': {
            Lex();
            int condition = ToAnyReg(e);
            FreeExp(e);
            int jumpElse = Emit(OP_Jz, condition);
            // Both branches must leave their value in the same register, whichever of them runs.
            // freeReg is set to target + 1 after each, so neither branch's temporaries are left
            // over.
            int target = AllocReg();
            Exp whenTrue = Expression();
            ToReg(whenTrue, target);
            m_fs->freeReg = target + 1;
            int jumpEnd = Emit(OP_Jmp);
            PatchToHere(jumpElse);
            Expect(u':');
            Exp whenFalse = Expression();
            ToReg(whenFalse, target);
            m_fs->freeReg = target + 1;
            PatchToHere(jumpEnd);
            return { ExpKind::Temp, target };
        }
        default:
            return e;
        }
    }

    // A temporary that the expression may overwrite (a local is copied first).
    int OwnedTemp(Exp& e)
    {
        // The comparison with LocalCount matters for `(x)`, which is a Temp in the register of x.
        // Without it, `(x) || y` could overwrite x itself.
        if (e.kind == ExpKind::Temp && e.reg >= LocalCount())
            return e.reg;
        FreeExp(e);
        int target = AllocReg();
        DischargeTo(e, target);
        e = { ExpKind::Temp, target };
        return target;
    }

    // logicalor := logicaland ['||' logicalor]
    Exp LogicalOr()
    {
        Exp e = LogicalAnd();
        if (m_token == TK_OR) {
            Lex();
            int target = OwnedTemp(e);
            // If the left value counts as true, the jump skips the right side and the register
            // keeps it. The result is therefore one of the operands and not a boolean.
            int jumpEnd = Emit(OP_Jnz, target);
            Exp right = LogicalOr();
            ToReg(right, target);
            m_fs->freeReg = target + 1;
            PatchToHere(jumpEnd);
            return { ExpKind::Temp, target };
        }
        return e;
    }

    // The form of an operation whose right operand is an integer constant, or -1.
    static int ImmediateForm(int op)
    {
        switch (op) {
        case OP_Add:
            return OP_AddI;
        case OP_Sub:
            return OP_SubI;
        case OP_Mul:
            return OP_MulI;
        case OP_Div:
            return OP_DivI;
        case OP_Mod:
            return OP_ModI;
        case OP_Lt:
            return OP_LtI;
        case OP_Le:
            return OP_LeI;
        case OP_Gt:
            return OP_GtI;
        case OP_Ge:
            return OP_GeI;
        // Operators without an immediate form, such as Eq, the shifts and the bit operations, keep
        // both operands in registers.
        default:
            return -1;
        }
    }

    // left op right, the right operand parsed at binding level `level`.
    Exp Binary(int op, Exp left, size_t level)
    {
        // The left side is brought into a register before the right side is parsed, so a field on
        // the left is read before anything on the right runs.
        int leftReg = ToAnyReg(left);
        Exp right = BinaryLevel(level);
        int rightReg = ToAnyReg(right);
        std::vector<Instruction>& code = m_fs->proto->m_code;
        int immediate = ImmediateForm(op);
        if (immediate >= 0 && right.kind == ExpKind::Temp && rightReg == m_fs->freeReg - 1
            && !code.empty() && code.back().op == OP_LoadInt && code.back().a == rightReg) {
            // x op constant: the constant travels in the instruction.
            int32_t value = code.back().b;
            code.pop_back();
            FreeExp(right);
            FreeExp(left);
            int target = AllocReg();
            // For `x + 5` with x in register 1 and 2 free, the LoadInt into 2 is removed and AddI
            // gets target 2, constant 5 and source 1.
            Emit(immediate, target, value, leftReg);
            return { ExpKind::Temp, target };
        }
        // Right before left, as on a stack: with operands in 5 and 6, the result goes into 5.
        FreeExp(right);
        FreeExp(left);
        int target = AllocReg();
        Emit(op, target, leftReg, rightReg);
        return { ExpKind::Temp, target };
    }

    // logicaland := bitor { ('in' | 'instanceof') bitor } ['&&' logicaland]
    Exp LogicalAnd()
    {
        Exp e = BinaryLevel(0);
        for (;;) {
            switch (m_token) {
            case TK_AND: {
                Lex();
                // The mirror image of `||`: a left value that counts as false stays as the result
                // and the right side is skipped. The recursion takes the rest of the chain, so the
                // case returns instead of looping.
                int target = OwnedTemp(e);
                int jumpEnd = Emit(OP_Jz, target);
                Exp right = LogicalAnd();
                ToReg(right, target);
                m_fs->freeReg = target + 1;
                PatchToHere(jumpEnd);
                return { ExpKind::Temp, target };
            }
            case TK_IN:
                Lex();
                e = Binary(OP_In, e, 0);
                break;
            case TK_INSTANCEOF:
                Lex();
                e = Binary(OP_InstanceOf, e, 0);
                break;
            default:
                return e;
            }
        }
    }

    // The binary operators from the loosest to the tightest binding, all left-associative;
    // every comparison shares one level.
    struct BinaryOperator {
        int32_t token;
        int op;
    };
    static const std::vector<std::vector<BinaryOperator>>& BinaryLevels()
    {
        // The index is the binding level, which BinaryLevel uses directly. Inserting or reordering
        // a row changes the precedence of the others.
        static const std::vector<std::vector<BinaryOperator>> kLevels = {
            { { u'|', OP_BitOr } },
            { { u'^', OP_BitXor } },
            { { u'&', OP_BitAnd } },
            { { TK_EQ, OP_Eq }, { TK_NE, OP_Ne }, { u'<', OP_Lt }, { TK_LE, OP_Le },
                { u'>', OP_Gt }, { TK_GE, OP_Ge } },
            { { TK_SHIFTL, OP_Shl }, { TK_SHIFTR, OP_Shr }, { TK_USHIFTR, OP_UShr } },
            { { u'+', OP_Add }, { u'-', OP_Sub } },
            { { u'*', OP_Mul }, { u'/', OP_Div }, { u'%', OP_Mod } },
        };
        return kLevels;
    }

    // level := next-level { operator-of-level next-level }
    Exp BinaryLevel(size_t level)
    {
        const auto& levels = BinaryLevels();
        // Past the last row there are no operators left, so what follows is an operand with its
        // suffixes.
        if (level == levels.size())
            return PrefixedExpr();
        Exp e = BinaryLevel(level + 1);
        for (;;) {
            int op = -1;
            for (const BinaryOperator& candidate : levels[level])
                if (candidate.token == m_token)
                    op = candidate.op;
            if (op < 0)
                return e;
            Lex();
            // The right operand is parsed one level tighter, so a second operator of this level is
            // left to the loop: `10 - 4 - 3` is (10 - 4) - 3 = 3, not 10 - 1 = 9.
            e = Binary(op, e, level + 1);
        }
    }

    // Increments or decrements a target; `postfix` returns the old value.
    // incdec := ('++' | '--') prefixedexpr | prefixedexpr ('++' | '--')
    Exp IncDec(Exp& e, int delta, bool postfix)
    {
        // The step travels in a byte operand, so -1 is stored as its low eight bits, 255.
        int deltaCode = delta > 0 ? 1 : 255;
        if (e.kind == ExpKind::Local) {
            if (!postfix) {
                Emit(OP_Inc, e.reg, e.reg, 0, deltaCode);
                return e;
            }
            // The old value is saved before the local changes. If nobody uses it, Discard removes
            // the Move again.
            int old = AllocReg();
            Emit(OP_Move, old, e.reg);
            Emit(OP_Inc, e.reg, e.reg, 0, deltaCode);
            return { ExpKind::Temp, old };
        }
        if (e.kind == ExpKind::Field || e.kind == ExpKind::FieldK) {
            int start = LowestTemp(e);
            int keyReg = KeyRegister(e);
            // The old and the new value get separate registers, since either may be the result.
            // For `this.n++` with register 1 free, the key is in 1, the old value in 2 and the new
            // one in 3; then the stack drops back and 2 is moved into 1.
            int current = AllocReg();
            Emit(OP_Get, current, 0, e.reg, keyReg);
            int updated = AllocReg();
            Emit(OP_Inc, updated, current, 0, deltaCode);
            Emit(OP_SetKeep, kNoRegister, e.reg, keyReg, updated);
            m_fs->freeReg = start;
            int target = AllocReg();
            Emit(OP_Move, target, postfix ? current : updated);
            return { ExpKind::Temp, target };
        }
        if (e.kind == ExpKind::Outer) {
            // Changes a copy of the outer variable (which stays as it is).
            int copy = OwnedTemp(e);
            if (!postfix) {
                Emit(OP_Inc, copy, copy, 0, deltaCode);
                return e;
            }
            // The incremented value goes into a register that is released at once, so `copy` still
            // holds the old value, which is the result of the postfix form.
            int discarded = AllocReg();
            Emit(OP_Inc, discarded, copy, 0, deltaCode);
            m_fs->freeReg = copy + 1;
            return e;
        }
        Error("can't assign expression");
    }

    // prefixedexpr := factor { '.' (ident | 'parent') | '[' expression ']' | callargs
    //                          | '++' | '--' }
    Exp PrefixedExpr()
    {
        Exp e = Factor();
        for (;;) {
            switch (m_token) {
            case u'.': {
                Lex();
                // A suffix needs the object's value, so whatever was merely described so far is
                // read now. In `a.b.c` this is where `a.b` is emitted.
                int objectReg = ToAnyReg(e);
                if (m_token == TK_PARENT) {
                    Lex();
                    FreeExp(e);
                    int target = AllocReg();
                    Emit(OP_GetParent, target, objectReg);
                    e = { ExpKind::Temp, target };
                    // What would write it, or call it, is refused here, as it is read only.
                    switch (m_token) {
                    case u'=':
                    case u'(':
                    case TK_NEWSLOT:
                    case TK_PLUSPLUS:
                    case TK_MINUSMINUS:
                    case TK_PLUSEQ:
                    case TK_MINUSEQ:
                    case TK_MULEQ:
                    case TK_DIVEQ:
                    case TK_MODEQ:
                        Error("parent cannot be set");
                    default:
                        break;
                    }
                    break;
                }
                Value name = ExpectIdentifier();
                // Only a description: the read waits until it is known whether a call, an
                // assignment, an increment or `delete` follows, each of which uses object and key
                // differently.
                e = { ExpKind::FieldK, objectReg, Literal(name) };
                break;
            }
            case u'[': {
                if (m_lexer.NewlineBefore())
                    Error("cannot brake deref/or comma needed after [exp]=exp slot declaration");
                Lex();
                // The object is put into its register before the key is compiled. That keeps
                // evaluation from left to right and puts the object's temporary below the key's,
                // the order in which FreeExp releases them.
                int objectReg = ToAnyReg(e);
                Exp key = CommaExpr();
                int keyReg = ToAnyReg(key);
                Expect(u']');
                e = { ExpKind::Field, objectReg, keyReg };
                break;
            }
            case u'(':
                e = Call(e);
                break;
            case TK_PLUSPLUS:
            case TK_MINUSMINUS: {
                // On a new line, `++` belongs to the next statement: `a` followed by `++b` below
                // it increments b.
                if (m_lexer.NewlineBefore())
                    return e;
                int delta = m_token == TK_PLUSPLUS ? 1 : -1;
                Lex();
                e = IncDec(e, delta, true);
                break;
            }
            default:
                return e;
            }
        }
    }

    // callargs := '(' [expression {',' expression}] ')'; `this` is the object a field was read
    // from, else the caller's environment
    Exp Call(Exp& callee)
    {
        // A call needs consecutive registers: the function, its `this`, then the arguments. The
        // result replaces the function.
        int function;
        if (callee.kind == ExpKind::Field || callee.kind == ExpKind::FieldK) {
            // The object's register is released first and may become the function's own. The
            // prepare instruction takes the object and key and fills both the function and the
            // `this` register.
            FreeExp(callee);
            function = AllocReg();
            int thisReg = AllocReg();
            if (callee.kind == ExpKind::FieldK)
                Emit(OP_PrepCallK, function, callee.key, callee.reg, thisReg);
            else
                Emit(OP_PrepCall, function, callee.key, callee.reg, thisReg);
        } else {
            function = ToNextReg(callee);
            int thisReg = AllocReg();
            // A plain function receives the caller's own `this` from register 0.
            Emit(OP_Move, thisReg, 0);
        }
        Lex(); // '('
        // `this` counts as an argument, so `f(1, 2)` is called with 3.
        int count = 1;
        while (m_token != u')') {
            Exp argument = Expression();
            ToNextReg(argument);
            ++count;
            if (m_token == u',') {
                Lex();
                if (m_token == u')')
                    Error("expression expected, found ')'");
            }
        }
        Lex();
        // Result and function share a register; ReturnStatement recognises a call that can become
        // a tail call by this.
        Emit(OP_Call, function, function, count);
        m_fs->freeReg = function + 1;
        return { ExpKind::Temp, function };
    }

    // unary := ('-' | '!' | '~' | 'typeof' | 'resume' | 'clone') prefixedexpr
    Exp Unary(int op)
    {
        Lex();
        // The operand includes its suffixes but no binary operator: `-a.b * c` negates `a.b` and
        // then multiplies.
        Exp e = PrefixedExpr();
        int reg = ToAnyReg(e);
        FreeExp(e);
        int target = AllocReg();
        Emit(op, target, reg);
        return { ExpKind::Temp, target };
    }

    // factor := string | integer | float | 'true' | 'false' | 'null' | ident | 'this'
    //         | 'parent' | '::' ident | '(' commaexpr ')' | '[' [expression {','
    //         expression}] ']' | '{' tablebody '}' | 'function' funcbody | 'class' classexpr
    //         | unary | incdec | 'delete' prefixedexpr | 'delegate' expression ':' expression
    //         | 'vargc' | 'vargv' '[' expression ']'
    Exp Factor()
    {
        NestingGuard guard(*this);
        switch (m_token) {
        case TK_STRING_LITERAL: {
            int target = AllocReg();
            // The literal is made from the lexer's text before Lex moves on to the next token; the
            // numeric cases below keep the same order.
            Emit(OP_Load, target, Literal(m_shared.MakeString(m_lexer.Text())));
            Lex();
            return { ExpKind::Temp, target };
        }
        case TK_INTEGER: {
            int target = AllocReg();
            Emit(OP_LoadInt, target, m_lexer.IntegerValue());
            Lex();
            return { ExpKind::Temp, target };
        }
        case TK_FLOAT: {
            int target = AllocReg();
            float value = m_lexer.FloatValue();
            int32_t bits;
            // The float travels in the integer operand as its bit pattern; memcpy copies the bits
            // without converting the value.
            std::memcpy(&bits, &value, sizeof bits);
            Emit(OP_LoadFloat, target, bits);
            Lex();
            return { ExpKind::Temp, target };
        }
        case TK_TRUE:
        case TK_FALSE: {
            int target = AllocReg();
            Emit(OP_LoadBool, target, m_token == TK_TRUE ? 1 : 0);
            Lex();
            return { ExpKind::Temp, target };
        }
        case TK_NULL: {
            int target = AllocReg();
            Emit(OP_LoadNulls, target, 1);
            Lex();
            return { ExpKind::Temp, target };
        }
        case TK_IDENTIFIER:
        case TK_CONSTRUCTOR: {
            Value name = ExpectIdentifier();
            // A name is looked up among the function's locals, then among its declared outer
            // variables, and otherwise becomes a field of `this`, so an unknown name is no error
            // at compile time. Locals of an enclosing function are not found unless they were
            // listed after the parameters.
            int local = FindLocal(*m_fs, name);
            if (local >= 0)
                return { ExpKind::Local, local };
            int outer = FindOuter(*m_fs, name);
            if (outer >= 0)
                return { ExpKind::Outer, -1, outer };
            return { ExpKind::FieldK, 0, Literal(name) };
        }
        case TK_THIS:
            Lex();
            return { ExpKind::Local, 0 };
        case TK_PARENT: {
            Lex();
            int target = AllocReg();
            Emit(OP_GetParent, target, 0);
            return { ExpKind::Temp, target };
        }
        case TK_DOUBLE_COLON: {
            Lex();
            int root = AllocReg();
            Emit(OP_LoadRoot, root);
            Value name = ExpectIdentifier();
            return { ExpKind::FieldK, root, Literal(name) };
        }
        case u'(': {
            Lex();
            Exp e = CommaExpr();
            Expect(u')');
            // A parenthesised expression is a value: not assignable, and a call of it passes
            // the caller's `this`, not the object it was read from.
            if (e.kind == ExpKind::Local)
                return { ExpKind::Temp, e.reg };
            if (e.kind == ExpKind::Field || e.kind == ExpKind::FieldK || e.kind == ExpKind::Outer)
                ToAnyReg(e);
            return e;
        }
        case u'[': {
            Lex();
            int target = AllocReg();
            Emit(OP_NewArray, target);
            // The array grows by one append per element, and each element's temporary is released
            // right away, so a long literal needs no more registers than a short one. Commas are
            // optional here, and one after the last element is accepted.
            while (m_token != u']') {
                Exp element = Expression();
                int reg = ToAnyReg(element);
                Emit(OP_Append, target, reg);
                FreeExp(element);
                if (m_token == u',')
                    Lex();
            }
            Lex();
            return { ExpKind::Temp, target };
        }
        case u'{': {
            Lex();
            int target = AllocReg();
            Emit(OP_NewTable, target);
            TableOrClassBody(target, u',', u'}', false);
            return { ExpKind::Temp, target };
        }
        case TK_FUNCTION: {
            Lex();
            int target = AllocReg();
            Expect(u'(');
            CreateFunction(Value(), target);
            return { ExpKind::Temp, target };
        }
        case TK_CLASS: {
            Lex();
            int target = AllocReg();
            ClassExpression(target);
            return { ExpKind::Temp, target };
        }
        case u'-':
            return Unary(OP_Neg);
        case u'!':
            return Unary(OP_Not);
        case u'~':
            return Unary(OP_BitNot);
        case TK_TYPEOF:
            return Unary(OP_TypeOf);
        case TK_RESUME:
            return Unary(OP_Resume);
        case TK_CLONE:
            return Unary(OP_Clone);
        case TK_PLUSPLUS:
        case TK_MINUSMINUS: {
            int delta = m_token == TK_PLUSPLUS ? 1 : -1;
            Lex();
            Exp e = PrefixedExpr();
            return IncDec(e, delta, false);
        }
        case TK_DELETE: {
            Lex();
            Exp e = PrefixedExpr();
            if (e.kind == ExpKind::Local)
                Error("cannot delete a local");
            if (e.kind != ExpKind::Field && e.kind != ExpKind::FieldK)
                Error("can't delete an expression");
            // Object and key are given up before the result register is taken, so the removed
            // value lands in the lowest of their temporaries.
            int start = LowestTemp(e);
            int keyReg = KeyRegister(e);
            m_fs->freeReg = start;
            int target = AllocReg();
            Emit(OP_Delete, target, e.reg, keyReg);
            return { ExpKind::Temp, target };
        }
        case TK_DELEGATE: {
            Lex();
            Exp delegate = CommaExpr();
            int delegateReg = ToAnyReg(delegate);
            Expect(u':');
            Exp table = CommaExpr();
            int tableReg = ToAnyReg(table);
            FreeExp(table);
            FreeExp(delegate);
            int target = AllocReg();
            Emit(OP_Delegate, target, delegateReg, tableReg);
            return { ExpKind::Temp, target };
        }
        case TK_VARGC: {
            Lex();
            int target = AllocReg();
            Emit(OP_VargC, target);
            return { ExpKind::Temp, target };
        }
        case TK_VARGV: {
            Lex();
            Expect(u'[');
            Exp index = CommaExpr();
            int indexReg = ToAnyReg(index);
            Expect(u']');
            FreeExp(index);
            int target = AllocReg();
            Emit(OP_GetVargv, target, indexReg);
            return { ExpKind::Temp, target };
        }
        default:
            Error("expression expected");
        }
    }

    // Table entries, class members and attribute lists:
    // body := { (ident | '[' expression ']' | string) '=' expression
    //          | 'function' ident funcbody | 'constructor' funcbody   (classes)
    //          | 'static' member | attributes member } separated by `separator`
    void TableOrClassBody(int objectReg, int32_t separator, int32_t terminator, bool isClass)
    {
        // A table body (slots separated by commas: literals and attribute tables) gives its
        // slot count to the new-table instruction just before it, as the size of the new
        // table: its iteration order is that of a table made that large (class bodies get no
        // hint).
        int tableAt = separator == u',' ? Pc() - 1 : -1;
        int slots = 0;
        while (m_token != terminator) {
            // Without this test, the end of input would be reported as a missing identifier by the
            // switch below.
            if (isClass && m_token == TK_EOF)
                Error("expression expected"); // a class body left open at the end
            ++slots;
            int attributesReg = kNoRegister;
            bool isStatic = false;
            if (isClass) {
                if (m_token == TK_ATTR_OPEN) {
                    Lex();
                    attributesReg = AllocReg();
                    Emit(OP_NewTable, attributesReg);
                    // Attributes form a table of their own, written with the same grammar but
                    // closed by the attribute token. The OP_NewTable just emitted is the one whose
                    // size the nested call fills in.
                    TableOrClassBody(attributesReg, u',', TK_ATTR_CLOSE, false);
                }
                if (m_token == TK_STATIC) {
                    isStatic = true;
                    Lex();
                }
            }
            int keyReg;
            int valueReg;
            switch (m_token) {
            case TK_FUNCTION:
            case TK_CONSTRUCTOR: {
                bool isConstructor = m_token == TK_CONSTRUCTOR;
                Lex();
                Value name
                    = isConstructor ? m_shared.MakeString(u"constructor") : ExpectIdentifier();
                Expect(u'(');
                // The key is loaded before the function is compiled, so that key and value lie in
                // consecutive registers above the object.
                keyReg = AllocReg();
                Emit(OP_Load, keyReg, Literal(name));
                valueReg = AllocReg();
                CreateFunction(name, valueReg);
                break;
            }
            case u'[': {
                Lex();
                Exp key = CommaExpr();
                keyReg = ToNextReg(key);
                Expect(u']');
                Expect(u'=');
                Exp value = Expression();
                valueReg = ToNextReg(value);
                break;
            }
            default: {
                if (m_token != TK_IDENTIFIER)
                    Error("expected 'IDENTIFIER'");
                Value name = ExpectIdentifier();
                Expect(u'=');
                keyReg = AllocReg();
                Emit(OP_Load, keyReg, Literal(name));
                Exp value = Expression();
                valueReg = ToNextReg(value);
                break;
            }
            }
            if (m_token == separator)
                Lex();
            if (isClass)
                Emit(OP_NewMember, attributesReg, objectReg | (isStatic ? 0x10000 : 0), keyReg,
                    valueReg);
            else
                Emit(OP_NewSlot, kNoRegister, objectReg, keyReg, valueReg);
            // Drops the key, value and attributes of this entry, so each entry starts at the same
            // register. Anything the caller keeps must therefore lie at or below objectReg.
            m_fs->freeReg = objectReg + 1;
        }
        // The instruction is addressed by index, as the vector may have been moved while it grew.
        // `{ a = 1, b = 2 }` stores 2 here.
        if (tableAt >= 0 && m_fs->proto->m_code[static_cast<size_t>(tableAt)].op == OP_NewTable)
            m_fs->proto->m_code[static_cast<size_t>(tableAt)].b = slots;
        Lex();
    }

    // class [extends expression] [attributes] '{' body '}' into target
    void ClassExpression(int target)
    {
        // -1 stands for no base class; it travels in the wide operand and is not cut to a byte.
        int baseReg = -1;
        if (m_token == TK_EXTENDS) {
            Lex();
            Exp base = Expression();
            baseReg = ToNextReg(base);
        }
        int attributesReg = kNoRegister;
        if (m_token == TK_ATTR_OPEN) {
            Lex();
            attributesReg = AllocReg();
            Emit(OP_NewTable, attributesReg);
            TableOrClassBody(attributesReg, u',', TK_ATTR_CLOSE, false);
        }
        Expect(u'{');
        // Base and attributes have been evaluated by now and are used up by this instruction.
        // freeReg then falls back to just above the class, where the body expects it.
        Emit(OP_NewClass, target, baseReg, attributesReg);
        m_fs->freeReg = target + 1;
        TableOrClassBody(target, u';', u'}', true);
    }

    // '(' already read: params ')' [':' '(' outers ')'] statement; the closure goes to target.
    void CreateFunction(Value name, int target)
    {
        FuncState fs;
        // From here on m_fs is the new function; the parameters declared below take registers 1
        // and up, behind `this`.
        OpenFunction(fs, name);
        FunctionProto* proto = fs.proto;
        while (m_token != u')') {
            if (m_token == TK_VARPARAMS) {
                proto->m_varParams = true;
                Lex();
                // The variable-argument mark ends the list, so nothing but the closing parenthesis
                // may follow it.
                if (m_token != u')')
                    Error("expected ')'");
                break;
            }
            Value parameter = ExpectIdentifier();
            proto->m_parameters.push_back(parameter);
            DeclareLocal(parameter);
            if (m_token == u',')
                Lex();
            else if (m_token != u')')
                Error("expected ')' or ','");
        }
        Lex();
        if (m_token == u':') {
            Lex();
            Expect(u'(');
            while (m_token != u')') {
                Value outer = ExpectIdentifier();
                FuncState& parent = *fs.parent;
                // Each outer name is resolved against the directly enclosing function: first its
                // locals, then its own outer variables, otherwise the name alone is recorded. A
                // local two functions up therefore has to be listed by the function in between as
                // well.
                OuterVariable variable { OuterVariable::Source::Symbol, 0, outer };
                if (int local = FindLocal(parent, outer); local >= 0)
                    variable = { OuterVariable::Source::Local, local, outer };
                else if (int index = FindOuter(parent, outer); index >= 0)
                    variable = { OuterVariable::Source::Outer, index, outer };
                proto->m_outers.push_back(variable);
                fs.outerNames.push_back(outer);
                if (m_token == u',')
                    Lex();
                else if (m_token != u')')
                    Error("expected ')' or ','");
            }
            Lex();
        }
        Statement();
        // Makes the enclosing function current again, so the prototype is added to that function's
        // list and the closure instruction goes into its code.
        Value protoRef = CloseFunction(fs);
        int index = static_cast<int>(m_fs->proto->m_functions.size());
        m_fs->proto->m_functions.push_back(protoRef);
        Emit(OP_Closure, target, index);
    }

    bool m_debugInfo;
    SharedState& m_shared;
    Lexer m_lexer;
    Value m_source;
    // The innermost function being compiled, or null before the first OpenFunction. It points to a
    // FuncState on the stack of the call that opened it and does not own it.
    FuncState* m_fs = nullptr;
    int32_t m_token = 0;
    // Tells the statement loops how the last statement ended, which decides whether a terminator
    // is still needed.
    int32_t m_prevToken = 0;
    int32_t m_prevLine = 1;
    int m_nesting = 0;
};

} // namespace

// Each script gets a compiler of its own, so no parsing state carries over. An error does not come
// back as a value: Error never returns, and a prototype is handed out only after the whole input
// has been compiled.
Value Compile(SharedState& shared, std::function<char16_t()> reader, std::u16string_view sourceName)
{
    Compiler compiler(shared, std::move(reader), sourceName);
    return compiler.CompileChunk();
}

} // namespace squirrel
