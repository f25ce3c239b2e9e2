// The settings store's decisions and the launcher's fast path, over an in-memory machine
// registry, settings files and user registry.

#include <gtest/gtest.h>

#include <map>
#include <optional>
#include <string>
#include <vector>

#include "tray/voice/core/install_layout.h"
#include "tray/voice/core/memory_registry.h"
#include "tray/voice/core/registry_values.h"
#include "tray/voice/core/voice_endpoint.h"
#include "tray/voice/core/voice_store.h"
#include "tray/voice/tests/memory_files.h"

namespace tessaron::voice {
namespace {

const std::wstring kId = L"{0.0.1.00000000}.{aaaaaaaa-bbbb-cccc-dddd-eeeeeeeeeeee}";
const std::wstring kBadId = L"{0.0.0.00000000}.{aaaaaaaa-bbbb-cccc-dddd-eeeeeeeeeeee}";

class MemoryStore final : public VoiceStoreBackend {
 public:
  RegistryView& machine() override { return registry; }
  bool access_settings_file(const VoiceEndpointKeys& keys, std::uint32_t& word, SettingsAccess access) override {
    ++file_accesses;
    return files.access_settings_file(keys, word, access);
  }
  std::optional<std::uint32_t> read_user_word(std::wstring_view id) override {
    auto it = user.find(std::wstring(id));
    return it == user.end() ? std::nullopt : std::optional(it->second);
  }
  WinError write_user_word(std::wstring_view id, std::uint32_t word) override {
    if (user_write_error) return user_write_error;
    user[std::wstring(id)] = word;
    return kSuccess;
  }

  void install() {
    const VoiceEndpointKeys keys = parse_voice_endpoint(kId).keys;
    registry.put(keys.fx_properties_key, kModeListValue, kRegMultiSz,
                 multi_string_bytes(std::vector<std::wstring>{L"{X}", L"{b53e643f-598a-4c71-dddd-eeeeeeeeeeee}"}));
  }

