/*
 * Compares ResampleBSpline with a slow double-precision calculation of the same filter, channel by
 * channel, over noise images made from fixed seeds so that a failure repeats. Further tests pin
 * what a tolerance would hide: an unchanged size copies exactly, a flat colour stays exact, and
 * bad requests are refused.
 */
#include "modules/scan/BSplineResampler.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <vector>

namespace {

CBgrImage RandomImage(int w, int h, unsigned seed)
{
    CBgrImage image;
    image.Allocate(w, h);
    std::mt19937 rng(seed);
    for (int y = 0; y < h; ++y)
        for (int i = 0; i < 3 * w; ++i) image.GetMutableRow(y)[i] = static_cast<std::uint8_t>(rng());
    return image;
}

// The textbook form in double precision: pixel centres onto pixel centres, 4 x 4 taps,
// clamped at the borders; an axis of unchanged size is not filtered.
double Reference(const CBgrImage& src, int nw, int nh, int x, int y, int c)
{
    // Fills the four source positions and their weights for output position i on one axis. The
    // unchanged axis needs its own branch because the spline blurs even when centres coincide: at
    // t = 0 the weights are 1/6, 4/6, 1/6 and 0.
    auto weights = [](int nIn, int nOut, int i, int idx[4], double w[4]) {
        if (nIn == nOut) {
            for (int k = 0; k < 4; ++k) {
                idx[k] = i;
                w[k] = k == 1 ? 1.0 : 0.0;
            }
            return;
        }
        // For 67 to 18 and i = 0, s is about 1.36, so b = 1, t = 0.36 and the taps are 0 to 3.
        // Reducing does not widen the filter: 20 to 1 gives s = 9.5 and reads only pixels 8 to 11.
        const double s = (i + 0.5) * nIn / nOut - 0.5;
        // Floor matters when enlarging: 5 to 11 at i = 0 gives s = -0.27, so b = -1 and t = 0.73,
        // where a cast would give 0 and a negative t.
        const double b = std::floor(s), t = s - b;
        const double d[4] = {1 + t, t, 1 - t, 2 - t};
        for (int k = 0; k < 4; ++k) {
            // In that enlarging case the taps -2, -1, 0 and 1 become 0, 0, 0 and 1, so the border
            // pixel is repeated.
            idx[k] = std::clamp(static_cast<int>(b) - 1 + k, 0, nIn - 1);
            const double a = d[k];
            w[k] = a < 1 ? (4 - 6 * a * a + 3 * a * a * a) / 6 : (2 - a) * (2 - a) * (2 - a) / 6;
        }
    };
    int ix[4], iy[4];
    double wx[4], wy[4];
    weights(src.GetWidth(), nw, x, ix, wx);
    weights(src.GetHeight(), nh, y, iy, wy);
    double sum = 0;
    for (int j = 0; j < 4; ++j)
        for (int i = 0; i < 4; ++i) sum += wy[j] * wx[i] * src.GetRow(iy[j])[3 * ix[i] + c];
    return sum;
}

struct SizeCase {
    const char* name;
    int w, h, nw, nh;
};

class BSplineResamplerTest : public ::testing::TestWithParam<SizeCase> { };

TEST_P(BSplineResamplerTest, MatchesDoublePrecisionReference)
{
    const auto& c = GetParam();
    const CBgrImage src = RandomImage(c.w, c.h, 3);
    CBgrImage dst;
    ASSERT_TRUE(ResampleBSpline(src, c.nw, c.nh, dst));
    // The size is asserted first because the loops below index dst by the requested size.
    ASSERT_EQ(dst.GetWidth(), c.nw);
    ASSERT_EQ(dst.GetHeight(), c.nh);
    // The reference is not rounded, so even a perfectly rounded byte can differ from it by 0.5.
    double worst = 0;
    for (int y = 0; y < c.nh; ++y)
        for (int x = 0; x < c.nw; ++x)
            for (int ch = 0; ch < 3; ++ch)
                worst = std::max(worst, std::abs(dst.GetRow(y)[3 * x + ch] - Reference(src, c.nw, c.nh, x, y, ch)));
    // Fixed-point weights: at most about one level off on random (worst-case) content.
    EXPECT_LE(worst, 1.6) << c.name;
}

INSTANTIATE_TEST_SUITE_P(Cases, BSplineResamplerTest,
                         ::testing::Values(SizeCase{"ReduceBoth", 67, 53, 18, 14},
                                           SizeCase{"ReduceWidthOnly", 40, 9, 13, 9},
                                           SizeCase{"ReduceHeightOnly", 9, 40, 9, 11},
                                           SizeCase{"SlightReduction", 31, 29, 30, 28},
                                           SizeCase{"ToOnePixel", 20, 20, 1, 1}, SizeCase{"Enlarge", 5, 4, 11, 9},
                                           SizeCase{"WidthNotMultipleOf16Bytes", 23, 17, 7, 5}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(BSplineResampler, PresentSizeIsAnExactCopy)
{
    const CBgrImage src = RandomImage(37, 23, 9);
    CBgrImage dst;
    ASSERT_TRUE(ResampleBSpline(src, 37, 23, dst));
    // Compares 111 bytes of pixels and leaves out any row padding.
    for (int y = 0; y < 23; ++y) ASSERT_EQ(std::memcmp(dst.GetRow(y), src.GetRow(y), 37 * 3), 0) << y;
}

TEST(BSplineResampler, FlatColourStaysFlatAtTheExtremes)
{
    // Weights that do not add up to exactly one would shift these values, and 255 would also show
    // a sum that wraps past a byte.
    for (std::uint8_t v : {std::uint8_t{0}, std::uint8_t{1}, std::uint8_t{128}, std::uint8_t{255}}) {
        CBgrImage src;
        ASSERT_TRUE(src.Allocate(101, 77));
        for (int y = 0; y < 77; ++y) std::memset(src.GetMutableRow(y), v, 303);
        CBgrImage dst;
        ASSERT_TRUE(ResampleBSpline(src, 27, 21, dst));
        for (int y = 0; y < 21; ++y)
            for (int i = 0; i < 81; ++i) ASSERT_EQ(dst.GetRow(y)[i], v);
    }
}

TEST(BSplineResampler, RefusesBadRequests)
{
    const CBgrImage src = RandomImage(8, 8, 1);
    CBgrImage dst, none;
    EXPECT_FALSE(ResampleBSpline(src, 0, 4, dst));
    EXPECT_FALSE(ResampleBSpline(src, 4, -1, dst));
    EXPECT_FALSE(ResampleBSpline(none, 4, 4, dst));
    EXPECT_FALSE(dst.IsValid());
    // The sizes are valid here; the refusal is for using one image as both source and destination.
    CBgrImage same = RandomImage(8, 8, 1);
    EXPECT_FALSE(ResampleBSpline(same, 4, 4, same));
}

}  // namespace
