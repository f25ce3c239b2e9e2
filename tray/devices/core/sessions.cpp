/*
 * Turns the raw sessions of one endpoint into the ordered rows under its card. group_sessions
 * drops the sessions that are not shown, gathers the rest by process, picks a leading member for
 * each group, fills a row from it and sorts the rows. Nothing is kept between calls, and the
 * groups hold pointers into the caller's vector only while the call runs.
 */
#include "tray/devices/core/sessions.h"

#include <algorithm>
#include <map>

#include "tray/devices/core/endpoint_naming.h"
#include "tray/devices/core/endpoint_state.h"

namespace tessaron::devices {

namespace {

// "C:\Apps\Player.EXE" gives "Player". A name that is just ".exe" stays whole, and a path that is
// empty or ends in a separator gives an empty stem, which sends session_name on to the process
// number.
std::wstring file_stem(std::wstring_view path) {
  const std::size_t slash = path.find_last_of(L"\\/");
  std::wstring_view name = slash == std::wstring_view::npos ? path : path.substr(slash + 1);
  constexpr std::wstring_view kExe = L".exe";
  if (name.size() > kExe.size() && compare_ordinal_ignore_case(name.substr(name.size() - kExe.size()), kExe) == 0) {
    name.remove_suffix(kExe.size());
  }
  return std::wstring(name);
}

// The member a row shows: the first Active one, else the first.
std::size_t lead_of(const std::vector<const SessionInfo*>& members) {
  for (std::size_t i = 0; i < members.size(); ++i) {
    if (members[i]->state == SessionState::Active) return i;
  }
  return 0;
}

// The groups are unique within one result, so the last comparison leaves no ties. It compares
// text: "pid:10" comes before "pid:9".
bool row_before(const SessionRow& a, const SessionRow& b) {
  if (a.system_sounds != b.system_sounds) return b.system_sounds;
  if (a.active != b.active) return a.active;
  if (a.process_start != b.process_start) return a.process_start > b.process_start;
  if (const int c = compare_ordinal_ignore_case(a.name, b.name); c != 0) return c < 0;
  return a.group < b.group;
}

}  // namespace

bool session_shown(const SessionInfo& s) {
  return s.state == SessionState::Active || (s.state == SessionState::Inactive && s.process_running);
}

std::wstring session_name(const SessionInfo& s) {
  if (s.system_sounds) return std::wstring(kSystemSoundsName);
  if (!s.display_name.empty()) return s.display_name;
  if (!s.file_description.empty()) return s.file_description;
  if (std::wstring stem = file_stem(s.image_path); !stem.empty()) return stem;
  return L"PID " + std::to_wstring(s.process_id);
}

std::vector<std::wstring> session_icon_paths(const SessionInfo& s) {
  std::vector<std::wstring> paths;
  if (!s.icon_path.empty()) paths.push_back(s.icon_path);
  if (!s.image_path.empty() && s.image_path != s.icon_path) paths.push_back(s.image_path);
  return paths;
}

std::vector<SessionRow> group_sessions(const std::vector<SessionInfo>& sessions) {
  // Members per group, in the order read; the groups in the order first met.
  std::vector<std::wstring> order;
  std::map<std::wstring, std::vector<const SessionInfo*>> groups;
  for (const SessionInfo& s : sessions) {
    if (!session_shown(s)) continue;
    std::wstring group = s.system_sounds ? L"system" : L"pid:" + std::to_wstring(s.process_id);
    auto& members = groups[group];
    if (members.empty()) order.push_back(group);
    members.push_back(&s);
  }
  std::vector<SessionRow> rows;
  rows.reserve(order.size());
  for (std::wstring& group : order) {
    std::vector<const SessionInfo*>& members = groups[group];
    const auto lead_at = members.begin() + static_cast<std::ptrdiff_t>(lead_of(members));
    // Brings the leader to the front and keeps the order of the others: with the third of {a, b,
    // c} leading, the result is {c, a, b}. The keys below follow this order, so the shown member's
    // key comes first.
    std::rotate(members.begin(), lead_at, lead_at + 1);
    const SessionInfo& lead = *members.front();
    SessionRow row;
    // The move empties the string in order, so it has to come after the lookup in groups.
    row.group = std::move(group);
    // A process names itself through any of its sessions: the first that has a display name.
    const SessionInfo* named = &lead;
    for (const SessionInfo* m : members) {
      if (!m->display_name.empty()) {
        named = m;
        break;
      }
    }
    // Name and icons come from the same member, which need not be the leader that gives volume and
    // mute.
    row.name = session_name(*named);
    row.icon_paths = session_icon_paths(*named);
    row.system_sounds = lead.system_sounds;
    row.process_start = lead.process_start;
    row.volumePercent = volume_percent(lead.volume);
    row.muted = lead.muted;
    for (const SessionInfo* m : members) {
      row.keys.push_back(m->key);
      row.active = row.active || m->state == SessionState::Active;
    }
    rows.push_back(std::move(row));
  }
  std::stable_sort(rows.begin(), rows.end(), row_before);
  return rows;
}

}  // namespace tessaron::devices