  MemoryRegistry registry;
  testing::MemoryInstallFiles files;
  std::map<std::wstring, std::uint32_t> user;
  WinError user_write_error = kSuccess;
  int file_accesses = 0;
};

class RecordingLauncher final : public HelperLauncher {
 public:
  WinError run_elevated(const std::wstring& parameters) override {
    runs.push_back(parameters);
    return exit_code;
  }
  std::vector<std::wstring> runs;
  WinError exit_code = kSuccess;
};

TEST(VoiceStore, LoadFallsBackToTheUserCopyAndTheDefault) {
  struct Case {
    std::optional<std::uint32_t> user;
    std::uint32_t expected;
  };
  const Case cases[] = {
      {std::nullopt, 2041}, {0x3F9, 0x3F9}, {0x7FD, 2041}, {0x800 | 0x7F9, 2041}, {0x7F4, 0x7F4}, {0, 0},
  };
  for (const Case& c : cases) {
    MemoryStore store;
    if (c.user) store.user[kId] = *c.user;
    EXPECT_EQ(load_voice_settings(store, kId), c.expected);
  }
}

TEST(VoiceStore, InstalledMicrophoneReadsItsFile) {
  MemoryStore store;
  store.install();
  store.user[kId] = 0x7F0 | 0x400;
  store.files.settings[L"DDDDEEEEEEEEEEEE"] = 0x7F9;
  EXPECT_TRUE(is_voice_installed(store, kId));
  EXPECT_EQ(load_voice_settings(store, kId), 0x7F9u);
  store.files.settings[L"DDDDEEEEEEEEEEEE"] = 0;  // switched off by a removal: not a valid word
  EXPECT_EQ(load_voice_settings(store, kId), 0x7F0u | 0x400u);
  store.files.settings_refused = true;  // a link or a wrong size
  EXPECT_EQ(load_voice_settings(store, kId), 0x7F0u | 0x400u);
}

TEST(VoiceStore, SettingsFileUsableOnlyWhenItCanBeRead) {
  MemoryStore store;
  EXPECT_FALSE(is_settings_file_usable(store, kId));  // missing
  store.files.settings[L"DDDDEEEEEEEEEEEE"] = 0;      // a removal's word is still a usable file
  EXPECT_TRUE(is_settings_file_usable(store, kId));
  store.files.settings_refused = true;                // a link, extra hard links or a wrong size
  EXPECT_FALSE(is_settings_file_usable(store, kId));
  store.files.settings_refused = false;
  EXPECT_FALSE(is_settings_file_usable(store, kBadId));
}

TEST(VoiceStore, UnparsableIdUsesOnlyTheUserCopy) {
  MemoryStore store;
  store.user[kBadId] = 0x7F2;
  EXPECT_EQ(load_voice_settings(store, kBadId), 0x7F2u);
  EXPECT_FALSE(is_voice_installed(store, kBadId));
  EXPECT_FALSE(are_enhancements_disabled(store, kBadId));
  EXPECT_FALSE(save_voice_settings(store, kBadId, 0x7F9, true));
  EXPECT_EQ(store.file_accesses, 0);
}

TEST(VoiceStore, SaveRefusesInvalidWordsWithoutWriting) {
  MemoryStore store;
  EXPECT_FALSE(save_voice_settings(store, kId, 0x3F9, false));
  EXPECT_FALSE(save_voice_settings(store, kId, 0x7FD, false));
  EXPECT_TRUE(store.user.empty());
  EXPECT_TRUE(save_voice_settings(store, kId, 0x7F9, false));
  EXPECT_EQ(store.user.at(kId), 0x7F9u);
}

TEST(VoiceStore, SaveForAnInstalledMicrophoneNeedsItsFile) {
  MemoryStore store;
  EXPECT_FALSE(save_voice_settings(store, kId, 0x7F9, true));  // the page believed it installed
  EXPECT_TRUE(store.user.empty());
  store.install();
  store.files.settings_refused = true;
  EXPECT_FALSE(save_voice_settings(store, kId, 0x7F9, true));
  EXPECT_TRUE(store.user.empty());
  store.files.settings_refused = false;
  store.files.settings[L"DDDDEEEEEEEEEEEE"] = 0x7F1;
  EXPECT_TRUE(save_voice_settings(store, kId, 0x7F9, true));
  EXPECT_EQ(store.files.settings.at(L"DDDDEEEEEEEEEEEE"), 0x7F9u);
  EXPECT_EQ(store.user.at(kId), 0x7F9u);
  store.user_write_error = 5;
  EXPECT_FALSE(save_voice_settings(store, kId, 0x7F8, false));
}

TEST(VoiceStore, EnhancementsSwitch) {
  const VoiceEndpointKeys keys = parse_voice_endpoint(kId).keys;
  struct Case {
    std::optional<std::uint32_t> fx, properties;
    bool expected;
  };
  const Case cases[] = {{std::nullopt, std::nullopt, false}, {0, 0, false}, {1, std::nullopt, true},
                        {0, 1, true},                        {std::nullopt, 7, true}};
  for (const Case& c : cases) {
    MemoryStore store;
    if (c.fx) store.registry.put(keys.fx_properties_key, kSystemEffectsOffValue, kRegDword, dword_bytes(*c.fx));
    if (c.properties)
      store.registry.put(endpoint_properties_key(keys), kSystemEffectsOffValue, kRegDword, dword_bytes(*c.properties));
    EXPECT_EQ(are_enhancements_disabled(store, kId), c.expected);
  }
  MemoryStore text;
  text.registry.put(keys.fx_properties_key, kSystemEffectsOffValue, kRegSz, string_bytes(L"1"));
  EXPECT_FALSE(are_enhancements_disabled(text, kId));
}

TEST(ApplyVoice, InstalledMicrophoneNeedsNoElevation) {
  MemoryStore store;
  store.install();
  store.files.settings[L"DDDDEEEEEEEEEEEE"] = 0x7F9;
  RecordingLauncher launcher;
  EXPECT_EQ(apply_voice_processing(store, launcher, kId, 0x7F1, false), kSuccess);
  EXPECT_TRUE(launcher.runs.empty());
  EXPECT_EQ(store.files.settings.at(L"DDDDEEEEEEEEEEEE"), 0x7F1u);
  EXPECT_EQ(store.user.at(kId), 0x7F1u);
}

TEST(ApplyVoice, OtherwiseTheHelperRuns) {
  struct Case {
    bool installed;
    bool remove;
    WinError exit_code;
    std::wstring parameters;
    WinError expected;
    bool user_written;
  };
  const Case cases[] = {
      {false, false, kSuccess, L"--voice 2041 " + kId, kSuccess, true},
      {false, false, kErrorCancelled, L"--voice 2041 " + kId, kErrorCancelled, false},
      {false, false, kErrorAlreadyExists, L"--voice 2041 " + kId, kErrorAlreadyExists, false},
      {false, false, kErrorTimeout, L"--voice 2041 " + kId, kErrorTimeout, false},
      {true, true, kSuccess, L"--voice 0 " + kId, kSuccess, false},
  };
  for (const Case& c : cases) {
    MemoryStore store;
    if (c.installed) {
      store.install();
      store.files.settings[L"DDDDEEEEEEEEEEEE"] = 0x7F9;
    }
    RecordingLauncher launcher;
    launcher.exit_code = c.exit_code;
    EXPECT_EQ(apply_voice_processing(store, launcher, kId, 2041, c.remove), c.expected);
    EXPECT_EQ(launcher.runs, std::vector<std::wstring>{c.parameters});
    EXPECT_EQ(store.user.contains(kId), c.user_written);
  }
}

TEST(ApplyVoice, UnparsableIdStartsNothing) {
  MemoryStore store;
  RecordingLauncher launcher;
  EXPECT_EQ(apply_voice_processing(store, launcher, kBadId, 2041, false), kErrorInvalidParameter);
  EXPECT_TRUE(launcher.runs.empty());
}

}  // namespace
}  // namespace tessaron::voice
