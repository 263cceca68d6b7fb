#pragma once
// One choice of builds for every routine that comes in several instruction-set widths, so that
// each picks its kernels by the same checks.

#include <array>
#include <cstddef>
#include <span>
#include <type_traits>

// What the plain build of a routine is made for.
#if defined(__x86_64__)
inline constexpr const char* BASELINE_INSTRUCTION_SET = "x86-64";
#elif defined(__aarch64__)
inline constexpr const char* BASELINE_INSTRUCTION_SET = "aarch64";
#else
inline constexpr const char* BASELINE_INSTRUCTION_SET = "portable";
#endif

template <typename Kernel>
struct KernelChoice {
    std::array<Kernel, 3> kernels{};
    std::size_t nKernels = 0;

    std::span<const Kernel> Kernels() const { return {kernels.data(), nKernels}; }
};

// The kernels this processor can run, widest first and the plain one always last. A wide
// build is null where none is made (off x86-64). The checks are those of GCC's own dispatch,
// the operating system's saving of the wide registers included.
template <typename Kernel, typename Fn>
KernelChoice<Kernel> ChooseKernels(std::type_identity_t<Fn> pfnAvx512,
                                   std::type_identity_t<Fn> pfnAvx2, Fn pfnBaseline) {
    KernelChoice<Kernel> choice;
#if defined(__x86_64__)
    __builtin_cpu_init();
    if (pfnAvx512 != nullptr && __builtin_cpu_supports("avx512f")) {
        choice.kernels[choice.nKernels++] = {"AVX-512", pfnAvx512};
    }
    if (pfnAvx2 != nullptr && __builtin_cpu_supports("avx2")) {
        choice.kernels[choice.nKernels++] = {"AVX2", pfnAvx2};
    }
#else
    static_cast<void>(pfnAvx512);
    static_cast<void>(pfnAvx2);
#endif
    choice.kernels[choice.nKernels++] = {BASELINE_INSTRUCTION_SET, pfnBaseline};
    return choice;
}
