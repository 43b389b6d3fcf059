#pragma once

// Four-point, third-order interpolator optimised for 2x oversampled data
// (O. Niemitalo, z-form). Reads between y0 and y1 at fraction x in 0..1 with
// neighbours ym1 and y2. Not exact at the nodes by design: four equal
// samples y give 0.9999851 y at x = 0 and 1.0000075 y at x = 0.5.
namespace KSInterpolation
{
    inline float optimal4p3o2x (float ym1, float y0, float y1, float y2, float x) noexcept
    {
        const float z = x - 0.5f;
        const float even1 = y1 + y0, odd1 = y1 - y0;
        const float even2 = y2 + ym1, odd2 = y2 - ym1;
        const float c0 = even1 * 0.45868972f + even2 * 0.04131402f;
        const float c1 = odd1 * 0.48068026f + odd2 * 0.17577925f;
        const float c2 = even1 * -0.246185f + even2 * 0.24614027f;
        const float c3 = odd1 * -0.36030924f + odd2 * 0.10174986f;
        return ((c3 * z + c2) * z + c1) * z + c0;
    }
}
