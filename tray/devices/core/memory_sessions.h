#pragma once
// Audio sessions held in memory: the stand-in for the system's session manager in the native
// tests, the benchmark and the gallery. It keeps the manager's rules: notifications of new
// sessions are delivered only once the client has listed the existing sessions and then
// registered (a registration before that is refused and counted as a fault of the client),
// session events reach only the sessions the client follows, every change the client makes
// comes back as an event carrying the client's context, and every event is pushed from a
// thread other than the caller's.

#include <map>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "tray/devices/core/session_source.h"

namespace tessaron::devices {

struct MemorySession {
  SessionInfo info{};
  HResult change_result = kOk;  // what the session answers to a volume or mute change
  bool readable = true;         // whether its values can be read back
};

class MemorySessionSource final : public SessionSource {
 public:
  // events: where the system's threads push; null for no events at all (the benchmark).
  explicit MemorySessionSource(SessionEventQueue* events) : events_(events) {}

  // The sessions the system has on an endpoint, and how listing them ends.
  MemorySession& add(std::wstring_view endpoint_id, SessionInfo info);
  MemorySession* find(std::wstring_view endpoint_id, std::wstring_view key);
  void set_enumerate_result(std::wstring_view endpoint_id, HResult result) { endpoint(endpoint_id).result = result; }

  // What happens elsewhere on the system; each one reaches the client as an event when it
  // follows that session (a new session: when it registered for new sessions).
  void start_session(std::wstring_view endpoint_id, SessionInfo info);
  void change_volume(std::wstring_view endpoint_id, std::wstring_view key, float level, const EventContext& context);
  void change_mute(std::wstring_view endpoint_id, std::wstring_view key, bool muted, const EventContext& context);
  void change_state(std::wstring_view endpoint_id, std::wstring_view key, SessionState state);
  // The session is gone from the endpoint (its process ended); its disconnection is reported.
  void end_session(std::wstring_view endpoint_id, std::wstring_view key);

  SessionList enumerate(std::wstring_view endpoint_id) override;
  bool watch(std::wstring_view endpoint_id, const std::vector<std::wstring>& keys) override;
  HResult set_volume(std::wstring_view endpoint_id, std::wstring_view key, float level,
                     const EventContext& context) override;
  HResult set_mute(std::wstring_view endpoint_id, std::wstring_view key, bool muted,
                   const EventContext& context) override;
  std::optional<SessionValues> read(std::wstring_view endpoint_id, std::wstring_view key) override;
  void forget(std::wstring_view endpoint_id) override;
  void release() override;

  // What the client holds and did.
  int open_managers() const;
  int registrations() const;        // endpoints registered for new sessions
  int followed_sessions() const;    // sessions with events registered
  int enumerations = 0;
  int order_faults = 0;             // registrations before a first listing
  std::vector<std::thread::id> event_threads{};  // who pushed each event

 private:
  struct Endpoint {
    std::vector<MemorySession> sessions{};
    HResult result = kOk;
    bool manager_open = false;
    bool listed = false;      // the client has listed the sessions since opening the manager
    bool registered = false;  // for new sessions
    std::set<std::wstring> followed{};
  };
  Endpoint& endpoint(std::wstring_view id);
  int count_endpoints(bool Endpoint::*flag) const;
  // What the session answers to a change from the client: kNotFound for none (or a manager
  // the client let go), else its change_result.
  HResult answer_change(std::wstring_view endpoint_id, std::wstring_view key);
  // Pushes from a thread of the "system", joined before returning so that tests stay in order.
  void deliver(SessionEvent event);
  void follow_up(std::wstring_view endpoint_id, std::wstring_view key, SessionEvent event);
  void report_values(std::wstring_view endpoint_id, const MemorySession& s, SessionEvent::Kind kind,
                     const EventContext& context);

  SessionEventQueue* events_;
  std::map<std::wstring, Endpoint, std::less<>> endpoints_;
};

}  // namespace tessaron::devices
