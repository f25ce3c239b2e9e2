/*
 * Holds chosen microphones at a stored level by watching them and undoing changes once they have
 * settled. Reported changes enter through changed(), which either adopts the new level or stamps
 * last_change; schedule() then arms the single timer for the earliest due entry, and tick()
 * restores whatever is due. The registry decides which microphones are locked, and apply()
 * rebuilds the watched list from it.
 */
#include "tray/devices/core/level_lock.h"

#include <algorithm>
#include <cmath>

namespace tessaron::devices {

shell::ItemSpec level_lock_item(int top_dip, bool locked, std::uint32_t level) {
  shell::ItemSpec s;
  s.id = kLevelLockId;
  s.top_dip = top_dip;
  s.height_dip = 48;
  s.kind = shell::PageItemKind::Switch;
  s.title = kLevelLockTitle;
  // Rounds hundredths to the nearest percent: 4249 gives 42 and 4250 gives 43.
  const std::uint32_t percent = (std::min(level, kLevelFullScale) + 50) / 100;
  s.subtitle = L"Tessaron вернёт уровень " + std::to_wstring(percent) + L" %, если его изменит другая программа.";
  s.checked = locked;
  s.enabled = true;
  return s;
}

std::uint32_t level_hundredths(float scalar) {
  if (!(scalar > 0.0f)) return 0;  // NaN as well
  if (scalar >= 1.0f) return kLevelFullScale;
  return static_cast<std::uint32_t>(std::lround(static_cast<double>(scalar) * kLevelFullScale));
}

// The returned pointer goes into a vector, so it holds only until the list next changes. A cookie
// is used up even when opening fails and is not handed out again soon, so a late report cannot
// match a newer entry.
LevelLockStore::Locked* LevelLockStore::watch(const Endpoint& microphone, std::uint32_t held) {
  const std::uint32_t cookie = next_cookie_++;
  std::unique_ptr<MicrophoneLevel> level = port_.open(microphone, cookie);
  if (!level) return nullptr;
  locked_.push_back({microphone.id, cookie, std::move(level), held, std::nullopt, std::nullopt});
  return &locked_.back();
}

bool LevelLockStore::put_back(Locked& l, LockTickMs now) {
  const auto current = l.level->hundredths();
  // An unreadable or unmoved level leaves last_restore alone, so the one-second gap counts from
  // real restores only.
  if (!current || *current == l.held) return false;
  if (!succeeded(l.level->restore(l.held))) return false;
  l.last_restore = now;
  return true;
}

void LevelLockStore::apply(const std::vector<Endpoint>& microphones, LockTickMs now) {
  locked_.clear();
  for (const Endpoint& m : microphones) {
    const GainRegistry::Value v = registry_.read(m.id);
    // A value beyond full scale was not written by us: the microphone stays unlocked.
    if (v.outcome != GainRegistry::Outcome::Found || v.milli_db > kLevelFullScale) continue;
    if (Locked* l = watch(m, v.milli_db)) put_back(*l, now);
  }
  schedule(now);
}

bool LevelLockStore::lock(const Endpoint& microphone) {
  // An earlier entry for this microphone goes first, which avoids duplicates and leaves the new
  // entry last for pop_back() below.
  std::erase_if(locked_, [&](const Locked& l) { return l.id == microphone.id; });
  Locked* l = watch(microphone, 0);
  if (!l) return false;
  const auto current = l->level->hundredths();
  if (!current || !registry_.write(microphone.id, *current)) {
    locked_.pop_back();
    return false;
  }
  l->held = *current;
  return true;
}

bool LevelLockStore::unlock(std::wstring_view id) {
  // The stored value goes first: if it cannot be removed, the microphone stays watched and locked.
  if (!registry_.erase(id)) return false;
  std::erase_if(locked_, [&](const Locked& l) { return l.id == id; });
  return true;
}

void LevelLockStore::changed(std::uint32_t cookie, VolumeChangeBy by, LockTickMs now) {
  const auto it = std::find_if(locked_.begin(), locked_.end(), [&](const Locked& l) { return l.cookie == cookie; });
  // Reacting to the lock's own restore would start another round after each one. Unknown cookies
  // belong to entries already let go.
  if (it == locked_.end() || by == VolumeChangeBy::LevelLock) return;
  if (by == VolumeChangeBy::DevicePage) {
    // The user moved it here: that is the level to hold from now on.
    const auto current = it->level->hundredths();
    if (current && *current != it->held && registry_.write(it->id, *current)) it->held = *current;
    // A restore still waiting is cancelled along with the outside change that caused it.
    it->last_change.reset();
  } else {
    // QuickAction changes land here too and are put back like those of other programs.
    it->last_change = now;  // every change of a burst starts the quiet over
  }
  schedule(now);
}

void LevelLockStore::tick(LockTickMs now) {
  for (Locked& l : locked_) {
    if (!l.last_change) continue;
    const LockTickMs quiet = *l.last_change + kLevelQuietMs;
    // After a restore at 5000 and a change at 5200, quiet ends at 5500 but the gap at 6000, so the
    // level goes back at 6000.
    const LockTickMs gap = l.last_restore ? *l.last_restore + kLevelRestoreGapMs : 0;
    if (now < std::max(quiet, gap)) continue;
    // Cleared before the attempt, so a failed restore waits for the next reported change instead
    // of repeating on the timer.
    l.last_change.reset();
    put_back(l, now);
  }
  schedule(now);
}

// Must compute due times as tick() does, or the timer would fire with nothing to restore.
void LevelLockStore::schedule(LockTickMs now) {
  std::optional<LockTickMs> next;
  for (const Locked& l : locked_) {
    if (!l.last_change) continue;
    LockTickMs due = *l.last_change + kLevelQuietMs;
    if (l.last_restore) due = std::max(due, *l.last_restore + kLevelRestoreGapMs);
    if (!next || due < *next) next = due;
  }
  if (!next) {
    port_.kill_timer();
    return;
  }
  // An overdue entry gets 1 ms, because the unsigned subtraction would wrap.
  port_.arm_timer(static_cast<unsigned>(*next > now ? *next - now : 1));
}

void LevelLockStore::stop() {
  locked_.clear();
  port_.kill_timer();
}

// Answers from the watched entries, not the registry, so a microphone that could not be opened
// gives none even if a level is stored.
std::optional<std::uint32_t> LevelLockStore::held(std::wstring_view id) const {
  for (const Locked& l : locked_) {
    if (l.id == id) return l.held;
  }
  return std::nullopt;
}

}  // namespace tessaron::devices
