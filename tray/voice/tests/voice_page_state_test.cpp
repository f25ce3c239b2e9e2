/*
 * Drives the voice page's state object through commands and ticks, with fakes in place of the
 * store, the meter, playback and the busy indicator. A test scripts a fake first and then calls
 * the page, because the page picks up store state when it opens or applies, and meter and playback
 * state when it ticks. command() changes the settings word or runs an installation or removal,
 * while voice_check_command() records (0), plays the original (1) or plays the processed sound
 * (2). The checks compare the word, flags and texts the page shows with what the fakes were asked
 * to do, so both sides must agree.
 */
#include "tray/voice/core/voice_page_state.h"

#include <gtest/gtest.h>

#include "tray/voice/tests/page_fakes.h"

namespace tessaron::voice {
namespace {

using namespace testing_fakes;

const std::wstring kMic = L"{0.0.1.00000000}.{aaaaaaaa-bbbb-cccc-dddd-eeeeeeeeeeee}";

// The page is built from the three fakes, so it has to stay declared after them: members are
// initialised in declaration order. The busy fake is not part of the page; it is handed to each
// command() call.
struct Page : ::testing::Test {
  FakeStore store;
  FakeMeter meter;
  FakePlayback playback;
  FakeBusy busy;
  VoicePageState page{store, meter, playback};

