// Expression nodes: type rules, conversions, operators and built-in functions.
#include "engine/expressions/vxExpressions.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "platform/base/checked.h"
#include "platform/base/numfmt.h"

// Indexed by TOperator. The parser turns an index into an operator, and ReadRelational walks opEq
// to opGTE over it.
const char* const OperatorSymbols[18] = {"NOT", "*",  "/",  "DIV", "MOD", "AND", "SHL", "SHR", "+",
                                         "-",   "OR", "XOR", "=",  "<>",  "<",   ">",   "<=",  ">="};
const char* const OperatorNames[18] = {"opNot", "opMult", "opDivide", "opDiv", "opMod", "opAnd",
                                       "opShl", "opShr",  "opPlus",   "opMinus", "opOr", "opXor",
                                       "opEq",  "opNEQ",  "opLT",     "opGT",  "opLTE", "opGTE"};
// Indexed by TExprType. CommonType picks the lower index, so String outranks Float, Float outranks
// Integer and Integer outranks Boolean.
const char* const ExprTypeNames[4] = {"String", "Float", "Integer", "Boolean"};
// Indexed by a bool, false first.
const char* const BoolText[2] = {"FALSE", "TRUE"};
// A name's position is the function code CreateFunction gives the node and the index error
// messages use. StringFunctionNames below works the same way.
const char* const MathFunctionNames[14] = {"TRUNC", "ROUND", "ABS", "ARCTAN", "COS", "EXP", "FRAC",
                                           "INT",   "LN",    "PI",  "SIN",    "SQR", "SQRT", "POWER"};
const char* const StringFunctionNames[5] = {"UPPER", "LOWER", "COPY", "POS", "LENGTH"};

namespace {

// Positions equal TExprType values, since CreateFunction casts the index to the cast's type.
const char* const CastNames[4] = {"STRING", "FLOAT", "INTEGER", "BOOLEAN"};

[[noreturn]] void Fail(const AnsiString& message) { throw EExpression(message); }

[[noreturn]] void CannotRead(TExprType type, const char* as) {
    Fail(AnsiString("Cannot read ") + ExprTypeNames[type] + " as " + as);
}

[[noreturn]] void InternalError(int code) { Fail("Internal parser error. Code " + std::to_string(code)); }

[[noreturn]] void InvalidParameter(const char* function) {
    Fail(AnsiString("Invalid parameter to ") + function);
}

// Floating-point results are checked instead of letting infinities or NaN through.
double CheckedFloat(double r) {
    // NaN throws EInvalidOp and either infinity throws EOverflow.
    if (std::isnan(r)) throw EInvalidOp("Invalid floating point operation");
    if (std::isinf(r)) throw EOverflow("Floating point overflow");
    return r;
}

double FloatDivide(double a, double b) {
    if (b == 0) {
        // 0/0 and NaN/0 are invalid operations; any other x/0 is a division by zero.
        if (a == 0 || std::isnan(a)) throw EInvalidOp("Invalid floating point operation");
        throw EZeroDivide("Floating point division by zero");
    }
    return CheckedFloat(a / b);
}

double FloatLn(double x) {
    // Ln(0) reports division by zero and Ln of a negative number an invalid operation.
    if (x == 0) throw EZeroDivide("Floating point division by zero");
    if (x < 0 || std::isnan(x)) throw EInvalidOp("Invalid floating point operation");
    return CheckedFloat(std::log(x));
}

// Truncation to a signed 64-bit integer whose low 32 bits are kept.
int32_t Low32(double x) {
    // Written negated so that NaN fails too. The accepted range is from -2^63 up to, not
    // including, 2^63.
    if (!(x >= -9223372036854775808.0 && x < 9223372036854775808.0))
        throw EInvalidOp("Invalid floating point operation");
    auto v = static_cast<int64_t>(x);
    // Only the low 32 bits survive: 4294967297.0 gives 1, and 2147483648.0 gives -2147483648.
    return static_cast<int32_t>(static_cast<uint32_t>(static_cast<uint64_t>(v)));
}

// Rounds to the nearest integer, ties to the even one.
double RoundHalfEven(double x) {
    // For 2.5, f=2 and d=0.5, so the even 2 is kept; 3.5 gives 4. For -2.5, f=-3 and fmod is -1,
    // so the result is -2.
    double f = std::floor(x);
    double d = x - f;
    if (d > 0.5) return f + 1;
    if (d < 0.5) return f;
    return std::fmod(f, 2.0) == 0 ? f : f + 1;
}

// Text to Boolean: a number is TRUE when not 0; otherwise "True" or "False" in any case.
bool StrToBool(const AnsiString& text) {
    double number;
    // Numbers are tried first, so "0" is FALSE and "2.5" is TRUE; other text must be True or
    // False.
    if (plat::TryStrToFloat(text, number)) return number != 0;
    if (plat::SameTextAscii(text, "True")) return true;
    if (plat::SameTextAscii(text, "False")) return false;
    throw EConvertError("'" + text + "' is not a valid boolean value");
}

int CompareBytes(const AnsiString& a, const AnsiString& b) {
    size_t n = std::min(a.size(), b.size());
    // Bytes compare as unsigned. When one text is a prefix of the other, the shorter sorts first:
    // "AB" < "ABC".
    int c = n ? std::memcmp(a.data(), b.data(), n) : 0;
    if (c != 0) return c < 0 ? -1 : 1;
    if (a.size() == b.size()) return 0;
    return a.size() < b.size() ? -1 : 1;
}

template <typename T>
bool Compare(TOperator op, const T& a, const T& b) {
    switch (op) {
        case opEq: return a == b;
        case opNEQ: return a != b;
        case opLT: return a < b;
        case opGT: return a > b;
        case opLTE: return a <= b;
        case opGTE: return a >= b;
        default: InternalError(14);
    }
}

}  // namespace

