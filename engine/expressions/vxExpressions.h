// The expression language: node trees read as text, double, 32-bit integer or Boolean,
// and the parser that builds them (CreateExpression).
#pragma once
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "platform/base/errors.h"
#include "platform/base/text.h"

// Every error of the language itself.
class EExpression : public Exception {
public:
    using Exception::Exception;
};

// Value types; mixing two types falls to the one with the lower ordinal.
enum TExprType { etString = 0, etFloat = 1, etInteger = 2, etBoolean = 3 };

enum TOperator {
    opNot = 0,
    opMult,
    opDivide,
    opDiv,
    opMod,
    opAnd,
    opShl,
    opShr,
    opPlus,
    opMinus,
    opOr,
    opXor,
    opEq,
    opNEQ,
    opLT,
    opGT,
    opLTE,
    opGTE
};

// Symbols and words of the operators, in TOperator order.
extern const char* const OperatorSymbols[18];
// Names used in messages ("opMinus", "String").
extern const char* const OperatorNames[18];
extern const char* const ExprTypeNames[4];
extern const char* const BoolText[2];

class TvxExpression {
public:
    TvxExpression() = default;
    virtual ~TvxExpression() = default;
    TvxExpression(const TvxExpression&) = delete;
    TvxExpression& operator=(const TvxExpression&) = delete;

    // The default reads convert by the node's own type (or raise "Cannot read ...").
    virtual AnsiString AsString() const;
    virtual double AsFloat() const;
    virtual int32_t AsInteger() const;
    virtual bool AsBoolean() const;
    virtual TExprType ExprType() const = 0;
};

using TvxExpressionPtr = std::unique_ptr<TvxExpression>;

class TvxStringLiteral : public TvxExpression {
public:
    explicit TvxStringLiteral(AnsiString value) : Value(std::move(value)) {}
    AnsiString AsString() const override;
    TExprType ExprType() const override;
    const AnsiString Value;
};

class TvxFloatLiteral : public TvxExpression {
public:
    explicit TvxFloatLiteral(double value) : Value(value) {}
    AnsiString AsString() const override;
    double AsFloat() const override;
    TExprType ExprType() const override;
    const double Value;
};

class TvxIntegerLiteral : public TvxExpression {
public:
    explicit TvxIntegerLiteral(int32_t value) : Value(value) {}
    AnsiString AsString() const override;
    double AsFloat() const override;
    int32_t AsInteger() const override;
    TExprType ExprType() const override;
    const int32_t Value;
};

class TvxBooleanLiteral : public TvxExpression {
public:
    explicit TvxBooleanLiteral(bool value) : Value(value) {}
    AnsiString AsString() const override;
    double AsFloat() const override;
    int32_t AsInteger() const override;
    bool AsBoolean() const override;
    TExprType ExprType() const override;
    const bool Value;
};

// NOT, unary + and unary -.
class TvxUnaryOp : public TvxExpression {
public:
    TvxUnaryOp(TOperator op, TvxExpressionPtr operand);
    double AsFloat() const override;
    int32_t AsInteger() const override;
    bool AsBoolean() const override;
    TExprType ExprType() const override;

    const TvxExpressionPtr Operand;
    const TExprType OperandType;
    const TOperator Operator;
};

// The operators * to XOR.
class TvxBinaryOp : public TvxExpression {
public:
    TvxBinaryOp(TOperator op, TvxExpressionPtr left, TvxExpressionPtr right);
    AnsiString AsString() const override;
    double AsFloat() const override;
    int32_t AsInteger() const override;
    bool AsBoolean() const override;
    TExprType ExprType() const override;

    const TvxExpressionPtr Left;
    const TvxExpressionPtr Right;
    const TOperator Operator;
    const TExprType OperandType;
};

// = <> < > <= >=; the common type is worked out at every evaluation.
class TvxRelationalOp : public TvxExpression {
public:
    TvxRelationalOp(TOperator op, TvxExpressionPtr left, TvxExpressionPtr right);
    AnsiString AsString() const override;
    double AsFloat() const override;
    int32_t AsInteger() const override;
    bool AsBoolean() const override;
    TExprType ExprType() const override;

    const TvxExpressionPtr Left;
    const TvxExpressionPtr Right;
    const TOperator Operator;
};

