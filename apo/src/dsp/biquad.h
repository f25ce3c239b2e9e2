#pragma once
// Second-order filter sections shared by the voice stages: the designable Biquad (audio EQ
// cookbook forms) and the fixed Butterworth high-pass. Both run in direct form I on f32.
//
// Block loops copy state() into a local, run it there and hand the history back with
// set_history(): a local the compiler keeps in registers, whereas a member must be stored and
// reloaded around every write through the sample pointer, which might alias it, and that
// store-to-load round trip would lengthen the recursion of every sample.
//
// Real-time contract: run() is plain arithmetic. design() does trigonometry and is meant to be
// called at most once per block; it returns at once when the gain has not changed.

#include <cstdint>
#include <limits>

namespace tessaron::dsp {

enum class FilterKind : std::uint8_t {
  LowShelf = 0,
  Peaking = 1,
  HighShelf = 2,
  LowPass = 3,
  BandPass = 4,
};

// Coefficients already divided by a0, and the direct form I history.
struct SectionState {
  float b0 = 1.0f;
  float b1 = 0.0f;
  float b2 = 0.0f;
  float a1 = 0.0f;
  float a2 = 0.0f;
  float x1 = 0.0f;
  float x2 = 0.0f;
  float y1 = 0.0f;
  float y2 = 0.0f;

  float run(float x) noexcept {
    const float y = b0 * x + b1 * x1 + b2 * x2 - a1 * y1 - a2 * y2;
    x2 = x1;
    x1 = x;
    y2 = y1;
    y1 = y;
    return y;
  }

  void clear_history() noexcept { x1 = x2 = y1 = y2 = 0.0f; }
  void copy_history(const SectionState& from) noexcept {
    x1 = from.x1;
    x2 = from.x2;
    y1 = from.y1;
    y2 = from.y2;
  }
};

class Biquad {
 public:
  // Until the first design() the section passes its input through.
  Biquad(FilterKind kind, float fs_hz, float f0_hz, float q) noexcept
      : fs_hz_(fs_hz), f0_hz_(f0_hz), q_(q), kind_(kind) {}

  // Recomputes the coefficients for gain_db (ignored by LowPass and BandPass). Does nothing
  // when gain_db equals the gain of the current coefficients; the history is never touched.
  void design(float gain_db) noexcept;

  float run(float x) noexcept { return state_.run(x); }
  void clear() noexcept { state_.clear_history(); }
  void set_history(const SectionState& s) noexcept { state_.copy_history(s); }

  FilterKind kind() const noexcept { return kind_; }
  float fs_hz() const noexcept { return fs_hz_; }
  float f0_hz() const noexcept { return f0_hz_; }
  float q() const noexcept { return q_; }
  // NaN before the first design, so that the first call always designs.
  float last_gain_db() const noexcept { return last_gain_db_; }
  const SectionState& state() const noexcept { return state_; }
  // How many times design() actually recomputed the coefficients.
  std::uint32_t design_count() const noexcept { return design_count_; }

 private:
  float fs_hz_;
  float f0_hz_;
  float q_;
  float last_gain_db_ = std::numeric_limits<float>::quiet_NaN();
  SectionState state_;
  std::uint32_t design_count_ = 0;
  FilterKind kind_;
};

// Second-order Butterworth high-pass at a fixed corner, computed once at construction.
// The corner is not capped: it is only used well below the Nyquist frequency.
class ButterworthHighPass {
 public:
  ButterworthHighPass(float fs_hz, float corner_hz) noexcept;

  float run(float x) noexcept { return state_.run(x); }
  void clear() noexcept { state_.clear_history(); }
  void set_history(const SectionState& s) noexcept { state_.copy_history(s); }
  const SectionState& state() const noexcept { return state_; }

 private:
  SectionState state_;
};

}  // namespace tessaron::dsp