// ---- type rules

TExprType CommonType(TExprType a, TExprType b) { return a < b ? a : b; }

// The operands' common type selects the column. For example, 'A' * 2 has common type String, whose
// "*" entry is -1, so it fails with "Operator opMult incompatible with String". Integer "/" gives
// Float.
TExprType ResultType(TOperator op, TExprType operandType) {
    // One row per operator: the result for String, Float, Integer, Boolean; -1 does not apply.
    static const int table[18][4] = {
        {-1, -1, etInteger, etBoolean},               // NOT
        {-1, etFloat, etInteger, -1},                 // *
        {-1, etFloat, etFloat, -1},                   // /
        {-1, -1, etInteger, -1},                      // DIV
        {-1, -1, etInteger, -1},                      // MOD
        {-1, -1, etInteger, etBoolean},               // AND
        {-1, -1, etInteger, -1},                      // SHL
        {-1, -1, etInteger, -1},                      // SHR
        {etString, etFloat, etInteger, -1},           // +
        {-1, etFloat, etInteger, -1},                 // -
        {-1, -1, etInteger, etBoolean},               // OR
        {-1, -1, etInteger, etBoolean},               // XOR
        {etBoolean, etBoolean, etBoolean, etBoolean}, // =
        {etBoolean, etBoolean, etBoolean, etBoolean}, // <>
        {etBoolean, etBoolean, etBoolean, -1},        // <
        {etBoolean, etBoolean, etBoolean, -1},        // >
        {etBoolean, etBoolean, etBoolean, -1},        // <=
        {etBoolean, etBoolean, etBoolean, -1},        // >=
    };
    int r = table[op][operandType];
    if (r < 0)
        Fail(AnsiString("Operator ") + OperatorNames[op] + " incompatible with " + ExprTypeNames[operandType]);
    return static_cast<TExprType>(r);
}

// ---- default reads

