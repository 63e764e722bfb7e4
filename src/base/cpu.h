// What the processor can do, for the vector paths that need more than the
// x86-64 baseline; asked once.
#pragma once

namespace vd::cpu {

inline bool has_avx2() {
#if defined(__x86_64__)
    static const bool yes = __builtin_cpu_supports("avx2");
    return yes;
#else
    return false;
#endif
}

}  // namespace vd::cpu
