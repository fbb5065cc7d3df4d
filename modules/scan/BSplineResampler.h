#pragma once
// Cubic B-spline resampling over the 4 x 4 neighbourhood of each source position: the
// "accurate" mode of the imaging kit. The B-spline smooths even at the present size, so a
// request for the present size is an exact copy instead, and an axis whose size is unchanged
// is passed through untouched.
#include "modules/scan/BgrImage.h"

// dst receives nNewWidth x nNewHeight owned pixels. False (dst invalid) for an invalid source,
// a size below 1, dst being src, or no memory.
bool ResampleBSpline(const CBgrImage& src, int nNewWidth, int nNewHeight, CBgrImage& dst);
