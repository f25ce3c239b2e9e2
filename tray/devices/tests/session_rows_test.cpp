#include <gtest/gtest.h>

#include <atomic>
#include <map>
#include <thread>

#include "tray/devices/core/device_rows.h"
#include "tray/devices/core/memory_devices.h"
#include "tray/devices/core/memory_sessions.h"
#include "tray/devices/core/session_drawing.h"
#include "tray/devices/core/session_rows.h"
#include "tray/devices/tests/session_fixtures.h"

namespace tessaron::devices {
namespace {

// The platform's program-row windows as a record of what the model asked for.
class FakeSessionWindows final : public SessionWindows {
 public:
  struct Row {
    std::wstring group;
    SessionRowValues values{};
  };
  std::map<std::pair<int, std::wstring>, std::vector<Row>> rows;
  int created = 0;
  int destroyed = 0;
  std::optional<std::pair<int, Focus>> focus_at{};

  std::vector<Row>& of(int s, std::wstring_view id) { return rows[{s, std::wstring(id)}]; }

  void create_row(int s, std::wstring_view id, std::size_t index, const SessionRow& row) override {
    ++created;
    auto& list = of(s, id);
    ASSERT_EQ(index, list.size());
    list.push_back({row.group});
  }
  void destroy_rows(int s, std::wstring_view id) override {
    auto& list = of(s, id);
    destroyed += static_cast<int>(list.size());
    list.clear();
    if (focus_at && focus_at->first == s && focus_at->second.endpoint_id == id) focus_at.reset();
  }
  std::optional<Focus> focused(int s) const override {
    if (focus_at && focus_at->first == s) return focus_at->second;
    return std::nullopt;
  }
  void focus(int s, std::wstring_view id, std::size_t index, SessionControl control) override {
    focus_at = {s, Focus{std::wstring(id), index, control}};
  }
  void show_values(int s, std::wstring_view id, std::size_t index, const SessionRowValues& v) override {
    auto& list = of(s, id);
    ASSERT_LT(index, list.size());
    list[index].values = v;
  }
};

SessionInfo program(const wchar_t* key, std::uint32_t pid, const wchar_t* name, std::uint64_t start,
                    SessionState state = SessionState::Active) {
  SessionInfo s = running_session(key, pid, state, start);
  s.display_name = name;
  s.volume = 0.5f;
  return s;
}

DeviceRow card(const wchar_t* id) {
  DeviceRow r;
  r.endpoint.id = id;
  return r;
}

// Rows hold their control, so a list of cards is built by moving them in.
std::vector<DeviceRow> cards(std::initializer_list<const wchar_t*> ids) {
  std::vector<DeviceRow> out;
  for (const wchar_t* id : ids) out.push_back(card(id));
  return out;
}

// The cards' windows where only the geometry matters.
class NoCardWindows final : public RowWindows {
  void create_row(int, std::size_t, const DeviceRow&) override {}
  void destroy_rows(int) override {}
  std::optional<Focus> focused(int) const override { return std::nullopt; }
  void focus(int, std::size_t, RowControl) override {}
  void show_values(int, std::size_t, const RowValues&) override {}
};

const std::wstring kSpeaker = L"{0.0.0.00000000}.{speaker}";
const std::wstring kMic = L"{0.0.1.00000000}.{mic}";

// The page as the device area drives it: events pushed by the "system" threads land in the
// queue, the main thread (the test) takes them and hands them to the model.
class SessionPage : public testing::Test {
 protected:
  SessionPage() {
    source.add(kSpeaker, program(L"player-1", 10, L"Плеер", 300));
    source.add(kSpeaker, program(L"player-2", 10, L"Плеер", 300, SessionState::Inactive));
    source.add(kSpeaker, program(L"browser", 20, L"Браузер", 200));
    source.add(kMic, program(L"call", 30, L"Звонок", 100));
  }
  void sync_all() {
    model.sync(kSpeakers, cards({kSpeaker.c_str()}));
    model.sync(kMicrophones, cards({kMic.c_str()}));
  }
  // What the window procedure does with the posted message.
  std::vector<SessionPageModel::Effect> pump() {
    std::vector<SessionPageModel::Effect> effects;
    for (const SessionEvent& e : queue.take()) effects.push_back(model.handle(e));
    return effects;
  }
  std::vector<std::wstring> shown(int s, const std::wstring& id) {
    std::vector<std::wstring> g;
    for (const auto& r : windows.of(s, id)) g.push_back(r.group);
    return g;
  }

