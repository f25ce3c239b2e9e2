#include "lib/simd/width.h"

namespace tessaron::simd {
namespace {

struct Processor {
  bool avx2;
  bool fma;
};

Processor probe() noexcept {
  // __builtin_cpu_supports also reads XCR0, so it is false where the system does not save the
  // wide registers.
  __builtin_cpu_init();
  return {__builtin_cpu_supports("avx2") != 0, __builtin_cpu_supports("fma") != 0};
}

const Processor& processor() noexcept {
  static const Processor p = probe();
  return p;
}

}  // namespace

bool has_avx2() noexcept { return processor().avx2; }
bool has_avx2_fma() noexcept { return processor().avx2 && processor().fma; }
Width widest() noexcept { return has_avx2() ? Width::eight : Width::four; }

}  // namespace tessaron::simd
