// The message of the Exception a call throws, or "(no error)".
#pragma once
#include <string>

#include "platform/base/errors.h"

template <class Fn>
std::string ErrorOf(Fn fn) {
    try {
        fn();
    } catch (const Exception& e) {
        return e.Message();
    }
    return "(no error)";
}