AnsiString TvxExpression::AsString() const {
    // The default reads convert through another read of the node's own type, so each node
    // overrides at least the read matching its ExprType. A String node without its own AsString
    // fails here.
    switch (ExprType()) {
        case etFloat: return plat::FloatToStr(AsFloat());
        case etInteger: return plat::IntToStr(AsInteger());
        case etBoolean: return BoolText[AsBoolean()];
        default: CannotRead(etString, "String");
    }
}

double TvxExpression::AsFloat() const {
    TExprType t = ExprType();
    switch (t) {
        case etInteger:
        // Float reads accept only Integer and Boolean values; Boolean gives 1.0 or 0.0 through
        // AsInteger.
        case etBoolean: return AsInteger();
        default: CannotRead(t, "Float");
    }
}

int32_t TvxExpression::AsInteger() const {
    TExprType t = ExprType();
    // Only Booleans become integers implicitly. Floats are refused, so TRUNC or ROUND is needed.
    if (t == etBoolean) return AsBoolean() ? 1 : 0;
    CannotRead(t, "integer");
}

bool TvxExpression::AsBoolean() const {
    TExprType t = ExprType();
    switch (t) {
        // Text goes through StrToBool; Float values are refused.
        case etString: return StrToBool(AsString());
        case etInteger: return AsInteger() != 0;
        default: CannotRead(t, "boolean");
    }
}

// ---- literals

AnsiString TvxStringLiteral::AsString() const { return Value; }
TExprType TvxStringLiteral::ExprType() const { return etString; }

AnsiString TvxFloatLiteral::AsString() const { return plat::FloatToStr(Value); }
double TvxFloatLiteral::AsFloat() const { return Value; }
TExprType TvxFloatLiteral::ExprType() const { return etFloat; }

AnsiString TvxIntegerLiteral::AsString() const { return plat::FloatToStr(Value); }
double TvxIntegerLiteral::AsFloat() const { return Value; }
int32_t TvxIntegerLiteral::AsInteger() const { return Value; }
TExprType TvxIntegerLiteral::ExprType() const { return etInteger; }

AnsiString TvxBooleanLiteral::AsString() const { return BoolText[Value]; }
double TvxBooleanLiteral::AsFloat() const { return Value ? 1.0 : 0.0; }
int32_t TvxBooleanLiteral::AsInteger() const { return Value ? 1 : 0; }
bool TvxBooleanLiteral::AsBoolean() const { return Value; }
TExprType TvxBooleanLiteral::ExprType() const { return etBoolean; }

// ---- unary operators

namespace {
TOperator CheckUnary(TOperator op) {
    if (op != opNot && op != opPlus && op != opMinus)
        Fail(AnsiString(OperatorNames[op]) + " is not simple unary operator");
    return op;
}
}  // namespace

TvxUnaryOp::TvxUnaryOp(TOperator op, TvxExpressionPtr operand)
    : Operand(std::move(operand)), OperandType(Operand->ExprType()), Operator(CheckUnary(op)) {}

// NOT over an Integer is Integer (bitwise) and over a Boolean is Boolean; '-' over a String fails
// here.
TExprType TvxUnaryOp::ExprType() const { return ResultType(Operator, OperandType); }

double TvxUnaryOp::AsFloat() const {
    switch (Operator) {
        case opPlus: return Operand->AsFloat();
        case opMinus: return -Operand->AsFloat();
        default: return TvxExpression::AsFloat();
    }
}

int32_t TvxUnaryOp::AsInteger() const {
    switch (Operator) {
        case opPlus: return Operand->AsInteger();
        case opMinus: return plat::CheckedNeg(Operand->AsInteger());
        default:
            // NOT on an integer is the bitwise complement, so NOT 0 gives -1; on a Boolean it
            // gives 1 or 0.
            if (OperandType == etInteger) return ~Operand->AsInteger();
            if (OperandType == etBoolean) return AsBoolean() ? 1 : 0;
            InternalError(6);
    }
}

