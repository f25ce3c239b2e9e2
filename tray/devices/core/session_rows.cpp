/*
 * Keeps, for each device section, the cards with their program rows, and keeps the row windows and
 * the session source in step with them. sync matches cards to devices, and read_card lists a
 * card's sessions, rebuilds its windows if the rows look different and then follows the sessions.
 * Events either update a row in place or mark its card stale, and reread_stale does the reading
 * later. User changes go to every session grouped in a row; the row takes the new value only if
 * all of them succeed, and is read back otherwise.
 */
#include "tray/devices/core/session_rows.h"

#include <algorithm>

#include "tray/devices/core/endpoint_state.h"

namespace tessaron::devices {

SessionRowValues session_row_values(const SessionRow& row) {
  SessionRowValues v;
  // The slider needs a position from 0 to 100, so a percentage below 0 is shown as 0.
  v.slider_position = std::clamp(row.volumePercent, 0, 100);
  v.muted = row.muted;
  v.mute_text = (row.muted ? L"Включить звук — " : L"Выключить звук — ") + row.name;
  v.volume_text = L"Громкость — " + row.name;
  return v;
}

bool SessionPageModel::sync(int section, const std::vector<DeviceRow>& devices) {
  auto& old_cards = cards_[static_cast<std::size_t>(section)];
  std::vector<CardSessions> cards;
  cards.reserve(devices.size());
  for (const DeviceRow& device : devices) {
    auto same = std::find_if(old_cards.begin(), old_cards.end(),
                             [&](const CardSessions& c) { return c.endpoint_id == device.endpoint.id; });
    if (same != old_cards.end()) {
      // A card that stays keeps its rows, so read_card can compare them and leave the windows
      // alone. Erasing the moved-from entry leaves in old_cards only the cards whose device is
      // gone.
      cards.push_back(std::move(*same));
      old_cards.erase(same);
    } else {
      cards.push_back(CardSessions{device.endpoint.id});
    }
  }
  bool changed = false;
  for (CardSessions& gone : old_cards) {
    // A departing card without rows took no space below it, so it does not count as a change.
    changed = changed || !gone.rows.empty();
    windows_.destroy_rows(section, gone.endpoint_id);
    source_.forget(gone.endpoint_id);
  }
  old_cards = std::move(cards);
  // read_card stands on the left of the || so that it runs for each card, even once changed is
  // true.
  for (CardSessions& card : old_cards) changed = read_card(section, card) || changed;
  return changed;
}

bool SessionPageModel::read_card(int section, CardSessions& card) {
  card.stale = false;
  SessionList list = source_.enumerate(card.endpoint_id);
  card.result = list.result;
  // A failed listing gives no rows, so windows left from an earlier success are taken down below.
  std::vector<SessionRow> rows = succeeded(list.result) ? group_sessions(list.sessions) : std::vector<SessionRow>{};
  const bool same = rows.size() == card.rows.size() &&
                    std::equal(rows.begin(), rows.end(), card.rows.begin(),
                               [](const SessionRow& a, const SessionRow& b) { return a.same_look(b); });
  if (same) {
    // The fresh rows are taken over even when they look the same, since the keys followed below
    // come from them; the windows stay.
    card.rows = std::move(rows);
  } else {
    std::optional<std::pair<std::wstring, SessionControl>> remembered;
    if (const auto f = windows_.focused(section); f && f->endpoint_id == card.endpoint_id && f->index < card.rows.size()) {
      // Focus is remembered by group, not by index, and before the old rows are replaced. If the
      // program at index 2 moves to index 1 because another one left, focus goes with it; if its
      // group is gone, no row is focused.
      remembered.emplace(card.rows[f->index].group, f->control);
    }
    windows_.destroy_rows(section, card.endpoint_id);
    card.rows = std::move(rows);
    for (std::size_t i = 0; i < card.rows.size(); ++i) {
      windows_.create_row(section, card.endpoint_id, i, card.rows[i]);
      if (remembered && remembered->first == card.rows[i].group) {
        windows_.focus(section, card.endpoint_id, i, remembered->second);
      }
    }
  }
  for (std::size_t i = 0; i < card.rows.size(); ++i) show_row(section, card, i);
  // Followed only after a successful read, as the session manager asks; a failed read is
  // not retried until the next rebuild.
  if (succeeded(list.result)) {
    std::vector<std::wstring> keys;
    // A row can stand for several sessions, and all their keys are followed, so that the end of
    // any one of them is noticed.
    for (const SessionRow& row : card.rows) keys.insert(keys.end(), row.keys.begin(), row.keys.end());
    card.watched = source_.watch(card.endpoint_id, keys);
  } else {
    card.watched = false;
  }
  return !same;
}

bool SessionPageModel::has_stale() const {
  for (const auto& section : cards_) {
    for (const CardSessions& card : section) {
      if (card.stale) return true;
    }
  }
  return false;
}

bool SessionPageModel::reread_stale() {
  bool changed = false;
  for (int s = 0; s < kDeviceSectionCount; ++s) {
    for (CardSessions& card : cards_[static_cast<std::size_t>(s)]) {
      // As in sync, the read comes first in the expression, so one changed card does not keep the
      // others from being read.
      if (card.stale) changed = read_card(s, card) || changed;
    }
  }
  return changed;
}

SessionPageModel::Effect SessionPageModel::handle(const SessionEvent& event) {
  int section = 0;
  CardSessions* card = find(0, event.endpoint_id, &section);
  // A card whose last listing failed has no rows to update, and its events must not cause a retry.
  if (!card || !succeeded(card->result)) return Effect::None;
  // Handled before the search by key, because a new session belongs to no row yet.
  if (event.kind == SessionEvent::Kind::Created) {
    // Only marked here: several such events before reread_stale cost a single listing.
    card->stale = true;
    return Effect::Reread;
  }
  // Events of sessions not shown (one that just went away, or a member of another card) are
  // dropped.
  std::size_t index = card->rows.size();
  bool leads = false;
  for (std::size_t i = 0; i < card->rows.size() && index == card->rows.size(); ++i) {
    const auto& keys = card->rows[i].keys;
    if (auto k = std::find(keys.begin(), keys.end(), event.key); k != keys.end()) {
      index = i;
      // The row shows the values of its first session, the one reread_row reads as well, so volume
      // and mute events from the others are ignored.
      leads = k == keys.begin();
    }
  }
  if (index == card->rows.size()) return Effect::None;
  switch (event.kind) {
    case SessionEvent::Kind::Volume:
    case SessionEvent::Kind::Mute: {
      // Changes made from this page are already shown by change_row; applying their events too
      // could put an older slider position back during a drag.
      if (event.context == kOwnEventContext || !leads) return Effect::None;
      // Both values come with either kind: the system reports them in one callback.
      SessionRow& row = card->rows[index];
      row.volumePercent = volume_percent(event.volume);
      row.muted = event.muted;
      show_row(section, *card, index);
      return Effect::Values;
    }
    case SessionEvent::Kind::State:
    case SessionEvent::Kind::Renamed:
    case SessionEvent::Kind::Disconnected:
    case SessionEvent::Kind::Created:
      card->stale = true;
      return Effect::Reread;
  }
  return Effect::None;
}

SessionPageModel::Outcome SessionPageModel::apply_slider(int section, std::wstring_view endpoint_id, std::size_t index,
                                                         int position) {
  CardSessions* card = find(section, endpoint_id);
  if (!card || index >= card->rows.size()) return {};
  position = std::clamp(position, 0, 100);
  // A position equal to the shown value sends nothing and returns an empty outcome.
  if (position == card->rows[index].volumePercent) return {};
  const float level = static_cast<float>(position) / 100.0f;
  return change_row(
      section, *card, index,
      [&](const std::wstring& key) { return source_.set_volume(endpoint_id, key, level, kOwnEventContext); },
      [position](SessionRow& row) { row.volumePercent = position; });
}

SessionPageModel::Outcome SessionPageModel::toggle_mute(int section, std::wstring_view endpoint_id, std::size_t index) {
  CardSessions* card = find(section, endpoint_id);
  if (!card || index >= card->rows.size()) return {};
  // The target comes from what the row shows, not from each session, so a group with mixed mute
  // states ends up uniform.
  const bool muted = !card->rows[index].muted;
  return change_row(
      section, *card, index,
      [&](const std::wstring& key) { return source_.set_mute(endpoint_id, key, muted, kOwnEventContext); },
      [muted](SessionRow& row) { row.muted = muted; });
}

SessionPageModel::Outcome SessionPageModel::change_row(int section, CardSessions& card, std::size_t index,
                                                       const std::function<HResult(const std::wstring&)>& change,
                                                       const std::function<void(SessionRow&)>& commit) {
  bool ok = true;
  // change is called before ok is tested, so a failure in one session does not keep the change
  // from the rest.
  for (const std::wstring& key : card.rows[index].keys) ok = succeeded(change(key)) && ok;
  if (!ok) {
    // Some sessions may have changed before or after the failure, so the row is read back instead
    // of keeping the wanted value.
    reread_row(section, card, index);
    return {true, kSessionChangeFailed};
  }
  commit(card.rows[index]);
  show_row(section, card, index);
  return {true, std::nullopt};
}

void SessionPageModel::reread_row(int section, CardSessions& card, std::size_t index) {
  SessionRow& row = card.rows[index];
  // Needs a row with at least one key. If the values cannot be read, the old ones stay and are
  // shown again, which puts a moved slider back in its place.
  if (const auto values = source_.read(card.endpoint_id, row.keys.front())) {
    row.volumePercent = volume_percent(values->volume);
    row.muted = values->muted;
  }
  show_row(section, card, index);
}

void SessionPageModel::show_row(int section, const CardSessions& card, std::size_t index) {
  windows_.show_values(section, card.endpoint_id, index, session_row_values(card.rows[index]));
}

void SessionPageModel::release() {
  for (int s = 0; s < kDeviceSectionCount; ++s) {
    // The windows are addressed by endpoint id, so they are destroyed while the cards still hold
    // the ids.
    for (const CardSessions& card : cards_[static_cast<std::size_t>(s)]) windows_.destroy_rows(s, card.endpoint_id);
    cards_[static_cast<std::size_t>(s)].clear();
  }
  source_.release();
}

// The pointer leads into the section's vector and holds only until sync or release replaces the
// cards. With section_out set, the section argument is ignored and the first match wins.
CardSessions* SessionPageModel::find(int section, std::wstring_view endpoint_id, int* section_out) {
  // An event names only the endpoint: with section_out the search covers both sections.
  for (int s = section_out ? 0 : section; s < (section_out ? kDeviceSectionCount : section + 1); ++s) {
    for (CardSessions& card : cards_[static_cast<std::size_t>(s)]) {
      if (card.endpoint_id == endpoint_id) {
        if (section_out) *section_out = s;
        return &card;
      }
    }
  }
  return nullptr;
}

const CardSessions* SessionPageModel::card(int section, std::wstring_view endpoint_id) const {
  // The cast only shares the search with the non-const callers; find alters nothing in the model.
  return const_cast<SessionPageModel*>(this)->find(section, endpoint_id);
}

int SessionPageModel::below_dip(int section, std::wstring_view endpoint_id) const {
  const CardSessions* c = card(section, endpoint_id);
  if (!c || c->rows.empty()) return 0;
  // The gap counts only when there are rows, matching where the drawing starts the block: three
  // rows take the gap plus three row heights.
  return kSessionGapDip + kSessionRowDip * static_cast<int>(c->rows.size());
}

}  // namespace tessaron::devices
