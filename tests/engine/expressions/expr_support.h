// Reads an expression text and writes what came out, or the error's class and message.
#pragma once
#include <cstdio>
#include <string>

#include "engine/expressions/vxExpressions.h"
#include "platform/base/checked.h"

enum class Read { Str, Flt, Int, Bool, Type };

inline std::string ErrorText(const Exception& e) {
    const char* kind = "Exception";
    if (dynamic_cast<const EExpression*>(&e)) kind = "EExpression";
    else if (dynamic_cast<const EConvertError*>(&e)) kind = "EConvertError";
    else if (dynamic_cast<const EIntOverflow*>(&e)) kind = "EIntOverflow";
    else if (dynamic_cast<const EZeroDivide*>(&e)) kind = "EZeroDivide";
    else if (dynamic_cast<const EInvalidOp*>(&e)) kind = "EInvalidOp";
    else if (dynamic_cast<const EOverflow*>(&e)) kind = "EOverflow";
    return std::string(kind) + ": " + e.what();
}

// The read of a built tree: texts as they are, floats with 15 significant digits.
inline std::string ReadText(const TvxExpression& e, Read read) {
    switch (read) {
        case Read::Str: return e.AsString();
        case Read::Flt: {
            char buf[40];
            std::snprintf(buf, sizeof buf, "%.15g", e.AsFloat());
            return buf;
        }
        case Read::Int: return std::to_string(e.AsInteger());
        case Read::Bool: return e.AsBoolean() ? "TRUE" : "FALSE";
        default: return ExprTypeNames[e.ExprType()];
    }
}

// Parses and reads; "(none)" when the text holds no expression.
inline std::string Outcome(const std::string& text, Read read, const TIdentifierFunction& f = {}) {
    try {
        TvxExpressionPtr e = CreateExpression(text, f);
        if (!e) return "(none)";
        return ReadText(*e, read);
    } catch (const Exception& e) {
        return ErrorText(e);
    }
}