bool TvxUnaryOp::AsBoolean() const {
    if (Operator == opNot) return !Operand->AsBoolean();
    // For '+' and '-' the base read converts from the result type; for example, -1 is Integer, so
    // it reads as TRUE.
    return TvxExpression::AsBoolean();
}

// ---- binary operators

namespace {
TOperator CheckBinary(TOperator op) {
    if (op < opMult || op > opXor) Fail(AnsiString(OperatorNames[op]) + " is not a simple binary operator");
    return op;
}
TExprType OperandsType(const TvxExpressionPtr& left, const TvxExpressionPtr& right) {
    TExprType r = right->ExprType();
    return CommonType(left->ExprType(), r);
}
}  // namespace

// The operand type is the common type. 1 + 2.5 is Float (3.5), TRUE + 1 is Integer (2), and 'N' +
// 1 is String and concatenates the number's text.
TvxBinaryOp::TvxBinaryOp(TOperator op, TvxExpressionPtr left, TvxExpressionPtr right)
    : Left(std::move(left)),
      Right(std::move(right)),
      Operator(CheckBinary(op)),
      OperandType(OperandsType(Left, Right)) {}

TExprType TvxBinaryOp::ExprType() const { return ResultType(Operator, OperandType); }

AnsiString TvxBinaryOp::AsString() const {
    switch (ExprType()) {
        case etString: {
            if (Operator != opPlus) InternalError(10);
            // The right operand is read before the left.
            AnsiString r = Right->AsString();
            return Left->AsString() + r;
        }
        case etFloat: return plat::FloatToStr(AsFloat());
        case etInteger: return plat::IntToStr(AsInteger());
        default: return BoolText[AsBoolean()];
    }
}

double TvxBinaryOp::AsFloat() const {
    switch (ExprType()) {
        case etFloat: {
            // The type table gives Float only to these four operators.
            if (Operator != opMult && Operator != opDivide && Operator != opPlus && Operator != opMinus)
                InternalError(11);
            double l = Left->AsFloat();
            double r = Right->AsFloat();
            switch (Operator) {
                case opMult: return CheckedFloat(l * r);
                case opDivide: return FloatDivide(l, r);
                case opPlus: return CheckedFloat(l + r);
                default: return CheckedFloat(l - r);
            }
        }
        case etInteger: return AsInteger();
        case etBoolean: return AsBoolean() ? 1.0 : 0.0;
        default: return 0.0;
    }
}

int32_t TvxBinaryOp::AsInteger() const {
    switch (ExprType()) {
        case etInteger: {
            // Integer "/" has Float type, so it never arrives here.
            if (Operator == opDivide) InternalError(12);
            int32_t l = Left->AsInteger();
            int32_t r = Right->AsInteger();
            auto ul = static_cast<uint32_t>(l);
            switch (Operator) {
                case opMult: return plat::CheckedMul(l, r);
                case opDiv: return plat::CheckedDiv(l, r);
                case opMod: return plat::CheckedMod(l, r);
                case opAnd: return l & r;
                // The shift count is masked to its low 5 bits, so 1 SHL 33 gives 2. SHR works on
                // the unsigned value, so -1 SHR 28 gives 15.
                case opShl: return static_cast<int32_t>(ul << (r & 31));
                case opShr: return static_cast<int32_t>(ul >> (r & 31));
                case opPlus: return plat::CheckedAdd(l, r);
                case opMinus: return plat::CheckedSub(l, r);
                case opOr: return l | r;
                case opXor: return l ^ r;
                default: InternalError(12);
            }
        }
        // Boolean results of AND, OR and XOR read as 1 or 0.
        case etBoolean: return AsBoolean() ? 1 : 0;
        default: return 0;
    }
}

