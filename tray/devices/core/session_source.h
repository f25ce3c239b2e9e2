#pragma once
// Where the sessions of an endpoint come from and how their changes reach the page. The Core
// Audio implementation is in win/sessions_win.h, an in-memory one in memory_sessions.h.
//
// Threading: every SessionSource call is made on the main thread. The system reports changes
// on threads of its own; the source turns each into a SessionEvent and pushes it into the
// SessionEventQueue, which wakes the main thread (a posted message) and holds the events until
// the main thread takes them. Nothing else crosses threads.

#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "tray/devices/core/sessions.h"

namespace tessaron::devices {

struct SessionEvent {
  enum class Kind {
    Created,       // a new session on the endpoint (no key)
    Volume,        // volume or mute of the session changed; volume and muted hold both
    Mute,          // the same, for sources that tell the two apart
    State,         // Active, Inactive or Expired
    Renamed,       // its display name or icon path changed
    Disconnected,  // the session or its device went away
  };
  Kind kind = Kind::Created;
  std::wstring endpoint_id{};
  std::wstring key{};
  float volume = 0;
  bool muted = false;
  SessionState state = SessionState::Inactive;
  EventContext context{};  // of a volume or mute change
};

// Filled on any thread, emptied on the main thread. wake runs on the pushing thread, outside
// the lock, when the queue goes from empty to not empty; it must do no more than post.
class SessionEventQueue {
 public:
  explicit SessionEventQueue(std::function<void()> wake) : wake_(std::move(wake)) {}
  void push(SessionEvent event);
  std::vector<SessionEvent> take();
  // Drops what is waiting (the popup hides).
  void clear();

 private:
  std::mutex mutex_;
  std::vector<SessionEvent> events_;
  std::function<void()> wake_;
};

struct SessionValues {
  float volume = 0;
  bool muted = false;
};

class SessionSource {
 public:
  virtual ~SessionSource() = default;
  // The sessions of the endpoint now. The first call for an endpoint opens what the source
  // needs for it (the session manager) and keeps it until forget or release.
  virtual SessionList enumerate(std::wstring_view endpoint_id) = 0;
  // Follows the endpoint after an enumeration: new sessions, and the volume, mute, state and
  // disconnection of exactly the sessions keys (those shown; others stop being followed).
  // False when it cannot (the page then shows what was read, and reads again on the next
  // rebuild).
  virtual bool watch(std::wstring_view endpoint_id, const std::vector<std::wstring>& keys) = 0;
  // Changes one session of the last enumeration, with context on the change.
  virtual HResult set_volume(std::wstring_view endpoint_id, std::wstring_view key, float level,
                             const EventContext& context) = 0;
  virtual HResult set_mute(std::wstring_view endpoint_id, std::wstring_view key, bool muted,
                           const EventContext& context) = 0;
  // The session's values now; none when it cannot be read.
  virtual std::optional<SessionValues> read(std::wstring_view endpoint_id, std::wstring_view key) = 0;
  // Stops following the endpoint and lets go of everything held for it.
  virtual void forget(std::wstring_view endpoint_id) = 0;
  // Every endpoint forgotten: no manager, enumerator, notification or process handle is kept.
  virtual void release() = 0;
};

}  // namespace tessaron::devices
