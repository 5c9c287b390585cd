#pragma once

// Which vector path the kernels take, decided once when the program starts: the widest the
// processor offers, unless WIMBFX_SIMD names a narrower one ("sse2"), so that the tests can run
// every path on one machine. Builds for aarch64 have one path, NEON.
#include <cstdlib>
#include <cstring>

namespace InstructionSet
{
enum class Path
{
    sse2,
    avx2,
    neon
};

// The processor's own word, which also covers an operating system that leaves the wide
// registers off. The AVX2 path fuses multiply-adds too; every AVX2 processor has FMA, but a
// virtual machine may hide it.
inline bool processorHasAvx2()
{
#if defined(__GNUC__) && defined(__x86_64__)
    __builtin_cpu_init();
    return __builtin_cpu_supports ("avx2") != 0 && __builtin_cpu_supports ("fma") != 0;
#else
    return false;
#endif
}

inline Path choose()
{
#if defined(__aarch64__)
    return Path::neon;
#else
    const char* forced = std::getenv ("WIMBFX_SIMD");
    if (forced != nullptr && std::strcmp (forced, "sse2") == 0)
        return Path::sse2;
    return processorHasAvx2() ? Path::avx2 : Path::sse2;
#endif
}

// The path of this run; a function so that it is chosen before any static that asks for it.
inline Path active()
{
    static const Path path = choose();
    return path;
}

// A kernel's table for this run's path, from its tables for each instruction set (each defined
// in that set's own file), chosen on first use. Each dispatcher makes that first use while the
// program starts, so that the audio thread never runs the choice.
#if defined(__aarch64__)
template <class Table, const Table& neon>
const Table& chosen() noexcept
{
    return neon;
}
#else
template <class Table, const Table& sse2, const Table& avx2>
const Table& chosen() noexcept
{
    static const Table& path = active() == Path::avx2 ? avx2 : sse2;
    return path;
}
#endif
} // namespace InstructionSet