bool TvxBinaryOp::AsBoolean() const {
    switch (Operator) {
        // AND and OR short-circuit: the right side is not read once the left decides the result.
        case opAnd: return Left->AsBoolean() && Right->AsBoolean();
        case opOr: return Left->AsBoolean() || Right->AsBoolean();
        case opXor: {
            bool l = Left->AsBoolean();
            return l != Right->AsBoolean();
        }
        default: InternalError(13);
    }
}

// ---- relational operators

namespace {
TOperator CheckRelational(TOperator op) {
    if (op < opEq || op > opGTE) Fail(AnsiString(OperatorNames[op]) + " is not relational operator");
    return op;
}
}  // namespace

TvxRelationalOp::TvxRelationalOp(TOperator op, TvxExpressionPtr left, TvxExpressionPtr right)
    : Left(std::move(left)), Right(std::move(right)), Operator(CheckRelational(op)) {}

// Every comparison yields a Boolean, whatever its operands' type.
TExprType TvxRelationalOp::ExprType() const { return etBoolean; }
AnsiString TvxRelationalOp::AsString() const { return BoolText[AsBoolean()]; }
double TvxRelationalOp::AsFloat() const { return AsBoolean() ? 1.0 : 0.0; }
int32_t TvxRelationalOp::AsInteger() const { return AsBoolean() ? 1 : 0; }

bool TvxRelationalOp::AsBoolean() const {
    // The common type is worked out at each evaluation, and both sides are compared in it. 1 < 2.5
    // compares floats, while '10' < 9 compares text bytes, '1' against '9', and is TRUE.
    switch (OperandsType(Left, Right)) {
        case etString: {
            AnsiString l = Left->AsString();
            // The byte comparison yields -1, 0 or 1, which is tested against 0 with the same
            // operator.
            return Compare(Operator, CompareBytes(l, Right->AsString()), 0);
        }
        case etFloat: {
            double l = Left->AsFloat();
            return Compare(Operator, l, Right->AsFloat());
        }
        case etInteger: {
            int32_t l = Left->AsInteger();
            return Compare(Operator, l, Right->AsInteger());
        }
        default: {
            // Booleans support only = and <>.
            if (Operator != opEq && Operator != opNEQ)
                Fail(AnsiString("cannot apply ") + OperatorNames[Operator] + " to boolean operands");
            bool l = Left->AsBoolean();
            return Compare(Operator, l, Right->AsBoolean());
        }
    }
}

// ---- type casts

const TvxExpression& TvxTypeCast::Argument() const {
    const TvxExpression* arg = Param(0);
    // A cast with no first argument, as in INTEGER(), fails here. Arguments beyond the first are
    // not checked.
    if (!arg) InvalidParameter(CastNames[CastType]);
    return *arg;
}

// A cast only sets the type. Reads go to the argument's own conversions, so INTEGER(2.7) fails
// with "Cannot read Float as integer".
TExprType TvxTypeCast::ExprType() const { return CastType; }
AnsiString TvxTypeCast::AsString() const { return Argument().AsString(); }
double TvxTypeCast::AsFloat() const { return Argument().AsFloat(); }
int32_t TvxTypeCast::AsInteger() const { return Argument().AsInteger(); }
bool TvxTypeCast::AsBoolean() const { return Argument().AsBoolean(); }

// ---- math functions

void TvxMathExpression::CheckParameters() const {
    // PI checks nothing, so any arguments are ignored. POWER needs exactly two and the rest
    // exactly one. Arguments may be of any type but String.
    if (MathFunction == mfPi) return;
    int count = MathFunction == mfPower ? 2 : 1;
    bool ok = ParameterCount() == count;
    for (int i = 0; ok && i < count; ++i) ok = Param(i) && Param(i)->ExprType() != etString;
    if (!ok) InvalidParameter(MathFunctionNames[MathFunction]);
}

