/*
 * Applies stored boost levels to the capture endpoints in timed passes and writes back levels that
 * changed outside the store. Passes after the first hand their open controls to tracked_, which
 * remember_changes later compares with the level each control had when it was tracked or last
 * stored. Timer 14 drives the passes and timer 15 the comparison; both are killed on entry to
 * their handler and armed again only when needed.
 */
#include "tray/devices/core/gain_store.h"

#include <algorithm>
#include <cmath>

namespace tessaron::devices {

namespace {

// For a step of 1.5 dB, 10.4 and 10.5 are the same level, but 10 and 11 are not.
bool within_half_step(float a, float b, float step) { return std::fabs(a - b) < step * 0.5f; }

bool writable(float db) { return std::isfinite(db) && db >= 0.0f && db <= kHighestGainDb; }

// Callers check writable() first, as a negative or non-finite level has no meaningful unsigned
// value.
std::uint32_t milli(float db) { return static_cast<std::uint32_t>(std::lroundf(db * 1000.0f)); }

}  // namespace

bool save_level(GainRegistry& registry, std::wstring_view id, float db) {
  if (id.empty() || !writable(db)) return false;
  return registry.write(id, milli(db));
}

MicrophoneGainStore::MicrophoneGainStore(EndpointSource& devices, GainRegistry& registry, GainTimers& timers)
    : devices_(devices), registry_(registry), timers_(timers) {}

MicrophoneGainStore::~MicrophoneGainStore() = default;

void MicrophoneGainStore::start_pass() {
  timers_.kill(kGainRestoreTimer);
  bool ok = devices_.watch_devices();
  const EndpointList list = devices_.enumerate(Flow::Capture);
  if (!succeeded(list.result)) {
    devices_.stop_watching();
    ok = false;
  }
  tracked_.clear();
  for (const Endpoint& endpoint : list.endpoints) {
    std::unique_ptr<EndpointControl> control = devices_.open_control(endpoint, Flow::Capture, ControlWatch::BoostOnly);
    EndpointState state = control->read_state();
    if (state.gainStepDb > 0) {
      std::uint32_t stored = 0;
      // Without a stored value the target stays at the control's maximum.
      float target = state.gainMaxDb;
      switch (registry_.read(endpoint.id, stored)) {
        case GainRegistry::Read::Found:
          target = std::clamp(static_cast<float>(stored) / 1000.0f, state.gainMinDb, state.gainMaxDb);
          break;
        case GainRegistry::Read::Missing: break;
        // This continue leaves the for loop's current round: the level stays untouched and the
        // control is closed untracked.
        case GainRegistry::Read::Failed: ok = false; continue;  // never trust it; retry
      }
      if (!within_half_step(state.gainDb, target, state.gainStepDb) && !succeeded(control->set_gain(target))) {
        ok = false;
        continue;
      }
    }
    state = control->read_state();
    // The control moves into the list only here, so on the first pass it closes at the end of the
    // round.
    if (pass_count_ > 0 && state.gainStepDb > 0) tracked_.push_back({endpoint.id, std::move(control), state.gainDb});
  }
  // The shift doubles the wait per pass: 1200, 2400, 4800, then 9600 ms.
  if (pass_count_ == 0 || (!ok && pass_count_ < 4)) timers_.arm(kGainRestoreTimer, kFirstPassDelayMs << pass_count_);
  ++pass_count_;
}

void MicrophoneGainStore::restart() {
  timers_.kill(kGainRememberTimer);
  tracked_.clear();
  // Zero makes the next pass a first one again, which tracks nothing and always arms a second.
  pass_count_ = 0;
  timers_.arm(kGainRestoreTimer, kRestartDelayMs);
}

void MicrophoneGainStore::level_changed() { timers_.arm(kGainRememberTimer, kRememberDelayMs); }

void MicrophoneGainStore::remember_changes() {
  timers_.kill(kGainRememberTimer);
  const EndpointList list = devices_.enumerate(Flow::Capture);
  if (!succeeded(list.result)) return;
  for (Tracked& t : tracked_) {
    const bool listed = std::any_of(list.endpoints.begin(), list.endpoints.end(),
                                    [&t](const Endpoint& e) { return e.id == t.id; });
    // A microphone that is no longer listed keeps its stored value; its control is not read.
    if (!listed) continue;
    const EndpointState state = t.control->read_state();
    // The write comes last in the condition, so it runs only for a real change that may be stored,
    // and the baseline follows only if it succeeds.
    if (state.gainStepDb > 0 && !within_half_step(state.gainDb, t.rememberedDb, state.gainStepDb) &&
        writable(state.gainDb) && registry_.write(t.id, milli(state.gainDb))) {
      t.rememberedDb = state.gainDb;
    }
  }
}

void MicrophoneGainStore::stop() {
  timers_.kill(kGainRestoreTimer);
  timers_.kill(kGainRememberTimer);
  tracked_.clear();
  devices_.stop_watching();
}

}  // namespace tessaron::devices
