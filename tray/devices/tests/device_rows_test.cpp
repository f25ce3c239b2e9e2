/*
 * Drives the device page model between an in-memory endpoint source and a fake set of row windows
 * that records the calls made to it. A fixture test changes the source, calls the model, then
 * reads the outcome from the recorded rows, the source or the model's own sections. Each of them
 * starts with rebuild_rows, since the row indexes passed to later calls refer to the rows it made.
 * The last two tests need neither source nor windows: they check the meter scale and the gain
 * page's opening position as plain functions.
 */
#include <gtest/gtest.h>

#include <map>

#include "tray/devices/core/device_rows.h"
#include "tray/devices/core/endpoint_naming.h"
#include "tray/devices/core/memory_devices.h"

namespace tessaron::devices {
namespace {

// The platform's row windows as a record of what the model asked for.
class FakeWindows final : public RowWindows {
 public:
  struct Row {
    std::wstring id;
    bool gain = false;
    bool voice = false;
    RowValues values{};
    int value_updates = 0;
  };
  // Indexed by section number, so kSpeakers and kMicrophones have to be 0 and 1.
  std::vector<Row> rows[2];
  int created = 0;
  // Counts rows, not calls: clearing an empty section adds nothing.
  int destroyed = 0;
  // One focus for both sections, as section number and place within it; focusing a row in one
  // section takes it from the other.
  std::optional<std::pair<int, Focus>> focus_at{};

