// The regular expressions of the string library: a small pattern language matched without
// backtracking (a repetition stops as soon as what follows it can match).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace squirrel {

class Regexp {
public:
    struct Capture {
        int32_t begin = 0;
        int32_t length = 0;
    };

    // Compiles a pattern; on failure Error() names the problem.
    explicit Regexp(std::u16string_view pattern);
    bool Ok() const { return m_error.empty(); }
    const std::string& Error() const { return m_error; }

    // True when the pattern matches the whole text.
    bool Match(std::u16string_view text);
    // The first match starting at or after `start`: its begin and end (exclusive).
    bool Search(std::u16string_view text, int32_t start, int32_t& begin, int32_t& end);
    // The groups of the last match: 0 is the whole match, then by opening parenthesis.
    int32_t SubexpressionCount() const { return m_groups; }
    const Capture& Group(int32_t index) const { return m_captures[static_cast<size_t>(index)]; }

private:
    enum class Kind : uint8_t {
        Char,
        Dot,
        Class,
        NegatedClass,
        CharClass,
        Range,
        Begin,
        End,
        Boundary,
        NotBoundary,
        Group,
        NonCapturingGroup,
        Or,
        Repeat
    };
    struct Node {
        Kind kind;
        char16_t value = 0; // the character, class letter, or range start
        char16_t high = 0; // range end
        int32_t left = -1; // operand, group body, class members, first alternative
        int32_t right = -1; // second alternative, or group number
        int32_t next = -1;
        uint32_t minimum = 0, maximum = 0; // repetition bounds; kUnbounded for none
    };
    static constexpr uint32_t kUnbounded = 0xFFFF;

    int32_t Add(Kind kind);
    int32_t ParseList(int depth);
    int32_t ParseElement(int depth);
    int32_t ParseClass();
    int32_t ParseEscape(bool inClass);
    bool ParseNumber(uint32_t& value);
    void Fail(const char* message);
    bool AtEnd() const { return m_at >= m_pattern.size(); }
    char16_t Peek() const { return AtEnd() ? u'\0' : m_pattern[m_at]; }

    // The end of the match of `node` at `at`, or -1. `next` is what follows the node when it
    // has no successor of its own (the item after the enclosing group).
    int32_t MatchNode(int32_t node, int32_t at, int32_t next);
    // The one-character node every match must begin with (through groups and repetitions of
    // at least one), or -1; and whether a character passes it.
    int32_t LeadingCharNode(int32_t index) const;
    bool PassesCharNode(int32_t index, char16_t c) const;
    int32_t MatchRepeat(const Node& node, int32_t at, int32_t next);
    bool MatchClass(int32_t member, char16_t c) const;
    static bool MatchCharClass(char16_t letter, char16_t c);
    bool IsBoundary(int32_t at) const;

    std::u16string m_pattern;
    size_t m_at = 0;
    std::string m_error;
    std::vector<Node> m_nodes;
    int32_t m_first = -1;
    int32_t m_groups = 0;
    std::vector<Capture> m_captures;
    int32_t m_counter = 0;
    std::u16string_view m_text;
    int32_t m_begin = 0;
};

} // namespace squirrel
