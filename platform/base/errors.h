// Exceptions in the manner of the class library: each carries a GBK message.
#pragma once
#include <stdexcept>
#include <string>

#include "platform/base/text.h"

class Exception : public std::runtime_error {
public:
    explicit Exception(const AnsiString& message) : std::runtime_error(message) {}
    // The message as GBK bytes.
    AnsiString Message() const { return what(); }
};

// Conversions of text to numbers and dates ("'%s' is not a valid integer value").
class EConvertError : public Exception {
    using Exception::Exception;
};
// Reads past the end of a stream or of a record.
class EReadError : public Exception {
    using Exception::Exception;
};
class EWriteError : public Exception {
    using Exception::Exception;
};
// Files that cannot be opened or created.
class EFOpenError : public Exception {
    using Exception::Exception;
};
class EFCreateError : public Exception {
    using Exception::Exception;
};
// The user's words for a system error code (errno), in Chinese for the codes a user meets with
// files; the C library's text for the others.
AnsiString SystemErrorText(int code);
// The messages of the stream errors above.
AnsiString StreamReadErrorText();
AnsiString StreamWriteErrorText();

// Checked 32-bit arithmetic: "Integer overflow".
class EIntOverflow : public Exception {
public:
    EIntOverflow() : Exception("Integer overflow") {}
};
class EZeroDivide : public Exception {
    using Exception::Exception;
};
class EInvalidOp : public Exception {
    using Exception::Exception;
};
class EOverflow : public Exception {
    using Exception::Exception;
};
// Index out of range of a list ("List index out of bounds (%d)").
class EListError : public Exception {
    using Exception::Exception;
};
