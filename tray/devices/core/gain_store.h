#pragma once
// The remembered boost level of every microphone: put back at start, whenever capture devices
// come and go and after resume, and taken over when it is changed elsewhere. Decisions only;
// the registry, the timers and the devices are ports.

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "tray/devices/core/endpoint_control.h"

namespace tessaron::devices {

// Per-user values named by endpoint id, in thousandths of a dB.
class GainRegistry {
 public:
  virtual ~GainRegistry() = default;
  enum class Read { Found, Missing, Failed };  // Missing: no value or no key
  virtual Read read(std::wstring_view id, std::uint32_t& milli_db) = 0;
  virtual bool write(std::wstring_view id, std::uint32_t milli_db) = 0;
};

// The window timers the store runs on: 14 (the restore pass) and 15 (the debounce of changes).
class GainTimers {
 public:
  virtual ~GainTimers() = default;
  virtual void arm(unsigned id, unsigned period_ms) = 0;
  virtual void kill(unsigned id) = 0;
};

inline constexpr unsigned kGainRestoreTimer = 14;
inline constexpr unsigned kGainRememberTimer = 15;
inline constexpr unsigned kFirstPassDelayMs = 1200;
inline constexpr unsigned kRestartDelayMs = 180;
inline constexpr unsigned kRememberDelayMs = 300;
inline constexpr float kHighestGainDb = 1000.0f;

// Writes a level the user chose: false for an empty id or a level that is not finite or
// outside 0..1000 dB (nothing is written then).
bool save_level(GainRegistry& registry, std::wstring_view id, float db);

class MicrophoneGainStore {
 public:
  // devices: the store's own capture source, opened with ControlWatch::BoostOnly, watching
  // arrivals and removals only.
  MicrophoneGainStore(EndpointSource& devices, GainRegistry& registry, GainTimers& timers);
  ~MicrophoneGainStore();

  void start_pass();       // at window creation and on timer 14
  void restart();          // devices came or went, or the PC resumed
  void level_changed();    // GainLevelChanged: debounce into remember_changes
  void remember_changes(); // timer 15
  void stop();

  int pass_count() const { return pass_count_; }
  std::size_t tracked_count() const { return tracked_.size(); }

 private:
  struct Tracked {
    std::wstring id;
    std::unique_ptr<EndpointControl> control;
    float rememberedDb = 0;
  };
  EndpointSource& devices_;
  GainRegistry& registry_;
  GainTimers& timers_;
  std::vector<Tracked> tracked_;
  int pass_count_ = 0;
};

}  // namespace tessaron::devices
