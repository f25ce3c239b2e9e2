/*
 * Plays the session manager with one record per endpoint id: its sessions, and how far the client
 * has got with opening, listing, registering and following. A listing has to succeed before watch
 * is accepted, and forget or release takes the client back to the start while the sessions stay.
 * Changes by the client and changes from elsewhere share one path: the session is updated first,
 * then an event is built, checked against the followed keys and pushed from a short-lived thread.
 * That thread is joined before the call returns, so the event is already pushed when the caller
 * goes on.
 */
#include "tray/devices/core/memory_sessions.h"

#include <algorithm>

namespace tessaron::devices {

MemorySessionSource::Endpoint& MemorySessionSource::endpoint(std::wstring_view id) {
  auto it = endpoints_.find(id);
  // The first use of an id creates its record, so an unknown endpoint behaves as one without
  // sessions. The map keeps references to its records good when others are added.
  if (it == endpoints_.end()) it = endpoints_.emplace(std::wstring(id), Endpoint{}).first;
  return it->second;
}

// Sends no event; start_session is the variant that does. The reference points into a vector, so
// it holds only until sessions are next added to or removed from this endpoint.
MemorySession& MemorySessionSource::add(std::wstring_view endpoint_id, SessionInfo info) {
  auto& sessions = endpoint(endpoint_id).sessions;
  sessions.push_back(MemorySession{std::move(info)});
  return sessions.back();
}

MemorySession* MemorySessionSource::find(std::wstring_view endpoint_id, std::wstring_view key) {
  auto it = endpoints_.find(endpoint_id);
  if (it == endpoints_.end()) return nullptr;
  for (MemorySession& s : it->second.sessions) {
    if (s.info.key == key) return &s;
  }
  return nullptr;
}

void MemorySessionSource::deliver(SessionEvent event) {
  // Without a queue no thread is started, and event_threads gets no entry either.
  if (!events_) return;
  // Capturing the event by reference works because the join below keeps it alive until the thread
  // is done.
  std::thread system([this, &event] {
    event_threads.push_back(std::this_thread::get_id());
    events_->push(std::move(event));
  });
  system.join();
}

void MemorySessionSource::follow_up(std::wstring_view endpoint_id, std::wstring_view key, SessionEvent event) {
  const Endpoint& e = endpoint(endpoint_id);
  if (!e.manager_open || !e.followed.contains(std::wstring(key))) return;
  // The address is filled in here, so callers set only the kind and the values.
  event.endpoint_id = endpoint_id;
  event.key = key;
  deliver(std::move(event));
}

void MemorySessionSource::start_session(std::wstring_view endpoint_id, SessionInfo info) {
  // The session is added whether or not an event goes out, so the next listing finds it. The event
  // names just the endpoint, not the new session.
  add(endpoint_id, std::move(info));
  const Endpoint& e = endpoint(endpoint_id);
  // The manager drops new-session notifications until the client has listed the sessions.
  if (e.manager_open && e.registered && e.listed) {
    SessionEvent created;
    created.kind = SessionEvent::Kind::Created;
    created.endpoint_id = endpoint_id;
    deliver(std::move(created));
  }
}

void MemorySessionSource::report_values(std::wstring_view endpoint_id, const MemorySession& s, SessionEvent::Kind kind,
                                        const EventContext& context) {
  // As the system's volume callback does, the event carries both values.
  SessionEvent e;
  e.kind = kind;
  e.volume = s.info.volume;
  e.muted = s.info.muted;
  e.context = context;
  follow_up(endpoint_id, s.info.key, std::move(e));
}

void MemorySessionSource::change_volume(std::wstring_view endpoint_id, std::wstring_view key, float level,
                                        const EventContext& context) {
  if (MemorySession* s = find(endpoint_id, key)) {
    // Stored as given, since the clamping is done in set_volume; an unchanged level is reported as
    // well.
    s->info.volume = level;
    report_values(endpoint_id, *s, SessionEvent::Kind::Volume, context);
  }
}

void MemorySessionSource::change_mute(std::wstring_view endpoint_id, std::wstring_view key, bool muted,
                                      const EventContext& context) {
  if (MemorySession* s = find(endpoint_id, key)) {
    s->info.muted = muted;
    report_values(endpoint_id, *s, SessionEvent::Kind::Mute, context);
  }
}

void MemorySessionSource::change_state(std::wstring_view endpoint_id, std::wstring_view key, SessionState state) {
  MemorySession* s = find(endpoint_id, key);
  if (!s) return;
  s->info.state = state;
  SessionEvent e;
  e.kind = SessionEvent::Kind::State;
  e.state = state;
  follow_up(endpoint_id, key, std::move(e));
}

void MemorySessionSource::end_session(std::wstring_view endpoint_id, std::wstring_view key) {
  Endpoint& e = endpoint(endpoint_id);
  auto it = std::find_if(e.sessions.begin(), e.sessions.end(), [&](const MemorySession& s) { return s.info.key == key; });
  if (it == e.sessions.end()) return;
  // Erased before the event goes out, so a client that lists again on receiving it no longer finds
  // the session.
  e.sessions.erase(it);
  SessionEvent gone;
  gone.kind = SessionEvent::Kind::Disconnected;
  follow_up(endpoint_id, key, std::move(gone));
  // Unfollowed only after the event, because follow_up drops events for keys that are not in the
  // set.
  e.followed.erase(std::wstring(key));
}

SessionList MemorySessionSource::enumerate(std::wstring_view endpoint_id) {
  ++enumerations;
  Endpoint& e = endpoint(endpoint_id);
  // The manager counts as open even when the listing fails, but only a success sets listed. A
  // failure after an earlier success leaves listed set, so watch is still accepted.
  e.manager_open = true;
  if (!succeeded(e.result)) return SessionList{{}, e.result};
  e.listed = true;
  SessionList list;
  list.sessions.reserve(e.sessions.size());
  for (const MemorySession& s : e.sessions) list.sessions.push_back(s.info);
  return list;
}

bool MemorySessionSource::watch(std::wstring_view endpoint_id, const std::vector<std::wstring>& keys) {
  Endpoint& e = endpoint(endpoint_id);
  if (!e.manager_open || !e.listed) {
    ++order_faults;
    return false;
  }
  e.registered = true;
  // The keys replace the earlier ones: following a and b and then only b leaves b alone.
  e.followed.clear();
  for (const std::wstring& key : keys) {
    // A key whose session has ended meanwhile is skipped, and the registration still succeeds.
    if (find(endpoint_id, key)) e.followed.insert(key);
  }
  return true;
}

HResult MemorySessionSource::answer_change(std::wstring_view endpoint_id, std::wstring_view key) {
  const MemorySession* s = find(endpoint_id, key);
  if (!s || !endpoint(endpoint_id).manager_open) return kNotFound;
  return s->change_result;
}

HResult MemorySessionSource::set_volume(std::wstring_view endpoint_id, std::wstring_view key, float level,
                                        const EventContext& context) {
  const HResult hr = answer_change(endpoint_id, key);
  // Taking the same path as an outside change is what brings the client's own change back as an
  // event with its context. When the answer is a failure, the value stays and no event is sent.
  if (succeeded(hr)) change_volume(endpoint_id, key, std::clamp(level, 0.0f, 1.0f), context);
  return hr;
}

HResult MemorySessionSource::set_mute(std::wstring_view endpoint_id, std::wstring_view key, bool muted,
                                      const EventContext& context) {
  const HResult hr = answer_change(endpoint_id, key);
  if (succeeded(hr)) change_mute(endpoint_id, key, muted, context);
  return hr;
}

std::optional<SessionValues> MemorySessionSource::read(std::wstring_view endpoint_id, std::wstring_view key) {
  const MemorySession* s = find(endpoint_id, key);
  if (!s || !s->readable) return std::nullopt;
  return SessionValues{s->info.volume, s->info.muted};
}

void MemorySessionSource::forget(std::wstring_view endpoint_id) {
  auto it = endpoints_.find(endpoint_id);
  if (it == endpoints_.end()) return;
  Endpoint& e = it->second;
  // The sessions and the set result stay, but a new enumerate is needed before watch is accepted
  // again.
  e.manager_open = e.listed = e.registered = false;
  e.followed.clear();
}

void MemorySessionSource::release() {
  // Forgetting resets fields and erases no record, so the map can be walked meanwhile.
  for (auto& [id, e] : endpoints_) forget(id);
}

int MemorySessionSource::count_endpoints(bool Endpoint::*flag) const {
  return static_cast<int>(
      std::count_if(endpoints_.begin(), endpoints_.end(), [flag](const auto& e) { return e.second.*flag; }));
}

int MemorySessionSource::open_managers() const { return count_endpoints(&Endpoint::manager_open); }

int MemorySessionSource::registrations() const { return count_endpoints(&Endpoint::registered); }

int MemorySessionSource::followed_sessions() const {
  int n = 0;
  // Counts sessions, not endpoints: two endpoints with 2 and 3 followed keys give 5.
  for (const auto& [id, e] : endpoints_) n += static_cast<int>(e.followed.size());
  return n;
}

}  // namespace tessaron::devices
