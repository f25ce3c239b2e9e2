// Installing and removing the processing object over the in-memory registry: the mode-list
// cases, the ownership check, the files, and a failure at every single step.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tray/voice/core/helper_command.h"
#include "tray/voice/core/install_layout.h"
#include "tray/voice/core/memory_registry.h"
#include "tray/voice/core/registry_values.h"
#include "tray/voice/core/voice_install.h"
#include "tray/voice/tests/memory_files.h"

namespace tessaron::voice {
namespace {

using testing::MemoryInstallFiles;

// The last sixteen hex digits come back in two literals below: the class id, spelled
// {b53e643f-598a-4c71-dddd-eeeeeeeeeeee} in lower case, and the settings name DDDDEEEEEEEEEEEE.
// Changing them here means changing those too.
const std::wstring kId = L"{0.0.1.00000000}.{aaaaaaaa-bbbb-cccc-dddd-eeeeeeeeeeee}";
const std::wstring kOtherClass = L"{11111111-2222-3333-4444-555555555555}";
const std::wstring kThirdClass = L"{66666666-7777-8888-9999-AAAAAAAAAAAA}";
// 0x7F9 is 2041 in decimal, the number the command-line cases pass after --voice.
constexpr std::uint32_t kWord = 0x7F9;

VoiceEndpointKeys keys() { return parse_voice_endpoint(kId).keys; }
std::wstring class_path() { return std::wstring(kClassesKey) + keys().class_id; }
std::wstring apo_path() { return std::wstring(kProcessingObjectsKey) + keys().class_id; }

class Install : public ::testing::Test {
 protected:
  // The endpoint's key must exist before a run: an installation opens it and does not create it,
  // as MissingEndpointKey shows.
  void SetUp() override { registry.put_key(keys().fx_properties_key); }

  void set_mode_list(const std::vector<std::wstring>& list) {
    registry.put(keys().fx_properties_key, kModeListValue, kRegMultiSz, multi_string_bytes(list));
  }
  // An absent value and an empty list both come back as an empty vector. A test that has to tell
  // them apart uses has_value.
  std::vector<std::wstring> mode_list() const {
    const MemoryValue* v = registry.find(keys().fx_properties_key, kModeListValue);
    return v ? multi_string_of(v->data) : std::vector<std::wstring>{};
  }
  bool has_value(std::wstring_view path, std::wstring_view name) const { return registry.find(path, name) != nullptr; }
  // The word selects the direction: zero removes the processing object, any other word the tests
  // pass installs it.
  WinError change(std::uint32_t word) { return change_voice_processing(registry, files, keys(), word); }

