// A display name that no X server answers to, as DISPLAY stays after an ssh -X session closed:
// the first display number from 987 on that no server on this machine has taken (an X server
// holds /tmp/.X<n>-lock and listens on /tmp/.X11-unix/X<n>).
#pragma once
#include <unistd.h>

#include <string>

namespace testing_support {

inline std::string UnusedDisplay() {
    for (int n = 987;; ++n) {
        const std::string number = std::to_string(n);
        if (::access(("/tmp/.X" + number + "-lock").c_str(), F_OK) != 0 &&
            ::access(("/tmp/.X11-unix/X" + number).c_str(), F_OK) != 0)
            return ":" + number;
    }
}

}  // namespace testing_support
