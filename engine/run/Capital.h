// Chinese capital amounts (壹仟贰佰圆整), capital digits for pre-printed boxes and Chinese
// numerals. All texts are GBK.
#pragma once
#include <cstdint>

#include "platform/base/text.h"

// 零 壹 贰 叁 肆 伍 陆 柒 捌 玖 拾 佰 仟 万 亿 兆 元 角 分 厘 点 负 整 ※ ￥ √ and "-".
extern const char* const CapitalChars[27];

// The amount in capital numerals with 圆, 角, 分 and a closing 整 when there are no cents.
// EIntOverflow when |Value| × 100 does not fit a signed 64-bit integer.
AnsiString MoneyToCapital(double Value);
// One box of an amount: Position 0 分, 1 角, 2 元, 3 拾 ... 9 仟万. Gives the capital digit,
// "负", the filler for a place the amount does not reach, or "" for other positions.
// EConvertError when ValueText is not a number.
AnsiString MoneyDigitAt(const AnsiString& ValueText, int32_t Position);
// The number in Chinese numerals, 点 for the decimal point, 负 in front when negative.
AnsiString NumberToChinese(double Value);
// The box filler from the registry (empty when not set); raises plat::ERegistryException
// when the value is not a string.
void GetRegUnicode(AnsiString& Filler);
// Stores the box filler; raises plat::ERegistryException when the store cannot be written.
void SetRegUnicode(const AnsiString& Filler);
