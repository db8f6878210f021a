#include "platform/ui/handler.h"

#include <cstdio>
#include <exception>
#include <string>

#include "platform/base/text.h"
#include "platform/ui/application.h"

namespace plat {
namespace {

void Print(const char* gbk) noexcept {
    try {
        std::fprintf(stderr, "an error could not be shown in a box: %s\n", FromGbk(gbk).c_str());
    } catch (...) {
        std::fprintf(stderr, "an error could not be shown in a box: %s\n", gbk);
    }
}

}  // namespace

void ShowCaughtError() noexcept {
    const char* text = "unknown error";  // the error's own text lives while it is handled
    try {
        try {
            throw;
        } catch (const std::exception& e) {
            text = e.what();
            ShowException(e);
        } catch (...) {
            ShowUnknownException();
        }
    } catch (...) {
        Print(text);
    }
}

}  // namespace plat
