// Reading expression trees: type rules, conversions, operators, built-in functions, errors.
#include <gtest/gtest.h>

#include "expr_support.h"

namespace {

// text is parsed, read is the accessor used on the tree, and expected is either the value's text
// or "Class: message" for an exception.
struct Case {
    std::string text;
    Read read;
    std::string expected;
};

// Each case runs on its own, so one failing case does not stop the rest. The expression text is
// attached to any mismatch.
void RunCases(const std::vector<Case>& cases) {
    for (const Case& c : cases) EXPECT_EQ(Outcome(c.text, c.read), c.expected) << "expression: " << c.text;
}

// Exact exception texts that the integer and floating-point errors must produce. They are shared
// by several tests.
const char* kOverflow = "EIntOverflow: Integer overflow";
const char* kFloatZeroDivide = "EZeroDivide: Floating point division by zero";
const char* kInvalidOp = "EInvalidOp: Invalid floating point operation";
const char* kFloatOverflow = "EOverflow: Floating point overflow";

// The types are ordered String, Float, Integer, Boolean (0 to 3). Mixing two types gives the lower
// one: Integer with Float gives Float.
TEST(ExpressionTypes, CommonTypeIsTheLowerOrdinal) {
    EXPECT_EQ(CommonType(etString, etBoolean), etString);
    EXPECT_EQ(CommonType(etInteger, etFloat), etFloat);
    EXPECT_EQ(CommonType(etBoolean, etFloat), etFloat);
    EXPECT_EQ(CommonType(etInteger, etBoolean), etInteger);
    EXPECT_EQ(CommonType(etBoolean, etBoolean), etBoolean);
}

// Rows follow the operator ordinals 0 to 17, and columns the type ordinals. A -1 entry means
// ResultType must throw "Operator X incompatible with Y" rather than return a type.
TEST(ExpressionTypes, ResultTypeTable) {
    // The result for String, Float, Integer, Boolean operands; -1 when the operator does not apply.
    const int table[18][4] = {
        {-1, -1, 2, 3}, {-1, 1, 2, -1}, {-1, 1, 1, -1}, {-1, -1, 2, -1}, {-1, -1, 2, -1}, {-1, -1, 2, 3},
        {-1, -1, 2, -1}, {-1, -1, 2, -1}, {0, 1, 2, -1}, {-1, 1, 2, -1}, {-1, -1, 2, 3}, {-1, -1, 2, 3},
        {3, 3, 3, 3},   {3, 3, 3, 3},     {3, 3, 3, -1},  {3, 3, 3, -1},  {3, 3, 3, -1},  {3, 3, 3, -1},
    };
    for (int op = 0; op < 18; ++op) {
        for (int t = 0; t < 4; ++t) {
            auto o = static_cast<TOperator>(op);
            auto type = static_cast<TExprType>(t);
            if (table[op][t] >= 0) {
                EXPECT_EQ(ResultType(o, type), table[op][t]) << OperatorNames[op] << " " << ExprTypeNames[t];
            } else {
                // A call that returns instead of throwing is recorded as a failure naming the
                // pair. An EExpression of any other message fails the comparison below.
                try {
                    ResultType(o, type);
                    ADD_FAILURE() << OperatorNames[op] << " " << ExprTypeNames[t] << " should not apply";
                } catch (const EExpression& e) {
                    EXPECT_EQ(std::string(e.what()), std::string("Operator ") + OperatorNames[op] +
                                                         " incompatible with " + ExprTypeNames[t]);
                }
            }
        }
    }
}

// Each node family refuses operators of another family when it is built. The wording differs by
// family: "simple unary", "a simple binary", "relational".
TEST(ExpressionTypes, NodeConstructorsRefuseForeignOperators) {
    // A new operand is made for each call, because each constructor takes ownership of its
    // operands.
    auto one = [] { return std::make_unique<TvxIntegerLiteral>(1); };
    try {
        TvxUnaryOp op(opMult, one());
        FAIL();
    } catch (const EExpression& e) {
        EXPECT_STREQ(e.what(), "opMult is not simple unary operator");
    }
    try {
        TvxBinaryOp op(opEq, one(), one());
        FAIL();
    } catch (const EExpression& e) {
        EXPECT_STREQ(e.what(), "opEq is not a simple binary operator");
    }
    try {
        TvxBinaryOp op(opNot, one(), one());
        FAIL();
    } catch (const EExpression& e) {
        EXPECT_STREQ(e.what(), "opNot is not a simple binary operator");
    }
    try {
        TvxRelationalOp op(opPlus, one(), one());
        FAIL();
    } catch (const EExpression& e) {
        EXPECT_STREQ(e.what(), "opPlus is not relational operator");
    }
}

TEST(ExpressionReads, LiteralsAndDefaultConversions) {
    // Strings read as Boolean through their text: '1' and '0' work, while 'abc' raises
    // EConvertError. Integers read as Boolean by being nonzero, and TRUE reads as 1, but a Float
    // cannot be read as Integer or Boolean. Unary plus on a string reports String as its type, yet
    // reading it as String fails.
    RunCases({
        {"'a'", Read::Str, "a"},
        {"'a'", Read::Flt, "EExpression: Cannot read String as Float"},
        {"'a'", Read::Int, "EExpression: Cannot read String as integer"},
        {"'1'", Read::Bool, "TRUE"},
        {"'0'", Read::Bool, "FALSE"},
        {"'abc'", Read::Bool, "EConvertError: 'abc' is not a valid boolean value"},
        {"2.5", Read::Str, "2.5"},
        {"2.5", Read::Flt, "2.5"},
        {"2.5", Read::Int, "EExpression: Cannot read Float as integer"},
        {"2.5", Read::Bool, "EExpression: Cannot read Float as boolean"},
        {"5", Read::Str, "5"},
        {"5", Read::Flt, "5"},
        {"5", Read::Bool, "TRUE"},
        {"0", Read::Bool, "FALSE"},
        {"TRUE", Read::Str, "TRUE"},
        {"FALSE", Read::Str, "FALSE"},
        {"TRUE", Read::Int, "1"},
        {"TRUE", Read::Flt, "1"},
        {"+'a'", Read::Type, "String"},
        {"+'a'", Read::Str, "EExpression: Cannot read String as String"},
    });
}

TEST(ExpressionReads, TextsOfNumbers) {
    // Numbers print in their shortest form, so 0.1 + 0.2 prints as 0.3. Small values switch to
    // exponent form below 0.0001, as 1E-5 shows. 1E15 keeps its exponent, while 123456789012345.0
    // prints in full. The lowest integer is built by subtraction.
    RunCases({
        {"0.1 + 0.2", Read::Str, "0.3"},
        {"1E21", Read::Str, "1E21"},
        {"0.00001", Read::Str, "1E-5"},
        {"0.0001", Read::Str, "0.0001"},
        {"1E15", Read::Str, "1E15"},
        {"123456789012345.0", Read::Str, "123456789012345"},
        {"1.5E20", Read::Str, "1.5E20"},
        {"-2.5", Read::Str, "-2.5"},
        {"0.0", Read::Str, "0"},
        {"-2147483647 - 1", Read::Str, "-2147483648"},
        {"2147483647", Read::Str, "2147483647"},
    });
}

TEST(ExpressionReads, MixedOperandTypes) {
    // With a String operand, + joins the texts, and any other operator fails. Integer with Boolean
    // counts TRUE as 1 (1 + TRUE gives 2), and / is always Float. Reading a Float product or a
    // string sum as a number gives 0. Reading a numeric sum as Boolean raises internal error 13.
    RunCases({
        {"1 + 'a'", Read::Str, "1a"},
        {"'a' + 1.5", Read::Str, "a1.5"},
        {"'a' + TRUE", Read::Str, "aTRUE"},
        {"'a' + 1", Read::Type, "String"},
        {"'a' - 1", Read::Str, "EExpression: Operator opMinus incompatible with String"},
        {"'a' - 1", Read::Type, "EExpression: Operator opMinus incompatible with String"},
        {"'a' * 2", Read::Str, "EExpression: Operator opMult incompatible with String"},
        {"TRUE + TRUE", Read::Int, "EExpression: Operator opPlus incompatible with Boolean"},
        {"1.5 DIV 2", Read::Flt, "EExpression: Operator opDiv incompatible with Float"},
        {"1.5 SHL 2", Read::Type, "EExpression: Operator opShl incompatible with Float"},
        {"NOT 1.5", Read::Type, "EExpression: Operator opNot incompatible with Float"},
        {"-TRUE", Read::Type, "EExpression: Operator opMinus incompatible with Boolean"},
        {"-'a'", Read::Type, "EExpression: Operator opMinus incompatible with String"},
        {"1 + TRUE", Read::Int, "2"},
        {"1 + TRUE", Read::Type, "Integer"},
        {"1.5 + TRUE", Read::Flt, "2.5"},
        {"7 / 2", Read::Flt, "3.5"},
        {"7 / 2", Read::Type, "Float"},
        {"1.5 * 2", Read::Int, "0"},
        {"1.5 * 2", Read::Str, "3"},
        {"'a' + 'b'", Read::Flt, "0"},
        {"'a' + 'b'", Read::Int, "0"},
        {"1 + 2", Read::Str, "3"},
        {"1 + 2", Read::Flt, "3"},
        {"1 + 2", Read::Bool, "EExpression: Internal parser error. Code 13"},
        {"1.5 + 2", Read::Bool, "EExpression: Internal parser error. Code 13"},
    });
}

TEST(ExpressionReads, IntegerArithmetic) {
    // DIV truncates towards zero (-7 DIV 2 gives -3), and MOD takes the sign of the left operand.
    // +, -, *, DIV and negation all check for 32-bit overflow, yet the lowest value MOD -1 gives
    // 0. Shift counts wrap at 32: 1 SHL 33 acts as SHL 1, and SHL -1 as SHL 31. SHR fills with
    // zeros: -1 SHR 28 gives 15. NOT is bitwise on integers (NOT 5 gives -6) but FALSE when read
    // as Boolean.
    RunCases({
        {"7 DIV 2", Read::Int, "3"},
        {"-7 DIV 2", Read::Int, "-3"},
        {"-7 MOD 2", Read::Int, "-1"},
        {"7 MOD -2", Read::Int, "1"},
        {"7 DIV 0", Read::Int, "EZeroDivide: Division by zero"},
        {"7 MOD 0", Read::Int, "EZeroDivide: Division by zero"},
        {"2147483647 + 1", Read::Int, kOverflow},
        {"-2147483647 - 2", Read::Int, kOverflow},
        {"65536 * 32768", Read::Int, kOverflow},
        {"65536 * 32767", Read::Int, "2147418112"},
        {"(-2147483647 - 1) DIV -1", Read::Int, kOverflow},
        {"(-2147483647 - 1) MOD -1", Read::Int, "0"},
        {"-(-2147483647 - 1)", Read::Int, kOverflow},
        {"2147483647 + 1", Read::Str, kOverflow},
        {"2147483647 + 1", Read::Flt, kOverflow},
        {"6 AND 3", Read::Int, "2"},
        {"6 OR 3", Read::Int, "7"},
        {"6 XOR 3", Read::Int, "5"},
        {"1 SHL 33", Read::Int, "2"},
        {"1 SHL 31", Read::Int, "-2147483648"},
        {"1 SHL -1", Read::Int, "-2147483648"},
        {"-1 SHR 28", Read::Int, "15"},
        {"-1 SHR 32", Read::Int, "-1"},
        {"TRUE SHL 3", Read::Int, "8"},
        {"NOT 5", Read::Int, "-6"},
        {"NOT 5", Read::Str, "-6"},
        {"NOT 5", Read::Bool, "FALSE"},
        {"NOT 0", Read::Bool, "TRUE"},
        {"NOT 'a'", Read::Int, "EExpression: Internal parser error. Code 6"},
        {"NOT 2.5", Read::Int, "EExpression: Internal parser error. Code 6"},
        {"-5", Read::Bool, "TRUE"},
        {"-0", Read::Bool, "FALSE"},
        {"-2.5", Read::Int, "EExpression: Cannot read Float as integer"},
    });
}

TEST(ExpressionReads, FloatingPointErrorsInsteadOfInfinities) {
    // Division by zero, 0 / 0 and out-of-range results raise errors instead of giving infinities
    // or NaN. A result too small to represent becomes 0 without error.
    RunCases({
        {"7 / 0", Read::Flt, kFloatZeroDivide},
        {"7.5 / 0.0", Read::Str, kFloatZeroDivide},
        {"0 / 0", Read::Flt, kInvalidOp},
        {"1E308 * 10", Read::Flt, kFloatOverflow},
        {"1E308 + 1E308", Read::Flt, kFloatOverflow},
        {"-1E308 - 1E308", Read::Flt, kFloatOverflow},
        {"1E308 / 0.1", Read::Flt, kFloatOverflow},
        {"1E-300 * 1E-300", Read::Flt, "0"},
    });
}

TEST(ExpressionReads, Booleans) {
    // AND and OR skip the right operand when the left decides the result, while XOR always reads
    // both. Integer AND is bitwise, so 1 AND 2 gives 0 as an Integer, but read as Boolean it tests
    // whether both operands are true.
    RunCases({
        {"TRUE AND FALSE", Read::Bool, "FALSE"},
        {"TRUE AND FALSE", Read::Type, "Boolean"},
        {"TRUE OR FALSE", Read::Str, "TRUE"},
        {"TRUE XOR TRUE", Read::Bool, "FALSE"},
        {"TRUE XOR FALSE", Read::Int, "1"},
        {"NOT TRUE", Read::Str, "FALSE"},
        {"NOT TRUE", Read::Int, "0"},
        {"NOT TRUE", Read::Flt, "0"},
        // AND and OR leave the right operand unread when the left one decides.
        {"FALSE AND (1 DIV 0 = 1)", Read::Bool, "FALSE"},
        {"TRUE OR (1 DIV 0 = 1)", Read::Bool, "TRUE"},
        {"TRUE AND (1 DIV 0 = 1)", Read::Bool, "EZeroDivide: Division by zero"},
        {"FALSE XOR (1 DIV 0 = 1)", Read::Bool, "EZeroDivide: Division by zero"},
        // An integer AND read as a Boolean goes by the operands' truth.
        {"1 AND 2", Read::Bool, "TRUE"},
        {"1 AND 2", Read::Int, "0"},
    });
}

TEST(ExpressionReads, Comparisons) {
    // A string compared with a number is compared as text: '1' = 1 holds, but '1.0' = 1.0 does
    // not, since 1.0 prints as "1". Strings compare byte by byte, so '10' < '9'. Booleans allow
    // only = and <>; ordering raises "cannot apply" when read. The type of a comparison is Boolean
    // even when reading an operand would fail.
    RunCases({
        {"1 = 1.0", Read::Bool, "TRUE"},
        {"'1' = 1", Read::Bool, "TRUE"},
        {"'1.0' = 1.0", Read::Bool, "FALSE"},
        {"'10' < '9'", Read::Bool, "TRUE"},
        {"'ab' < 'abc'", Read::Bool, "TRUE"},
        {"'abc' > 'ab'", Read::Bool, "TRUE"},
        {"'' = ''", Read::Bool, "TRUE"},
        {G("'中' > 'z'"), Read::Bool, "TRUE"},
        {"2 <> 3", Read::Bool, "TRUE"},
        {"2 <= 2", Read::Bool, "TRUE"},
        {"3 >= 4", Read::Bool, "FALSE"},
        {"-1 < 1", Read::Bool, "TRUE"},
        {"0.1 + 0.2 = 0.3", Read::Bool, "FALSE"},
        {"TRUE = 1", Read::Bool, "TRUE"},
        {"TRUE = 'TRUE'", Read::Bool, "TRUE"},
        {"TRUE = TRUE", Read::Bool, "TRUE"},
        {"TRUE <> FALSE", Read::Bool, "TRUE"},
        {"TRUE > FALSE", Read::Bool, "EExpression: cannot apply opGT to boolean operands"},
        {"TRUE < FALSE", Read::Bool, "EExpression: cannot apply opLT to boolean operands"},
        {"TRUE <= FALSE", Read::Bool, "EExpression: cannot apply opLTE to boolean operands"},
        {"TRUE >= FALSE", Read::Str, "EExpression: cannot apply opGTE to boolean operands"},
        {"1 < 2", Read::Str, "TRUE"},
        {"1 < 2", Read::Int, "1"},
        {"1 > 2", Read::Flt, "0"},
        {"1 > 2", Read::Type, "Boolean"},
        {"('a' - 1) = 1", Read::Type, "Boolean"},
        {"('a' - 1) = 1", Read::Bool, "EExpression: Operator opMinus incompatible with String"},
    });
}

TEST(ExpressionFunctions, TypeCasts) {
    // Casts with no argument fail with "Invalid parameter", while extra arguments to STRING are
    // ignored. INTEGER(2.5) reports type Integer but still cannot be read. BOOLEAN converts text
    // ignoring case and treats any nonzero number text as TRUE. BOOLEAN of an integer sum raises
    // internal error 13.
    RunCases({
        {"STRING(1) + STRING(2)", Read::Str, "12"},
        {"FLOAT(5)", Read::Str, "5"},
        {"FLOAT(5)", Read::Type, "Float"},
        {"INTEGER(2.5)", Read::Type, "Integer"},
        {"INTEGER(2.5)", Read::Int, "EExpression: Cannot read Float as integer"},
        {"INTEGER('5')", Read::Int, "EExpression: Cannot read String as integer"},
        {"BOOLEAN(256)", Read::Bool, "TRUE"},
        {"BOOLEAN('0')", Read::Bool, "FALSE"},
        {"BOOLEAN('2.5')", Read::Bool, "TRUE"},
        {"BOOLEAN('true')", Read::Bool, "TRUE"},
        {"BOOLEAN('FALSE')", Read::Bool, "FALSE"},
        {"BOOLEAN('abc')", Read::Bool, "EConvertError: 'abc' is not a valid boolean value"},
        {"BOOLEAN(1+2)", Read::Bool, "EExpression: Internal parser error. Code 13"},
        {"STRING(1, 'x')", Read::Str, "1"},
        {"STRING", Read::Str, "EExpression: Invalid parameter to STRING"},
        {"STRING()", Read::Str, "EExpression: Invalid parameter to STRING"},
        {"FLOAT(,1)", Read::Flt, "EExpression: Invalid parameter to FLOAT"},
        {"INTEGER", Read::Int, "EExpression: Invalid parameter to INTEGER"},
        {"BOOLEAN()", Read::Bool, "EExpression: Invalid parameter to BOOLEAN"},
    });
}

TEST(ExpressionFunctions, Math) {
    // TRUNC keeps the low 32 bits: 4294967297.5 truncates to 2^32 + 1, which gives 1, and 1E19 is
    // out of range altogether. ROUND sends halves to the even neighbour: 2.5 gives 2 and 3.5 gives
    // 4. ABS reports Float even for an integer. POWER fails where the logarithm of its base fails:
    // a base of 0 divides by zero, and a negative base is invalid. PI ignores any arguments
    // unread.
    RunCases({
        {"TRUNC(2.7)", Read::Int, "2"},
        {"TRUNC(-2.7)", Read::Int, "-2"},
        {"TRUNC(2.7)", Read::Flt, "2"},
        {"TRUNC(2.7)", Read::Type, "Integer"},
        {"TRUNC(4294967297.5)", Read::Int, "1"},
        {"TRUNC(1E19)", Read::Int, kInvalidOp},
        {"ROUND(2.5)", Read::Int, "2"},
        {"ROUND(3.5)", Read::Int, "4"},
        {"ROUND(-2.5)", Read::Int, "-2"},
        {"ROUND(-3.5)", Read::Int, "-4"},
        {"ROUND(2.6)", Read::Int, "3"},
        {"ROUND(-2.4)", Read::Int, "-2"},
        {"ROUND(TRUE)", Read::Int, "1"},
        {"ROUND(2.5)", Read::Str, "2"},
        {"ABS(-5)", Read::Int, "5"},
        {"ABS(-5)", Read::Type, "Float"},
        {"ABS(-2.5)", Read::Flt, "2.5"},
        {"ABS(-2.5)", Read::Int, "EExpression: Cannot read Float as integer"},
        {"ABS(-2147483647 - 1)", Read::Int, kOverflow},
        {"ARCTAN(1) * 4", Read::Str, "3.14159265358979"},
        {"COS(0)", Read::Flt, "1"},
        {"COS(1E19)", Read::Flt, "0"},
        {"SIN(0)", Read::Flt, "0"},
        {"SIN(-1E19)", Read::Flt, "0"},
        {"EXP(1)", Read::Str, "2.71828182845905"},
        {"EXP(1000)", Read::Flt, kFloatOverflow},
        {"FRAC(-2.75)", Read::Flt, "-0.75"},
        {"INT(-2.75)", Read::Flt, "-2"},
        {"INT(2.5)", Read::Int, "EExpression: Cannot read Float as integer"},
        {"LN(1)", Read::Flt, "0"},
        {"LN(0)", Read::Flt, kFloatZeroDivide},
        {"LN(-1)", Read::Flt, kInvalidOp},
        {"PI", Read::Str, "3.14159265358979"},
        {"PI()", Read::Str, "3.14159265358979"},
        {"PI('x', 1 DIV 0)", Read::Str, "3.14159265358979"},
        {"SQR(3)", Read::Flt, "9"},
        {"SQR(1E200)", Read::Flt, kFloatOverflow},
        {"SQRT(16)", Read::Flt, "4"},
        {"SQRT(-1)", Read::Flt, kInvalidOp},
        {"POWER(2, 10)", Read::Flt, "1024"},
        {"POWER(0, 2)", Read::Flt, kFloatZeroDivide},
        {"POWER(-2, 2)", Read::Flt, kInvalidOp},
        {"POWER(10, 400)", Read::Flt, kFloatOverflow},
        {"SIN", Read::Flt, "EExpression: Invalid parameter to SIN"},
        {"SIN", Read::Str, "EExpression: Invalid parameter to SIN"},
        {"SIN()", Read::Flt, "EExpression: Invalid parameter to SIN"},
        {"SIN('a')", Read::Flt, "EExpression: Invalid parameter to SIN"},
        {"SIN(1, 2)", Read::Flt, "EExpression: Invalid parameter to SIN"},
        {"TRUNC('2')", Read::Int, "EExpression: Invalid parameter to TRUNC"},
        {"ROUND", Read::Int, "EExpression: Invalid parameter to ROUND"},
        {"POWER(2)", Read::Flt, "EExpression: Invalid parameter to POWER"},
        {"POWER(2, 'a')", Read::Flt, "EExpression: Invalid parameter to POWER"},
        {"POWER(2, )", Read::Flt, "EExpression: Invalid parameter to POWER"},
    });
}

TEST(ExpressionFunctions, Texts) {
    // COPY counts from 1 and treats 0 as 1. It cuts counts that run past the end and gives empty
    // text for a count of zero or less, and extreme integers do not overflow it. POS returns
    // 1-based positions, with 0 for not found or an empty needle. LENGTH counts bytes, so 12.5
    // gives 4. UPPER and LOWER change only ASCII letters.
    RunCases({
        {"COPY('abcdef', 0, 3)", Read::Str, "abc"},
        {"COPY('abcdef', 5, 10)", Read::Str, "ef"},
        {"COPY('abcdef', 2, 3)", Read::Str, "bcd"},
        {"COPY('abc', 4, 1)", Read::Str, ""},
        {"COPY('abc', 2, -1)", Read::Str, ""},
        {"COPY('abc', 2, 0)", Read::Str, ""},
        {"COPY('abc', TRUE, 2)", Read::Str, "ab"},
        {"COPY('abc', 2147483647, 2147483647)", Read::Str, ""},
        {"COPY('abc', -2147483647 - 1, 2147483647)", Read::Str, "abc"},
        {"COPY(12345, 2, 2)", Read::Str, "23"},
        {"COPY('abc', 2, 1.5)", Read::Str, "EExpression: Invalid parameter to COPY"},
        {"COPY('abc', '2', 1)", Read::Str, "EExpression: Invalid parameter to COPY"},
        {"COPY('abc', 1)", Read::Str, "EExpression: Invalid parameter to COPY"},
        {"COPY('abc', 1, 1)", Read::Int, "EExpression: Cannot read String as integer"},
        {"COPY('abc', 1, 1)", Read::Type, "String"},
        {"POS('c', 'abc')", Read::Int, "3"},
        {"POS('c', 'abc')", Read::Str, "3"},
        {"POS('bc', 'abcbc')", Read::Int, "2"},
        {"POS('x', 'abc')", Read::Int, "0"},
        {"POS('', 'abc')", Read::Int, "0"},
        {"POS('a', '')", Read::Int, "0"},
        {"POS(2, 123)", Read::Int, "2"},
        {"POS('a')", Read::Int, "EExpression: Invalid parameter to POS"},
        {G("LENGTH('中文')"), Read::Int, "4"},
        {"LENGTH('')", Read::Int, "0"},
        {"LENGTH(12.5)", Read::Int, "4"},
        {"LENGTH(12.5)", Read::Type, "Integer"},
        {"LENGTH()", Read::Int, "EExpression: Invalid parameter to LENGTH"},
        {"LENGTH", Read::Int, "EExpression: Invalid parameter to LENGTH"},
        {G("UPPER('a中b')"), Read::Str, G("A中B")},
        {"LOWER('AbC')", Read::Str, "abc"},
        {"UPPER(1.5)", Read::Str, "1.5"},
        {"UPPER('a')", Read::Int, "EExpression: Cannot read String as integer"},
        {"UPPER()", Read::Str, "EExpression: Invalid parameter to UPPER"},
        {"UPPER('a', 'b')", Read::Str, "EExpression: Invalid parameter to UPPER"},
        {"LOWER", Read::Str, "EExpression: Invalid parameter to LOWER"},
    });
}

TEST(ExpressionFunctions, CaseMappingLeavesTrailBytesAlone) {
    // 0x81 0x61 and 0x81 0x41 are double-byte characters whose second byte is an ASCII letter.
    RunCases({
        {"UPPER('x\x81\x61y')", Read::Str, "X\x81\x61Y"},
        {"LOWER('X\x81\x41Y')", Read::Str, "x\x81\x41y"},
    });
}

TEST(ExpressionFunctions, Conditional) {
    // The type of IF follows the branch chosen by the condition. The condition must be Boolean by
    // type, so 1 or 'TRUE' fails even when only the type is asked for. The branch not chosen is
    // never read, so 1 DIV 0 there raises nothing, and an empty branch fails only when chosen.
    RunCases({
        {"IF(1 > 0, 'yes', 2)", Read::Type, "String"},
        {"IF(1 > 0, 'yes', 2)", Read::Str, "yes"},
        {"IF(1 < 0, 'yes', 2)", Read::Type, "Integer"},
        {"IF(1 < 0, 'yes', 2)", Read::Int, "2"},
        {"IF(TRUE, 1.5, 0)", Read::Flt, "1.5"},
        {"IF(FALSE, 1, TRUE)", Read::Bool, "TRUE"},
        {"IF(1, 2, 3)", Read::Int, "EExpression: Invalid parameters to If"},
        {"IF(1, 2, 3)", Read::Type, "EExpression: Invalid parameters to If"},
        {"IF('TRUE', 2, 3)", Read::Int, "EExpression: Invalid parameters to If"},
        {"IF(TRUE, 1, )", Read::Int, "1"},
        {"IF(FALSE, 1, )", Read::Int, "EExpression: Invalid parameters to If"},
        {"IF(TRUE, 1)", Read::Int, "EExpression: Invalid parameters to If"},
        {"IF(TRUE, 1, 2, 3)", Read::Int, "EExpression: Invalid parameters to If"},
        {"IF", Read::Str, "EExpression: Invalid parameters to If"},
        {"IF(TRUE, 1, 1 DIV 0)", Read::Int, "1"},
        {"IF(FALSE, 'x' - 1, 2)", Read::Int, "2"},
        {"IF(BOOLEAN('1'), 1, 2)", Read::Int, "1"},
    });
}

TEST(ExpressionTrees, ReadsRepeatAndSurviveErrors) {
    // An error raised in a read must come again on the next read, and the node's type must stay
    // readable after it.
    TvxExpressionPtr e = CreateExpression("IF(TRUE, 7 DIV 0, 1) + 2");
    ASSERT_TRUE(e);
    for (int i = 0; i < 2; ++i) {
        EXPECT_THROW(e->AsInteger(), EZeroDivide);
        EXPECT_EQ(e->ExprType(), etInteger);
    }
    TvxExpressionPtr f = CreateExpression("COPY('abcdef', 2, 3) + STRING(POS('d', 'abcdef'))");
    ASSERT_TRUE(f);
    // Reading twice must give the same text, so a read leaves no state behind.
    EXPECT_EQ(f->AsString(), "bcd4");
    EXPECT_EQ(f->AsString(), "bcd4");
}

// A node that logs its reads, to see in which order operators read their operands.
class LoggingNode : public TvxExpression {
public:
    // The node keeps a reference to the test's log, so the log must outlive it. It returns fixed
    // values whatever is asked.
    LoggingNode(std::string name, std::string& log, TExprType type) : name_(std::move(name)), log_(log), type_(type) {}
    AnsiString AsString() const override {
        Note("S");
        return name_;
    }
    double AsFloat() const override {
        Note("F");
        return 1.0;
    }
    int32_t AsInteger() const override {
        Note("I");
        return 1;
    }
    bool AsBoolean() const override {
        Note("B");
        return true;
    }
    TExprType ExprType() const override {
        Note("T");
        return type_;
    }

private:
    void Note(const char* what) const { log_ += name_ + what + " "; }
    std::string name_;
    std::string& log_;
    TExprType type_;
};

TEST(ExpressionTrees, OperandReadOrder) {
    struct OrderCase {
        std::string text;
        Read read;
        TExprType type;
        std::string log;
    };
    // The expected logs show the order: binary operators ask for the right operand's type before
    // the left's, but POWER asks left first. COPY asks the types of its two count arguments only.
    // POS reads its texts, right then left, without asking types.
    const std::vector<OrderCase> cases = {
        // Binary nodes ask right then left for their types once, when built.
        {"L + R", Read::Type, etString, "RT LT "},
        {"L + R", Read::Str, etString, "RT LT RS LS "},
        {"L - R", Read::Flt, etFloat, "RT LT LF RF "},
        {"L * R", Read::Int, etInteger, "RT LT LI RI "},
        {"L = R", Read::Bool, etString, "RT LT LS RS "},
        {"L < R", Read::Bool, etInteger, "RT LT LI RI "},
        {"POWER(L, R)", Read::Flt, etFloat, "LT RT LF RF "},
        {"COPY(L, R, R)", Read::Str, etInteger, "RT RT RI RI LS "},
        {"POS(L, R)", Read::Int, etString, "RS LS "},
    };
    for (const OrderCase& c : cases) {
        std::string log;
        // Every identifier in the text, L or R, becomes a LoggingNode of the case's type. The
        // parameter list is ignored.
        TIdentifierFunction names = [&](const AnsiString& name, TvxParameterListPtr) -> TvxExpressionPtr {
            return std::make_unique<LoggingNode>(name, log, c.type);
        };
        TvxExpressionPtr e = CreateExpression(c.text, names);
        ASSERT_TRUE(e) << c.text;
        // The read may throw; only the log matters here, so the error is dropped.
        try {
            ReadText(*e, c.read);
        } catch (const Exception&) {
        }
        EXPECT_EQ(log, c.log) << c.text;
    }
}

}  // namespace
