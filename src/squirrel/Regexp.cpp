// Regular expressions: the parser builds a chain of nodes; matching walks it without
// backtracking.
#include "Regexp.h"

#include <cwctype>

namespace squirrel {

namespace {

// Bounds the recursion of ParseList, which goes one level deeper for an open parenthesis and for a
// '|'. A hundred nested groups are accepted and one more fails; a|b|c already uses two levels.
constexpr int kMaxDepth = 100;

// Knows only the ASCII blanks: space, and tab through carriage return. Both \s and the boundary
// tests rely on it, so a no-break space counts as text.
bool IsSpace(char16_t c)
{
    return c == u' ' || (c >= u'\t' && c <= u'\r');
}

// A letter added here needs a case in MatchCharClass as well, or its class would match nothing. \L
// and \U are not classes and stand for the plain letters.
bool IsCharClassLetter(char16_t c)
{
    switch (c) {
    case u'a':
    case u'A':
    case u'w':
    case u'W':
    case u's':
    case u'S':
    case u'd':
    case u'D':
    case u'x':
    case u'X':
    case u'c':
    case u'C':
    case u'p':
    case u'P':
    case u'l':
    case u'u':
        return true;
    default:
        return false;
    }
}

char16_t ControlEscape(char16_t c)
{
    switch (c) {
    case u'n':
        return u'\n';
    case u't':
        return u'\t';
    case u'r':
        return u'\r';
    case u'f':
        return u'\f';
    case u'v':
        return u'\v';
    default:
        return 0;
    }
}

} // namespace

// Parses the pattern at once into m_nodes, where nodes refer to each other by index, since
// references would break when the vector grows. A bad pattern leaves its message in m_error, so
// matching presumes that Ok() holds.
Regexp::Regexp(std::u16string_view pattern)
    : m_pattern(pattern)
{
    // The whole pattern is group 0.
    int32_t whole = Add(Kind::Group);
    // For a Group node, right holds the group number rather than a node index; MatchNode compares
    // it with m_counter.
    m_nodes[static_cast<size_t>(whole)].right = m_groups++;
    int32_t body = ParseList(0);
    m_nodes[static_cast<size_t>(whole)].left = body;
    if (Ok() && !AtEnd())
        Fail("unexpected character");
    m_first = whole;
    m_captures.resize(static_cast<size_t>(m_groups));
}

// The first message wins. Moving to the end of the pattern makes the parsing loops run out while
// the failure passes up through the callers.
void Regexp::Fail(const char* message)
{
    if (m_error.empty())
        m_error = message;
    m_at = m_pattern.size();
}

int32_t Regexp::Add(Kind kind)
{
    m_nodes.push_back(Node { kind });
    return static_cast<int32_t>(m_nodes.size()) - 1;
}

// list := ['^'] element element* ['|' list]
// The first element is always read, whatever comes: a ')' or '|' there is a literal character
// and the end of the pattern is "letter expected". Further elements follow until '|', ')', the
// end, or a '*' or '+' right after a quantifier.
int32_t Regexp::ParseList(int depth)
{
    if (depth > kMaxDepth) {
        Fail("expected paren");
        return -1;
    }
    int32_t first = -1;
    int32_t last = -1;
    // Links siblings through next and keeps the head of the chain. After a failure node may be -1;
    // the loop below then ends at Ok() before last is used as an index.
    auto append = [&](int32_t node) {
        if (first < 0)
            first = node;
        else
            m_nodes[static_cast<size_t>(last)].next = node;
        last = node;
    };
    // '^' is an anchor only at the start of a list, so also right after '(' or '|'. Elsewhere
    // ParseElement takes it as a plain character: a^b matches that very text.
    if (Peek() == u'^' && !AtEnd()) {
        ++m_at;
        append(Add(Kind::Begin));
    }
    append(ParseElement(depth));
    while (Ok() && !AtEnd() && Peek() != u'|' && Peek() != u')' && Peek() != u'*' && Peek() != u'+')
        append(ParseElement(depth));
    if (Ok() && Peek() == u'|' && !AtEnd()) {
        ++m_at;
        // The chain read so far becomes the left branch and the rest of the list the right one, so
        // a|b|c is Or(a, Or(b, c)). The Or node then stands for the whole list.
        int32_t alternative = Add(Kind::Or);
        m_nodes[static_cast<size_t>(alternative)].left = first;
        int32_t right = ParseList(depth + 1);
        m_nodes[static_cast<size_t>(alternative)].right = right;
        return alternative;
    }
    return first;
}

bool Regexp::ParseNumber(uint32_t& value)
{
    if (!(Peek() >= u'0' && Peek() <= u'9') || AtEnd()) {
        Fail("number expected");
        return false;
    }
    // Ten digits overflow; a smaller count is kept in 16 bits, as 2.1.1 keeps it: a{99999}
    // compiles as a{34463} (and a{65535} is unbounded).
    uint64_t number = 0;
    // Leading zeros count towards the nine digits allowed.
    for (int digits = 0; !AtEnd() && Peek() >= u'0' && Peek() <= u'9'; ++digits) {
        if (digits == 9) {
            Fail("overflow in numeric constant");
            return false;
        }
        number = number * 10 + static_cast<uint64_t>(Peek() - u'0');
        ++m_at;
    }
    value = static_cast<uint32_t>(number & 0xFFFF);
    return true;
}

// Called with m_at on the backslash. Control letters are tried first, then class letters, then \b
// and \B; whatever is left stands for itself, so \. is a dot. Inside brackets \b is the letter b.
int32_t Regexp::ParseEscape(bool inClass)
{
    ++m_at; // the backslash
    if (AtEnd()) {
        Fail("letter expected");
        return -1;
    }
    char16_t c = m_pattern[m_at++];
    if (char16_t control = ControlEscape(c)) {
        int32_t node = Add(Kind::Char);
        m_nodes[static_cast<size_t>(node)].value = control;
        return node;
    }
    if (IsCharClassLetter(c)) {
        int32_t node = Add(Kind::CharClass);
        m_nodes[static_cast<size_t>(node)].value = c;
        return node;
    }
    if (!inClass && (c == u'b' || c == u'B'))
        return Add(c == u'b' ? Kind::Boundary : Kind::NotBoundary);
    int32_t node = Add(Kind::Char);
    m_nodes[static_cast<size_t>(node)].value = c;
    return node;
}

// class := '[' ['^'] (char | char '-' char | escape)+ ']'
int32_t Regexp::ParseClass()
{
    if (Peek() == u']' && !AtEnd()) {
        Fail("empty class");
        return -1;
    }
    int32_t first = -1, last = -1;
    while (Ok() && Peek() != u']') {
        if (AtEnd()) {
            Fail("letter expected");
            return -1;
        }
        int32_t member;
        if (Peek() == u'\\') {
            member = ParseEscape(true);
        } else {
            member = Add(Kind::Char);
            m_nodes[static_cast<size_t>(member)].value = m_pattern[m_at++];
        }
        if (!Ok())
            return -1;
        // A '-' after a member makes a range whatever follows (a ']' too, which then ends
        // nothing); the end is one character, an escape giving the escaped character (\t and
        // the like translated).
        if (Peek() == u'-' && !AtEnd()) {
            Node& start = m_nodes[static_cast<size_t>(member)];
            if (start.kind == Kind::CharClass) {
                Fail("cannot use character classes in ranges");
                return -1;
            }
            ++m_at;
            char16_t high;
            if (Peek() == u'\\' && !AtEnd()) {
                ++m_at;
                if (AtEnd()) {
                    Fail("letter expected");
                    return -1;
                }
                char16_t escaped = m_pattern[m_at++];
                char16_t control = ControlEscape(escaped);
                high = control ? control : escaped;
            } else if (AtEnd()) {
                Fail("invalid range");
                return -1;
            } else if (Peek() < 0x20 || Peek() == 0x7F) {
                Fail("letter expected");
                return -1;
            } else {
                high = m_pattern[m_at++];
            }
            // The member itself becomes the range: [a-z] is one node with value 'a' and high 'z'.
            // The order is not checked, and [z-a] matches no character.
            Node& range = m_nodes[static_cast<size_t>(member)];
            range.kind = Kind::Range;
            range.high = high;
        }
        if (first < 0)
            first = member;
        else
            m_nodes[static_cast<size_t>(last)].next = member;
        last = member;
    }
    ++m_at; // ']'
    return first;
}

// element := ('(' ['?:'] list ')' | '[' class ']' | '.' | '$' | escape | char) [quantifier]
int32_t Regexp::ParseElement(int depth)
{
    int32_t node;
    char16_t c = Peek();
    switch (c) {
    case u'(': {
        ++m_at;
        bool capturing = true;
        if (Peek() == u'?') {
            ++m_at;
            if (Peek() != u':') {
                Fail("expected paren");
                return -1;
            }
            ++m_at;
            capturing = false;
        }
        // Groups are numbered when their '(' is read, before the body, so ((a)b) has group 1
        // outside and group 2 inside. MatchNode relies on this order when it records captures.
        node = Add(capturing ? Kind::Group : Kind::NonCapturingGroup);
        if (capturing)
            m_nodes[static_cast<size_t>(node)].right = m_groups++;
        int32_t body = ParseList(depth + 1);
        m_nodes[static_cast<size_t>(node)].left = body;
        if (Peek() != u')' || AtEnd()) {
            Fail("expected paren");
            return -1;
        }
        ++m_at;
        break;
    }
    case u'[': {
        ++m_at;
        bool negated = Peek() == u'^';
        if (negated)
            ++m_at;
        node = Add(negated ? Kind::NegatedClass : Kind::Class);
        int32_t members = ParseClass();
        m_nodes[static_cast<size_t>(node)].left = members;
        break;
    }
    case u'$':
        ++m_at;
        node = Add(Kind::End);
        break;
    case u'.':
        ++m_at;
        node = Add(Kind::Dot);
        break;
    case u'\\':
        node = ParseEscape(false);
        break;
    default:
        // Any other printable character stands for itself, '*', '+', '?', '{', ')' and '|'
        // included where no quantifier or list can take them.
        if (AtEnd() || c < 0x20 || c == 0x7F) {
            Fail("letter expected");
            return -1;
        }
        ++m_at;
        node = Add(Kind::Char);
        m_nodes[static_cast<size_t>(node)].value = c;
        break;
    }
    if (!Ok())
        return -1;
    uint32_t minimum, maximum;
    switch (Peek()) {
    case u'*':
        minimum = 0, maximum = kUnbounded;
        ++m_at;
        break;
    case u'+':
        minimum = 1, maximum = kUnbounded;
        ++m_at;
        break;
    case u'?':
        minimum = 0, maximum = 1;
        ++m_at;
        break;
    // {3} means exactly 3, {2,} at least 2 and {2,5} from 2 to 5. The lower number is required:
    // {,5} fails with "number expected".
    case u'{':
        ++m_at;
        if (!ParseNumber(minimum))
            return -1;
        maximum = minimum;
        if (Peek() == u',') {
            ++m_at;
            maximum = kUnbounded;
            if (Peek() >= u'0' && Peek() <= u'9' && !AtEnd() && !ParseNumber(maximum))
                return -1;
        } else if (Peek() != u'}') {
            Fail(", or } expected");
            return -1;
        }
        if (Peek() != u'}' || AtEnd()) {
            Fail("expected paren");
            return -1;
        }
        ++m_at;
        break;
    default:
        return node;
    }
    // The reference is taken after Add, which may move m_nodes. The repeated element hangs below
    // the Repeat, and ParseList links the Repeat, not the element, into the chain.
    int32_t repeat = Add(Kind::Repeat);
    Node& r = m_nodes[static_cast<size_t>(repeat)];
    r.left = node;
    r.minimum = minimum;
    r.maximum = maximum;
    return repeat;
}

// ---- matching

bool Regexp::MatchCharClass(char16_t letter, char16_t c)
{
    // The isw functions follow the current C locale, while \d and \s are fixed ASCII sets. One
    // UTF-16 unit is tested at a time, so a surrogate pair is seen as two separate characters.
    wint_t w = c;
    switch (letter) {
    case u'a':
        return std::iswalpha(w);
    case u'A':
        return !std::iswalpha(w);
    case u'w':
        return std::iswalnum(w) || c == u'_';
    case u'W':
        return !std::iswalnum(w) && c != u'_';
    case u's':
        return IsSpace(c);
    case u'S':
        return !IsSpace(c);
    case u'd':
        return c >= u'0' && c <= u'9';
    case u'D':
        return !(c >= u'0' && c <= u'9');
    case u'x':
        return std::iswxdigit(w);
    case u'X':
        return !std::iswxdigit(w);
    case u'c':
        return std::iswcntrl(w);
    case u'C':
        return !std::iswcntrl(w);
    case u'p':
        return std::iswpunct(w);
    case u'P':
        return !std::iswpunct(w);
    case u'l':
        return std::iswlower(w);
    case u'u':
        return std::iswupper(w);
    default:
        return false;
    }
}

bool Regexp::MatchClass(int32_t member, char16_t c) const
{
    for (; member >= 0; member = m_nodes[static_cast<size_t>(member)].next) {
        const Node& node = m_nodes[static_cast<size_t>(member)];
        switch (node.kind) {
        case Kind::Range:
            if (c >= node.value && c <= node.high)
                return true;
            break;
        case Kind::CharClass:
            if (MatchCharClass(node.value, c))
                return true;
            break;
        default:
            if (c == node.value)
                return true;
            break;
        }
    }
    return false;
}

// A boundary: the subject starts or ends next to a non-space, or the character here and the
// next one differ in being white space.
bool Regexp::IsBoundary(int32_t at) const
{
    int32_t end = static_cast<int32_t>(m_text.size());
    auto space = [&](int32_t i) { return i < end && IsSpace(m_text[static_cast<size_t>(i)]); };
    // With "ab cd" searched from 0, positions 0, 1, 2 and 5 are boundaries, 3 and 4 are not.
    // Position 1 counts because 'b' is followed by a space. Beyond the end nothing is a space.
    if (at == m_begin && at < end && !space(at))
        return true;
    if (at == end && at > m_begin && !space(at - 1))
        return true;
    if (at < end && !space(at) && space(at + 1))
        return true;
    if (at < end && space(at) && !space(at + 1))
        return true;
    return false;
}

// Repeats the element, but stops as soon as the following node matches and the count is in range;
// nothing is given back later. With .*b on "abcb" the dot takes 'a', then 'b' matches at 1 and the
// repetition ends, so Search finds "ab".
int32_t Regexp::MatchRepeat(const Node& node, int32_t at, int32_t next)
{
    const int32_t end = static_cast<int32_t>(m_text.size());
    int32_t stopper = node.next >= 0 ? node.next : next;
    uint32_t count = 0;
    int32_t good = at;
    auto within = [&] {
        return (node.minimum == node.maximum && count == node.minimum)
            || (count >= node.minimum && node.maximum == kUnbounded)
            || (count >= node.minimum && count <= node.maximum);
    };
    while (node.maximum == kUnbounded || count < node.maximum) {
        int32_t before = at;
        int32_t stop = MatchNode(node.left, at, stopper);
        if (stop < 0)
            break;
        ++count;
        good = at = stop;
        if (at >= end)
            break;
        if (stopper >= 0) {
            const Node& following = m_nodes[static_cast<size_t>(stopper)];
            // A following repetition that may be empty would match anywhere and end this one too
            // early, so it is not used as a sign to stop.
            if (following.kind != Kind::Repeat || following.minimum != 0) {
                int32_t after = following.next >= 0
                    ? following.next
                    : (next >= 0 ? m_nodes[static_cast<size_t>(next)].next : -1);
                if (MatchNode(stopper, at, after) >= 0 && within())
                    break;
            }
        }
        // A repetition that matched nothing would match nothing again, forever: it ends
        // with the count it would reach, the maximum, or enough when there is none.
        if (stop == before) {
            // With (a*){3} on "b" the first round matches nothing, and the count is set to 3 so
            // that the minimum is met.
            if (node.maximum != kUnbounded)
                count = node.maximum;
            else if (count < node.minimum)
                count = node.minimum;
            break;
        }
    }
    return within() ? good : -1;
}

// Returns the position behind what the node matched, or -1. next is the node expected after it, or
// -1 for none; it serves as the lookahead of MatchRepeat and its match is not part of the result.
int32_t Regexp::MatchNode(int32_t index, int32_t at, int32_t next)
{
    const Node& node = m_nodes[static_cast<size_t>(index)];
    const int32_t end = static_cast<int32_t>(m_text.size());
    switch (node.kind) {
    case Kind::Repeat:
        return MatchRepeat(node, at, next);
    case Kind::Or: {
        // The first branch that matches is final, even if the rest of the pattern fails
        // afterwards: a|ab takes only the 'a' of "ab", so Match on that text is false.
        for (int32_t branch : { node.left, node.right }) {
            int32_t position = at;
            bool matched = true;
            for (int32_t n = branch; n >= 0; n = m_nodes[static_cast<size_t>(n)].next) {
                position = MatchNode(n, position, -1);
                if (position < 0) {
                    matched = false;
                    break;
                }
            }
            if (matched)
                return position;
        }
        return -1;
    }
    case Kind::Group:
    case Kind::NonCapturingGroup: {
        int32_t capture = -1;
        // A group is recorded only when its number is due in m_counter, so a repeated group keeps
        // its first round: (a|b)+ on "ab" captures "a", since the counter is at 2 by the second
        // round.
        if (node.kind == Kind::Group && node.right == m_counter) {
            capture = m_counter++;
            m_captures[static_cast<size_t>(capture)].begin = at;
        }
        int32_t position = at;
        for (int32_t n = node.left; n >= 0; n = m_nodes[static_cast<size_t>(n)].next) {
            // The last node of a group is told what comes behind the group, so in (a.*)b the
            // repetition can stop at the 'b'.
            int32_t following = m_nodes[static_cast<size_t>(n)].next >= 0
                ? m_nodes[static_cast<size_t>(n)].next
                : next;
            position = MatchNode(n, position, following);
            if (position < 0) {
                if (capture >= 0)
                    m_captures[static_cast<size_t>(capture)] = Capture {};
                return -1;
            }
        }
        if (capture >= 0)
            m_captures[static_cast<size_t>(capture)].length
                = position - m_captures[static_cast<size_t>(capture)].begin;
        return position;
    }
    case Kind::Begin:
        // Anchors and boundaries consume nothing and return at itself. In a search m_begin is the
        // start position, so '^' can match in the middle of the text.
        return at == m_begin ? at : -1;
    case Kind::End:
        return at == end ? at : -1;
    case Kind::Boundary:
        return IsBoundary(at) ? at : -1;
    case Kind::NotBoundary:
        return IsBoundary(at) ? -1 : at;
    case Kind::Dot:
        // Line breaks are taken like any other character.
        return at < end ? at + 1 : -1;
    case Kind::Class:
    case Kind::NegatedClass:
        if (at >= end)
            return -1;
        return MatchClass(node.left, m_text[static_cast<size_t>(at)]) == (node.kind == Kind::Class)
            ? at + 1
            : -1;
    case Kind::CharClass:
        return at < end && MatchCharClass(node.value, m_text[static_cast<size_t>(at)]) ? at + 1
                                                                                       : -1;
    case Kind::Char:
        return at < end && m_text[static_cast<size_t>(at)] == node.value ? at + 1 : -1;
    case Kind::Range:
        return -1;
    }
    return -1;
}

// Succeeds only if the pattern consumes the whole text. An empty text can match, as with a*,
// whereas Search turns it down.
bool Regexp::Match(std::u16string_view text)
{
    m_text = text;
    m_begin = 0;
    m_counter = 0;
    std::fill(m_captures.begin(), m_captures.end(), Capture {});
    return MatchNode(m_first, 0, -1) == static_cast<int32_t>(text.size());
}

// Finds the node that the first character of a match must pass; for (ab)+c it is the 'a'. With -1
// Search simply tries every position. A repetition with minimum 0 may be skipped, so it cannot
// serve as a filter. The depth limit costs speed, not matches.
int32_t Regexp::LeadingCharNode(int32_t index) const
{
    for (int depth = 0; index >= 0 && depth < 32; ++depth) {
        const Node& node = m_nodes[static_cast<size_t>(index)];
        switch (node.kind) {
        case Kind::Char:
        case Kind::Class:
        case Kind::NegatedClass:
        case Kind::CharClass:
            return index;
        case Kind::Repeat:
            if (node.minimum == 0)
                return -1;
            index = node.left;
            break;
        case Kind::Group:
        case Kind::NonCapturingGroup:
            index = node.left;
            break;
        default:
            return -1;
        }
    }
    return -1;
}

// Expects an index from LeadingCharNode, so the default case is a CharClass. The tests must agree
// with those in MatchNode, or Search would skip positions where a match begins.
bool Regexp::PassesCharNode(int32_t index, char16_t c) const
{
    const Node& node = m_nodes[static_cast<size_t>(index)];
    switch (node.kind) {
    case Kind::Char:
        return c == node.value;
    case Kind::Class:
        return MatchClass(node.left, c);
    case Kind::NegatedClass:
        return !MatchClass(node.left, c);
    default:
        return MatchCharClass(node.value, c);
    }
}

// Finds the leftmost match from start on; begin and end form a half-open range and stay unchanged
// on failure. b+ on "abbc" skips 0 by its first character, matches from 1 and gives 1 and 3.
bool Regexp::Search(std::u16string_view text, int32_t start, int32_t& begin, int32_t& end)
{
    m_text = text;
    int32_t length = static_cast<int32_t>(text.size());
    if (start < 0 || start >= length)
        return false;
    m_begin = start;
    std::fill(m_captures.begin(), m_captures.end(), Capture {});
    // Positions whose character cannot begin a match are not tried.
    int32_t lead = LeadingCharNode(m_first);
    for (int32_t at = start; at < length; ++at) {
        if (lead >= 0 && !PassesCharNode(lead, text[static_cast<size_t>(at)]))
            continue;
        // Capture numbering begins anew for each attempt, as a failed one may have advanced
        // m_counter.
        m_counter = 0;
        int32_t stop = MatchNode(m_first, at, -1);
        if (stop >= 0) {
            begin = at;
            end = stop;
            return true;
        }
    }
    return false;
}

} // namespace squirrel