  std::atomic<int> wakes{0};
  std::thread::id main_thread = std::this_thread::get_id();
  std::atomic<bool> woken_elsewhere{true};
  SessionEventQueue queue{[this] {
    ++wakes;
    if (std::this_thread::get_id() == main_thread) woken_elsewhere = false;
  }};
  MemorySessionSource source{&queue};
  FakeSessionWindows windows;
  SessionPageModel model{source, windows};
};

TEST_F(SessionPage, RowsPerProcessWithTheirTextsAndNothingForACardWithoutSessions) {
  model.sync(kSpeakers, cards({kSpeaker.c_str(), L"{0.0.0.00000000}.{quiet}"}));
  EXPECT_EQ(shown(kSpeakers, kSpeaker), (std::vector<std::wstring>{L"pid:10", L"pid:20"}));
  EXPECT_TRUE(windows.of(kSpeakers, L"{0.0.0.00000000}.{quiet}").empty());
  EXPECT_EQ(model.below_dip(kSpeakers, L"{0.0.0.00000000}.{quiet}"), 0);
  EXPECT_EQ(model.below_dip(kSpeakers, kSpeaker), kSessionGapDip + 2 * kSessionRowDip);
  const SessionRowValues& v = windows.of(kSpeakers, kSpeaker)[0].values;
  EXPECT_EQ(v.mute_text, L"Выключить звук — Плеер");
  EXPECT_EQ(v.volume_text, L"Громкость — Плеер");
  EXPECT_EQ(v.slider_position, 50);
  EXPECT_EQ(source.order_faults, 0);
  EXPECT_EQ(source.followed_sessions(), 3);  // both of the player's sessions and the browser's
}

TEST_F(SessionPage, FollowsOnlyAfterAFirstListingAndDeliversFromOtherThreads) {
  sync_all();
  EXPECT_EQ(source.registrations(), 2);
  EXPECT_EQ(source.order_faults, 0);
  source.start_session(kMic, program(L"recorder", 40, L"Диктофон", 500));
  EXPECT_EQ(wakes.load(), 1);
  EXPECT_TRUE(woken_elsewhere.load());
  ASSERT_EQ(source.event_threads.size(), 1u);
  EXPECT_NE(source.event_threads[0], main_thread);
  // Nothing reaches the windows until the main thread takes the events.
  EXPECT_EQ(shown(kMicrophones, kMic), (std::vector<std::wstring>{L"pid:30"}));
  EXPECT_EQ(pump(), std::vector{SessionPageModel::Effect::Reread});
  EXPECT_TRUE(model.has_stale());
  EXPECT_TRUE(model.reread_stale());
  EXPECT_EQ(shown(kMicrophones, kMic), (std::vector<std::wstring>{L"pid:40", L"pid:30"}));
  EXPECT_FALSE(model.has_stale());
}

TEST_F(SessionPage, OutsideChangesMoveTheRowOwnEchoesAndOtherMembersDoNot) {
  sync_all();
  using E = SessionPageModel::Effect;
  source.change_volume(kSpeaker, L"player-1", 0.3f, EventContext{});
  EXPECT_EQ(pump(), std::vector{E::Values});
  EXPECT_EQ(windows.of(kSpeakers, kSpeaker)[0].values.slider_position, 30);
  source.change_mute(kSpeaker, L"browser", true, EventContext{1});
  EXPECT_EQ(pump(), std::vector{E::Values});
  EXPECT_EQ(windows.of(kSpeakers, kSpeaker)[1].values.mute_text, L"Включить звук — Браузер");
  EXPECT_EQ(windows.of(kSpeakers, kSpeaker)[1].values.slider_position, 50);
  // The system's one volume callback reports a mute change as well.
  SessionEvent both;
  both.kind = SessionEvent::Kind::Volume;
  both.endpoint_id = kSpeaker;
  both.key = L"browser";
  both.volume = 0.64f;
  both.muted = false;
  EXPECT_EQ(model.handle(both), E::Values);
  EXPECT_EQ(windows.of(kSpeakers, kSpeaker)[1].values.mute_text, L"Выключить звук — Браузер");
  EXPECT_EQ(windows.of(kSpeakers, kSpeaker)[1].values.slider_position, 64);
  // A change carrying our context is the echo of our own.
  source.change_volume(kSpeaker, L"player-1", 0.9f, kOwnEventContext);
  // A member that is not the one shown.
  source.change_volume(kSpeaker, L"player-2", 0.1f, EventContext{});
  EXPECT_EQ(pump(), (std::vector{E::None, E::None}));
  EXPECT_EQ(windows.of(kSpeakers, kSpeaker)[0].values.slider_position, 30);
}

TEST_F(SessionPage, EventsOfSessionsThatAreNotShownAreDropped) {
  sync_all();
  using E = SessionPageModel::Effect;
  // An event that was on its way when the session went away.
  SessionEvent late;
  late.kind = SessionEvent::Kind::Volume;
  late.endpoint_id = kSpeaker;
  late.key = L"closed-player";
  late.volume = 0.1f;
  EXPECT_EQ(model.handle(late), E::None);
  late.endpoint_id = L"{0.0.0.00000000}.{unplugged}";
  late.kind = SessionEvent::Kind::Created;
  EXPECT_EQ(model.handle(late), E::None);
  // The player ends: its disconnection rereads the card, its later events are dropped.
  source.end_session(kSpeaker, L"player-1");
  source.end_session(kSpeaker, L"player-2");
  EXPECT_EQ(pump(), (std::vector{E::Reread, E::Reread}));
  model.reread_stale();
  EXPECT_EQ(shown(kSpeakers, kSpeaker), std::vector<std::wstring>{L"pid:20"});
  late.kind = SessionEvent::Kind::Mute;
  late.endpoint_id = kSpeaker;
  late.key = L"player-1";
  EXPECT_EQ(model.handle(late), E::None);
  EXPECT_EQ(source.followed_sessions(), 2);  // the browser and the call
}

TEST_F(SessionPage, StateChangesMakeRowsAppearAndVanish) {
  sync_all();
  source.change_state(kSpeaker, L"browser", SessionState::Expired);
  pump();
  model.reread_stale();
  EXPECT_EQ(shown(kSpeakers, kSpeaker), std::vector<std::wstring>{L"pid:10"});
  // The player's two sessions go idle: still shown while the process runs, after active ones.
  source.start_session(kSpeaker, program(L"game", 50, L"Игра", 1, SessionState::Active));
  source.change_state(kSpeaker, L"player-1", SessionState::Inactive);
  pump();
  model.reread_stale();
  EXPECT_EQ(shown(kSpeakers, kSpeaker), (std::vector<std::wstring>{L"pid:50", L"pid:10"}));
}

TEST_F(SessionPage, ChangesGoToEveryMemberWithOurContextAndComeBackSilently) {
  sync_all();
  const auto done = model.apply_slider(kSpeakers, kSpeaker, 0, 72);
  EXPECT_TRUE(done.acted);
  EXPECT_FALSE(done.failure);
  EXPECT_FLOAT_EQ(source.find(kSpeaker, L"player-1")->info.volume, 0.72f);
  EXPECT_FLOAT_EQ(source.find(kSpeaker, L"player-2")->info.volume, 0.72f);
  EXPECT_EQ(windows.of(kSpeakers, kSpeaker)[0].values.slider_position, 72);
  EXPECT_FALSE(model.apply_slider(kSpeakers, kSpeaker, 0, 72).acted);  // nothing moved
  EXPECT_TRUE(model.toggle_mute(kSpeakers, kSpeaker, 0).acted);
  EXPECT_TRUE(source.find(kSpeaker, L"player-2")->info.muted);
  EXPECT_EQ(windows.of(kSpeakers, kSpeaker)[0].values.mute_text, L"Включить звук — Плеер");
  // Every echo carries our context and changes nothing.
  const auto effects = pump();
  EXPECT_EQ(effects.size(), 4u);
  for (auto e : effects) EXPECT_EQ(e, SessionPageModel::Effect::None);
}

TEST_F(SessionPage, ARefusedChangeReportsAndPutsTheValuesReadBack) {
  sync_all();
  source.find(kSpeaker, L"player-2")->change_result = static_cast<HResult>(0x80070005u);  // access denied
  auto out = model.apply_slider(kSpeakers, kSpeaker, 0, 90);
  EXPECT_TRUE(out.acted);
  ASSERT_TRUE(out.failure);
  EXPECT_EQ(*out.failure, kSessionChangeFailed);
  // The first member took the change; the row shows what it reads now.
  EXPECT_EQ(windows.of(kSpeakers, kSpeaker)[0].values.slider_position, 90);
  source.find(kSpeaker, L"player-1")->change_result = kFail;
  out = model.apply_slider(kSpeakers, kSpeaker, 0, 10);
  ASSERT_TRUE(out.failure);
  EXPECT_EQ(windows.of(kSpeakers, kSpeaker)[0].values.slider_position, 90);  // put back
  out = model.toggle_mute(kSpeakers, kSpeaker, 0);
  ASSERT_TRUE(out.failure);
  EXPECT_EQ(*out.failure, kSessionChangeFailed);
  EXPECT_EQ(windows.of(kSpeakers, kSpeaker)[0].values.mute_text, L"Выключить звук — Плеер");
  // A session whose values cannot be read back keeps the last values known.
  source.find(kSpeaker, L"player-1")->readable = false;
  out = model.apply_slider(kSpeakers, kSpeaker, 0, 20);
  ASSERT_TRUE(out.failure);
  EXPECT_EQ(windows.of(kSpeakers, kSpeaker)[0].values.slider_position, 90);
  // Out of range: nothing happens.
  EXPECT_FALSE(model.apply_slider(kSpeakers, kSpeaker, 7, 20).acted);
  EXPECT_FALSE(model.toggle_mute(kMicrophones, kSpeaker, 0).acted);
}

TEST_F(SessionPage, AFailedListingShowsNothingAndIsNotRetriedUntilTheNextRebuild) {
  source.set_enumerate_result(kSpeaker, kNotImplemented);
  sync_all();
  const CardSessions* c = model.card(kSpeakers, kSpeaker);
  ASSERT_NE(c, nullptr);
  EXPECT_EQ(c->result, kNotImplemented);
  EXPECT_TRUE(windows.of(kSpeakers, kSpeaker).empty());
  EXPECT_EQ(model.below_dip(kSpeakers, kSpeaker), 0);
  EXPECT_FALSE(c->watched);
  EXPECT_EQ(source.order_faults, 0);  // no registration without a listing
  const int listed = source.enumerations;
  // Events cannot come for that card; one made up is dropped, nothing is read again.
  SessionEvent e;
  e.kind = SessionEvent::Kind::Created;
  e.endpoint_id = kSpeaker;
  EXPECT_EQ(model.handle(e), SessionPageModel::Effect::None);
  EXPECT_FALSE(model.reread_stale());
  EXPECT_EQ(source.enumerations, listed);
  // The microphone's card is unaffected.
  EXPECT_EQ(shown(kMicrophones, kMic), std::vector<std::wstring>{L"pid:30"});
}

TEST_F(SessionPage, FocusStaysOnTheSameRowAcrossRebuilds) {
  sync_all();
  windows.focus(kSpeakers, kSpeaker, 1, SessionControl::Volume);  // the browser's slider
  source.start_session(kSpeaker, program(L"new", 60, L"Новая", 900));
  pump();
  EXPECT_TRUE(model.reread_stale());
  ASSERT_TRUE(windows.focus_at);
  EXPECT_EQ(shown(kSpeakers, kSpeaker)[windows.focus_at->second.index], L"pid:20");
  EXPECT_EQ(windows.focus_at->second.control, SessionControl::Volume);
  // The focused row goes away: the focus is not put anywhere by the model.
  source.end_session(kSpeaker, L"browser");
  pump();
  model.reread_stale();
  EXPECT_FALSE(windows.focus_at);
  // A value change alone makes no windows.
  const int made = windows.created;
  source.change_volume(kSpeaker, L"new", 0.25f, EventContext{});
  pump();
  EXPECT_FALSE(model.reread_stale());
  EXPECT_EQ(windows.created, made);
}

TEST_F(SessionPage, CardsThatGoAwayAndReleaseLeaveNothingHeld) {
  sync_all();
  EXPECT_EQ(source.open_managers(), 2);
  EXPECT_TRUE(model.sync(kSpeakers, {}));  // the speaker is unplugged
  EXPECT_TRUE(windows.of(kSpeakers, kSpeaker).empty());
  EXPECT_EQ(model.card(kSpeakers, kSpeaker), nullptr);
  EXPECT_EQ(source.open_managers(), 1);
  model.release();
  EXPECT_EQ(source.open_managers(), 0);
  EXPECT_EQ(source.registrations(), 0);
  EXPECT_EQ(source.followed_sessions(), 0);
  EXPECT_EQ(windows.destroyed, windows.created);
  // While hidden nothing reaches the page: the system has nobody to tell.
  const int listed = source.enumerations;
  source.start_session(kMic, program(L"late", 70, L"Поздняя", 1));
  source.change_volume(kMic, L"call", 0.1f, EventContext{});
  EXPECT_TRUE(queue.take().empty());
  EXPECT_EQ(source.enumerations, listed);
}

TEST(SessionQueue, WakesOncePerBatchFromTheSystemThreads) {
  std::atomic<int> wakes{0};
  SessionEventQueue queue([&] { ++wakes; });
  std::vector<std::thread> system;
  for (int t = 0; t < 4; ++t) {
    system.emplace_back([&queue, t] {
      for (int i = 0; i < 250; ++i) {
        SessionEvent e;
        e.kind = SessionEvent::Kind::Volume;
        e.key = std::to_wstring(t);
        queue.push(std::move(e));
      }
    });
  }
  for (auto& t : system) t.join();
  EXPECT_EQ(queue.take().size(), 1000u);
  EXPECT_EQ(wakes.load(), 1);  // one posted message for everything waiting
  SessionEvent e;
  queue.push(e);
  EXPECT_EQ(wakes.load(), 2);
  queue.clear();
  EXPECT_TRUE(queue.take().empty());
}

TEST(SessionDrawing, RowsSitUnderTheCardIndentedWithTheMuteButtonInLine) {
  DeviceRow c = card(L"x");
  c.top = 0;
  c.height = 75;
  for (int dpi : {96, 144}) {
    const auto d = [dpi](int v) { return shell::dip(v, dpi); };
    const int w = d(300);
    const auto first = session_row_rects(c, 0, w, 0, dpi);
    const auto second = session_row_rects(c, 1, w, 0, dpi);
    EXPECT_EQ(first.row.top, 75 + d(kSessionGapDip)) << dpi;
    EXPECT_EQ(second.row.top - first.row.top, d(kSessionRowDip)) << dpi;
    EXPECT_EQ(first.row.left, d(kSessionIndentDip));
    EXPECT_EQ(first.icon.width(), d(kSessionIconDip));
    EXPECT_EQ(first.mute.left, w - d(43));  // where the card's mute button is
    EXPECT_LE(first.name.right, first.slider.left);
    EXPECT_LT(first.slider.right, first.mute.left);
    EXPECT_GE(first.icon.top, first.row.top);
    EXPECT_LE(first.icon.bottom, first.row.bottom);
    // Scrolled, everything moves up together.
    EXPECT_EQ(session_row_rects(c, 0, w, 40, dpi).mute.top, first.mute.top - 40);
  }
  // Too narrow a pane still gives every window a pixel.
  const auto tiny = session_row_rects(c, 0, 10, 0, 96);
  EXPECT_GE(tiny.slider.width(), 1);
  EXPECT_GE(tiny.name.width(), 1);
}

TEST(SessionDrawing, TheGenericGlyphStandsInOnlyWhereNoIconLoaded) {
  DeviceRow c = card(L"x");
  c.height = 75;
  CardSessions sessions;
  sessions.rows.resize(2);
  sessions.rows[0].name = L"Плеер";
  sessions.rows[1].name = L"Браузер";
  SectionPaint p;
  p.pane_width = 300;
  p.view_height = 400;
  auto texts_and_count = [&](std::vector<bool> icons) {
    const auto ops = session_block_ops(c, sessions, p, icons);
    int texts = 0;
    for (const auto& op : ops) texts += op.type == shell::DrawOp::Type::Text;
    EXPECT_EQ(texts, 2);
    return ops.size();
  };
  const std::size_t with_icons = texts_and_count({true, true});
  EXPECT_EQ(texts_and_count({true, false}), with_icons + 2);
  EXPECT_EQ(texts_and_count({}), with_icons + 4);
  // Out of view: nothing.
  p.scroll_position = 1000;
  EXPECT_TRUE(session_block_ops(c, sessions, p, {}).empty());
  sessions.rows.clear();
  p.scroll_position = 0;
  EXPECT_TRUE(session_block_ops(c, sessions, p, {}).empty());
}

TEST(SessionGeometry, CardsMoveDownByTheirProgramRows) {
  NoCardWindows no_windows;
  MemoryEndpointSource devices;
  devices.add(Flow::Render, {L"a", L"A", L"A", L""});
  devices.add(Flow::Render, {L"b", L"B", L"B", L""});
  DevicePageModel page(devices, no_windows);
  page.rebuild_rows();
  const int plain = page.assign_geometry(kSpeakers, 96);
  const int with_rows = page.assign_geometry(kSpeakers, 96, [](const DeviceRow& r) { return r.endpoint.id == L"a" ? 66 : 0; });
  EXPECT_EQ(with_rows, plain + 66);
  EXPECT_EQ(page.section(kSpeakers).rows[1].top, 75 + 4 + 66);
  EXPECT_EQ(page.section(kSpeakers).rows[0].height, 75);  // the card itself keeps its height
}

// Across DPIs, pane widths and row counts, the program rows of a card tile its block without
// gaps or overlaps, stay inside the block, and end above the next card, whose top moved by the
// rows' room (the pixel rounding of the two must agree).
TEST(SessionGeometry, RowsTileTheirBlockAndClearTheNextCardAtEveryDpi) {
  NoCardWindows no_windows;
  MemoryEndpointSource devices;
  devices.add(Flow::Capture, {L"a", L"A", L"A", L""}).boost = LevelRange{0, 30, 10};
  devices.add(Flow::Capture, {L"b", L"B", L"B", L""});
  DevicePageModel page(devices, no_windows);
  page.rebuild_rows();
  int checked = 0;
  for (int dpi : {96, 120, 144, 168, 192, 240}) {
    for (int count = 1; count <= 8; ++count) {
      const int below = kSessionGapDip + kSessionRowDip * count;
      page.assign_geometry(kMicrophones, dpi, [&](const DeviceRow& r) { return r.endpoint.id == L"a" ? below : 0; });
      const DeviceRow& first = page.section(kMicrophones).rows[0];
      const DeviceRow& next = page.section(kMicrophones).rows[1];
      for (int width_dip : {180, 260, 340}) {
        const int w = shell::dip(width_dip, dpi);
        int previous_bottom = first.top + first.height;
        for (int i = 0; i < count; ++i) {
          const auto r = session_row_rects(first, static_cast<std::size_t>(i), w, 0, dpi);
          if (i > 0) {
            EXPECT_EQ(r.row.top, previous_bottom) << dpi << " " << count << " " << i;
          }
          EXPECT_GT(r.row.top, first.top + first.height - 1);
          for (const shell::Rect& part : {r.icon, r.name, r.mute, r.slider}) {
            EXPECT_GE(part.top, r.row.top) << dpi << " row " << i;
            EXPECT_LE(part.bottom, r.row.bottom) << dpi << " row " << i;
            EXPECT_LE(part.right, w);
          }
          previous_bottom = r.row.bottom;
          ++checked;
        }
        EXPECT_LE(previous_bottom, next.top) << dpi << " " << count;
        EXPECT_GE(next.top - previous_bottom, shell::dip(4, dpi) - 1) << dpi << " " << count;  // the cards' gap
      }
    }
  }
  EXPECT_EQ(checked, 6 * 3 * 36);
}

}  // namespace
}  // namespace tessaron::devices
