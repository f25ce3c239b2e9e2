// The quick actions' audio side over endpoints held in memory: the wheel on the default
// speaker, the middle button's mute, the microphone key on the call microphone, and what the
// icon is told as values and defaults change.

#include <gtest/gtest.h>

#include <vector>

#include "tray/devices/core/memory_devices.h"
#include "tray/devices/core/quick_audio.h"
#include "tray/shell/core/app_constants.h"

namespace tessaron::devices {
namespace {

struct MemoryQuickPort final : QuickAudioPort {
  MemoryEndpointSource source;
  bool watching = false;
  std::unique_ptr<EndpointControl> open_default(Flow flow, Role role) override {
    const std::wstring id = source.default_of(flow, role);
    const MemoryDevice* d = source.find(id);
    if (!d || !d->active) return nullptr;
    return source.open_control(d->endpoint, flow, ControlWatch::Everything);
  }
  bool watch_defaults() override { return watching = true; }
  void stop_watching() override { watching = false; }
};

Endpoint named(std::wstring id) { return Endpoint{id, id, id, L""}; }

struct QuickRun {
  MemoryQuickPort port;
  std::vector<shell::IconStatus> shown;
  QuickAudio audio{port, [this](const shell::IconStatus& s) { shown.push_back(s); }};
  MemoryDevice* speaker = nullptr;
  MemoryDevice* headset = nullptr;
  MemoryDevice* webcam = nullptr;

