// Parses arbitrary text as an expression and reads the tree every way; errors are fine, crashes are not.
#include <cstddef>
#include <cstdint>
#include <string>

#include "engine/expressions/vxExpressions.h"

namespace {

// Field-like names as the calculated data set binds them; a list is refused as it would be there.
TvxExpressionPtr Resolve(const AnsiString& name, TvxParameterListPtr list) {
    if (list) throw EExpression("Identifier " + name + " does not require parameters");
    if (name == "A") return std::make_unique<TvxIntegerLiteral>(-2147483647 - 1);
    if (name == "B") return std::make_unique<TvxStringLiteral>("x\xB0\xA1y");
    if (name == "C") return std::make_unique<TvxFloatLiteral>(1e308);
    if (name == "D") return std::make_unique<TvxBooleanLiteral>(true);
    return nullptr;
}

template <typename F>
void Try(F read) {
    try {
        read();
    } catch (const Exception&) {
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // Template expressions are short; long texts only slow the run (nesting bounds are
    // unit-tested).
    if (size > 2048) return 0;
    AnsiString text(reinterpret_cast<const char*>(data), size);
    TvxExpressionPtr e;
    try {
        e = CreateExpression(text, Resolve);
    } catch (const Exception&) {
        return 0;
    }
    if (!e) return 0;
    Try([&] { e->ExprType(); });
    Try([&] { e->AsString(); });
    Try([&] { e->AsFloat(); });
    Try([&] { e->AsInteger(); });
    Try([&] { e->AsBoolean(); });
    return 0;
}
