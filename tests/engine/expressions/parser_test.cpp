// Parsing expression texts: precedence, tokens and their limits, names, errors.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "expr_support.h"

namespace {

// One parse to check: the text, how to read the built tree, and the exact string Outcome must
// return, which is the read value, "(none)" or "Class: message".
struct Case {
    std::string text;
    Read read;
    std::string expected;
};

// Every case shares the one callback; with the default empty callback an unknown name comes back
// as "Unknown Identifier NAME", as the built-in name cases show. EXPECT_EQ keeps going after a
// mismatch, and the streamed text names the failing expression.
void RunCases(const std::vector<Case>& cases, const TIdentifierFunction& f = {}) {
    for (const Case& c : cases) EXPECT_EQ(Outcome(c.text, c.read, f), c.expected) << "expression: " << c.text;
}

// A text yields no tree when nothing before its first ")" or "," forms a factor. Whitespace and
// control bytes such as \x01 are skipped, and an embedded NUL ends the text, so "\0" "1" reads as
// empty.
TEST(ExpressionParser, EmptyTexts) {
    RunCases({
        {"", Read::Int, "(none)"},
        {"   ", Read::Int, "(none)"},
        {"\t\r\n\x01", Read::Int, "(none)"},
        {") + 1", Read::Int, "(none)"},
        {" , 1", Read::Int, "(none)"},
        {std::string("\0" "1", 2), Read::Int, "(none)"},
    });
}

// Traced cases pin down the levels: "100 DIV 7 MOD 3" is 14 MOD 3 = 2, so DIV and MOD share a
// level and group left; "1 + 6 AND 3" is 7 AND 3 = 3, so AND binds looser than +; "1 SHL 2 + 1" is
// 4 + 1 = 5, so SHL binds tighter. "NOT 1 > 2" is (NOT 1) > 2, which is -2 > 2 and so FALSE. At
// the top level a ")" or "," ends the expression and the rest is ignored.
TEST(ExpressionParser, PrecedenceAndAssociativity) {
    RunCases({
        {"10-2-3", Read::Int, "5"},
        {"8/4/2", Read::Flt, "1"},
        {"8/4/2", Read::Type, "Float"},
        {"2+3*4", Read::Int, "14"},
        {"(2+3)*4", Read::Int, "20"},
        {"-2*3", Read::Int, "-6"},
        {"2*-3", Read::Int, "-6"},
        {"--3", Read::Int, "3"},
        {"2*+3", Read::Int, "6"},
        {"100 DIV 7 MOD 3", Read::Int, "2"},
        {"1 + 6 AND 3", Read::Int, "3"},
        {"1 SHL 2 + 1", Read::Int, "5"},
        {"3 XOR 1 OR 4", Read::Int, "6"},
        {"NOT(1 > 2)", Read::Bool, "TRUE"},
        {"NOT 1 > 2", Read::Bool, "FALSE"},
        {"NOT-1", Read::Int, "0"},
        {"NOT-1", Read::Type, "Integer"},
        {"NOT TRUE AND FALSE", Read::Bool, "FALSE"},
        {"TRUE OR FALSE OR FALSE", Read::Bool, "TRUE"},
        {"(1 < 2) = TRUE", Read::Bool, "TRUE"},
        {"1 + 2 < 2 * 2", Read::Bool, "TRUE"},
        {"1<2", Read::Bool, "TRUE"},
        {"1) + 2", Read::Int, "1"},
        {"1, 2", Read::Int, "1"},
        {"\t1\r\n+\x01 2 ", Read::Int, "3"},
        {std::string("1+2\0+5", 6), Read::Int, "3"},
        {"((((7))))", Read::Int, "7"},
    });
}

// Comparisons do not chain, so a second comparison operator is stray input. Two-character
// operators other than the accepted ones are rejected by name. Misplaced reserved words are
// reported by operator name, such as opDiv. The "  ) expected" cases show two spaces, because the
// message itself starts with a space. The last three cases fail on operand types while the tree is
// built, before anything is read.
TEST(ExpressionParser, SyntaxErrors) {
    RunCases({
        {"1 < 2 = TRUE", Read::Bool, "EExpression: char = in input stream"},
        {"1 < > 2", Read::Bool, "EExpression: char > in input stream"},
        {"1 =< 2", Read::Bool, "EExpression: =< not a valid operator"},
        {"1 => 2", Read::Bool, "EExpression: => not a valid operator"},
        {"1 == 2", Read::Bool, "EExpression: == not a valid operator"},
        {"1 >< 2", Read::Bool, "EExpression: >< not a valid operator"},
        {"1 << 2", Read::Bool, "EExpression: << not a valid operator"},
        {"1 >> 2", Read::Bool, "EExpression: >> not a valid operator"},
        {"1 2", Read::Int, "EExpression: char 2 in input stream"},
        {"1 'a'", Read::Int, "EExpression: char ' in input stream"},
        {"1 (2)", Read::Int, "EExpression: char ( in input stream"},
        {"1 X", Read::Int, "EExpression: Identifier X not allowed here"},
        {"1 pi", Read::Int, "EExpression: Identifier PI not allowed here"},
        {"1 TRUE", Read::Int, "EExpression: Boolean literal not allowed here"},
        {"1 false", Read::Int, "EExpression: Boolean literal not allowed here"},
        {"2^3", Read::Int, "EExpression: char ^ in input stream"},
        {"*5", Read::Int, "EExpression: char * in input stream"},
        {".5", Read::Int, "EExpression: char . in input stream"},
        {"1 + ", Read::Int, "EExpression: Unexpected end of factor"},
        {"1 + )", Read::Int, "EExpression: Unexpected end of factor"},
        {"-", Read::Int, "EExpression: Unexpected end of factor"},
        {"NOT", Read::Int, "EExpression: Unexpected end of factor"},
        {"()", Read::Int, "EExpression: Unexpected end of factor"},
        {"( )", Read::Int, "EExpression: Unexpected end of factor"},
        {"(", Read::Int, "EExpression: Unexpected end of factor"},
        {"(1", Read::Int, "EExpression:  ) expected"},
        {"(1,2)", Read::Int, "EExpression:  ) expected"},
        {"DIV", Read::Int, "EExpression: opDiv not allowed here"},
        {"or 1", Read::Int, "EExpression: opOr not allowed here"},
        {"1 + AND", Read::Int, "EExpression: opAnd not allowed here"},
        {"2 * xor 1", Read::Int, "EExpression: opXor not allowed here"},
        {"1 NOT 2", Read::Int, "EExpression: opNot not allowed here"},
        {"1 < 2 NOT", Read::Int, "EExpression: opNot not allowed here"},
        {"1 + \x7F", Read::Int, "EExpression: char \x7F in input stream"},
        // A binary node asks its operands for their types when it is built.
        {"1 + (-'a')", Read::Int, "EExpression: Operator opMinus incompatible with String"},
        {"(TRUE + FALSE) * 2", Read::Int, "EExpression: Operator opPlus incompatible with Boolean"},
        {"-(IF(1, 2, 3))", Read::Type, "EExpression: Invalid parameters to If"},
    });
}

// The exponent takes only a "-" sign, so "1E+5" is rejected, while "1E-5-3" is 0.00001 - 3 =
// -2.99999. "12abc" splits into a number and a name. Length counts every character: 26 zeros plus
// "12" makes 28 and passes. "-2147483648" fails because the minus is a unary operator applied to
// 2147483648, which is out of range. 1E-400 underflows to 0, but 1E400 is a conversion error.
TEST(ExpressionParser, Numbers) {
    RunCases({
        {"1E5", Read::Flt, "100000"},
        {"1E5", Read::Type, "Float"},
        {"1e-5", Read::Str, "1E-5"},
        {"2.5e2", Read::Flt, "250"},
        {"1.", Read::Type, "Float"},
        {"1.E2", Read::Flt, "100"},
        {"007", Read::Int, "7"},
        {"1E+5", Read::Flt, "EExpression: Bad numeric format"},
        {"1.2.3", Read::Flt, "EExpression: Bad numeric format"},
        {"1E5E2", Read::Flt, "EExpression: Bad numeric format"},
        {"1E5.2", Read::Flt, "EExpression: Bad numeric format"},
        {"1E", Read::Flt, "EExpression: Bad numeric format"},
        {"1E-", Read::Flt, "EExpression: Bad numeric format"},
        {"1E-x", Read::Flt, "EExpression: Bad numeric format"},
        {"1Ex", Read::Flt, "EExpression: Bad numeric format"},
        {"1E--5", Read::Flt, "EExpression: Bad numeric format"},
        {"1E-5-3", Read::Flt, "-2.99999"},
        {"12abc", Read::Int, "EExpression: Identifier ABC not allowed here"},
        // 28 characters are accepted, 29 are not.
        {std::string(26, '0') + "12", Read::Int, "12"},
        {std::string(27, '0') + "12", Read::Int, "EExpression: Bad numeric format"},
        {"0." + std::string(24, '0') + "12", Read::Str, "1.2E-25"},
        {"0." + std::string(25, '0') + "12", Read::Str, "EExpression: Bad numeric format"},
        {"2147483647", Read::Int, "2147483647"},
        {"2147483648", Read::Int, "EConvertError: '2147483648' is not a valid integer value"},
        {"-2147483648", Read::Int, "EConvertError: '2147483648' is not a valid integer value"},
        {"99999999999999999999", Read::Int, "EConvertError: '99999999999999999999' is not a valid integer value"},
        {"1.7976931348623157E308", Read::Str, "1.79769313486232E308"},
        {"1E400", Read::Flt, "EConvertError: '1E400' is not a valid floating point value"},
        {"1E-400", Read::Flt, "0"},
    });
}

// The limit counts content bytes after doubled quotes collapse: 255 x's plus '' is 256 bytes and
// passes, while 256 x's plus '' is 257 bytes and fails. A NUL inside the quotes ends the text, so
// the string is left unterminated.
TEST(ExpressionParser, Strings) {
    RunCases({
        {"'It''s'", Read::Str, "It's"},
        {"''''", Read::Str, "'"},
        {"''", Read::Str, ""},
        {"' a\tb '", Read::Str, " a\tb "},
        {G("'中文'"), Read::Str, G("中文")},
        {"'abc", Read::Str, "EExpression: Unterminated string"},
        {"'abc''", Read::Str, "EExpression: Unterminated string"},
        {"'", Read::Str, "EExpression: Unterminated string"},
        {std::string("'ab\0c'", 6), Read::Str, "EExpression: Unterminated string"},
        // At most 256 bytes of content; a doubled quote is one byte.
        {"LENGTH('" + std::string(256, 'x') + "')", Read::Int, "256"},
        {"'" + std::string(257, 'x') + "'", Read::Str, "EExpression: String too long"},
        {"'" + std::string(255, 'x') + "'''", Read::Str, std::string(255, 'x') + "'"},
        {"'" + std::string(256, 'x') + "'''", Read::Str, "EExpression: String too long"},
    });
}

// In "(1 < 2 = TRUE)" the inner expression stops at "=", so the parenthesis rule finds "=" where
// it needs ")".
TEST(ExpressionParser, NestedExpressionsLeaveTrailingTextToTheirEnclosure) {
    // Only the whole text is checked for trailing text; inside parentheses or an argument list
    // the construct around the expression reports what follows it.
    RunCases({
        {"(1 < 2 = TRUE)", Read::Bool, "EExpression:  ) expected"},
        {"((1 < 2) = TRUE) AND (1 < 2 = 3)", Read::Bool, "EExpression:  ) expected"},
        {"(1 NOT 2)", Read::Int, "EExpression:  ) expected"},
        {"UPPER(1 < 2 = 3)", Read::Str, "EExpression: Incorrectly formed parameters"},
        {"IF(TRUE, 1 = 1 = 1, 2)", Read::Int, "EExpression: Incorrectly formed parameters"},
        {"IF(1 < 2, 1 NOT 2, 3)", Read::Int, "EExpression: Incorrectly formed parameters"},
        {"(1 < 2) = TRUE", Read::Bool, "TRUE"},
        {"1 < 2 = TRUE", Read::Bool, "EExpression: char = in input stream"},
    });
}

// Built-in names match in any case, and whitespace may separate a name from "(". A missing ")"
// gives "Incorrectly formed parameters", while an empty list gives the function's own arity
// message. In "1 + foo(1 DIV 0)" the reported error is the unknown name.
TEST(ExpressionParser, BuiltInNamesInAnyCase) {
    RunCases({
        {"sin(0)", Read::Flt, "0"},
        {"Sin(0)", Read::Type, "Float"},
        {"LENGTH ('ab')", Read::Int, "2"},
        {"length\t(\t'ab'\t)", Read::Int, "2"},
        {"pi", Read::Str, "3.14159265358979"},
        {"If(true, 1, 2)", Read::Int, "1"},
        {"UPPER(1,2", Read::Str, "EExpression: Incorrectly formed parameters"},
        {"UPPER(", Read::Str, "EExpression: Incorrectly formed parameters"},
        {"UPPER('a'", Read::Str, "EExpression: Incorrectly formed parameters"},
        {"UPPER()", Read::Str, "EExpression: Invalid parameter to UPPER"},
        {"foo", Read::Str, "EExpression: Unknown Identifier FOO"},
        {"fOo_1(1)", Read::Str, "EExpression: Unknown Identifier FOO_1"},
        {"SINX", Read::Str, "EExpression: Unknown Identifier SINX"},
        {"1 + foo(1 DIV 0)", Read::Str, "EExpression: Unknown Identifier FOO"},
    });
}

// Names the callback is asked for, with how many arguments it got (-1: no list).
struct Recorder {
    // Each name the callback was asked for, in call order, paired with its argument count.
    std::vector<std::pair<std::string, int>> calls;
    // The lambda captures this, so the Recorder must outlive every parse that uses it. Returning
    // nullptr makes the parser raise "Unknown Identifier".
    TIdentifierFunction Function() {
        return [this](const AnsiString& name, TvxParameterListPtr list) -> TvxExpressionPtr {
            calls.emplace_back(name, list ? list->Count() : -1);
            if (name == "QTY") return std::make_unique<TvxIntegerLiteral>(21);
            if (name == "NAME") return std::make_unique<TvxStringLiteral>("Li");
            // SUM resolves only when it has a list, so a bare "sum" falls through to nullptr and
            // becomes an unknown identifier.
            if (name == "SUM" && list) return std::make_unique<SumNode>(std::move(list));
            return nullptr;
        };
    }
    // Adds its arguments; keeps the list it is given.
    class SumNode : public TvxFunction {
    public:
        using TvxFunction::TvxFunction;
        // An empty argument slot arrives as a null parameter and counts 1000 here. "sum ()" has
        // one empty slot and gives 1000; "sum(1,)" gives 1 + 1000 = 1001.
        int32_t AsInteger() const override {
            int32_t s = 0;
            for (int i = 0; i < ParameterCount(); ++i) s += Param(i) ? Param(i)->AsInteger() : 1000;
            return s;
        }
        // A fixed integer type lets binary nodes check this node's type when they are built.
        TExprType ExprType() const override { return etInteger; }
    };
};

// Arguments are resolved before the function's own name, so "sum(1, 2, qty)" records QTY and then
// SUM with 3 arguments, giving 1 + 2 + 21 = 24. In "qty x" the callback sees QTY before the parse
// fails at x.
TEST(ExpressionParser, CallbackResolvesOtherNames) {
    struct NameCase {
        std::string text;
        Read read;
        std::string expected;
        std::vector<std::pair<std::string, int>> calls;
    };
    const std::vector<NameCase> cases = {
        {"qty * 2", Read::Int, "42", {{"QTY", -1}}},
        {"Name + ':' + QTY", Read::Str, "Li:21", {{"NAME", -1}, {"QTY", -1}}},
        {"sum(1, 2, qty)", Read::Int, "24", {{"QTY", -1}, {"SUM", 3}}},
        {"sum ()", Read::Int, "1000", {{"SUM", 1}}},
        {"sum(1,)", Read::Int, "1001", {{"SUM", 2}}},
        {"sum", Read::Int, "EExpression: Unknown Identifier SUM", {{"SUM", -1}}},
        {"nothing(1)", Read::Int, "EExpression: Unknown Identifier NOTHING", {{"NOTHING", 1}}},
        // Built-in and reserved words never reach the callback.
        {"sin(0) + pi + length('a') + IF(TRUE, 1, 2)", Read::Flt, "5.14159265358979", {}},
        {"TRUE AND NOT FALSE", Read::Bool, "TRUE", {}},
        {"qty x", Read::Int, "EExpression: Identifier X not allowed here", {{"QTY", -1}}},
    };
    // A fresh Recorder per case keeps each case's call list separate.
    for (const NameCase& c : cases) {
        Recorder r;
        EXPECT_EQ(Outcome(c.text, c.read, r.Function()), c.expected) << c.text;
        EXPECT_EQ(r.calls, c.calls) << c.text;
    }
}

// An exception thrown by the callback reaches Outcome unchanged. "x()" carries an empty list,
// which this callback rejects, while "x * 2" is 1.5 * 2 = 3.
TEST(ExpressionParser, CallbackErrorsPassThrough) {
    TIdentifierFunction strict = [](const AnsiString& name, TvxParameterListPtr list) -> TvxExpressionPtr {
        if (list) throw EExpression("Identifier " + name + " does not require parameters");
        return std::make_unique<TvxFloatLiteral>(1.5);
    };
    EXPECT_EQ(Outcome("x * 2", Read::Flt, strict), "3");
    EXPECT_EQ(Outcome("1 + x()", Read::Flt, strict), "EExpression: Identifier X does not require parameters");
}

TEST(ExpressionParser, DoubleByteNames) {
    // Names reach the callback with ASCII letters upper-cased and double-byte characters whole.
    struct NameCase {
        std::string text;
        std::string name;
    };
    const std::vector<NameCase> cases = {
        {G("数量"), G("数量")},
        {G("a数量_b1 "), G("A数量_B1")},
        // Second bytes that are ASCII letters or symbols stay part of the character, unchanged.
        {"x\x81\x61y", "X\x81\x61Y"},
        {"\x81\x5B" "1", "\x81\x5B" "1"},
        {"\x81\x7E", "\x81\x7E"},
        {"\x81\x40", "\x81\x40"},
        // A byte 0x80 or 0xFF, or a lead byte without a second byte, is a name byte of its own.
        {"\x80z", "\x80Z"},
        {"a\x81", "A\x81"},
    };
    for (const NameCase& c : cases) {
        std::string seen;
        // Answers 1 for any name, so each case reads "1" and seen holds the single name that was
        // asked for.
        TIdentifierFunction f = [&](const AnsiString& name, TvxParameterListPtr) -> TvxExpressionPtr {
            seen = name;
            return std::make_unique<TvxIntegerLiteral>(1);
        };
        EXPECT_EQ(Outcome(c.text, Read::Int, f), "1") << c.text;
        EXPECT_EQ(seen, c.name) << c.text;
    }
    // A lead byte before a byte that cannot end a character stands alone.
    EXPECT_EQ(Outcome("\x81+1", Read::Int, [](const AnsiString& name, TvxParameterListPtr) -> TvxExpressionPtr {
                  return name == "\x81" ? std::make_unique<TvxIntegerLiteral>(1) : nullptr;
              }),
              "2");
    // With no callback, a trailing double-byte name is rejected like an ASCII identifier.
    EXPECT_EQ(Outcome(G("1 中"), Read::Int), "EExpression: Identifier " + G("中") + " not allowed here");
}

// Each of the 5000-level forms deepens the tree in its own way: parentheses, unary minus, a
// left-grouped "+1" chain and nested calls. Each must stop with "too complex" rather than exhaust
// the stack.
TEST(ExpressionParser, NestingIsBounded) {
    const int deep = 5000;
    const std::string tooComplex = "EExpression: Expression too complex";
    RunCases({
        {std::string(deep, '(') + "1" + std::string(deep, ')'), Read::Int, tooComplex},
        {std::string(deep, '-') + "1", Read::Int, tooComplex},
        {"1" + [&] {
             std::string s;
             for (int i = 0; i < deep; ++i) s += "+1";
             return s;
         }(),
         Read::Int, tooComplex},
        {[&] {
             std::string s;
             // The calls are never closed, so the case passes only if the depth bound is hit
             // before the end of the text.
             for (int i = 0; i < deep; ++i) s += "ABS(";
             return s;
         }(),
         Read::Int, tooComplex},
        // Ordinary depths are far below the bound.
        {std::string(200, '(') + "1" + std::string(200, ')'), Read::Int, "1"},
        {std::string(200, '-') + "1", Read::Int, "1"},
        // Close to the bound, parse, read and free stay within the stack.
        {std::string(990, '(') + "1" + std::string(990, ')'), Read::Str, "1"},
        {std::string(990, '-') + "1", Read::Str, "1"},
        {"1" + [&] {
             // The chain is 1 plus 990 ones, which reads as 991.
             std::string s;
             for (int i = 0; i < 990; ++i) s += "+1";
             return s;
         }(),
         Read::Str, "991"},
    });
}

}  // namespace
