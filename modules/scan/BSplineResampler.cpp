#include "modules/scan/BSplineResampler.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

// The page is reduced in two separable passes with precomputed weights: first vertically,
// combining 4 whole source rows per output row (contiguous bytes, 16 at a time), then
// horizontally on that one intermediate row. Only the rows an output row needs are read, once.
namespace {

// Vertical weights carry 8 fraction bits so that a byte times a weight, summed over 4 taps,
// fits a 16-bit lane; horizontal weights carry 14 bits in 32-bit sums.
constexpr int kVerticalBits = 8;
constexpr int kHorizontalBits = 14;

using VecU8 = std::uint8_t __attribute__((vector_size(16)));
using VecU16 = std::uint16_t __attribute__((vector_size(32)));

struct Taps {
    int index[4];
    int weight[4];
};

// Cubic B-spline weights for the taps at floor(s) - 1 .. floor(s) + 2, t = s - floor(s).
void BSplineWeights(double t, double w[4])
{
    const double u = 1.0 - t;
    w[0] = u * u * u / 6.0;
    w[1] = (3.0 * t * t * t - 6.0 * t * t + 4.0) / 6.0;
    w[2] = (-3.0 * t * t * t + 3.0 * t * t + 3.0 * t + 1.0) / 6.0;
    w[3] = t * t * t / 6.0;
}

// One entry per output position; weights rounded to nBits and summing to exactly 1 << nBits,
// so flat areas stay flat and no sum can leave the pixel range (all weights are >= 0).
std::vector<Taps> MakeTaps(int nIn, int nOut, int nBits)
{
    std::vector<Taps> taps(static_cast<size_t>(nOut));
    const int nOne = 1 << nBits;
    const double scale = static_cast<double>(nIn) / nOut;
    for (int i = 0; i < nOut; ++i) {
        Taps& tap = taps[static_cast<size_t>(i)];
        if (nIn == nOut) {
            tap = Taps{{i, i, i, i}, {0, nOne, 0, 0}};
            continue;
        }
        // Pixel centres map onto pixel centres.
        const double s = (i + 0.5) * scale - 0.5;
        const double base = std::floor(s);
        double w[4];
        BSplineWeights(s - base, w);
        int nSum = 0;
        int nLargest = 0;
        for (int k = 0; k < 4; ++k) {
            tap.index[k] = std::clamp(static_cast<int>(base) - 1 + k, 0, nIn - 1);
            tap.weight[k] = static_cast<int>(std::lround(w[k] * nOne));
            nSum += tap.weight[k];
            if (tap.weight[k] > tap.weight[nLargest]) nLargest = k;
        }
        tap.weight[nLargest] += nOne - nSum;
    }
    return taps;
}

// out[i] = sum of weight[k] * row[k][i], with 8 fraction bits.
void FilterRows(const std::uint8_t* const rows[4], const int weight[4], std::uint16_t* pOut, size_t nBytes)
{
    const std::uint16_t w0 = static_cast<std::uint16_t>(weight[0]), w1 = static_cast<std::uint16_t>(weight[1]),
                        w2 = static_cast<std::uint16_t>(weight[2]), w3 = static_cast<std::uint16_t>(weight[3]);
    size_t i = 0;
    for (; i + 16 <= nBytes; i += 16) {
        VecU8 a, b, c, d;
        std::memcpy(&a, rows[0] + i, 16);
        std::memcpy(&b, rows[1] + i, 16);
        std::memcpy(&c, rows[2] + i, 16);
        std::memcpy(&d, rows[3] + i, 16);
        const VecU16 sum = __builtin_convertvector(a, VecU16) * w0 + __builtin_convertvector(b, VecU16) * w1 +
                           __builtin_convertvector(c, VecU16) * w2 + __builtin_convertvector(d, VecU16) * w3;
        std::memcpy(pOut + i, &sum, sizeof sum);
    }
    for (; i < nBytes; ++i)
        pOut[i] = static_cast<std::uint16_t>(rows[0][i] * w0 + rows[1][i] * w1 + rows[2][i] * w2 + rows[3][i] * w3);
}

// One output row from the vertically filtered row: 4 taps per pixel and channel.
template <int kChannels> void FilterColumns(const std::uint16_t* pIn, const std::vector<Taps>& taps, std::uint8_t* pOut)
{
    constexpr int kShift = kVerticalBits + kHorizontalBits;
    constexpr int kHalf = 1 << (kShift - 1);
    for (const Taps& tap : taps) {
        const std::uint16_t* p0 = pIn + kChannels * tap.index[0];
        const std::uint16_t* p1 = pIn + kChannels * tap.index[1];
        const std::uint16_t* p2 = pIn + kChannels * tap.index[2];
        const std::uint16_t* p3 = pIn + kChannels * tap.index[3];
        for (int c = 0; c < kChannels; ++c) {
            const int acc =
                p0[c] * tap.weight[0] + p1[c] * tap.weight[1] + p2[c] * tap.weight[2] + p3[c] * tap.weight[3];
            pOut[c] = static_cast<std::uint8_t>((acc + kHalf) >> kShift);
        }
        pOut += kChannels;
    }
}

}  // namespace

bool ResampleBSpline(const CBgrImage& src, int nNewWidth, int nNewHeight, CBgrImage& dst)
{
    if (&src == &dst) return false;
    dst.Release();
    if (!src.IsValid() || nNewWidth < 1 || nNewHeight < 1) return false;
    const int nChannels = src.GetChannels();
    if (!dst.Allocate(nNewWidth, nNewHeight, nChannels)) return false;
    const int nWidth = src.GetWidth();
    const int nHeight = src.GetHeight();
    const size_t nInBytes = static_cast<size_t>(nWidth) * nChannels;

    if (nNewWidth == nWidth && nNewHeight == nHeight) {
        for (int y = 0; y < nHeight; ++y) std::memcpy(dst.GetMutableRow(y), src.GetRow(y), nInBytes);
        return true;
    }

    const std::vector<Taps> rowTaps = MakeTaps(nHeight, nNewHeight, kVerticalBits);
    const std::vector<Taps> columnTaps = MakeTaps(nWidth, nNewWidth, kHorizontalBits);
    std::vector<std::uint16_t> line(nInBytes);
    for (int y = 0; y < nNewHeight; ++y) {
        const Taps& tap = rowTaps[static_cast<size_t>(y)];
        const std::uint8_t* rows[4] = {src.GetRow(tap.index[0]), src.GetRow(tap.index[1]), src.GetRow(tap.index[2]),
                                       src.GetRow(tap.index[3])};
        FilterRows(rows, tap.weight, line.data(), nInBytes);
        if (nChannels == 3) {
            FilterColumns<3>(line.data(), columnTaps, dst.GetMutableRow(y));
        } else {
            FilterColumns<1>(line.data(), columnTaps, dst.GetMutableRow(y));
        }
    }
    return true;
}