  MemoryRegistry registry;
  MemoryInstallFiles files;
};

TEST_F(Install, FreshMicrophoneGetsModeSetRegistrationAndFiles) {
  ASSERT_EQ(change(kWord), kSuccess);
  EXPECT_EQ(mode_list(), std::vector<std::wstring>{keys().class_id});
  const MemoryValue* modes = registry.find(keys().fx_properties_key, kModeSetValue);
  ASSERT_TRUE(modes);
  EXPECT_EQ(modes->type, kRegMultiSz);
  // Each mode is a GUID of 38 characters with its braces, plus a terminator: 3 * 39 = 117 units.
  // The list's closing terminator makes 118, and at two bytes each that is 236.
  EXPECT_EQ(modes->data.size(), 236u);
  EXPECT_EQ(multi_string_of(modes->data),
            (std::vector<std::wstring>{L"{C18E2F7E-933D-4965-B7D1-1EEF228D2AF3}", L"{FC1CFC9B-B9D6-4CFA-B5E0-4BB2166878B2}",
                                       L"{98951333-B9CD-48B1-A0A3-FF40682D73F7}"}));
  // This mark records that the mode set was written by the installation and not by the driver.
  // Removal depends on it when it decides whether the mode set may go.
  const MemoryValue* added = registry.find(class_path(), kAddedModesValue);
  ASSERT_TRUE(added);
  EXPECT_EQ(added->data, dword_bytes(1));
  EXPECT_EQ(string_of(registry.find(class_path(), kEndpointMarkerValue)->data), keys().endpoint_guid);
  // The empty name addresses the key's default value.
  EXPECT_EQ(string_of(registry.find(class_path(), L"")->data), L"Tessaron Voice");
  EXPECT_EQ(string_of(registry.find(class_path() + L"\\InprocServer32", L"")->data),
            L"C:\\Program Files\\Tessaron Voice\\TessaronVoice-1.4.0.dll");
  EXPECT_EQ(string_of(registry.find(class_path() + L"\\InprocServer32", L"ThreadingModel")->data), L"Both");
  EXPECT_EQ(registry.find(apo_path(), L"Flags")->data, dword_bytes(15));
  EXPECT_EQ(registry.find(apo_path(), L"MaxInstances")->data, dword_bytes(0xFFFFFFFF));
  EXPECT_EQ(string_of(registry.find(apo_path(), L"APOInterface0")->data), L"{FD7F2B29-24D0-4b5c-B177-592C39F9CA10}");
  // In the in-memory files, resource 4 is the DLL and resource 5 the notices. Both are compared
  // byte for byte with what was written.
  EXPECT_EQ(files.files.at(L"C:\\Program Files\\Tessaron Voice\\TessaronVoice-1.4.0.dll"), files.resources[4]);
  EXPECT_EQ(files.files.at(L"C:\\Program Files\\Tessaron Voice\\Notices-1.4.0.txt"), files.resources[5]);
  // The word itself goes into the settings file, not into the registry, so a change of options
  // leaves the registry alone.
  EXPECT_EQ(files.settings.at(L"DDDDEEEEEEEEEEEE"), kWord);
}

// An existing driver effect is a refusal, not something to replace. The refusal has to come before
// any file or setting is written, since those are not part of the registry transaction.
TEST_F(Install, DriverModeEffectRefusesAndChangesNothing) {
  registry.put(keys().fx_properties_key, kDriverModeEffectValue, kRegSz, string_bytes(kOtherClass));
  const MemoryTree before = registry.tree();
  EXPECT_EQ(change(kWord), kErrorAlreadyExists);
  EXPECT_EQ(registry.tree(), before);
  EXPECT_TRUE(files.files.empty());
  EXPECT_TRUE(files.settings.empty());
}

TEST_F(Install, DriversModeSetIsKeptAndNeverDeleted) {
  // One mode instead of three, so that overwriting it with the full set, or merging into it, would
  // show in the byte comparison.
  const std::vector<std::uint8_t> driver_modes = multi_string_bytes(std::vector<std::wstring>{L"{C18E2F7E-933D-4965-B7D1-1EEF228D2AF3}"});
  registry.put(keys().fx_properties_key, kModeSetValue, kRegMultiSz, driver_modes);
  ASSERT_EQ(change(kWord), kSuccess);
  // Without this mark the later removal has no claim on the mode set, which is why the driver's
  // bytes are still there after change(0).
  EXPECT_FALSE(has_value(class_path(), kAddedModesValue));
  EXPECT_EQ(registry.find(keys().fx_properties_key, kModeSetValue)->data, driver_modes);
  ASSERT_EQ(change(0), kSuccess);
  EXPECT_EQ(registry.find(keys().fx_properties_key, kModeSetValue)->data, driver_modes);
}

TEST_F(Install, DriversOwnExactModeSetIsNotOursToDelete) {
  // Byte for byte our mode set, but written by the driver: no AddedModes, so it stays.
  registry.put(keys().fx_properties_key, kModeSetValue, kRegMultiSz, mode_set_bytes());
  ASSERT_EQ(change(kWord), kSuccess);
  ASSERT_EQ(change(0), kSuccess);
  EXPECT_TRUE(has_value(keys().fx_properties_key, kModeSetValue));
}

TEST_F(Install, RemovalTakesBackEverythingItAdded) {
  const MemoryTree before = registry.tree();
  ASSERT_EQ(change(kWord), kSuccess);
  ASSERT_EQ(change(0), kSuccess);
  EXPECT_FALSE(has_value(keys().fx_properties_key, kModeListValue));  // the last entry: value deleted
  EXPECT_FALSE(has_value(keys().fx_properties_key, kModeSetValue));
  EXPECT_FALSE(registry.has_key(class_path()));
  EXPECT_FALSE(registry.has_key(apo_path()));
  // Only the parents created on the way remain.
  MemoryTree after = registry.tree();
  // Drops the keys that are new since the start and hold no values, which are the created parents.
  // A new key that still has values is kept on purpose, so that the comparison below fails on it.
  // erase returns the next iterator, so only the other branches advance by hand.
  for (auto it = after.begin(); it != after.end();)
    it = before.contains(it->first) ? std::next(it) : (it->second.values.empty() ? after.erase(it) : std::next(it));
  // The endpoint's own key is in both trees, so this also proves that its values are back to what
  // they were.
  EXPECT_EQ(after, before);
  // The file stays, switched off in place.
  EXPECT_EQ(files.settings.at(L"DDDDEEEEEEEEEEEE"), 0u);
  // The DLL and the notices are left on disk by a removal; only the settings word drops to 0.
  EXPECT_EQ(files.files.size(), 2u);
}

// Our class is appended behind the ones already listed. The mode set was added by this very
// installation, yet removal leaves it, because the list is not empty afterwards.
TEST_F(Install, OtherClassesKeepTheirOrderAndTheModeSet) {
  set_mode_list({kOtherClass, kThirdClass});
  ASSERT_EQ(change(kWord), kSuccess);
  EXPECT_EQ(mode_list(), (std::vector<std::wstring>{kOtherClass, kThirdClass, keys().class_id}));
  ASSERT_EQ(change(0), kSuccess);
  EXPECT_EQ(mode_list(), (std::vector<std::wstring>{kOtherClass, kThirdClass}));
  EXPECT_TRUE(has_value(keys().fx_properties_key, kModeSetValue));  // another class may need it
}

TEST_F(Install, RemovingFromTheMiddleKeepsTheRestInOrder) {
  // The lower-case spelling shows that the list is searched without regard to case. An exact
  // comparison would miss the entry and end in kErrorNotFound.
  set_mode_list({kOtherClass, L"{b53e643f-598a-4c71-dddd-eeeeeeeeeeee}", kThirdClass});  // ours, in lower case
  registry.put(class_path(), kEndpointMarkerValue, kRegSz, string_bytes(keys().endpoint_guid));
  // The registration is built by hand here, so both keys that a removal deletes have to be
  // present; without them it fails with kErrorFileNotFound.
  registry.put_key(class_path() + L"\\InprocServer32");
  registry.put_key(apo_path());
  ASSERT_EQ(change(0), kSuccess);
  EXPECT_EQ(mode_list(), (std::vector<std::wstring>{kOtherClass, kThirdClass}));
}

TEST_F(Install, InstallingTwiceFindsOurClassInAnyCase) {
  set_mode_list({L"{b53e643f-598a-4c71-dddd-eeeeeeeeeeee}"});
  registry.put(class_path(), kEndpointMarkerValue, kRegSz, string_bytes(keys().endpoint_guid));
  ASSERT_EQ(change(kWord), kSuccess);
  // Still one entry: the lower-case spelling counts as already listed, so no second one is
  // appended.
  EXPECT_EQ(mode_list().size(), 1u);
}

TEST_F(Install, RemovalWhenNotListed) {
  set_mode_list({kOtherClass});
  const MemoryTree before = registry.tree();
  // An unlisted class gives kErrorNotFound, which is a different result from kErrorFileNotFound
  // for a registry key that does not exist.
  EXPECT_EQ(change(0), kErrorNotFound);
  EXPECT_EQ(registry.tree(), before);
}

TEST_F(Install, ReinstallIsIdempotentAndKeepsAddedModes) {
  ASSERT_EQ(change(kWord), kSuccess);
  const MemoryTree first = registry.tree();
  // 0x400 is already contained in 0x7F0, so the new word is 0x7F0: 0x7F9 with bits 0x8 and 0x1
  // cleared.
  ASSERT_EQ(change(0x7F0 | 0x400), kSuccess);
  // On the second run the mode set is already there, just as if a driver had written it. The equal
  // trees prove that AddedModes survives this, so a later removal can still take the mode set
  // back.
  EXPECT_EQ(registry.tree(), first);
  EXPECT_EQ(files.settings.at(L"DDDDEEEEEEEEEEEE"), 0x7F0u | 0x400u);
}

// An empty optional means that the value is not written at all. The marker carries its own
// registry type, so that a value of the wrong type can be tried as well.
struct OwnershipCase {
  const char* what;
  bool removing;
  std::optional<std::vector<std::uint8_t>> default_value;
  std::optional<MemoryValue> marker;
  WinError expected;
};

TEST_F(Install, OwnershipOfTheClassKey) {
  // Differs from this endpoint's GUID in the last digit only.
  const std::wstring other_guid = L"{AAAAAAAA-BBBB-CCCC-DDDD-EEEEEEEEEEEF}";
  // The marker has to match exactly, including case, type and length, unlike the entries of the
  // mode list. A class key with neither a default value nor a marker may be taken over by an
  // installation, but a removal insists on the marker even when the default value is ours.
  const OwnershipCase cases[] = {
      {"fresh key", false, std::nullopt, std::nullopt, kSuccess},
      {"someone else's class", false, string_bytes(L"Other"), std::nullopt, kErrorAlreadyExists},
      {"another microphone", false, std::nullopt, MemoryValue{kRegSz, string_bytes(other_guid)}, kErrorAlreadyExists},
      {"lower-case marker", false, std::nullopt, MemoryValue{kRegSz, string_bytes(L"{aaaaaaaa-bbbb-cccc-dddd-eeeeeeeeeeee}")}, kErrorAlreadyExists},
      {"marker with a tail", false, std::nullopt, MemoryValue{kRegSz, string_bytes(keys().endpoint_guid + L"x")}, kErrorAlreadyExists},
      {"marker too long to be ours", false, std::nullopt, MemoryValue{kRegSz, string_bytes(std::wstring(60, L'A'))}, kErrorAlreadyExists},
      {"marker as a number", false, std::nullopt, MemoryValue{kRegDword, dword_bytes(1)}, kErrorAlreadyExists},
      {"our marker", false, string_bytes(L"Tessaron Voice"), MemoryValue{kRegSz, string_bytes(keys().endpoint_guid)}, kSuccess},
      {"removal without marker", true, string_bytes(L"Tessaron Voice"), std::nullopt, kErrorAlreadyExists},
      {"removal of another microphone's class", true, std::nullopt, MemoryValue{kRegSz, string_bytes(other_guid)}, kErrorAlreadyExists},
  };
  for (const OwnershipCase& c : cases) {
    MemoryRegistry fresh;
    fresh.put_key(keys().fx_properties_key);
    // A removal case gets its list entry here and both registration keys further down. Otherwise
    // it would stop at kErrorNotFound or kErrorFileNotFound and not reach a verdict on ownership.
    if (c.removing) fresh.put(keys().fx_properties_key, kModeListValue, kRegMultiSz, multi_string_bytes(std::vector<std::wstring>{keys().class_id}));
    fresh.put_key(class_path());
    if (c.default_value) fresh.put(class_path(), L"", kRegSz, *c.default_value);
    if (c.marker) fresh.put(class_path(), kEndpointMarkerValue, c.marker->type, c.marker->data);
    if (c.removing) {
      fresh.put_key(class_path() + L"\\InprocServer32");
      fresh.put_key(apo_path());
    }
    const MemoryTree before = fresh.tree();
    MemoryInstallFiles fresh_files;
    const WinError result = change_voice_processing(fresh, fresh_files, keys(), c.removing ? 0 : kWord);
    EXPECT_EQ(result, c.expected) << c.what;
    if (c.expected != kSuccess) {
      EXPECT_EQ(fresh.tree(), before) << c.what;
    }
  }
}

// List entry and marker are in order, so the removal gets past both checks and fails on the absent
// keys. The tree comparison shows that the list entry is not lost on the way.
TEST_F(Install, RemovalOfAMissingRegistrationKeyFails) {
  set_mode_list({keys().class_id});
  registry.put(class_path(), kEndpointMarkerValue, kRegSz, string_bytes(keys().endpoint_guid));
  const MemoryTree before = registry.tree();  // no InprocServer32, no AudioProcessingObjects key
  EXPECT_EQ(change(0), kErrorFileNotFound);
  EXPECT_EQ(registry.tree(), before);
}

TEST_F(Install, FileFailuresDiscardTheRegistryChanges) {
  // The arrange lambdas capture nothing, which is what lets them convert to a plain function
  // pointer.
  struct FileCase {
    const char* what;
    void (*arrange)(MemoryInstallFiles&);
    WinError expected;
  };
  // A file that already exists with other bytes is an error and is not replaced. Failures to write
  // end as kErrorWriteFault, while the error from creating the folder is passed through as it is,
  // here 5.
  const FileCase cases[] = {
      {"different DLL in place", [](MemoryInstallFiles& f) { f.files[L"C:\\Program Files\\Tessaron Voice\\TessaronVoice-1.4.0.dll"] = {'M', 'Z', 9}; }, kErrorWriteFault},
      {"different notices in place", [](MemoryInstallFiles& f) { f.files[L"C:\\Program Files\\Tessaron Voice\\Notices-1.4.0.txt"] = {'x'}; }, kErrorWriteFault},
      {"no DLL resource", [](MemoryInstallFiles& f) { f.resources.erase(4); }, kErrorWriteFault},
      {"settings file refused", [](MemoryInstallFiles& f) { f.settings_refused = true; }, kErrorWriteFault},
      {"folder is a reparse point", [](MemoryInstallFiles& f) { f.dir_reparse_point = true; }, kErrorAccessDenied},
      {"folder cannot be made", [](MemoryInstallFiles& f) { f.create_directory_error = 5; }, 5},
      {"no Program Files", [](MemoryInstallFiles& f) { f.dir.reset(); }, kErrorPathNotFound},
  };
  for (const FileCase& c : cases) {
    MemoryRegistry fresh;
    fresh.put_key(keys().fx_properties_key);
    const MemoryTree before = fresh.tree();
    MemoryInstallFiles fresh_files;
    c.arrange(fresh_files);
    // Copied after arrange, so it holds exactly the files that were in place before the run. Files
    // the run itself adds before failing are not checked.
    const auto files_before = fresh_files.files;
    EXPECT_EQ(change_voice_processing(fresh, fresh_files, keys(), kWord), c.expected) << c.what;
    EXPECT_EQ(fresh.tree(), before) << c.what;
    // An existing file is never overwritten.
    for (const auto& [path, bytes] : files_before) EXPECT_EQ(fresh_files.files.at(path), bytes) << c.what;
  }
}

TEST_F(Install, ModeListAboveSixtyFourKilobytes) {
  // The limit is inclusive: 65536 bytes are accepted and 65538, one UTF-16 unit more, are refused.
  // The accepted value is all zeros, which reads as an empty list, so the installation can go on.
  registry.put(keys().fx_properties_key, kModeListValue, kRegMultiSz, std::vector<std::uint8_t>(65538, 0x41));
  EXPECT_EQ(change(kWord), kErrorInvalidData);
  registry.put(keys().fx_properties_key, kModeListValue, kRegMultiSz, std::vector<std::uint8_t>(65536, 0));
  EXPECT_EQ(change(kWord), kSuccess);
}

TEST_F(Install, MissingEndpointKey) {
  // Uses its own registry because the fixture's already has the endpoint key. The empty tree
  // afterwards shows that no class key was created before the failure.
  MemoryRegistry empty;
  EXPECT_EQ(change_voice_processing(empty, files, keys(), kWord), kErrorFileNotFound);
  EXPECT_TRUE(empty.tree().empty());
}

// Every registry call of a run, made to fail in turn, leaves the registry exactly as before and
// is the run's result.
void break_every_step(const std::function<void(MemoryRegistry&)>& arrange, std::uint32_t word) {
  constexpr WinError kInjected = 1359;
  // Each round builds everything anew and fails one call later than the round before. There is no
  // upper bound in the loop itself; it ends once a run makes fewer calls than the step to fail.
  for (unsigned step = 1;; ++step) {
    MemoryRegistry registry;
    arrange(registry);
    const MemoryTree before = registry.tree();
    MemoryInstallFiles files;
    // The installation that arranges a removal writes to its own files object, so the state of the
    // folder has to be set here by hand.
    files.dir_created = word == 0;
    // Armed after arrange, so that the failure can only hit the run under test.
    registry.fail_call(step, kInjected);
    const WinError result = change_voice_processing(registry, files, keys(), word);
    // The run finished before reaching the failing call, so every call has had its turn and this
    // run must succeed.
    if (registry.calls() < step) {
      EXPECT_EQ(result, kSuccess);
      // The loop ends one step past the last call, so a step above 10 means that the run made at
      // least ten registry calls.
      EXPECT_GT(step, 10u);  // the run really went through the registry
      return;
    }
    EXPECT_EQ(result, kInjected) << "step " << step;
    EXPECT_EQ(registry.tree(), before) << "step " << step;
  }
}

TEST(InstallFailures, EveryStepOfAnInstallation) {
  break_every_step([](MemoryRegistry& r) { r.put_key(keys().fx_properties_key); }, kWord);
}

TEST(InstallFailures, EveryStepOfARemoval) {
  // A removal needs a complete installation to work on; on a bare endpoint key it would end in
  // kErrorNotFound. The ASSERT leaves only this lambda on failure, not the test.
  break_every_step([](MemoryRegistry& r) {
    r.put_key(keys().fx_properties_key);
    MemoryInstallFiles files;
    ASSERT_EQ(change_voice_processing(r, files, keys(), kWord), kSuccess);
  }, 0);
}

TEST(HelperRun, CommandLineToExitCode) {
  const std::wstring id = kId;
  struct RunCase {
    std::wstring arguments;
    WinError expected;
  };
  // 2041 is 0x7F9. 1017 is 0x3F9, the same word without 0x400, and 4000 is 0xFA0, which has a bit
  // above 0x7FF. The refused ids differ from the good one in one respect each: extra characters at
  // the end, the prefix 0.0.0, an underscore for a hyphen, or sixteen zeros as the last digits.
  const RunCase cases[] = {
      {L"--voice 2041 " + id, kSuccess},
      {L"--voice 2041 " + id + L" more", kErrorInvalidParameter},
      {L"--voice 4000 " + id, kErrorInvalidParameter},
      {L"--voice 1017 " + id, kErrorInvalidParameter},
      {L"--voice -1 " + id, kErrorInvalidParameter},
      {L"--voice 0 " + id, kErrorNotFound},  // accepted as removal; nothing installed
      {L"--voice 2041 {0.0.1.00000000}.{aaaaaaaa-bbbb-cccc-dddd-eeeeeeeeeeee}" + std::wstring(30, L'0'), kErrorInvalidParameter},
      {L"--voice 2041 {0.0.0.00000000}.{aaaaaaaa-bbbb-cccc-dddd-eeeeeeeeeeee}", kErrorInvalidParameter},
      {L"--voice 2041 {0.0.1.00000000}.{aaaaaaaa-bbbb-cccc-dddd_eeeeeeeeeeee}", kErrorInvalidParameter},
      {L"--voice 2041 {0.0.1.00000000}.{aaaaaaaa-bbbb-cccc-0000-000000000000}", kErrorInvalidParameter},
  };
  for (const RunCase& c : cases) {
    MemoryRegistry registry;
    registry.put_key(keys().fx_properties_key);
    const MemoryTree before = registry.tree();
    MemoryInstallFiles files;
    // The arguments are plain ASCII, so narrowing them character by character for the message
    // loses nothing.
    EXPECT_EQ(run_voice_helper(c.arguments, registry, files), c.expected) << std::string(c.arguments.begin(), c.arguments.end());
    if (c.expected != kSuccess) {
      EXPECT_EQ(registry.tree(), before);
      EXPECT_TRUE(files.files.empty());
    }
  }
}

}  // namespace
}  // namespace tessaron::voice
