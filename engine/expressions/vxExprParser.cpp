// Recursive-descent parser of expression texts (GBK bytes) into node trees.
#include <algorithm>
#include <cmath>
#include <string_view>

#include "engine/expressions/vxExpressions.h"
#include "platform/base/numfmt.h"

namespace {

// Deepest tree (and deepest nesting while parsing) accepted; keeps the recursive parse,
// reads and frees of a hostile text within the stack.
constexpr int kMaxDepth = 1000;
// The limit counts every stored character, including '.', 'E' and '-'. It is checked after each
// one, so the 29th character fails.
constexpr size_t kMaxNumberLength = 28;
// The limit applies to the unescaped bytes; the 257th byte fails.
constexpr size_t kMaxStringLength = 256;

[[noreturn]] void Fail(const AnsiString& message) { throw EExpression(message); }

bool IsDigit(unsigned char c) { return c >= '0' && c <= '9'; }
// Bytes from 0x80 up start names, so double-byte GBK characters can appear in identifiers.
bool IsNameStart(unsigned char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_' || c >= 0x80; }
bool IsNameByte(unsigned char c) { return IsNameStart(c) || IsDigit(c); }
bool IsRelational(unsigned char c) { return c == '<' || c == '=' || c == '>'; }
// The second byte of a GBK pair lies in 0x40 to 0xFE without 0x7F. A quote (0x27), a comma or a
// parenthesis can therefore never be mistaken for half of a pair.
bool IsTrailByte(unsigned char c) { return c >= 0x40 && c <= 0xFE && c != 0x7F; }

// A word read from the text: an operator word, a Boolean literal or a name.
struct Word {
    enum Kind { Operator, Boolean, Name } kind = Name;
    TOperator op = opNot;
    bool value = false;
    AnsiString text;
};

// A node being built with the depth of its tree.
struct Built {
    TvxExpressionPtr expr;
    int depth = 0;
};

// Holds a read position into the text. Each Parse method consumes its own construct and leaves
// pos_ on the first byte it does not own. Failures throw EExpression and abandon the parser.
class Parser {
public:
    Parser(std::string_view text, const TIdentifierFunction& identifierFunction)
        : text_(text), identifierFunction_(identifierFunction) {}

    // The whole text: one expression, and nothing after it but an expression end. Nested
    // expressions leave what follows them to the parenthesis or argument list around them.
    Built ParseText() {
        // Blank text gives a null expr, which CreateExpression hands back as no tree.
        Built result = ParseExpression();
        if (!AtExpressionEnd()) {
            // Only a second relational operator or the word NOT can stand here.
            if (IsNameStart(Peek()) && ReadWord().kind == Word::Operator) Fail("opNot not allowed here");
            Fail(AnsiString("char ") + static_cast<char>(Peek()) + " in input stream");
        }
        return result;
    }

private:
    // Expression := SimpleExpression [ relational SimpleExpression ]; empty gives no node.
    Built ParseExpression() {
        // Blanks are skipped first, so text of only spaces, or "( )", yields no node.
        SkipBlanks();
        if (AtExpressionEnd()) return {};
        Built left = ParseSimpleExpression();
        // At most one relational operator is taken. In "A=B=C" the second '=' is left over, and
        // ParseText then fails with "char = in input stream".
        if (IsRelational(Peek())) {
            TOperator op = ReadRelational();
            Built right = ParseSimpleExpression();
            left = Make<TvxRelationalOp>(op, std::move(left), std::move(right));
        }
        return left;
    }

    std::string_view text_;
    size_t pos_ = 0;
    // Held by reference; CreateExpression's argument outlives the parser.
    const TIdentifierFunction& identifierFunction_;
    // Counts open parentheses, argument lists and chained unary signs or NOT. This bounds
    // recursion for texts like "((((1))))", which deepen the call stack but not the tree.
    int nesting_ = 0;

    struct Nest {
        explicit Nest(Parser& p) : p_(p) {
            if (++p_.nesting_ > kMaxDepth) Fail("Expression too complex");
        }
        ~Nest() { --p_.nesting_; }
        Parser& p_;
    };

    bool AtEnd() const { return pos_ >= text_.size(); }
    unsigned char Peek() const { return AtEnd() ? 0 : static_cast<unsigned char>(text_[pos_]); }
    // ')' and ',' end an expression so that a nested parse returns to the parenthesis or argument
    // list that checks for them.
    bool AtExpressionEnd() const { return AtEnd() || Peek() == ')' || Peek() == ','; }
    // Every byte up to 0x20 counts as a blank, control bytes included.
    void SkipBlanks() {
        while (!AtEnd() && Peek() <= 0x20) ++pos_;
    }

    template <typename Node>
    static Built Make(TOperator op, Built left, Built right) {
        // Leaves have depth 1, so in "1+2*3" the product has depth 2 and the sum depth 3.
        int depth = std::max(left.depth, right.depth) + 1;
        if (depth > kMaxDepth) Fail("Expression too complex");
        return {std::make_unique<Node>(op, std::move(left.expr), std::move(right.expr)), depth};
    }
    static Built MakeUnary(TOperator op, Built operand) {
        int depth = operand.depth + 1;
        if (depth > kMaxDepth) Fail("Expression too complex");
        return {std::make_unique<TvxUnaryOp>(op, std::move(operand.expr)), depth};
    }

    // SimpleExpression := Term { ( + | - | OR | XOR ) Term }
    Built ParseSimpleExpression() {
        Built left = ParseTerm();
        for (;;) {
            TOperator op;
            // No blank skip is needed here: ParseFactor ends by skipping blanks, so Peek sees the
            // next non-blank byte.
            unsigned char c = Peek();
            if (c == '+' || c == '-') {
                op = c == '+' ? opPlus : opMinus;
                ++pos_;
            } else if (IsNameStart(c)) {
                // The start is saved so a word that is not OR or XOR can be given back to the
                // caller. AND, DIV and the like were already consumed by ParseTerm.
                size_t start = pos_;
                Word w = ReadWord();
                if (w.kind != Word::Operator || (w.op != opOr && w.op != opXor)) {
                    pos_ = start;
                    return left;
                }
                op = w.op;
            } else {
                return left;
            }
            Built right = ParseTerm();
            left = Make<TvxBinaryOp>(op, std::move(left), std::move(right));
        }
    }

    // Term := Factor { ( * | / | DIV | MOD | AND | SHL | SHR ) Factor }
    Built ParseTerm() {
        Built left = ParseFactor();
        for (;;) {
            if (AtExpressionEnd()) return left;
            unsigned char c = Peek();
            TOperator op;
            if (c == '*' || c == '/') {
                op = c == '*' ? opMult : opDivide;
                ++pos_;
            } else if (c == '+' || c == '-' || IsRelational(c)) {
                return left;
            } else if (IsNameStart(c)) {
                size_t start = pos_;
                Word w = ReadWord();
                // Two operands side by side are refused here, as in "1 X", which reports
                // "Identifier X not allowed here".
                if (w.kind == Word::Boolean) Fail("Boolean literal not allowed here");
                if (w.kind == Word::Name) Fail("Identifier " + w.text + " not allowed here");
                // OR and XOR bind more loosely, so they are returned to ParseSimpleExpression. NOT
                // is rewound so that ParseText reports it.
                if (w.op == opOr || w.op == opXor || w.op == opNot) {
                    pos_ = start;
                    return left;
                }
                op = w.op;
            } else {
                Fail(AnsiString("char ") + static_cast<char>(c) + " in input stream");
            }
            Built right = ParseFactor();
            left = Make<TvxBinaryOp>(op, std::move(left), std::move(right));
        }
    }

    Built ParseFactor() {
        SkipBlanks();
        // Reached for a missing operand, as in "1+" or "()".
        if (AtExpressionEnd()) Fail("Unexpected end of factor");
        unsigned char c = Peek();
        Built result;
        if (c == '+' || c == '-') {
            ++pos_;
            // "-5" becomes a unary node over the literal 5 (depth 2), not a negative literal. Nest
            // bounds long runs like "- - - 1".
            Nest nest(*this);
            result = MakeUnary(c == '+' ? opPlus : opMinus, ParseFactor());
        } else if (c == '\'') {
            result = {std::make_unique<TvxStringLiteral>(ReadString()), 1};
        } else if (IsDigit(c)) {
            // A number must start with a digit; ".5" fails as "char . in input stream".
            result = {ReadNumber(), 1};
        } else if (c == '(') {
            ++pos_;
            Nest nest(*this);
            result = ParseExpression();
            if (!result.expr) Fail("Unexpected end of factor");
            // A ',' in plain parentheses, as in "(1,2)", also fails here.
            if (Peek() != ')') Fail(" ) expected");
            ++pos_;
        } else if (IsNameStart(c)) {
            Word w = ReadWord();
            if (w.kind == Word::Operator) {
                // Any operator word but NOT at the start of an operand fails, as in "AND 1".
                if (w.op != opNot) Fail(AnsiString(OperatorNames[w.op]) + " not allowed here");
                Nest nest(*this);
                result = MakeUnary(opNot, ParseFactor());
            } else if (w.kind == Word::Boolean) {
                result = {std::make_unique<TvxBooleanLiteral>(w.value), 1};
            } else {
                result = ParseName(w.text);
            }
        } else {
            Fail(AnsiString("char ") + static_cast<char>(c) + " in input stream");
        }
        SkipBlanks();
        return result;
    }

    // A name: a built-in function or whatever the caller's callback makes of it.
    Built ParseName(const AnsiString& name) {
        SkipBlanks();
        TvxParameterListPtr list;
        int depth = 0;
        // Blanks are allowed between a name and its '(', so "IF (" opens an argument list.
        if (Peek() == '(') {
            Nest nest(*this);
            list = std::make_unique<TvxParameterList>();
            do {
                // The first pass steps over '(' and later passes over ','. An empty argument, as
                // in "F()" or "F(1,)", is added as a null expression; the functions' parameter
                // checks catch it.
                ++pos_;
                Built arg = ParseExpression();
                // A list is as deep as its deepest argument and the function node one deeper; a
                // bare name has depth 1.
                depth = std::max(depth, arg.depth);
                list->Add(std::move(arg.expr));
            } while (Peek() == ',');
            if (Peek() != ')') Fail("Incorrectly formed parameters");
            ++pos_;
        }
        if (depth + 1 > kMaxDepth) Fail("Expression too complex");
        // Built-in names win over the callback. CreateFunction moves the list only when it matches
        // a name, so an unmatched list is still whole for the callback.
        TvxExpressionPtr node = CreateFunction(name, list);
        if (!node && identifierFunction_) node = identifierFunction_(name, std::move(list));
        if (!node) Fail("Unknown Identifier " + name);
        return {std::move(node), depth + 1};
    }

    // Name bytes with ASCII letters upper-cased; a double-byte character is taken whole.
    Word ReadWord() {
        Word w;
        w.kind = Word::Name;
        while (!AtEnd() && IsNameByte(Peek())) {
            unsigned char c = Peek();
            // A lead byte with a valid second byte is copied as a pair and never upper-cased. A
            // lead byte without one falls through and is kept as a single name byte.
            if (plat::IsLeadByte(c) && pos_ + 1 < text_.size() &&
                IsTrailByte(static_cast<unsigned char>(text_[pos_ + 1]))) {
                w.text.append(text_.substr(pos_, 2));
                pos_ += 2;
                continue;
            }
            // Only ASCII lower-case letters are raised, which makes "true", "if" and "div" match
            // their upper-case forms.
            w.text += (c >= 'a' && c <= 'z') ? static_cast<char>(c - 32) : static_cast<char>(c);
            ++pos_;
        }
        // Words hold only name bytes, so only the word symbols (NOT, DIV, MOD, AND, SHL, SHR, OR,
        // XOR) can match. The index becomes the operator, which assumes TOperator follows
        // OperatorSymbols' order.
        for (int i = 0; i < 18; ++i) {
            if (w.text == OperatorSymbols[i]) {
                w.kind = Word::Operator;
                w.op = static_cast<TOperator>(i);
                return w;
            }
        }
        if (w.text == "TRUE" || w.text == "FALSE") {
            w.kind = Word::Boolean;
            w.value = w.text == "TRUE";
        }
        return w;
    }

    TOperator ReadRelational() {
        // Any two relational bytes are joined, so "<>", "<=" and ">=" parse, while "==" or "=<"
        // fail with "not a valid operator".
        AnsiString symbol(1, static_cast<char>(Peek()));
        ++pos_;
        if (IsRelational(Peek())) {
            symbol += static_cast<char>(Peek());
            ++pos_;
        }
        for (int i = opEq; i <= opGTE; ++i)
            if (symbol == OperatorSymbols[i]) return static_cast<TOperator>(i);
        Fail(symbol + " not a valid operator");
    }

    // Accepts digits, at most one '.' before any exponent, and 'E' with an optional '-' that must
    // be followed by a digit. "1E+5" and "1.5.2" both fail.
    TvxExpressionPtr ReadNumber() {
        AnsiString s;
        bool point = false, exponent = false;
        for (;;) {
            unsigned char c = Peek();
            if (IsDigit(c)) {
                s += static_cast<char>(c);
                ++pos_;
            } else if (c == '.') {
                if (point || exponent) Fail("Bad numeric format");
                point = true;
                s += '.';
                ++pos_;
            } else if (c == 'e' || c == 'E') {
                if (exponent) Fail("Bad numeric format");
                exponent = true;
                s += 'E';
                ++pos_;
                if (Peek() == '-') {
                    s += '-';
                    ++pos_;
                }
                if (!IsDigit(Peek())) Fail("Bad numeric format");
            } else {
                break;
            }
            if (s.size() > kMaxNumberLength) Fail("Bad numeric format");
        }
        // Only text with neither '.' nor exponent is an integer, so "12" is Integer and "12.0" is
        // Float.
        if (!point && !exponent) return std::make_unique<TvxIntegerLiteral>(plat::StrToInt(s));
        double value = plat::StrToFloat(s);
        // A float that overflows to infinity, such as "1E999", throws EOverflow.
        if (!std::isfinite(value)) throw EOverflow("Floating point overflow");
        return std::make_unique<TvxFloatLiteral>(value);
    }

    AnsiString ReadString() {
        ++pos_;
        AnsiString s;
        for (;;) {
            if (AtEnd()) Fail("Unterminated string");
            char c = text_[pos_];
            if (c == '\'') {
                // A doubled quote stands for one quote: 'it''s' reads as it's. The first quote is
                // stepped over and the second is appended below.
                if (pos_ + 1 < text_.size() && text_[pos_ + 1] == '\'') {
                    ++pos_;
                } else {
                    ++pos_;
                    return s;
                }
            }
            if (s.size() >= kMaxStringLength) Fail("String too long");
            s += c;
            ++pos_;
        }
    }
};

}  // namespace

TvxExpressionPtr CreateExpression(const AnsiString& text, const TIdentifierFunction& identifierFunction) {
    std::string_view view(text);
    // The text ends at its first NUL byte.
    view = view.substr(0, view.find('\0'));
    Parser parser(view, identifierFunction);
    // The parser is discarded; only the tree is returned, null for blank text.
    return parser.ParseText().expr;
}
