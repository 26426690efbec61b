// The lexer: characters to tokens, with the line and column the compiler reports errors at.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

namespace squirrel {

// Single-character tokens are their character code; the rest start at 256.
enum Token : int32_t {
    TK_EOF = 0,
    TK_IDENTIFIER = 256,
    TK_STRING_LITERAL,
    TK_INTEGER,
    TK_FLOAT,
    TK_BASE_KEYWORD, // first keyword
    TK_BREAK = TK_BASE_KEYWORD,
    TK_CASE,
    TK_CATCH,
    TK_CLASS,
    TK_CLONE,
    TK_CONSTRUCTOR,
    TK_CONTINUE,
    TK_DEFAULT,
    TK_DELEGATE,
    TK_DELETE,
    TK_DO,
    TK_ELSE,
    TK_EXTENDS,
    TK_FALSE,
    TK_FOR,
    TK_FOREACH,
    TK_FUNCTION,
    TK_IF,
    TK_IN,
    TK_INSTANCEOF,
    TK_LOCAL,
    TK_NULL,
    TK_PARENT,
    TK_RESUME,
    TK_RETURN,
    TK_STATIC,
    TK_SWITCH,
    TK_THIS,
    TK_THROW,
    TK_TRUE,
    TK_TRY,
    TK_TYPEOF,
    TK_VARGC,
    TK_VARGV,
    TK_WHILE,
    TK_YIELD,
    TK_LAST_KEYWORD = TK_YIELD,
    TK_EQ, // ==
    TK_NE, // !=
    TK_LE, // <=
    TK_GE, // >=
    TK_AND, // &&
    TK_OR, // ||
    TK_SHIFTL, // <<
    TK_SHIFTR, // >>
    TK_USHIFTR, // >>>
    TK_PLUSPLUS,
    TK_MINUSMINUS,
    TK_PLUSEQ,
    TK_MINUSEQ,
    TK_MULEQ,
    TK_DIVEQ,
    TK_MODEQ,
    TK_NEWSLOT, // <-
    TK_DOUBLE_COLON, // ::
    TK_VARPARAMS, // ...
    TK_ATTR_OPEN, // </
    TK_ATTR_CLOSE, // />
};

// The text of a token for "expected '<x>'" messages.
std::string TokenText(int32_t token);

// A compile error: the message and where the lexer stood.
struct CompileError {
    std::string message;
    int32_t line;
    int32_t column;
};

class Lexer {
public:
    // The reader returns the next character, or 0 at the end of the input.
    explicit Lexer(std::function<char16_t()> reader);

    // Reads the next token; throws CompileError on a lexical error.
    int32_t Next();

    int32_t Token() const { return m_token; }
    // True when a newline came before the current token.
    bool NewlineBefore() const { return m_newlineBefore; }
    const std::u16string& Text() const { return m_text; }
    int32_t IntegerValue() const { return m_integer; }
    float FloatValue() const { return m_float; }
    int32_t Line() const { return m_line; }
    int32_t Column() const { return m_column; }
    int32_t TokenLine() const { return m_tokenLine; }

    [[noreturn]] void Error(const std::string& message) const;

private:
    void Advance();
    int32_t Lex();
    int32_t ReadNumber();
    int32_t ReadString(char16_t delimiter, bool verbatim);
    char16_t ReadEscape();
    int32_t ReadIdentifier();
    void SkipBlockComment();

    std::function<char16_t()> m_reader;
    char16_t m_current = 0;
    int32_t m_line = 1;
    int32_t m_column = -1;
    int32_t m_token = 0;
    int32_t m_tokenLine = 1;
    bool m_newlineBefore = false;
    std::u16string m_text;
    int32_t m_integer = 0;
    float m_float = 0;
};

} // namespace squirrel
