// A kernel without a system call, made in the calling process by a seccomp filter: tests show
// with it what the program does where a call it relies on is missing.
#pragma once

#include <linux/audit.h>
#include <linux/filter.h>
#include <linux/seccomp.h>
#include <sys/prctl.h>

#include <algorithm>
#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <iterator>
#include <string>

namespace refused_system_call_detail {

// Installs a filter whose checks follow the architecture's; empty when it is in place.
inline std::string Install(sock_filter* pChecks, std::size_t nChecks) {
#if defined(__x86_64__)
    constexpr uint32_t THIS_ARCH = AUDIT_ARCH_X86_64;
#elif defined(__aarch64__)
    constexpr uint32_t THIS_ARCH = AUDIT_ARCH_AARCH64;
#else
    constexpr uint32_t THIS_ARCH = 0;
#endif
    if (THIS_ARCH == 0) {
        return "no seccomp filter for this architecture";
    }
    sock_filter filter[16] = {
        BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, arch)),
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, THIS_ARCH, 1, 0),
        BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
    };
    constexpr std::size_t ARCH_CHECKS = 3;
    if (ARCH_CHECKS + nChecks > std::size(filter)) {
        return "seccomp filter too long";
    }
    std::copy(pChecks, pChecks + nChecks, filter + ARCH_CHECKS);
    const sock_fprog program{static_cast<unsigned short>(ARCH_CHECKS + nChecks), filter};
    if (::prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) != 0 ||
        ::prctl(PR_SET_SECCOMP, SECCOMP_MODE_FILTER, &program) != 0) {
        return std::string("no seccomp filter here: ") + std::strerror(errno);
    }
    return {};
}

}  // namespace refused_system_call_detail

// From here on, in this process and its children, system call nNumber fails with ENOSYS.
// Empty when the filter is in place, or why it could not be (a test then skips).
inline std::string RefuseSystemCall(uint32_t nNumber) {
    sock_filter checks[] = {
        BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, nr)),
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, nNumber, 0, 1),
        BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ERRNO | (ENOSYS & SECCOMP_RET_DATA)),
        BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
    };
    return refused_system_call_detail::Install(checks, std::size(checks));
}

// From here on, system call nNumber on descriptor nFd (its first argument) returns at once:
// -1 with nErrno, or 0 where nErrno is 0 (a write that takes nothing). Other descriptors are
// served as usual.
inline std::string AnswerSystemCallOn(uint32_t nNumber, int nFd, int nErrno) {
    // The argument's low half, which holds an int on both little-endian architectures here.
    sock_filter checks[] = {
        BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, nr)),
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, nNumber, 0, 3),
        BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, args[0])),
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, static_cast<uint32_t>(nFd), 0, 1),
        BPF_STMT(BPF_RET | BPF_K,
                 SECCOMP_RET_ERRNO | (static_cast<uint32_t>(nErrno) & SECCOMP_RET_DATA)),
        BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
    };
    return refused_system_call_detail::Install(checks, std::size(checks));
}
