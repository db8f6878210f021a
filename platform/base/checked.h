// Checked 32-bit integer arithmetic: an overflow raises "Integer overflow" instead of wrapping.
#pragma once
#include <cstdint>

#include "platform/base/errors.h"

namespace plat {

inline int32_t CheckedAdd(int32_t a, int32_t b) {
    int32_t r;
    if (__builtin_add_overflow(a, b, &r)) throw EIntOverflow();
    return r;
}
inline int32_t CheckedSub(int32_t a, int32_t b) {
    int32_t r;
    if (__builtin_sub_overflow(a, b, &r)) throw EIntOverflow();
    return r;
}
inline int32_t CheckedMul(int32_t a, int32_t b) {
    int32_t r;
    if (__builtin_mul_overflow(a, b, &r)) throw EIntOverflow();
    return r;
}
// Integer division truncating toward zero; INT32_MIN / -1 overflows.
inline int32_t CheckedDiv(int32_t a, int32_t b) {
    if (b == 0) throw EZeroDivide("Division by zero");
    if (a == INT32_MIN && b == -1) throw EIntOverflow();
    return a / b;
}
inline int32_t CheckedMod(int32_t a, int32_t b) {
    if (b == 0) throw EZeroDivide("Division by zero");
    if (b == -1) return 0;
    return a % b;
}
inline int32_t CheckedNeg(int32_t a) {
    if (a == INT32_MIN) throw EIntOverflow();
    return -a;
}
// Narrowing of a 64-bit result to 32 bits.
inline int32_t CheckedNarrow(int64_t v) {
    if (v < INT32_MIN || v > INT32_MAX) throw EIntOverflow();
    return static_cast<int32_t>(v);
}

}  // namespace plat
