#pragma once
// The voice stages of the chain, one state record each. Every stage is built for the chain's
// rate, works on one mono sample at a time, and allocates nothing after construction.
// (Pass-through placeholders: the real stages replace these bodies behind the same interface.)

#include <cstddef>
#include <cstdint>

namespace tessaron::dsp {

class InputHighPass {
 public:
  explicit InputHighPass(std::uint32_t rate) { (void)rate; }
  float operator()(float x) { return x; }
  void clear() {}
};

class PlosiveReducer {
 public:
  explicit PlosiveReducer(std::uint32_t rate) { (void)rate; }
  float operator()(float x) { return x; }
};

class ToneEqualizer {
 public:
  explicit ToneEqualizer(std::uint32_t rate) { (void)rate; }
  void set_gains(float warmth_db, float presence_db, float air_db) {
    (void)warmth_db;
    (void)presence_db;
    (void)air_db;
  }
  float operator()(float x) { return x; }
  void clear() {}
};

inline float saturate(float x, float amount) {
  (void)amount;
  return x;
}

class DeEsser {
 public:
  explicit DeEsser(std::uint32_t rate) { (void)rate; }
  float operator()(float x, float ramp) {
    (void)ramp;
    return x;
  }
};

class ClickSuppressor {
 public:
  explicit ClickSuppressor(std::uint32_t rate) { (void)rate; }
  float operator()(float x, bool armed, bool enable) {
    (void)armed;
    (void)enable;
    return x;
  }
};

class Leveler {
 public:
  // `threaded`: a processing-object chain starts at the process-wide last gain.
  Leveler(std::uint32_t rate, bool threaded) {
    (void)rate;
    (void)threaded;
  }
  float operator()(float x, float max_gain_db, int voice) {
    (void)max_gain_db;
    (void)voice;
    return x;
  }
  void clear_hold() {}
  void reset() {}
};

class PeakLimiter {
 public:
  explicit PeakLimiter(std::uint32_t rate) { (void)rate; }
  float operator()(float x) { return x; }
};

}  // namespace tessaron::dsp