  QuickRun() {
    speaker = &port.source.add(Flow::Render, named(L"speaker"));
    speaker->volume = 0.5f;
    headset = &port.source.add(Flow::Capture, named(L"headset"));
    webcam = &port.source.add(Flow::Capture, named(L"webcam"));
    port.source.set_default(Flow::Render, Role::Multimedia, L"speaker");
    // The call microphone is not the multimedia one.
    port.source.set_default(Flow::Capture, Role::Multimedia, L"webcam");
    port.source.set_default(Flow::Capture, Role::Communications, L"headset");
  }
  const std::wstring& tip() const { return audio.status().tip; }
};

TEST(QuickAudio, StartShowsTheSpeaker) {
  QuickRun r;
  r.audio.start();
  EXPECT_TRUE(r.port.watching);
  ASSERT_EQ(r.shown.size(), 1u);
  EXPECT_EQ(r.shown[0].tip, L"Tessaron — громкость 50 %");
  EXPECT_FALSE(r.shown[0].muted_icon);
  r.audio.stop();
  EXPECT_FALSE(r.port.watching);
  EXPECT_EQ(r.port.source.live_controls, 0);
}

TEST(QuickAudio, WheelChangesTheDefaultSpeaker) {
  QuickRun r;
  r.audio.start();
  EXPECT_EQ(r.audio.wheel(120), kOk);
  EXPECT_EQ(volume_percent(r.speaker->volume), 52);
  EXPECT_EQ(r.tip(), L"Tessaron — громкость 52 %");
  EXPECT_EQ(r.audio.wheel(-360), kOk);
  EXPECT_EQ(volume_percent(r.speaker->volume), 46);
  // A high-resolution wheel: quarter notches.
  for (int i = 0; i < 4; ++i) r.audio.wheel(30);
  EXPECT_EQ(volume_percent(r.speaker->volume), 48);
  r.speaker->volume = 0.99f;
  r.audio.wheel(120 * 5);
  EXPECT_EQ(volume_percent(r.speaker->volume), 100);
  EXPECT_EQ(r.tip(), L"Tessaron — громкость 100 %");
  // Muted: the wheel still sets the level, the mute stays.
  r.speaker->muted = true;
  r.audio.wheel(-120);
  EXPECT_EQ(volume_percent(r.speaker->volume), 98);
  EXPECT_TRUE(r.speaker->muted);
  EXPECT_EQ(r.tip(), L"Tessaron — звук выключен");
}

TEST(QuickAudio, WheelFailuresLeaveTheVolume) {
  QuickRun r;
  r.audio.start();
  r.speaker->set_volume_result = kNotImplemented;  // Wine's endpoint volume
  EXPECT_EQ(r.audio.wheel(120), kNotImplemented);
  EXPECT_EQ(volume_percent(r.speaker->volume), 50);
  EXPECT_EQ(r.tip(), L"Tessaron — громкость 50 %");
  r.speaker->volume_available = false;
  EXPECT_EQ(r.audio.wheel(120), kNoInterface) << "no volume to start from";
  EXPECT_EQ(r.tip(), std::wstring(shell::kIconTip));
}

TEST(QuickAudio, MiddleClickMutesTheSpeakerAndTheIconShowsIt) {
  QuickRun r;
  r.audio.start();
  EXPECT_EQ(r.audio.toggle_speaker_mute(), kOk);
  EXPECT_TRUE(r.speaker->muted);
  EXPECT_TRUE(r.audio.status().muted_icon);
  EXPECT_EQ(r.tip(), L"Tessaron — звук выключен");
  EXPECT_EQ(r.audio.toggle_speaker_mute(), kOk);
  EXPECT_FALSE(r.speaker->muted);
  EXPECT_FALSE(r.audio.status().muted_icon);
  EXPECT_EQ(r.shown.size(), 3u);
  r.speaker->set_mute_result = kFail;
  EXPECT_EQ(r.audio.toggle_speaker_mute(), kFail);
  EXPECT_FALSE(r.audio.status().muted_icon);
}

TEST(QuickAudio, MicrophoneKeyMutesTheCallMicrophone) {
  QuickRun r;
  r.audio.start();
  EXPECT_EQ(r.audio.toggle_microphone_mute(), kOk);
  EXPECT_TRUE(r.headset->muted);
  EXPECT_FALSE(r.webcam->muted) << "the multimedia microphone is not the call microphone";
  EXPECT_EQ(r.tip(), L"Tessaron — микрофон выключен");
  EXPECT_FALSE(r.audio.status().muted_icon) << "the slash is the speaker's";
  EXPECT_EQ(r.audio.toggle_microphone_mute(), kOk);
  EXPECT_FALSE(r.headset->muted);
  EXPECT_EQ(r.tip(), L"Tessaron — громкость 50 %");
  // Without a call microphone the key does nothing.
  r.port.source.set_default(Flow::Capture, Role::Communications, L"");
  r.audio.defaults_changed();
  EXPECT_EQ(r.audio.toggle_microphone_mute(), kNoInterface);
  EXPECT_FALSE(r.headset->muted);
  EXPECT_FALSE(r.webcam->muted);
}

TEST(QuickAudio, OutsideChangesAndDefaultChanges) {
  QuickRun r;
  r.audio.start();
  // Another program mutes the speaker: the icon follows its notification.
  r.speaker->muted = true;
  r.audio.values_changed(VolumeChangeBy::Other);
  EXPECT_EQ(r.tip(), L"Tessaron — звук выключен");
  // The device page's own mute button is an outside change for the icon.
  r.speaker->muted = false;
  r.speaker->volume = 0.3f;
  r.audio.values_changed(VolumeChangeBy::DevicePage);
  EXPECT_EQ(r.tip(), L"Tessaron — громкость 30 %");
  // The quick actions' own notifications are left out.
  const std::size_t before = r.shown.size();
  r.speaker->volume = 0.9f;
  r.audio.values_changed(VolumeChangeBy::QuickAction);
  EXPECT_EQ(r.shown.size(), before);
  EXPECT_EQ(r.tip(), L"Tessaron — громкость 30 %");
  // Same values: the icon is not told again.
  r.speaker->volume = 0.3f;
  r.audio.values_changed(VolumeChangeBy::Other);
  EXPECT_EQ(r.shown.size(), before);

  // A new default speaker is followed; the old one is let go.
  MemoryDevice& hdmi = r.port.source.add(Flow::Render, named(L"hdmi"));
  hdmi.volume = 0.8f;
  hdmi.muted = true;
  r.port.source.set_default(Flow::Render, Role::Multimedia, L"hdmi");
  r.audio.defaults_changed();
  EXPECT_EQ(r.tip(), L"Tessaron — звук выключен");
  r.audio.toggle_speaker_mute();
  EXPECT_FALSE(hdmi.muted);
  EXPECT_FALSE(r.speaker->muted);
  EXPECT_EQ(r.tip(), L"Tessaron — громкость 80 %");
  EXPECT_EQ(r.port.source.live_controls, 2) << "one speaker and one microphone";

  // No speaker at all: the plain tooltip, and the wheel and the middle button do nothing.
  r.port.source.set_default(Flow::Render, Role::Multimedia, L"");
  r.audio.defaults_changed();
  EXPECT_EQ(r.tip(), std::wstring(shell::kIconTip));
  EXPECT_EQ(r.audio.wheel(120), kNoInterface);
  EXPECT_EQ(r.audio.toggle_speaker_mute(), kNoInterface);
}

}  // namespace
}  // namespace tessaron::devices