TExprType TvxMathExpression::ExprType() const {
    // Only TRUNC and ROUND are Integer; ABS and the rest are Float.
    return (MathFunction == mfTrunc || MathFunction == mfRound) ? etInteger : etFloat;
}

double TvxMathExpression::AsFloat() const {
    // Parameters are checked on every read, not when the node is built.
    CheckParameters();
    switch (MathFunction) {
        case mfTrunc:
        case mfRound: return AsInteger();
        case mfPi: return 3.141592653589793;
        case mfPower: {
            double x = Param(0)->AsFloat();
            double y = Param(1)->AsFloat();
            // POWER works as exp(y*ln x), so the base must be positive. POWER(0,2) throws
            // EZeroDivide, POWER(-2,2) throws EInvalidOp, and POWER(2,3) is 8 up to rounding.
            return CheckedFloat(std::exp(CheckedFloat(y * FloatLn(x))));
        }
        default: break;
    }
    double x = Param(0)->AsFloat();
    switch (MathFunction) {
        case mfAbs: return std::fabs(x);
        case mfArcTan: return std::atan(x);
        // For |x| of 2^63 or more, COS and SIN give 0.0 without computing.
        case mfCos: return std::fabs(x) >= 9223372036854775808.0 ? 0.0 : CheckedFloat(std::cos(x));
        case mfExp: return CheckedFloat(std::exp(x));
        // FRAC and INT keep the sign: FRAC(-2.5) is -0.5 and INT(-2.5) is -2.
        case mfFrac: return x - std::trunc(x);
        case mfInt: return std::trunc(x);
        case mfLn: return FloatLn(x);
        case mfSin: return std::fabs(x) >= 9223372036854775808.0 ? 0.0 : CheckedFloat(std::sin(x));
        case mfSqr: return CheckedFloat(x * x);
        default:
            // This is SQRT; a negative argument is an invalid operation.
            if (x < 0) throw EInvalidOp("Invalid floating point operation");
            return std::sqrt(x);
    }
}

int32_t TvxMathExpression::AsInteger() const {
    CheckParameters();
    switch (MathFunction) {
        // TRUNC(-2.7) gives -2; ROUND(2.5) gives 2 and ROUND(3.5) gives 4.
        case mfTrunc: return Low32(Param(0)->AsFloat());
        case mfRound: return Low32(RoundHalfEven(Param(0)->AsFloat()));
        case mfAbs: {
            int32_t v = Param(0)->AsInteger();
            return v < 0 ? plat::CheckedNeg(v) : v;
        }
        default: return TvxExpression::AsInteger();
    }
}

// ---- string functions

void TvxStringExpression::CheckParameters() const {
    // Counts by function code: UPPER 1, LOWER 1, COPY 3, POS 2, LENGTH 1. Each count must be
    // exact, and every argument must be present.
    static const int counts[5] = {1, 1, 3, 2, 1};
    int count = counts[StringFunction];
    bool ok = ParameterCount() == count;
    for (int i = 0; ok && i < count; ++i) ok = Param(i) != nullptr;
    if (ok && StringFunction == sfCopy) {
        for (int i = 1; ok && i < 3; ++i) {
            TExprType t = Param(i)->ExprType();
            // COPY's position and count must be Integer or Boolean, so a Float position fails.
            ok = t == etInteger || t == etBoolean;
        }
    }
    if (!ok) InvalidParameter(StringFunctionNames[StringFunction]);
}

TExprType TvxStringExpression::ExprType() const {
    return (StringFunction == sfPos || StringFunction == sfLength) ? etInteger : etString;
}