  void create_row(int s, std::size_t index, const DeviceRow& row) override {
    ++created;
    // Rows must arrive in order from 0 after a section is cleared. On a mismatch the assertion
    // leaves this function at once, so the row is not recorded and the test is marked failed.
    ASSERT_EQ(index, rows[s].size());
    rows[s].push_back({row.endpoint.id, row.hasGainButton, row.hasVoiceButton});
  }
  void destroy_rows(int s) override {
    destroyed += static_cast<int>(rows[s].size());
    rows[s].clear();
    // The focus dies with its row, as with a real window. The model therefore has to ask focused()
    // before destroying rows and call focus() again once the new ones exist.
    if (focus_at && focus_at->first == s) focus_at.reset();
  }
  std::optional<Focus> focused(int s) const override {
    if (focus_at && focus_at->first == s) return focus_at->second;
    return std::nullopt;
  }
  void focus(int s, std::size_t index, RowControl control) override { focus_at = {s, Focus{index, control}}; }
  void show_values(int s, std::size_t index, const RowValues& values) override {
    // No bounds check: the row must already have been created.
    rows[s][index].values = values;
    ++rows[s][index].value_updates;
  }
};

Endpoint endpoint(const wchar_t* id, const wchar_t* friendly, Flow flow) {
  return name_endpoint(id, friendly, L"", flow);
}

class DevicePage : public testing::Test {
 protected:
  DevicePage() {
    source.add(Flow::Render, endpoint(L"spk-a", L"Динамики A", Flow::Render));
    source.add(Flow::Render, endpoint(L"spk-b", L"Динамики B", Flow::Render)).volume = 0.25f;
    MemoryDevice& mic = source.add(Flow::Capture, endpoint(L"mic-a", L"Микрофон A", Flow::Capture));
    // A usable range gives mic-a its gain button; mic-b gets no range, so the two microphones
    // cover both card kinds.
    mic.boost = LevelRange{0, 30, 10};
    mic.gain_db = 20;
    source.add(Flow::Capture, endpoint(L"mic-b", L"Микрофон B", Flow::Capture));
    // One role is enough for the "по умолчанию" suffix the first test expects.
    source.set_default(Flow::Render, Role::Multimedia, L"spk-a");
  }
  MemoryEndpointSource source;
  FakeWindows windows;
  // Declared last because it refers to the two members above: it is built after them and destroyed
  // before them. It is also built before the constructor body adds the devices, so the first
  // rebuild_rows is what picks them up.
  DevicePageModel model{source, windows};
};

TEST_F(DevicePage, FirstBuildMakesOneRowPerEndpointWithItsButtons) {
  EXPECT_TRUE(model.rebuild_rows());
  ASSERT_EQ(windows.rows[kSpeakers].size(), 2u);
  ASSERT_EQ(windows.rows[kMicrophones].size(), 2u);
  EXPECT_FALSE(windows.rows[kSpeakers][0].voice);
  EXPECT_TRUE(windows.rows[kMicrophones][0].gain);   // a usable boost at creation
  EXPECT_FALSE(windows.rows[kMicrophones][1].gain);
  EXPECT_TRUE(windows.rows[kMicrophones][1].voice);
  const RowValues& a = windows.rows[kSpeakers][0].values;
  EXPECT_EQ(a.select_text, L"Динамики A — по умолчанию");
  EXPECT_EQ(a.mute_text, L"Выключить звук — Динамики A");
  EXPECT_EQ(a.volume_text, L"Громкость — Динамики A");
  EXPECT_EQ(windows.rows[kSpeakers][1].values.select_text, L"Динамики B");
  EXPECT_EQ(windows.rows[kSpeakers][1].values.slider_position, 25);
  EXPECT_EQ(windows.rows[kMicrophones][0].values.gain_text, L"Усиление — Микрофон A, +20 дБ");
  EXPECT_EQ(windows.rows[kMicrophones][0].values.voice_text, L"Улучшение голоса — Микрофон A");
}

TEST_F(DevicePage, AnUnchangedListKeepsItsRowsAndControls) {
  model.rebuild_rows();
  const int opened = source.opened_controls;
  source.find(L"spk-b")->volume = 0.75f;  // a value change is not a list change
  EXPECT_FALSE(model.rebuild_rows());
  EXPECT_EQ(source.opened_controls, opened);
  EXPECT_EQ(windows.destroyed, 0);
  // The new volume still reaches the existing row, although the call reported no list change.
  EXPECT_EQ(windows.rows[kSpeakers][1].values.slider_position, 75);
}

TEST_F(DevicePage, ANewDeviceRebuildsOnlyItsSectionAndTheFocusStaysOnItsDevice) {
  model.rebuild_rows();
  windows.focus(kMicrophones, 1, RowControl::Voice);  // on "mic-b"
  source.add(Flow::Capture, endpoint(L"mic-0", L"Веб-камера", Flow::Capture));
  EXPECT_TRUE(model.rebuild_rows());
  ASSERT_EQ(windows.rows[kMicrophones].size(), 3u);
  EXPECT_EQ(windows.rows[kSpeakers].size(), 2u);
  EXPECT_EQ(windows.destroyed, 2);  // the two old microphone rows only
  ASSERT_TRUE(windows.focus_at.has_value());
  EXPECT_EQ(windows.focus_at->first, kMicrophones);
  // Compared by id, because the new device may have shifted the index of mic-b.
  EXPECT_EQ(windows.rows[kMicrophones][windows.focus_at->second.index].id, L"mic-b");
  EXPECT_EQ(windows.focus_at->second.control, RowControl::Voice);
  // Two speakers plus three microphones; leaving the two replaced microphone controls open would
  // give 7.
  EXPECT_EQ(source.live_controls, 5);  // the old controls were closed
}

TEST_F(DevicePage, AFocusedGainButtonOfARowThatLostItFallsBackToNoFocus) {
  model.rebuild_rows();
  windows.focus(kMicrophones, 0, RowControl::Gain);
  source.find(L"mic-a")->boost.reset();
  source.find(L"mic-a")->endpoint.friendlyName = L"Микрофон A2";  // a rename recreates the rows
  source.find(L"mic-a")->endpoint.displayName = L"Микрофон A2";
  model.rebuild_rows();
  EXPECT_FALSE(windows.rows[kMicrophones][0].gain);
  // Destroying the rows cleared the focus, and the model must not ask for a button the new row
  // lacks.
  EXPECT_FALSE(windows.focus_at.has_value());
}

TEST_F(DevicePage, ARemovedDeviceAndAFailedEnumeration) {
  model.rebuild_rows();
  source.remove(L"spk-a");
  model.rebuild_rows();
  ASSERT_EQ(windows.rows[kSpeakers].size(), 1u);
  EXPECT_EQ(windows.rows[kSpeakers][0].id, L"spk-b");

  source.enumerate_result = kFail;
  model.rebuild_rows();
  // A failed enumeration empties the section but keeps its result, which lets the page tell "could
  // not read" from "nothing connected".
  EXPECT_TRUE(model.section(kSpeakers).rows.empty());
  EXPECT_EQ(model.section(kSpeakers).list.result, kFail);
  EXPECT_EQ(empty_section_text(kSpeakers, model.section(kSpeakers).list.result), L"Не удалось получить устройства");
  EXPECT_EQ(empty_section_text(kSpeakers, kOk), L"Нет подключённых динамиков");
  EXPECT_EQ(empty_section_text(kMicrophones, kOk), L"Нет подключённых микрофонов");
}

TEST_F(DevicePage, GeometryOfTheThreeCardKinds) {
  model.rebuild_rows();
  // Two 75-unit cards with a gap of 4 between them and none after the last.
  EXPECT_EQ(model.assign_geometry(kSpeakers, 96), 75 + 4 + 75);
  const auto& speakers = model.section(kSpeakers).rows;
  EXPECT_EQ(speakers[1].top, 79);
  EXPECT_EQ(speakers[1].height, 75);
  // The card with a gain button is 134 high, the one without is 106.
  EXPECT_EQ(model.assign_geometry(kMicrophones, 96), 134 + 4 + 106);
  const auto& mics = model.section(kMicrophones).rows;
  EXPECT_EQ(mics[0].height, 134);
  EXPECT_EQ(mics[1].top, 138);
  EXPECT_EQ(mics[1].height, 106);
  // 150 %: every running total is scaled, so the gaps stay whole.
  EXPECT_EQ(model.assign_geometry(kMicrophones, 144), 366);
  // 138 * 1.5 = 207, and the total above is (134 + 4 + 106) * 1.5 = 366.
  EXPECT_EQ(mics[1].top, 207);
  model.release();
  EXPECT_EQ(model.assign_geometry(kSpeakers, 96), 0);
}

TEST_F(DevicePage, SliderAndMuteReportTheirFailureTexts) {
  model.rebuild_rows();
  EXPECT_FALSE(model.apply_slider(kSpeakers, 1, 25).acted);  // the same position changes nothing
  auto ok = model.apply_slider(kSpeakers, 1, 60);
  EXPECT_TRUE(ok.acted);
  EXPECT_FALSE(ok.failure.has_value());
  EXPECT_FLOAT_EQ(source.find(L"spk-b")->volume, 0.6f);
  EXPECT_EQ(model.section(kSpeakers).rows[1].state.volumePercent, 60);

  source.find(L"spk-b")->set_volume_result = kNotImplemented;  // as Wine answers
  const auto failed = model.apply_slider(kSpeakers, 1, 90);
  EXPECT_EQ(failed.failure, kVolumeFailed);
  EXPECT_EQ(model.section(kSpeakers).rows[1].state.volumePercent, 60);  // the real state
  EXPECT_EQ(windows.rows[kSpeakers][1].values.slider_position, 60);      // the slider goes back
  source.find(L"spk-b")->volume_available = false;  // refused, and then not even readable
  EXPECT_EQ(model.apply_slider(kSpeakers, 1, 30).failure, kVolumeFailed);
  // With the volume unreadable there is no position to go back to, so the slider is left without
  // one and disabled.
  EXPECT_EQ(windows.rows[kSpeakers][1].values.slider_position, std::nullopt);
  EXPECT_FALSE(windows.rows[kSpeakers][1].values.slider_enabled);

  EXPECT_FALSE(model.toggle_mute(kSpeakers, 0).failure.has_value());
  EXPECT_TRUE(source.find(L"spk-a")->muted);
  EXPECT_EQ(windows.rows[kSpeakers][0].values.mute_text, L"Включить звук — Динамики A");
  source.find(L"spk-a")->set_mute_result = kFail;
  EXPECT_EQ(model.toggle_mute(kSpeakers, 0).failure, kMuteFailed);
}

TEST_F(DevicePage, SelectMakesTheDeviceDefaultForEveryRole) {
  model.rebuild_rows();
  EXPECT_FALSE(model.select(kSpeakers, 1).failure.has_value());
  // The fixture set a single role, so this shows that select covers the others too.
  for (Role r : kRoles) EXPECT_EQ(source.default_of(Flow::Render, r), L"spk-b");
  model.rebuild_rows();
  EXPECT_EQ(windows.rows[kSpeakers][1].values.select_text, L"Динамики B — по умолчанию");
  EXPECT_EQ(windows.rows[kSpeakers][0].values.select_text, L"Динамики A");

  source.set_default_result = kFail;
  EXPECT_EQ(model.select(kSpeakers, 0).failure, kSetDefaultFailed);
  // The refused change leaves the earlier default in place for each role.
  for (Role r : kRoles) EXPECT_EQ(source.default_of(Flow::Render, r), L"spk-b");
}

TEST_F(DevicePage, MetersRiseAtOnceFallOneBarPerTickAndOnlyForVisibleCards) {
  model.rebuild_rows();
  // Needed before any tick: visibility is judged from the tops and heights assigned here.
  model.assign_geometry(kMicrophones, 96);
  source.find(L"mic-a")->peak = 1.0f;
  source.find(L"mic-b")->peak = 0.1f;  // -20 dBFS: 11 bars
  // The arguments are the scroll offset and the view height; the result lists the rows whose level
  // changed. Both cards end by 244, so both are in view.
  EXPECT_EQ(model.meter_tick(0, 400), (std::vector<std::size_t>{0, 1}));
  EXPECT_EQ(model.section(kMicrophones).rows[0].meterLevel, 16);
  EXPECT_EQ(model.section(kMicrophones).rows[1].meterLevel, 11);
  EXPECT_TRUE(model.meter_tick(0, 400).empty());  // nothing changed, nothing to repaint

  source.find(L"mic-a")->muted = true;
  // The tick takes the mute flag from the row's state, so the change in the source has to be read
  // in first.
  model.refresh_values();
  model.meter_tick(0, 400);
  EXPECT_EQ(model.section(kMicrophones).rows[0].meterLevel, 15);
  for (int i = 0; i < 20; ++i) model.meter_tick(0, 400);
  EXPECT_EQ(model.section(kMicrophones).rows[0].meterLevel, 0);

  // Scrolled so that only the second card is in view.
  source.find(L"mic-a")->muted = false;
  model.refresh_values();
  // The view spans 140 to 240. The first card ends at 134, so its full peak is not shown; the
  // second is already at 11 bars and stays there.
  EXPECT_EQ(model.meter_tick(140, 100), std::vector<std::size_t>{});
  source.find(L"mic-b")->peak = 1.0f;
  EXPECT_EQ(model.meter_tick(140, 100), std::vector<std::size_t>{1});
  EXPECT_EQ(model.section(kMicrophones).rows[0].meterLevel, 0);
}

// The third argument is the previous level. From -60 dBFS up, the bars are one plus the whole 4 dB
// steps above it: 0.5 is about -6 dBFS, 54 / 4 gives 13, so 14 bars. A lower target is approached
// one bar per call.
TEST(Meter, LevelsPerFourDecibels) {
  EXPECT_EQ(meter_level(0.0f, false, 0), 0);
  EXPECT_EQ(meter_level(1.0f, false, 0), 16);
  EXPECT_EQ(meter_level(2.0f, false, 0), 16);      // clipped input stays at full
  EXPECT_EQ(meter_level(0.001f, false, 0), 1);     // -60 dBFS: the first bar
  EXPECT_EQ(meter_level(0.0009f, false, 0), 0);
  EXPECT_EQ(meter_level(0.5f, false, 0), 14);      // -6 dBFS
  EXPECT_EQ(meter_level(1.0f, true, 5), 4);        // muted: falls
  EXPECT_EQ(meter_level(0.001f, false, 9), 8);
}

// Levels are paged by 32 and items numbered from 500 on each page. Step 40 therefore opens at
// offset 32 with item 500 + 40 - 32 = 508 focused; without a gain range there is no entry.
TEST(GainPage, EntryOffsetAndFocusedLevel) {
  EXPECT_FALSE(gain_page_entry(EndpointState{}).has_value());
  EndpointState s;
  s.gainMinDb = 0;
  s.gainMaxDb = 60;
  s.gainStepDb = 0.5f;
  s.gainDb = 0;
  EXPECT_EQ(gain_page_entry(s)->offset, 0);
  EXPECT_EQ(gain_page_entry(s)->focus_item, 500);
  s.gainDb = 10;  // step 20
  EXPECT_EQ(gain_page_entry(s)->offset, 0);
  EXPECT_EQ(gain_page_entry(s)->focus_item, 520);
  s.gainDb = 20;  // step 40
  EXPECT_EQ(gain_page_entry(s)->offset, 32);
  EXPECT_EQ(gain_page_entry(s)->focus_item, 508);
}

}  // namespace
}  // namespace tessaron::devices
