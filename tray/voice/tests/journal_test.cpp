// Journaled transactions over a plain in-memory registry: the helper's runs through them end
// in exactly the tree that whole-tree transactions give, nothing shows before the commit, and
// a failure at any step of the commit leaves the registry as it was.

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "tray/voice/core/install_layout.h"
#include "tray/voice/core/journaled_registry.h"
#include "tray/voice/core/memory_registry.h"
#include "tray/voice/core/registry_values.h"
#include "tray/voice/core/voice_install.h"
#include "tray/voice/tests/memory_files.h"

namespace tessaron::voice {
namespace {

using testing::MemoryInstallFiles;

const std::wstring kId = L"{0.0.1.00000000}.{aaaaaaaa-bbbb-cccc-dddd-eeeeeeeeeeee}";
constexpr std::uint32_t kWord = 0x7F9;

VoiceEndpointKeys keys() { return parse_voice_endpoint(kId).keys; }

// Compares the separator position as well as the prefix, so a sibling with a longer name does not
// count: for A\B the key A\B\Hidden matches, while A\BC has a C where the backslash should be. The
// key itself is too short to match.
bool has_subkeys(const MemoryTree& tree, std::wstring_view path) {
  for (const auto& [key, unused] : tree)
    if (key.size() > path.size() + 1 && key[path.size()] == L'\\' &&
        equal_ignoring_case(std::wstring_view(key).substr(0, path.size()), path))
      return true;
  return false;
}

// The committed tree of a MemoryRegistry, changed call by call.
class MemoryPlainRegistry final : public PlainRegistry {
 public:
  // Keeps only a reference, so the MemoryRegistry has to outlive this object and any
  // JournaledRegistry built on it.
  explicit MemoryPlainRegistry(MemoryRegistry& registry) : registry_(registry) {}
  OpenedKey open_key(std::wstring_view path, KeyAccess access) override { return registry_.open_key(path, access); }
  // Works on the committed tree directly, without a transaction, so the key is visible in target
  // at once. That is what lets the tests see whether the journal writes too early.
  OpenedKey create_key(std::wstring_view path, KeyAccess access) override {
    create_path(registry_.tree(), path);
    return registry_.open_key(path, access);
  }
  // Refuses a key that still has subkeys, as the Windows registry call does.
  // DeletionBlockedAtTheCommitIsUndone relies on this refusal to make a commit fail halfway.
  WinError delete_key(std::wstring_view path) override {
    auto key = registry_.tree().find(path);
    if (key == registry_.tree().end()) return kErrorFileNotFound;
    if (has_subkeys(registry_.tree(), path)) return kErrorAccessDenied;
    registry_.tree().erase(key);
    return kSuccess;
  }
  // Success is set only once the key is found, so a key without values (success, no names) stays
  // distinct from a key that does not exist.
  ValueNames value_names(std::wstring_view path) override {
    ValueNames result;
    auto key = registry_.tree().find(path);
    if (key == registry_.tree().end()) return result;
    result.status = kSuccess;
    for (const auto& [name, unused] : key->second.values) result.names.push_back(name);
    return result;
  }

