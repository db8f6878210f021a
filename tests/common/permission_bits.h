// File permission bits that hold even for root: while the object lives, the calling thread's
// effective set lacks the capabilities that override them (root in a container or on CI would
// otherwise write into a read-only folder). They are raised again from the permitted set at the
// end. Held() is false when they could not be dropped (the test should then skip).
#pragma once
#include <linux/capability.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace testing_support {

class ScopedPermissionBits {
public:
    ScopedPermissionBits() {
        if (Get(saved_) != 0) return;
        __user_cap_data_struct lowered[2] = {saved_[0], saved_[1]};
        for (int cap : {CAP_DAC_OVERRIDE, CAP_DAC_READ_SEARCH, CAP_FOWNER})
            lowered[cap / 32].effective &= ~(1u << (cap % 32));
        held_ = Set(lowered) == 0;
    }
    ~ScopedPermissionBits() {
        if (held_) Set(saved_);
    }
    ScopedPermissionBits(const ScopedPermissionBits&) = delete;
    ScopedPermissionBits& operator=(const ScopedPermissionBits&) = delete;
    bool Held() const { return held_; }

private:
    static int Get(__user_cap_data_struct (&data)[2]) {
        __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
        return static_cast<int>(syscall(SYS_capget, &header, data));
    }
    static int Set(__user_cap_data_struct (&data)[2]) {
        __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
        return static_cast<int>(syscall(SYS_capset, &header, data));
    }
    __user_cap_data_struct saved_[2] = {};
    bool held_ = false;
};

}  // namespace testing_support