  // The store is set up before open_voice_page(), which reads the installed state from it.
  // busy_state lets the fake store note, in busy_during_apply, whether the busy flag was up while
  // an apply ran. Settings usability and the apply code are not reset here, so a test that changed
  // them carries them into its next open().
  void open(bool installed, bool enhancements_off = false) {
    store.installed = installed;
    store.enhancements_off = enhancements_off;
    store.busy_state = &busy.busy;
    page.open_voice_page(kMic);
    page.enter_voice_page();
  }
  // Scripts the state the meter reports and ticks once, since the page learns of it through a
  // tick. The value stays in meter.next, so later ticks report the same state until a test changes
  // it.
  void flow(MeterState s = MeterState::Processing) {
    meter.next.state = s;
    page.voice_check_tick();
  }
  // Takes the page to a finished recording: the stream is processing, command 0 starts recording,
  // and the tick after `complete` is set collects the samples.
  void record_complete() {
    flow();
    page.voice_check_command(0);
    meter.complete = true;
    page.voice_check_tick();
  }
};

// Opening adds bit 10 to the loaded word: 0x3F9 | 0x400 = 0x7F9. The meter must be started with
// the completed word, and just once although open() makes two page calls.
TEST_F(Page, OpenSetsProcessingBitAndFlags) {
  store.stored[kMic] = 0x3F9;  // stored without bit 10
  open(false);
  EXPECT_EQ(page.word(), 0x7F9u);
  EXPECT_EQ(page.status_text(), text::kStatusNotInstalled);
  EXPECT_EQ(page.check_text(), text::kCheckStart);
  EXPECT_EQ(meter.starts, 1);
  EXPECT_EQ(meter.word, 0x7F9u);
}

TEST_F(Page, CommandsChangeTheWord) {
  open(false);
  // 413 clears bit 3 (0x7F9 - 8 = 0x7F1) and 412 sets it again.
  EXPECT_EQ(page.command(413, nullptr, busy), PageAction::Relayout);
  EXPECT_EQ(page.word(), 0x7F1u);
  EXPECT_EQ(page.command(412, nullptr, busy), PageAction::Relayout);
  EXPECT_EQ(page.word(), 0x7F9u);
  page.command(422, nullptr, busy);  // Ровная громкость
  // Written as an XOR to show that bit 6 alone may differ: 0x7F9 becomes 0x7B9.
  EXPECT_EQ(page.word(), 0x7F9u ^ 64u);
  EXPECT_EQ(page.command(463, nullptr, busy), PageAction::BackToVoicePage);
  // The profile sits in the low three bits and is the command id minus 460, so 463 gives 3. The
  // running meter must receive the new word as well.
  EXPECT_EQ(page.word() & 7u, 3u);
  EXPECT_EQ(meter.word, page.word());
  EXPECT_EQ(page.command(442, nullptr, busy), PageAction::BackToVoicePage);
  EXPECT_EQ(page.word(), kDefaultWord);
  EXPECT_EQ(store.stored[kMic], kDefaultWord);
  EXPECT_EQ(page.command(411, nullptr, busy), PageAction::OpenProfilePage);
  EXPECT_TRUE(page.owns_command(466));
  EXPECT_FALSE(page.owns_command(451));
}

TEST_F(Page, ChoosingTheSelectedProfileSavesNothingButGoesBack) {
  open(false);
  // The word opens as 0x7F9, whose low three bits are 1, so 461 picks the profile already in use.
  // The save count must not move.
  const int saves = store.saves;
  EXPECT_EQ(page.command(461, nullptr, busy), PageAction::BackToVoicePage);
  EXPECT_EQ(store.saves, saves);
}

TEST_F(Page, EngineChangeOnInstalledMicrophoneIsStickyUntilReopened) {
  open(true);
  EXPECT_EQ(page.status_text(), text::kStatusConnected);
  page.command(413, nullptr, busy);
  EXPECT_EQ(page.status_text(), text::kStatusEngineChanged);
  // A later change of another setting must not replace the engine notice; opening the page again
  // clears it.
  page.command(423, nullptr, busy);
  EXPECT_EQ(page.status_text(), text::kStatusEngineChanged);
  page.open_voice_page(kMic);
  EXPECT_EQ(page.status_text(), text::kStatusConnected);
}

TEST_F(Page, EngineChangeWithoutInstallationIsNotAnnounced) {
  open(false);
  page.command(413, nullptr, busy);
  EXPECT_FALSE(page.flags().engine_changed);
}

TEST_F(Page, FailedSaveKeepsTheWordAndShowsApply) {
  open(true);
  store.save_ok = false;
  page.command(424, nullptr, busy);
  // The page keeps the user's choice although the store refused it: 0x7F9 ^ 0x100 = 0x6F9. Button
  // 441 then offers to apply it, where an installed microphone would otherwise show 440.
  EXPECT_EQ(page.word(), 0x7F9u ^ 256u);
  EXPECT_TRUE(page.flags().save_failed);
  EXPECT_EQ(page.status_text(), text::kStatusNotAppliedInstalled);
  EXPECT_EQ(action_button(page.flags()).id, 441);
  // The same failure without an installation has a different text. The page has to be reopened to
  // notice that the store's installed state changed.
  store.installed = false;
  page.open_voice_page(kMic);
  page.command(424, nullptr, busy);
  EXPECT_EQ(page.status_text(), text::kStatusNotSaved);
}

TEST_F(Page, ApplyResultsAndBusyRestoredOnEveryPath) {
  struct Case {
    bool installed;
    bool enhancements_off_after;
    int id;
    std::uint32_t code;
    std::wstring_view status;
    bool installed_after;
    int meter_restarts;
  };
  // 441 installs and 440 removes. The meter restarts just in the rows where the installed state
  // flips, so applying again to an installed microphone expects 0. Code 1223 leaves the earlier
  // status in place, 183 has its own text, and 5 appears as a number in the general message.
  const Case cases[] = {
      {false, false, 441, 0, text::kStatusInstalled, true, 1},
      {false, true, 441, 0, text::kStatusEnhancementsOff, true, 1},
      {true, false, 441, 0, text::kStatusConnected, true, 0},
      {true, false, 440, 0, text::kStatusRemoved, false, 1},
      {false, false, 441, 1223, text::kStatusNotInstalled, false, 0},
      {true, false, 440, 1223, text::kStatusConnected, true, 0},
      {false, false, 441, 183, text::kStatusDriverBusy, false, 0},
      {false, false, 441, 5, L"Не удалось изменить обработку. Код Windows 5.", false, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.id << " code " << c.code);
    open(c.installed);
    // Changed after opening, so the page can show it only by reading the store again once the
    // apply is over.
    store.enhancements_off = c.enhancements_off_after;
    store.apply_code = c.code;
    store.busy_during_apply.clear();
    // One fixture serves all the rows and the fake's counter keeps growing, so restarts are
    // measured as a difference.
    const int starts = meter.starts;
    EXPECT_EQ(page.command(c.id, nullptr, busy), PageAction::Relayout);
    // Must be an ASSERT: the next line indexes the list, which would be empty if the store had
    // never been called.
    ASSERT_EQ(store.busy_during_apply.size(), 1u);
    EXPECT_TRUE(store.busy_during_apply[0]);
    EXPECT_FALSE(busy.busy);
    // The fake logs true for a removal and false for an installation.
    EXPECT_EQ(store.applies.back(), c.id == 440);
    EXPECT_EQ(page.status_text(), c.status);
    EXPECT_EQ(page.flags().installed, c.installed_after);
    EXPECT_EQ(meter.starts - starts, c.meter_restarts);
    if (c.code == 0) {
      EXPECT_EQ(status_chip(page.flags()).text, c.installed_after
                                                    ? (c.enhancements_off_after ? text::kChipWindowsOff : text::kChipOn)
                                                    : text::kChipOnlyTessaron);
    }
  }
}

// A helper that exits 0 is not believed: the page shows what the store reads afterwards.
TEST_F(Page, SuccessfulExitIsCheckedAgainstTheSystem) {
  struct Case {
    bool installed;
    int id;
    bool installed_after;
    bool usable_after;
    std::wstring_view status;
    std::wstring_view chip;
    int button;
    int meter_restarts;
  };
  // The button and chip follow what was read back, not the command given. In the last row the
  // microphone is installed, so the meter restarts, yet the button stays 441 because the settings
  // cannot be read.
  const Case cases[] = {
      // exit 0, nothing installed
      {false, 441, false, true, text::kStatusNotInstalled, text::kChipOnlyTessaron, 441, 0},
      // exit 0, still installed after a removal
      {true, 440, true, true, text::kStatusConnected, text::kChipOn, 440, 0},
      // installed, but without a settings file the object could read
      {false, 441, true, false, text::kStatusSettingsUnavailable, text::kChipOnlyTessaron, 441, 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.id << " installed after " << c.installed_after);
    open(c.installed);
    // Overrides the state the fake store reports after the apply, so exit code 0 and the real
    // outcome can disagree.
    store.installed_after_apply = c.installed_after;
    store.settings_usable_after_apply = c.usable_after;
    const int starts = meter.starts;
    page.command(c.id, nullptr, busy);
    EXPECT_EQ(page.flags().installed, c.installed_after);
    EXPECT_EQ(page.status_text(), c.status);
    EXPECT_EQ(status_chip(page.flags()).text, c.chip);
    EXPECT_EQ(action_button(page.flags()).id, c.button);
    EXPECT_EQ(meter.starts - starts, c.meter_restarts);
  }
}

TEST_F(Page, MissingSettingsFileIsShownAndRepairedByInstallingAgain) {
  // Set before opening, because the flag is already expected right after open().
  store.settings_usable = false;
  open(true);
  EXPECT_TRUE(page.flags().settings_unavailable);
  EXPECT_EQ(page.status_text(), text::kStatusSettingsUnavailable);
  EXPECT_EQ(status_chip(page.flags()).text, text::kChipOnlyTessaron);
  const ActionButton button = action_button(page.flags());
  EXPECT_EQ(button.id, 441);
  EXPECT_EQ(button.text, text::kEnableInApps);
  // The button runs the installation (not a removal), which writes a fresh file.
  page.command(button.id, nullptr, busy);
  ASSERT_EQ(store.applies.size(), 1u);
  EXPECT_FALSE(store.applies.back());
  EXPECT_FALSE(page.flags().settings_unavailable);
  EXPECT_EQ(page.status_text(), text::kStatusConnected);
  EXPECT_EQ(status_chip(page.flags()).text, text::kChipOn);
  EXPECT_EQ(action_button(page.flags()).id, 440);
  // A repair the helper could not make (a hard link or a reparse point: code 29) keeps the text.
  store.settings_usable = false;
  open(true);
  store.apply_code = 29;
  page.command(441, nullptr, busy);
  EXPECT_TRUE(page.flags().settings_unavailable);
  EXPECT_EQ(page.status_text(), L"Не удалось изменить обработку. Код Windows 29.");
  EXPECT_EQ(action_button(page.flags()).id, 441);
}

TEST_F(Page, ApplyDuringTheCheckDoesNothingButStillRestoresBusy) {
  open(false);
  flow();
  page.voice_check_command(0);
  ASSERT_TRUE(page.check_running());
  page.command(441, nullptr, busy);
  // The request must end before it reaches the store, and the busy flag must still come down on
  // that early return.
  EXPECT_TRUE(store.applies.empty());
  EXPECT_FALSE(busy.busy);
  // Word changes that arrive meanwhile are ignored.
  page.command(413, nullptr, busy);
  EXPECT_EQ(page.word(), 0x7F9u);
}

TEST_F(Page, RecordingCountsDownAndCompletes) {
  open(false);
  flow();
  page.voice_check_command(0);
  EXPECT_TRUE(page.recording());
  EXPECT_EQ(page.check_text(), text::kCheckSpeak5);
  meter.left = 3;
  EXPECT_EQ(page.voice_check_tick(), TickResult::Relayout);
  EXPECT_EQ(page.check_text(), L"Говорите. Осталось 3 с.");
  // A tick asks for a new layout when the text or state changed; an unchanged countdown costs no
  // redraw.
  EXPECT_EQ(page.voice_check_tick(), TickResult::None);  // same text, same state
  meter.complete = true;
  EXPECT_EQ(page.voice_check_tick(), TickResult::Relayout);
  EXPECT_FALSE(page.recording());
  EXPECT_EQ(page.check_text(), text::kCheckCompare);
  EXPECT_EQ(page.recording_samples().size(), 240000u);
  // Changing a setting after a recording swaps the compare text for one that asks to press the
  // processed playback again.
  page.command(421, nullptr, busy);
  EXPECT_EQ(page.check_text(), text::kCheckPressAfter);
}

TEST_F(Page, RecordingStopsWhenTheStreamBreaksOrTheUserStops) {
  open(false);
  flow();
  page.voice_check_command(0);
  flow(MeterState::Unavailable);
  EXPECT_FALSE(page.recording());
  EXPECT_EQ(page.check_text(), text::kCheckInterrupted);
  // The stream has to be processing again before the second recording. Of the two commands 0 that
  // follow, the first starts it and the second stops it, on the page and in the meter.
  flow();
  page.voice_check_command(0);
  page.voice_check_command(0);
  EXPECT_FALSE(page.recording());
  EXPECT_FALSE(meter.recording);
  EXPECT_EQ(page.check_text(), text::kCheckStopped);
}

TEST_F(Page, RecordInAccessDeniedRestartsTheMeter) {
  open(false);
  flow(MeterState::AccessDenied);
  const int starts = meter.starts;
  // While access is denied, command 0 acts as a retry: it starts the meter again and records
  // nothing.
  page.voice_check_command(0);
  EXPECT_EQ(meter.starts, starts + 1);
  EXPECT_FALSE(page.recording());
  EXPECT_EQ(page.check_text(), text::kCheckStart);
  meter.recording_allowed = false;
  // The page must leave AccessDenied first, or command 0 would retry again instead of reaching the
  // meter's refusal to record.
  flow(MeterState::Connecting);
  page.voice_check_command(0);
  EXPECT_EQ(page.check_text(), text::kCheckAccess);
}

TEST_F(Page, PlaybackTextsAndStop) {
  open(false);
  page.voice_check_command(2);  // nothing recorded: nothing happens
  EXPECT_TRUE(playback.modes.empty());
  record_complete();
  // Changed after the recording was made: playback must process the old samples with the new word,
  // 0x7F1.
  page.command(413, nullptr, busy);
  page.voice_check_command(2);
  EXPECT_EQ(playback.modes, std::vector<int>{2});
  EXPECT_EQ(playback.words.back(), 0x7F1u);  // the word current when "После" is pressed
  EXPECT_EQ(playback.last_size, 240000u);
  EXPECT_EQ(page.check_text(), text::kCheckListenProcessed);
  EXPECT_TRUE(page.check_running());
  page.voice_check_command(1);  // a click while it plays is a stop
  EXPECT_TRUE(playback.stop_asked);
  EXPECT_EQ(page.check_text(), text::kCheckStopping);
  playback.done = true;
  // check_running() already sees that the task has ended, but the final text and the release of
  // the task wait for the next tick.
  EXPECT_FALSE(page.check_running());
  EXPECT_EQ(page.voice_check_tick(), TickResult::Relayout);
  EXPECT_EQ(page.check_text(), text::kCheckPlaybackStopped);
  EXPECT_FALSE(playback.exists());

  page.voice_check_command(1);
  EXPECT_EQ(page.check_text(), text::kCheckListenOriginal);
  // Ending without a stop request gives a different text from the stopped playback above; a false
  // result, further down, reports an output problem instead.
  playback.done = true;
  page.voice_check_tick();
  EXPECT_EQ(page.check_text(), text::kCheckChangeProfile);
  page.voice_check_command(2);
  playback.done = true;
  playback.result = false;
  page.voice_check_tick();
  EXPECT_EQ(page.check_text(), text::kCheckOutput);
  playback.can_start = false;
  page.voice_check_command(1);
  EXPECT_EQ(page.check_text(), text::kCheckCannotPlay);
}

TEST_F(Page, ResetDoesNotWaitForPlaybackAndDiscardsTheRecording) {
  open(false);
  record_complete();
  page.voice_check_command(2);
  ASSERT_TRUE(playback.exists());
  const int stops = meter.stops;
  page.reset_voice_check();  // the fake task never finishes: a wait would hang here
  // The unfinished task is asked to stop and then given up, not joined. The recording, endpoint id
  // and snapshot are cleared all the same.
  EXPECT_EQ(playback.abandoned, 1);
  EXPECT_TRUE(playback.stop_asked);
  EXPECT_EQ(meter.stops, stops + 1);
  EXPECT_FALSE(page.has_recording());
  EXPECT_TRUE(page.endpoint_id().empty());
  EXPECT_EQ(page.snapshot(), MeterSnapshot{});
  EXPECT_FALSE(page.check_running());
}

TEST_F(Page, TickRepaintsOnlyForLevelChanges) {
  open(false);
  flow();
  // Level and overload changes need just the meter repainted, a state change needs a new layout,
  // and an identical snapshot needs nothing.
  meter.next.before_db = -30;
  EXPECT_EQ(page.voice_check_tick(), TickResult::RepaintMeter);
  meter.next.overload = true;
  EXPECT_EQ(page.voice_check_tick(), TickResult::RepaintMeter);
  EXPECT_EQ(page.voice_check_tick(), TickResult::None);
  meter.next.state = MeterState::InputOnly;
  EXPECT_EQ(page.voice_check_tick(), TickResult::Relayout);
}

TEST_F(Page, ProfilePageStopsTheMeterAndComingBackStartsIt) {
  open(false);
  const int stops = meter.stops, starts = meter.starts;
  page.enter_profile_page();
  EXPECT_EQ(meter.stops, stops + 1);
  // The profile is chosen while the meter is stopped. The single start counted below comes from
  // returning to the voice page, and it must carry the new low bits, 460 - 460 = 0.
  page.command(460, nullptr, busy);
  page.enter_voice_page();
  EXPECT_EQ(meter.starts, starts + 1);
  EXPECT_EQ(meter.word & 7u, 0u);
}

}  // namespace
}  // namespace tessaron::voice
