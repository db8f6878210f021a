// One expression-field definition of a template.
#pragma once
#include <cstdint>

#include "platform/base/text.h"

struct TExpressInfo {
    AnsiString FieldName;
    AnsiString Expression;
    // Field-type code of the result: 1 text, 3 integer, 5 Boolean, 6 float.
    int32_t DataType = 1;
};
