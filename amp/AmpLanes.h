#pragma once

#include <cstdint>
#include <cstring>

#if defined(__x86_64__) && defined(__GNUC__)
 #define ZUNO_AMP_LANES_AVX 1
 #define ZUNO_AMP_AVX __attribute__ ((target ("avx")))
 #define ZUNO_AMP_AVX2 __attribute__ ((target ("avx2")))
#endif

// The compiler's own vectors for the amp's per-sample loops: one source for
// SSE2 pairs and for AVX quadruples (a caller compiled for AVX inlines these
// with its own instructions). Every operation is the scalar one lane by
// lane, with no fused multiply-adds, so a lane gives the scalar code's
// samples bit for bit. Everything here is always inlined into its caller,
// whose instructions decide how a vector is passed.
#if defined(__GNUC__) && ! defined(__clang__)
 #pragma GCC diagnostic push
 #pragma GCC diagnostic ignored "-Wpsabi"
#endif
namespace AmpLanes
{
    // Whether this processor runs AVX, and AVX2.
    inline bool haveAvx() noexcept
    {
#if defined(ZUNO_AMP_LANES_AVX)
        static const bool has = __builtin_cpu_supports ("avx");
        return has;
#else
        return false;
#endif
    }

    inline bool haveAvx2() noexcept
    {
#if defined(ZUNO_AMP_LANES_AVX)
        static const bool has = __builtin_cpu_supports ("avx2");
        return has;
#else
        return false;
#endif
    }

#define ZUNO_LANE [[gnu::always_inline]] inline

    typedef double D2 __attribute__ ((vector_size (16)));
    typedef double D4 __attribute__ ((vector_size (32)));
    typedef std::int64_t M2 __attribute__ ((vector_size (16)));
    typedef std::int64_t M4 __attribute__ ((vector_size (32)));
    typedef float F2 __attribute__ ((vector_size (8)));
    typedef float F4 __attribute__ ((vector_size (16)));

    template <class V>
    struct Traits;

    template <>
    struct Traits<D2>
    {
        static constexpr int width = 2;
        using Mask = M2;
        using Floats = F2;
    };

    template <>
    struct Traits<D4>
    {
        static constexpr int width = 4;
        using Mask = M4;
        using Floats = F4;
    };

    template <class V>
    ZUNO_LANE V splat (double x) noexcept
    {
        V v;
        for (int i = 0; i < Traits<V>::width; ++i)
            v[i] = x;
        return v;
    }

    template <class V>
    ZUNO_LANE V load (const double* p) noexcept
    {
        V v;
        std::memcpy (&v, p, sizeof (V));
        return v;
    }

    template <class V>
    ZUNO_LANE void store (double* p, V v) noexcept
    {
        std::memcpy (p, &v, sizeof (V));
    }

    template <class V>
    ZUNO_LANE typename Traits<V>::Floats narrow (V v) noexcept
    {
        return __builtin_convertvector(v, typename Traits<V>::Floats);
    }

    template <class V>
    ZUNO_LANE typename Traits<V>::Mask bits (V v) noexcept
    {
        typename Traits<V>::Mask m;
        std::memcpy (&m, &v, sizeof (V));
        return m;
    }

    template <class V>
    ZUNO_LANE V fromBits (typename Traits<V>::Mask m) noexcept
    {
        V v;
        std::memcpy (&v, &m, sizeof (V));
        return v;
    }

    // Lanes where the mask is set take a, the others b.
    template <class V>
    ZUNO_LANE V select (typename Traits<V>::Mask mask, V a, V b) noexcept
    {
        return fromBits<V> ((bits (a) & mask) | (bits (b) & ~mask));
    }

    template <class V>
    ZUNO_LANE V abs (V v) noexcept
    {
        return fromBits<V> (bits (v) & ~bits (splat<V> (-0.0)));
    }

    template <class V>
    ZUNO_LANE typename Traits<V>::Mask greater (V a, V b) noexcept
    {
        return (typename Traits<V>::Mask) (a > b);
    }

#undef ZUNO_LANE
}
#if defined(__GNUC__) && ! defined(__clang__)
 #pragma GCC diagnostic pop
#endif
