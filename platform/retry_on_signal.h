// Repeats a system call that a signal interrupted.
#pragma once

#include <cerrno>

// The call's own result, once it is not a failure with EINTR.
template <typename Call>
auto RetryOnSignal(Call call) {
    for (;;) {
        const auto result = call();
        if (result >= 0 || errno != EINTR) {
            return result;
        }
    }
}