AnsiString TvxStringExpression::AsString() const {
    CheckParameters();
    switch (StringFunction) {
        case sfUpper: return plat::UpperAscii(Param(0)->AsString());
        case sfLower: return plat::LowerAscii(Param(0)->AsString());
        case sfCopy: {
            // COPY(s, i, n) is 1-based and counts bytes. A position below 1 counts as 1, and n <=
            // 0 or a start past the end gives empty text. COPY('ABCDE', 2, 10) takes min(10, 4)
            // bytes, giving "BCDE". The arithmetic is 64-bit so len - i + 1 cannot overflow.
            int64_t n = Param(2)->AsInteger();
            int64_t i = Param(1)->AsInteger();
            AnsiString s = Param(0)->AsString();
            if (i < 1) i = 1;
            auto len = static_cast<int64_t>(s.size());
            if (n <= 0 || i > len) return AnsiString();
            return s.substr(static_cast<size_t>(i - 1), static_cast<size_t>(std::min(n, len - i + 1)));
        }
        // POS and LENGTH read as text through the base, which formats their Integer value.
        default: return TvxExpression::AsString();
    }
}

int32_t TvxStringExpression::AsInteger() const {
    CheckParameters();
    switch (StringFunction) {
        case sfPos: {
            // POS(a, b) gives the 1-based byte position of a within b, reading b first. POS('C',
            // 'ABC') is 3; the result is 0 when a is not found or either text is empty.
            AnsiString b = Param(1)->AsString();
            AnsiString a = Param(0)->AsString();
            if (a.empty() || b.empty()) return 0;
            size_t at = b.find(a);
            return at == AnsiString::npos ? 0 : plat::CheckedNarrow(static_cast<int64_t>(at) + 1);
        }
        // LENGTH counts bytes, so a double-byte character counts 2.
        case sfLength: return plat::CheckedNarrow(static_cast<int64_t>(Param(0)->AsString().size()));
        default: return TvxExpression::AsInteger();
    }
}

// ---- IF

const TvxExpression& TvxConditional::Chosen() const {
    // The first read picks a branch and caches it, so the node stays on that branch. An operator
    // node reads its operands' types while it is built, so an IF under an operator has its
    // condition evaluated while the tree is built. ClientDB parses the text again per record, so
    // the cache holds for one record only.
    if (chosen_) return *chosen_;
    const TvxExpression* condition = Param(0);
    // The condition must be Boolean-typed: IF(1, 'a', 'b') fails, while IF(1=1, 'a', 'b') gives
    // 'a'.
    if (ParameterCount() != 3 || !condition || condition->ExprType() != etBoolean)
        Fail("Invalid parameters to If");
    // Only the chosen branch is ever read, so errors in the other branch never happen.
    const TvxExpression* chosen = condition->AsBoolean() ? Param(1) : Param(2);
    if (!chosen) Fail("Invalid parameters to If");
    chosen_ = chosen;
    return *chosen;
}

AnsiString TvxConditional::AsString() const { return Chosen().AsString(); }
double TvxConditional::AsFloat() const { return Chosen().AsFloat(); }
int32_t TvxConditional::AsInteger() const { return Chosen().AsInteger(); }
bool TvxConditional::AsBoolean() const { return Chosen().AsBoolean(); }
TExprType TvxConditional::ExprType() const { return Chosen().ExprType(); }

// ---- built-in function names

TvxExpressionPtr CreateFunction(const AnsiString& name, TvxParameterListPtr& parameterList) {
    // Names are compared exactly; the parser has already upper-cased ASCII letters. When nothing
    // matches, the list stays with the caller for the identifier callback.
    if (name == "IF") return std::make_unique<TvxConditional>(std::move(parameterList));
    for (int i = 0; i < 4; ++i)
        if (name == CastNames[i])
            return std::make_unique<TvxTypeCast>(std::move(parameterList), static_cast<TExprType>(i));
    for (int i = 0; i < 14; ++i)
        if (name == MathFunctionNames[i]) return std::make_unique<TvxMathExpression>(std::move(parameterList), i);
    for (int i = 0; i < 5; ++i)
        if (name == StringFunctionNames[i])
            return std::make_unique<TvxStringExpression>(std::move(parameterList), i);
    return nullptr;
}
