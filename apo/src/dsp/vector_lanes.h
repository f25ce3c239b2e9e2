#pragma once
// The two vector widths the voice stages' elementary functions and gain steps are written
// over (lib/simd): Lanes4 and Lanes8, the same bits in every lane. Code written once over `L`
// is compiled for each width by including it under that width's target (see lane_math.inc).

#include "lib/simd/lanes.h"

namespace tessaron::dsp {

using simd::Lanes4;
using simd::Lanes8;

// Whether the eight-lane code runs: the processor and the system support AVX2, and no test
// asked for the four-lane code (use_four_lanes). Both give the same bits; the choice is only
// about speed, and a test compares the two.
bool eight_lanes() noexcept;
void use_four_lanes(bool on) noexcept;

}  // namespace tessaron::dsp
