/*
 * Brings each listed microphone's boost to its stored level in repeated passes, then watches the
 * controls and stores levels that were changed elsewhere. The first pass only applies levels;
 * later passes also keep the controls open, with the level read back as the baseline for spotting
 * a change. A reported change arms a debounce timer, and remember_changes then compares each open
 * control with its baseline. The pass counter decides both the tracking and the retry delay, so
 * restart has to reset it.
 */
#include "tray/devices/core/gain_memory.h"

#include <algorithm>
#include <cmath>

namespace tessaron::devices {

std::optional<std::uint32_t> stored_milli_db(float db) {
  // NaN would slip through both comparisons, so isfinite has to reject it before the cast to
  // unsigned.
  if (!std::isfinite(db) || db < 0.0f || db > kGainMaxStoredDb) return std::nullopt;
  return static_cast<std::uint32_t>(std::lroundf(db * 1000.0f));
}

float remembered_level(std::uint32_t milli_db, const EndpointState& state) {
  const float db = static_cast<float>(milli_db) / 1000.0f;
  return std::clamp(db, state.gainMinDb, state.gainMaxDb);
}

bool same_level(float a_db, float b_db, float step_db) { return std::fabs(a_db - b_db) < step_db * 0.5f; }

bool MicrophoneGainStore::tracks(std::wstring_view id) const {
  return std::any_of(tracked_.begin(), tracked_.end(), [&](const Tracked& t) { return t.id == id; });
}

void MicrophoneGainStore::start_pass() {
  timers_.kill(GainTimers::Timer::Restore);
  bool ok = source_.watch_devices();
  const EndpointList list = source_.enumerate(Flow::Capture);
  if (!succeeded(list.result)) {
    source_.stop_watching();
    ok = false;
  }
  // Controls kept by the previous pass are released before the loop opens new ones, so an endpoint
  // is not tracked twice.
  close_tracked();
  if (succeeded(list.result)) {
    // restore() stands before "&& ok" so that one failure does not short-circuit the remaining
    // microphones.
    for (const Endpoint& endpoint : list.endpoints) ok = restore(endpoint) && ok;
  }
  // The second pass always follows. Failing passes wait 1200, 2400, 4800 and 9600 ms, and the
  // fifth arms nothing.
  if (pass_count_ == 0 || (!ok && pass_count_ < kGainRetryPasses)) {
    timers_.arm(GainTimers::Timer::Restore, kGainFirstRetryMs << pass_count_);
  }
  ++pass_count_;
}

bool MicrophoneGainStore::restore(const Endpoint& endpoint) {
  std::unique_ptr<EndpointControl> control = source_.open_control(endpoint, Flow::Capture, ControlWatch::BoostOnly);
  EndpointState state = control->read_state();
  if (state.gainStepDb > 0) {
    const GainRegistry::Value stored = registry_.read(endpoint.id);
    // A microphone with nothing stored is raised to the top of its range.
    float target = state.gainMaxDb;
    switch (stored.outcome) {
      case GainRegistry::Outcome::Found: target = remembered_level(stored.milli_db, state); break;
      case GainRegistry::Outcome::NotFound: break;
      case GainRegistry::Outcome::Failed: return false;  // never trusted; the pass retries
    }
    if (!same_level(state.gainDb, target, state.gainStepDb) && !succeeded(control->set_gain(target))) return false;
  }
  // The level is read again because the control may settle on another value than the one
  // requested; that value must not later look like a change by someone else.
  state = control->read_state();
  if (pass_count_ > 0 && state.gainStepDb > 0) {
    tracked_.push_back({endpoint.id, std::move(control), state.gainDb});
  }
  return true;
}

void MicrophoneGainStore::restart() {
  // A pending change is dropped, since the controls it would be read from are closed next.
  timers_.kill(GainTimers::Timer::Remember);
  close_tracked();
  pass_count_ = 0;
  timers_.arm(GainTimers::Timer::Restore, kGainRestartMs);
}

void MicrophoneGainStore::level_changed() { timers_.arm(GainTimers::Timer::Remember, kGainRememberMs); }

void MicrophoneGainStore::remember_changes() {
  timers_.kill(GainTimers::Timer::Remember);
  const EndpointList list = source_.enumerate(Flow::Capture);
  if (!succeeded(list.result)) return;
  for (Tracked& t : tracked_) {
    const bool listed = std::any_of(list.endpoints.begin(), list.endpoints.end(),
                                    [&](const Endpoint& e) { return e.id == t.id; });
    if (!listed) continue;
    const EndpointState state = t.control->read_state();
    if (state.gainStepDb <= 0 || same_level(state.gainDb, t.remembered_db, state.gainStepDb)) continue;
    const auto value = stored_milli_db(state.gainDb);
    // The baseline moves only after a successful write, so a failed one is tried again at the next
    // reported change.
    if (value && registry_.write(t.id, *value)) t.remembered_db = state.gainDb;
  }
}

void MicrophoneGainStore::stop() {
  timers_.kill(GainTimers::Timer::Restore);
  timers_.kill(GainTimers::Timer::Remember);
  close_tracked();
  source_.stop_watching();
}

bool MicrophoneGainStore::save_level(std::wstring_view id, float db) {
  if (id.empty()) return false;
  const auto value = stored_milli_db(db);
  return value && registry_.write(id, *value);
}

}  // namespace tessaron::devices
