#pragma once
// The microphone gain memory: every microphone with a usable boost control is kept at the
// level the user chose for it. The level is remembered per endpoint id, put back at start,
// whenever capture devices come and go and after the PC resumes, and a level changed
// elsewhere (the system's sound settings, a driver panel) becomes the remembered one.
//
// The store runs on the main thread. It reaches the platform through three small ports: its
// own endpoint source (enumerator, structural-only device notifier, controls that report boost
// changes), the remembered values, and the two window timers it arms.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "tray/devices/core/endpoint_control.h"

namespace tessaron::devices {

// The remembered levels: one unsigned 32-bit value per endpoint id, in thousandths of a dB
// (the level lock keeps its held levels the same way, in hundredths of a percent).
class GainRegistry {
 public:
  enum class Outcome {
    Found,
    NotFound,  // neither the value nor its key exists: nothing is remembered
    Failed,    // anything else, a value of another type or size among them
  };
  struct Value {
    Outcome outcome = Outcome::NotFound;
    std::uint32_t milli_db = 0;
  };
  virtual ~GainRegistry() = default;
  virtual Value read(std::wstring_view id) = 0;
  // Creates the key on first write. True when the value is stored.
  virtual bool write(std::wstring_view id, std::uint32_t milli_db) = 0;
  // Removes the value; true when it is gone afterwards (also when there was none).
  virtual bool erase(std::wstring_view id) = 0;
};

// The store's two window timers: the restore pass and the debounce of level changes.
class GainTimers {
 public:
  enum class Timer { Restore, Remember };
  virtual ~GainTimers() = default;
  virtual void arm(Timer timer, unsigned period_ms) = 0;
  virtual void kill(Timer timer) = 0;
};

inline constexpr unsigned kGainFirstRetryMs = 1200;  // the second pass; doubles per retry
inline constexpr unsigned kGainRestartMs = 180;      // after a device change or a resume
inline constexpr unsigned kGainRememberMs = 300;     // bursts of level changes collapse into one
inline constexpr int kGainRetryPasses = 4;           // five passes at the most
inline constexpr float kGainMaxStoredDb = 1000.0f;   // values above are never written

// lroundf(db * 1000) for a level that may be stored: finite and within 0..1000 dB.
std::optional<std::uint32_t> stored_milli_db(float db);

// A remembered value as a level of a control: value / 1000 clamped to the control's range.
float remembered_level(std::uint32_t milli_db, const EndpointState& state);

// Whether two levels are the same step of a control (closer than half a step).
bool same_level(float a_db, float b_db, float step_db);

class MicrophoneGainStore {
 public:
  MicrophoneGainStore(EndpointSource& source, GainRegistry& registry, GainTimers& timers)
      : source_(source), registry_(registry), timers_(timers) {}
  ~MicrophoneGainStore() { close_tracked(); }
  MicrophoneGainStore(const MicrophoneGainStore&) = delete;
  MicrophoneGainStore& operator=(const MicrophoneGainStore&) = delete;

  // The restore pass: at window creation and on the restore timer.
  void start_pass();
  // Capture devices came or went, or the PC resumed: tracking stops and two passes follow.
  void restart();
  // A tracked control's level changed (its message): the debounce timer is armed again.
  void level_changed();
  // The debounce timer: levels changed elsewhere become the remembered ones.
  void remember_changes();
  // At window destruction.
  void stop();
  // The gain page's choice. False for an empty id or a level that may not be stored, or when
  // the write fails.
  bool save_level(std::wstring_view id, float db);

  int pass_count() const { return pass_count_; }
  std::size_t tracked_count() const { return tracked_.size(); }
  bool tracks(std::wstring_view id) const;

 private:
  struct Tracked {
    std::wstring id;
    std::unique_ptr<EndpointControl> control;
    float remembered_db = 0;
  };
  // Applies the remembered level of one endpoint; false when the pass must be retried.
  bool restore(const Endpoint& endpoint);
  void close_tracked() { tracked_.clear(); }

  EndpointSource& source_;
  GainRegistry& registry_;
  GainTimers& timers_;
  std::vector<Tracked> tracked_;
  int pass_count_ = 0;
};

}  // namespace tessaron::devices
