// Fuzz target of the text readers and formatters: number and date conversions, format
// patterns and the byte-wise text functions. Each must either give a result or raise
// one of the class library's exceptions; a split must give back the text it was given.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "engine/support/Utils.h"
#include "platform/base/errors.h"
#include "platform/base/numfmt.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const AnsiString text(reinterpret_cast<const char*>(data), size);
    auto guarded = [](auto&& call) {
        try {
            call();
        } catch (const Exception&) {
        }
    };
    guarded([&] { plat::StrToFloat(text); });
    guarded([&] { plat::StrToInt64(text); });
    guarded([&] { plat::StrToDateTime(text); });
    guarded([&] { plat::StrToDate(text); });
    guarded([&] { plat::StrToTime(text); });
    guarded([&] { plat::FormatFloat(text, -1234567.891); });
    guarded([&] { plat::FormatFloat(text, 0.0); });
    guarded([&] { plat::FormatDateTime(text, 45351.5); });
    guarded([&] { plat::Format(text, {int64_t{-42}, 3.25, AnsiString("abc"), int64_t{7}}); });
    guarded([&] { ExtractLeadingFloat(text); });
    guarded([&] { ExtractLeadingInt(text); });
    guarded([&] { MakeStyleFileName(text, "KFL", 3); });
    IsNumeric(text);

    std::vector<AnsiString> pieces;
    const int count = SplitToList(text, pieces, '~');
    if (!text.empty()) {
        AnsiString joined;
        for (int i = 0; i < count; ++i) joined += (i ? "~" : "") + pieces[i];
        if (joined != text.substr(0, text.find('\0'))) std::abort();
    }
    SplitNonEmpty(text, pieces, '~');
    return 0;
}
