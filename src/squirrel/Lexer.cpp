// The lexer.
#include "Lexer.h"

#include <cstdlib>
#include <cwctype>
#include <string_view>

namespace squirrel {

namespace {

// Turns characters pulled one at a time from a reader function into tokens, with one character of
// lookahead in m_current. Next clears the newline flag and calls Lex, which skips blanks and
// comments, decides operators on the spot, and hands strings, numbers and identifiers to their own
// readers. Those leave their result in m_text, m_integer or m_float, which a later token may
// overwrite, so a caller must take it before calling Next again. Each reader leaves m_current on
// the first character it did not use.
struct Keyword {
    std::u16string_view word;
    int32_t token;
};

// The entries must stand in the order of the keyword values from TK_BREAK to TK_YIELD:
// ReadIdentifier takes the token from the entry, but TokenText finds the word by position, so
// TK_CASE, one above TK_BASE_KEYWORD, reads entry 1.
constexpr Keyword kKeywords[] = {
    { u"break", TK_BREAK },
    { u"case", TK_CASE },
    { u"catch", TK_CATCH },
    { u"class", TK_CLASS },
    { u"clone", TK_CLONE },
    { u"constructor", TK_CONSTRUCTOR },
    { u"continue", TK_CONTINUE },
    { u"default", TK_DEFAULT },
    { u"delegate", TK_DELEGATE },
    { u"delete", TK_DELETE },
    { u"do", TK_DO },
    { u"else", TK_ELSE },
    { u"extends", TK_EXTENDS },
    { u"false", TK_FALSE },
    { u"for", TK_FOR },
    { u"foreach", TK_FOREACH },
    { u"function", TK_FUNCTION },
    { u"if", TK_IF },
    { u"in", TK_IN },
    { u"instanceof", TK_INSTANCEOF },
    { u"local", TK_LOCAL },
    { u"null", TK_NULL },
    { u"parent", TK_PARENT },
    { u"resume", TK_RESUME },
    { u"return", TK_RETURN },
    { u"static", TK_STATIC },
    { u"switch", TK_SWITCH },
    { u"this", TK_THIS },
    { u"throw", TK_THROW },
    { u"true", TK_TRUE },
    { u"try", TK_TRY },
    { u"typeof", TK_TYPEOF },
    { u"vargc", TK_VARGC },
    { u"vargv", TK_VARGV },
    { u"while", TK_WHILE },
    { u"yield", TK_YIELD },
};

bool IsDigit(char16_t c)
{
    return c >= u'0' && c <= u'9';
}

bool IsHexDigit(char16_t c)
{
    return IsDigit(c) || (c >= u'a' && c <= u'f') || (c >= u'A' && c <= u'F');
}

int HexValue(char16_t c)
{
    if (IsDigit(c))
        return c - u'0';
    if (c >= u'a' && c <= u'f')
        return c - u'a' + 10;
    return c - u'A' + 10;
}

bool IsAlpha(char16_t c)
{
    // Setting bit 0x20 folds ASCII upper case onto lower case, so one range covers both: 'A'
    // (0x41) becomes 0x61, while '@' (0x40) becomes 0x60 and stays outside. Above ASCII the answer
    // depends on the C locale.
    return c < 0x80 ? ((c | 0x20) >= u'a' && (c | 0x20) <= u'z') : std::iswalpha(c) != 0;
}

} // namespace

std::string TokenText(int32_t token)
{
    // Single-character tokens are their own text: 43 gives "+". TK_EOF is 0, misses this range and
    // ends as "?".
    if (token > 0 && token < 256)
        return std::string(1, static_cast<char>(token));
    switch (token) {
    case TK_IDENTIFIER:
        return "IDENTIFIER";
    case TK_STRING_LITERAL:
        return "STRING_LITERAL";
    case TK_INTEGER:
        return "INTEGER";
    case TK_FLOAT:
        return "FLOAT";
    case TK_VARPARAMS:
        return "...";
    case TK_DOUBLE_COLON:
        return "::";
    case TK_ATTR_CLOSE:
        return "/>";
    case TK_NEWSLOT:
        return "<-";
    default:
        break;
    }
    if (token >= TK_BASE_KEYWORD && token <= TK_LAST_KEYWORD) {
        std::u16string_view word = kKeywords[token - TK_BASE_KEYWORD].word;
        return std::string(word.begin(), word.end());
    }
    return "?";
}

Lexer::Lexer(std::function<char16_t()> reader)
    : m_reader(std::move(reader))
{
    // Loads the first character, since Lex looks at m_current before it reads on. The column goes
    // from its initial -1 to 0 here.
    Advance();
}

void Lexer::Advance()
{
    m_current = m_reader();
    ++m_column;
}

void Lexer::Error(const std::string& message) const
{
    throw CompileError { message, m_line, m_column };
}

int32_t Lexer::Next()
{
    // Lex only ever sets this flag, so it has to be cleared before each token.
    m_newlineBefore = false;
    m_token = Lex();
    return m_token;
}

void Lexer::SkipBlockComment()
{
    for (;;) {
        if (m_current == 0)
            Error("missing \"*/\" in comment");
        if (m_current == u'*') {
            Advance();
            if (m_current == u'/') {
                Advance();
                return;
            }
            continue;
        }
        if (m_current == u'\n') {
            ++m_line; // the column runs on: errors after the comment count from its start
            Advance();
            continue;
        }
        Advance();
    }
}

int32_t Lexer::Lex()
{
    for (;;) {
        m_tokenLine = m_line;
        char16_t c = m_current;
        switch (c) {
        case 0:
            return TK_EOF;
        case u'\n':
            ++m_line;
            m_newlineBefore = true;
            Advance();
            // Set after Advance, which would otherwise raise it to 2: the first character of the
            // new line is column 1.
            m_column = 1;
            continue;
        case u' ':
        case u'\t':
        case u'\r':
            Advance();
            continue;
        case u'/':
            Advance();
            if (m_current == u'*') {
                Advance();
                SkipBlockComment();
                continue;
            }
            if (m_current == u'/') {
                // Stops before the newline instead of eating it, so that the newline case counts
                // the line and sets m_newlineBefore.
                while (m_current != u'\n' && m_current != 0)
                    Advance();
                continue;
            }
            if (m_current == u'=') {
                Advance();
                return TK_DIVEQ;
            }
            if (m_current == u'>') {
                Advance();
                return TK_ATTR_CLOSE;
            }
            return u'/';
        case u'=':
            Advance();
            if (m_current == u'=') {
                Advance();
                return TK_EQ;
            }
            return u'=';
        case u'<':
            Advance();
            if (m_current == u'=') {
                Advance();
                return TK_LE;
            }
            // The two characters are joined whatever was meant by them: "a<-1" gives TK_NEWSLOT
            // and then 1, not a comparison with a negative number.
            if (m_current == u'-') {
                Advance();
                return TK_NEWSLOT;
            }
            if (m_current == u'<') {
                Advance();
                return TK_SHIFTL;
            }
            if (m_current == u'/') {
                Advance();
                return TK_ATTR_OPEN;
            }
            return u'<';
        case u'>':
            Advance();
            if (m_current == u'=') {
                Advance();
                return TK_GE;
            }
            if (m_current == u'>') {
                Advance();
                if (m_current == u'>') {
                    Advance();
                    return TK_USHIFTR;
                }
                return TK_SHIFTR;
            }
            return u'>';
        case u'!':
            Advance();
            if (m_current == u'=') {
                Advance();
                return TK_NE;
            }
            return u'!';
        case u'@':
            Advance();
            if (m_current != u'"')
                Error("string expected");
            return ReadString(u'"', true);
        case u'"':
        case u'\'':
            return ReadString(c, false);
        case u'{':
        case u'}':
        case u'(':
        case u')':
        case u'[':
        case u']':
        case u';':
        case u',':
        case u'?':
        case u'^':
        case u'~':
            Advance();
            return c;
        case u'.':
            Advance();
            // With one character of lookahead a second dot cannot be put back, so two dots must
            // become three or fail.
            if (m_current != u'.')
                return u'.';
            Advance();
            if (m_current != u'.')
                Error("invalid token '..'");
            Advance();
            return TK_VARPARAMS;
        case u'&':
            Advance();
            if (m_current == u'&') {
                Advance();
                return TK_AND;
            }
            return u'&';
        case u'|':
            Advance();
            if (m_current == u'|') {
                Advance();
                return TK_OR;
            }
            return u'|';
        case u':':
            Advance();
            if (m_current == u':') {
                Advance();
                return TK_DOUBLE_COLON;
            }
            return u':';
        case u'*':
            Advance();
            if (m_current == u'=') {
                Advance();
                return TK_MULEQ;
            }
            return u'*';
        case u'%':
            Advance();
            if (m_current == u'=') {
                Advance();
                return TK_MODEQ;
            }
            return u'%';
        case u'-':
            Advance();
            if (m_current == u'=') {
                Advance();
                return TK_MINUSEQ;
            }
            if (m_current == u'-') {
                Advance();
                return TK_MINUSMINUS;
            }
            return u'-';
        case u'+':
            Advance();
            if (m_current == u'=') {
                Advance();
                return TK_PLUSEQ;
            }
            if (m_current == u'+') {
                Advance();
                return TK_PLUSPLUS;
            }
            return u'+';
        default:
            if (IsDigit(c))
                return ReadNumber();
            if (IsAlpha(c) || c == u'_')
                return ReadIdentifier();
            if (c < 0x20)
                Error("unexpected character(control)");
            Advance();
            return c;
        }
    }
}

int32_t Lexer::ReadIdentifier()
{
    // m_text stays filled even when the word turns out to be a keyword. The comparison below is
    // exact, so "While" is an identifier.
    m_text.clear();
    while (IsAlpha(m_current) || IsDigit(m_current) || m_current == u'_') {
        m_text.push_back(m_current);
        Advance();
    }
    for (const Keyword& keyword : kKeywords)
        if (keyword.word == m_text)
            return keyword.token;
    return TK_IDENTIFIER;
}

int32_t Lexer::ReadNumber()
{
    // 0x: hexadecimal, at most eight digits taken as a 32-bit pattern.
    if (m_current == u'0') {
        // The zero is consumed before the prefix can be seen, so the decimal path puts it back
        // into m_text. A leading zero has no octal meaning: "010" gives 10.
        Advance();
        if (m_current == u'x' || m_current == u'X') {
            Advance();
            uint32_t value = 0;
            int digits = 0;
            while (IsHexDigit(m_current)) {
                ++digits;
                // Unsigned, so digits past the eighth just shift the first ones out until the
                // count is checked. Eight digits can set the sign bit: 0xFFFFFFFF comes back as
                // -1. Leading zeros count as digits too.
                value = (value << 4) | static_cast<uint32_t>(HexValue(m_current));
                Advance();
            }
            // Checked once the whole literal is read: the error's column is after it.
            if (digits > 8)
                Error("too many digits for an Hex number");
            m_integer = static_cast<int32_t>(value);
            return TK_INTEGER;
        }
        m_text.assign(1, u'0');
    } else {
        m_text.clear();
    }
    // Digits, dots and exponents are taken greedily; the longest valid prefix is converted.
    bool isFloat = false;
    for (;;) {
        if (IsDigit(m_current)) {
            m_text.push_back(m_current);
            Advance();
        } else if (m_current == u'.') {
            // A dot alone makes the literal a float, and an exponent needs one before it: "1.0e5"
            // and "1.e5" are accepted, "1e5" is an error.
            isFloat = true;
            m_text.push_back(m_current);
            Advance();
        } else if (m_current == u'e' || m_current == u'E') {
            if (!isFloat)
                Error("invalid numeric format");
            m_text.push_back(m_current);
            Advance();
            if (m_current == u'+' || m_current == u'-') {
                m_text.push_back(m_current);
                Advance();
            }
            if (!IsDigit(m_current))
                Error("exponent expected");
        } else {
            break;
        }
    }
    if (isFloat) {
        // m_text holds only ASCII digits, dots, exponent letters and signs here, so narrowing
        // loses nothing.
        std::string narrow(m_text.begin(), m_text.end());
        m_float = static_cast<float>(std::strtod(narrow.c_str(), nullptr));
        return TK_FLOAT;
    }
    // Nothing but digits can be in m_text now. The sum wraps modulo 2^32 instead of failing:
    // 4294967295 becomes -1 and 4294967296 becomes 0.
    uint32_t value = 0;
    for (char16_t digit : m_text)
        value = value * 10 + static_cast<uint32_t>(digit - u'0');
    m_integer = static_cast<int32_t>(value);
    return TK_INTEGER;
}

char16_t Lexer::ReadEscape()
{
    Advance(); // the backslash
    // Each case consumes the escape's last character before returning, so ReadString goes on right
    // after it. Input that ends after the backslash falls to the default and fails there.
    char16_t c = m_current;
    switch (c) {
    case u't':
        Advance();
        return u'\t';
    case u'a':
        Advance();
        return u'\a';
    case u'b':
        Advance();
        return u'\b';
    case u'n':
        Advance();
        return u'\n';
    case u'r':
        Advance();
        return u'\r';
    case u'v':
        Advance();
        return u'\v';
    case u'f':
        Advance();
        return u'\f';
    case u'0':
        Advance();
        return 0;
    case u'\\':
        Advance();
        return u'\\';
    case u'"':
        Advance();
        return u'"';
    case u'\'':
        Advance();
        return u'\'';
    case u'x': {
        Advance();
        if (!IsHexDigit(m_current))
            Error("hexadecimal number expected");
        uint32_t value = 0;
        // Takes one to four digits, as many as follow: "\x41G" is 'A' and then 'G', but "\x41BC"
        // is the single character 0x41BC.
        for (int i = 0; i < 4 && IsHexDigit(m_current); ++i) {
            value = (value << 4) | static_cast<uint32_t>(HexValue(m_current));
            Advance();
        }
        return static_cast<char16_t>(value);
    }
    default:
        Error("unrecognised escaper char");
    }
}

int32_t Lexer::ReadString(char16_t delimiter, bool verbatim)
{
    m_text.clear();
    Advance(); // the opening quote
    for (;;) {
        char16_t c = m_current;
        if (c == 0)
            Error("unfinished string");
        if (c == u'\n') {
            if (!verbatim)
                Error("newline in a constant");
            m_text.push_back(c);
            ++m_line; // the column runs on, as after a block comment
            Advance();
            continue;
        }
        if (c == delimiter) {
            Advance();
            // In a verbatim string a doubled quote stands for one: @"a""b" has the text a"b. A
            // lone quote ends the string.
            if (verbatim && m_current == delimiter) {
                m_text.push_back(c);
                Advance();
                continue;
            }
            break;
        }
        if (c == u'\\' && !verbatim) {
            m_text.push_back(ReadEscape());
            continue;
        }
        m_text.push_back(c);
        Advance();
    }
    // A single-quoted constant is a number, not a string: 'A' gives TK_INTEGER with 65. Its length
    // is taken after escapes, so '\n' counts as one character.
    if (delimiter == u'\'') {
        if (m_text.empty())
            Error("empty constant");
        if (m_text.size() > 1)
            Error("constant too long");
        m_integer = m_text[0];
        return TK_INTEGER;
    }
    return TK_STRING_LITERAL;
}

} // namespace squirrel
