#pragma once
// A session of a running process, as the session tests build them.

#include "tray/devices/core/sessions.h"

namespace tessaron::devices {

inline SessionInfo running_session(const wchar_t* key, std::uint32_t pid, SessionState state, std::uint64_t start) {
  SessionInfo s;
  s.key = key;
  s.process_id = pid;
  s.state = state;
  s.process_running = true;
  s.process_start = start;
  return s;
}

}  // namespace tessaron::devices