// Arguments of a function; an empty argument (as in F(1,)) is held as a null entry.
class TvxParameterList {
public:
    int Count() const { return static_cast<int>(Items.size()); }
    void Add(TvxExpressionPtr item) { Items.push_back(std::move(item)); }
    // The i-th argument, null when it is empty or out of range.
    TvxExpression* operator[](int i) const {
        return (i >= 0 && i < Count()) ? Items[static_cast<size_t>(i)].get() : nullptr;
    }

private:
    std::vector<TvxExpressionPtr> Items;
};

using TvxParameterListPtr = std::unique_ptr<TvxParameterList>;

class TvxFunction : public TvxExpression {
public:
    // The list is absent when the function was written without parentheses.
    explicit TvxFunction(TvxParameterListPtr parameterList) : ParameterList(std::move(parameterList)) {}
    int ParameterCount() const { return ParameterList ? ParameterList->Count() : 0; }
    // Null when the argument is empty or missing.
    TvxExpression* Param(int i) const { return ParameterList ? (*ParameterList)[i] : nullptr; }

    const TvxParameterListPtr ParameterList;
};

// STRING, FLOAT, INTEGER, BOOLEAN: give the first argument another type without converting it.
class TvxTypeCast : public TvxFunction {
public:
    TvxTypeCast(TvxParameterListPtr parameterList, TExprType castType)
        : TvxFunction(std::move(parameterList)), CastType(castType) {}
    AnsiString AsString() const override;
    double AsFloat() const override;
    int32_t AsInteger() const override;
    bool AsBoolean() const override;
    TExprType ExprType() const override;

    const TExprType CastType;

private:
    const TvxExpression& Argument() const;
};

enum TMathFunction {
    mfTrunc = 0,
    mfRound,
    mfAbs,
    mfArcTan,
    mfCos,
    mfExp,
    mfFrac,
    mfInt,
    mfLn,
    mfPi,
    mfSin,
    mfSqr,
    mfSqrt,
    mfPower
};
extern const char* const MathFunctionNames[14];

class TvxMathExpression : public TvxFunction {
public:
    TvxMathExpression(TvxParameterListPtr parameterList, int mathFunction)
        : TvxFunction(std::move(parameterList)), MathFunction(mathFunction) {}
    double AsFloat() const override;
    int32_t AsInteger() const override;
    TExprType ExprType() const override;

    const int MathFunction;

private:
    void CheckParameters() const;
};

enum TStringFunction { sfUpper = 0, sfLower, sfCopy, sfPos, sfLength };
extern const char* const StringFunctionNames[5];

class TvxStringExpression : public TvxFunction {
public:
    TvxStringExpression(TvxParameterListPtr parameterList, int stringFunction)
        : TvxFunction(std::move(parameterList)), StringFunction(stringFunction) {}
    AnsiString AsString() const override;
    int32_t AsInteger() const override;
    TExprType ExprType() const override;

    const int StringFunction;

private:
    void CheckParameters() const;
};

// IF(Condition, A, B): every operation goes to the branch the condition chooses.
class TvxConditional : public TvxFunction {
public:
    using TvxFunction::TvxFunction;
    AnsiString AsString() const override;
    double AsFloat() const override;
    int32_t AsInteger() const override;
    bool AsBoolean() const override;
    TExprType ExprType() const override;

private:
    const TvxExpression& Chosen() const;
    // A tree never changes once built (field values are literals), so the branch the condition
    // chooses is worked out once: nested IFs stay linear instead of doubling per level.
    mutable const TvxExpression* chosen_ = nullptr;
};

// The type of an operator applied to operands of a type; raises when it does not apply.
TExprType ResultType(TOperator op, TExprType operandType);
TExprType CommonType(TExprType a, TExprType b);

// A built-in function node for an upper-case name, taking over the list; null (and the
// list left with the caller) when the name is not built in.
TvxExpressionPtr CreateFunction(const AnsiString& name, TvxParameterListPtr& parameterList);

// Resolves a name that is not built in: gets the upper-cased name and the argument list
// (null when the name had no parentheses) and returns a node, or null when it does not
// know the name. The list dies with the call unless the returned node keeps it.
using TIdentifierFunction =
    std::function<TvxExpressionPtr(const AnsiString& identifier, TvxParameterListPtr parameterList)>;

// Parses an expression text; null when the text holds no expression.
TvxExpressionPtr CreateExpression(const AnsiString& text, const TIdentifierFunction& identifierFunction = {});
