#pragma once
// The programs that play or record through an endpoint: its audio sessions as the source
// reads them, which of them are shown, how sessions of one process become one row, what a
// row is called and which icon it tries, and the order of the rows under a card.

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "tray/devices/core/endpoint.h"

namespace tessaron::devices {

// The platform's AudioSessionState values.
enum class SessionState { Inactive = 0, Active = 1, Expired = 2 };

// One session as read from the endpoint's session manager, with what the source could learn
// about its process (left empty when the process cannot be opened).
struct SessionInfo {
  std::wstring key{};               // the session instance identifier: one per session
  std::uint32_t process_id = 0;
  SessionState state = SessionState::Inactive;
  bool system_sounds = false;
  bool process_running = false;     // the process still exists
  std::uint64_t process_start = 0;  // creation time in 100 ns ticks; later starts are larger
  std::wstring display_name{};      // indirect strings already resolved
  std::wstring icon_path{};
  std::wstring file_description{};  // from the image's version resource
  std::wstring image_path{};        // full path of the process image
  float volume = 1.0f;              // master scalar 0..1
  bool muted = false;
};

struct SessionList {
  std::vector<SessionInfo> sessions{};
  HResult result = kOk;  // of opening the manager or its enumerator; a failure lists nothing
};

// The one row of a process (or of the system sounds). Its sessions are the row's members; the
// row shows the first member's values, and a change goes to every member.
struct SessionRow {
  std::wstring group{};                    // "pid:<n>" or "system": what a row is across rebuilds
  std::wstring name{};
  std::vector<std::wstring> icon_paths{};  // tried in order; none that loads: the generic glyph
  std::vector<std::wstring> keys{};        // members, the shown one first
  bool system_sounds = false;
  bool active = false;
  std::uint64_t process_start = 0;
  int volumePercent = 0;
  bool muted = false;
  // The same row on screen: identity, name and icons (values may differ).
  bool same_look(const SessionRow& other) const {
    return group == other.group && name == other.name && icon_paths == other.icon_paths;
  }
};

inline constexpr std::wstring_view kSystemSoundsName = L"Системные звуки";

// Shown: Active sessions, and Inactive ones whose process still runs; never Expired ones.
bool session_shown(const SessionInfo& session);

// The display name, else the image's FileDescription, else the image's file name without
// ".exe" (any case); the system sounds are always kSystemSoundsName. A process that told
// nothing at all is named by its number.
std::wstring session_name(const SessionInfo& session);

// The session's own icon path when set, then the process image.
std::vector<std::wstring> session_icon_paths(const SessionInfo& session);

// The rows of one endpoint from its sessions in the order read: the shown sessions grouped by
// process, Active rows first, then by process start (the latest first), then by name and
// group; the system sounds last. Within a row the first Active member leads.
std::vector<SessionRow> group_sessions(const std::vector<SessionInfo>& sessions);

// The context our own changes carry, so that their echo is told apart from a change made
// elsewhere: {6B2D94E1-0C57-4A38-9E16-B7F4C2A3D805}, in the platform's GUID byte layout.
using EventContext = std::array<std::uint8_t, 16>;
inline constexpr EventContext kOwnEventContext = {0xE1, 0x94, 0x2D, 0x6B, 0x57, 0x0C, 0x38, 0x4A,
                                                  0x9E, 0x16, 0xB7, 0xF4, 0xC2, 0xA3, 0xD8, 0x05};

}  // namespace tessaron::devices