 private:
  MemoryRegistry& registry_;
};

// arrange prepares the registry, then word is applied as the run under test: zero for a removal,
// otherwise an installation.
struct Scenario {
  const char* name;
  std::function<void(MemoryRegistry&)> arrange;
  std::uint32_t word;
};

// Expects the endpoint key to exist already. The files object is thrown away, so only the registry
// state carries over to the run under test.
void installed(MemoryRegistry& r) {
  MemoryInstallFiles files;
  ASSERT_EQ(change_voice_processing(r, files, keys(), kWord), kSuccess);
}

// Both scenario tests share this list, and the arrange functions let every run start from a fresh
// registry. The prefix "refused" in a name has a meaning: FailureAtEveryStepOfTheCommitUndoesIt
// uses it to excuse a scenario from making any changes.
const std::vector<Scenario>& scenarios() {
  static const std::vector<Scenario> all = {
      {"fresh install", [](MemoryRegistry& r) { r.put_key(keys().fx_properties_key); }, kWord},
      {"install beside another class and the driver's modes",
       [](MemoryRegistry& r) {
         r.put(keys().fx_properties_key, kModeListValue, kRegMultiSz, multi_string_bytes(std::vector<std::wstring>{L"{OTHER}"}));
         // Byte for byte the set an installation would write, but already present, so the run has
         // to leave it alone and not mark it as added.
         r.put(keys().fx_properties_key, kModeSetValue, kRegMultiSz, mode_set_bytes());
       },
       kWord},
      {"reinstall",
       [](MemoryRegistry& r) {
         r.put_key(keys().fx_properties_key);
         installed(r);
       },
       0x7F1},
      {"removal of the last class",
       [](MemoryRegistry& r) {
         r.put_key(keys().fx_properties_key);
         installed(r);
       },
       0},
      {"removal beside another class",
       [](MemoryRegistry& r) {
         // put creates the endpoint key along with the value, so no put_key is needed before
         // installed.
         r.put(keys().fx_properties_key, kModeListValue, kRegMultiSz, multi_string_bytes(std::vector<std::wstring>{L"{OTHER}"}));
         installed(r);
       },
       0},
      {"refused: the driver's own mode effect",
       [](MemoryRegistry& r) { r.put(keys().fx_properties_key, kDriverModeEffectValue, kRegSz, {'x', 0}); }, kWord},
  };
  return all;
}

TEST(Journal, HelperRunsEndAsWholeTreeTransactionsDo) {
  for (const Scenario& s : scenarios()) {
    SCOPED_TRACE(s.name);
    // The reference run uses the MemoryRegistry's own transactions and sets the result that the
    // journal has to reproduce, refusals included.
    MemoryRegistry reference;
    s.arrange(reference);
    MemoryInstallFiles reference_files;
    reference_files.dir_created = s.word == 0;
    const WinError expected = change_voice_processing(reference, reference_files, keys(), s.word);

    MemoryRegistry target;
    s.arrange(target);
    // The layers stack up: the helper talks to the journal, the journal commits through plain, and
    // plain edits target's tree. Each is declared after the one it refers to, so it is destroyed
    // first.
    MemoryPlainRegistry plain(target);
    JournaledRegistry journaled(plain);
    MemoryInstallFiles files;
    files.dir_created = s.word == 0;
    EXPECT_EQ(change_voice_processing(journaled, files, keys(), s.word), expected);
    EXPECT_EQ(target.tree(), reference.tree());
    EXPECT_EQ(files.settings, reference_files.settings);
  }
}

TEST(Journal, ChangesShowInsideTheTransactionAndOnlyThere) {
  MemoryRegistry target;
  target.put(L"A\\B", L"kept", kRegDword, {1, 0, 0, 0});
  // One value to overwrite and one to delete, so that both kinds of pending change cover something
  // already committed.
  target.put(L"A\\B", L"gone", kRegDword, {2, 0, 0, 0});
  const MemoryTree before = target.tree();
  MemoryPlainRegistry plain(target);
  JournaledRegistry journaled(plain);
  BegunTransaction begun = journaled.begin();
  ASSERT_EQ(begun.status, kSuccess);
  RegistryTransaction& t = *begun.transaction;

  OpenedKey b = t.open_key(L"A\\B", KeyAccess::ReadWrite);
  ASSERT_EQ(b.status, kSuccess);
  const std::vector<std::uint8_t> seven{7, 0, 0, 0};
  EXPECT_EQ(b.key->set(L"kept", kRegDword, seven), kSuccess);
  EXPECT_EQ(b.key->remove(L"gone"), kSuccess);
  EXPECT_EQ(b.key->remove(L"gone"), kErrorFileNotFound);
  EXPECT_EQ(b.key->query(L"kept", 4).data, seven);
  // The number is the largest size the caller accepts: the value has four bytes, so 4 succeeds and
  // 3 gives kErrorMoreData.
  EXPECT_EQ(b.key->query(L"kept", 3).status, kErrorMoreData);
  EXPECT_EQ(b.key->query(L"gone", 4).status, kErrorFileNotFound);

  ASSERT_EQ(t.create_key(L"A\\C\\D", KeyAccess::ReadWrite).status, kSuccess);
  // Creating A\C\D also creates A\C, and the transaction sees this parent before anything is
  // committed.
  EXPECT_EQ(t.open_key(L"A\\C", KeyAccess::Read).status, kSuccess);
  EXPECT_EQ(t.delete_key(L"A\\C"), kErrorAccessDenied);  // D is still below it
  // A key deleted and made again has none of its old values.
  OpenedKey read_only = t.open_key(L"A\\B", KeyAccess::Read);
  // Access is checked when the change is made inside the transaction, not put off until the
  // commit.
  EXPECT_EQ(read_only.key->set(L"x", kRegDword, seven), kErrorAccessDenied);
  EXPECT_EQ(t.delete_key(L"A\\B"), kSuccess);
  EXPECT_EQ(t.open_key(L"A\\B", KeyAccess::Read).status, kErrorFileNotFound);
  // A handle opened before the deletion reports kErrorKeyDeleted, while opening by path reports
  // kErrorFileNotFound.
  EXPECT_EQ(b.key->query(L"kept", 4).status, kErrorKeyDeleted);
  EXPECT_EQ(t.delete_key(L"A\\B"), kErrorFileNotFound);
  OpenedKey again = t.create_key(L"A\\B", KeyAccess::ReadWrite);
  // The committed tree still holds "kept" at this point, so the journal has to remember the
  // deletion and must not fall through to the old value.
  EXPECT_EQ(again.key->query(L"kept", 4).status, kErrorFileNotFound);
  EXPECT_EQ(again.key->set(L"new", kRegSz, std::vector<std::uint8_t>{'n', 0}), kSuccess);

  EXPECT_EQ(target.tree(), before);  // nothing before the commit
  ASSERT_EQ(t.commit(), kSuccess);
  // A transaction can be committed once; the second attempt is refused.
  EXPECT_EQ(t.commit(), kErrorGenFailure);
  EXPECT_TRUE(target.has_key(L"A\\C\\D"));
  // The old values are gone for good: the commit really deletes A\B before making it again,
  // instead of just adding "new" to it.
  EXPECT_EQ(target.find(L"A\\B", L"kept"), nullptr);
  EXPECT_EQ(target.find(L"A\\B", L"gone"), nullptr);
  ASSERT_NE(target.find(L"A\\B", L"new"), nullptr);
}

TEST(Journal, DiscardedTransactionChangesNothing) {
  MemoryRegistry target;
  target.put_key(keys().fx_properties_key);
  const MemoryTree before = target.tree();
  MemoryPlainRegistry plain(target);
  JournaledRegistry journaled(plain);
  MemoryInstallFiles files;
  files.resources.erase(4);  // the DLL cannot be written: 29 after every registry change
  EXPECT_EQ(change_voice_processing(journaled, files, keys(), kWord), kErrorWriteFault);
  EXPECT_EQ(target.tree(), before);
}

// Every change of the commit, made to fail in turn, is the run's result and is undone with all
// the changes before it.
TEST(Journal, FailureAtEveryStepOfTheCommitUndoesIt) {
  constexpr WinError kInjected = 1359;
  for (const Scenario& s : scenarios()) {
    SCOPED_TRACE(s.name);
    // Ends as the number of the last change that could be made to fail, which is how many changes
    // the commit makes.
    unsigned steps = 0;
    for (unsigned step = 1;; ++step) {
      MemoryRegistry target;
      s.arrange(target);
      const MemoryTree before = target.tree();
      MemoryPlainRegistry plain(target);
      // Sits between the journal and the plain registry and fails the change with this number.
      // Reads made during the run are not what the loop steps through.
      FailingPlainRegistry failing(plain, step, kInjected);
      JournaledRegistry journaled(failing);
      MemoryInstallFiles files;
      files.dir_created = s.word == 0;
      const WinError result = change_voice_processing(journaled, files, keys(), s.word);
      // The run got by with fewer changes than step, so the failure did not come up and the
      // scenario is done.
      if (failing.changes() < step) break;
      EXPECT_EQ(result, kInjected) << "step " << step;
      EXPECT_EQ(target.tree(), before) << "step " << step;
      steps = step;
    }
    // A refused run commits nothing and leaves the loop at step 1 with steps still 0. The others
    // must have made at least four changes, or the loop would have proved very little.
    if (!std::string_view(s.name).starts_with("refused")) {
      EXPECT_GT(steps, 3u) << "the commit changed nothing";
    }
  }
}

// A subkey that only the plain registry knows stops the deletion at the commit, which then
// undoes the steps before it.
TEST(Journal, DeletionBlockedAtTheCommitIsUndone) {
  MemoryRegistry target;
  target.put(L"A\\B", L"v", kRegDword, {1, 0, 0, 0});
  target.put_key(L"A\\B\\Hidden");
  target.put(L"A", L"w", kRegDword, {2, 0, 0, 0});
  const MemoryTree before = target.tree();
  MemoryPlainRegistry plain(target);
  JournaledRegistry journaled(plain);
  BegunTransaction begun = journaled.begin();
  RegistryTransaction& t = *begun.transaction;
  OpenedKey a = t.open_key(L"A", KeyAccess::ReadWrite);
  // This value and the new key are there to be undone: after the failed commit w must be back from
  // 9 to 2 and A\New must be gone.
  ASSERT_EQ(a.key->set(L"w", kRegDword, std::vector<std::uint8_t>{9, 0, 0, 0}), kSuccess);
  ASSERT_EQ(t.create_key(L"A\\New", KeyAccess::ReadWrite).status, kSuccess);
  // Accepted here because the transaction has not come across A\B\Hidden. Compare A\C in the test
  // above, where the subkey was made in the same transaction and the deletion is refused at once.
  ASSERT_EQ(t.delete_key(L"A\\B"), kSuccess);
  EXPECT_EQ(t.commit(), kErrorAccessDenied);
  EXPECT_EQ(target.tree(), before);
}

}  // namespace
}  // namespace tessaron::voice
