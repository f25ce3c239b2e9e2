// The leveler's steps between its recursions (leveler_steps.inc) with AVX2's eight lanes.
// Nothing here runs unless the leveler was built for eight lanes.

#include <cstddef>
#include <cstdint>
#include <limits>

#include "apo/src/dsp/leveler.h"
#include "apo/src/dsp/leveler_steps.h"
#include "lib/simd/lanes.h"

namespace tessaron::dsp::leveler_detail {

TESSARON_BEGIN_AVX2

namespace eight {
using L = simd::Lanes8;
#include "apo/src/dsp/lane_math.inc"
#include "apo/src/dsp/leveler_steps.inc"
}  // namespace eight

void own_steps_eight(const Steps& s) noexcept { eight::own_steps_lanes(s); }

TESSARON_END_AVX2

}  // namespace tessaron::dsp::leveler_detail
