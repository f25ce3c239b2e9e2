#pragma once
// Transactions over a registry that has none of its own, for test builds of the helper where
// the kernel transaction manager is missing (Wine). A transaction records every change and
// answers reads from the plain registry with its own changes laid over it; nothing reaches the
// plain registry before commit. Commit applies the journal in order, noting before each step
// what it replaces; when a step fails, the steps already applied are undone in reverse order
// and the step's code is returned. The product never uses this: it has one kernel transaction
// per run.

#include <cstdint>
#include <string>
#include <vector>

#include "tray/voice/core/registry.h"

namespace tessaron::voice {

struct ValueNames {
  WinError status = kErrorFileNotFound;
  std::vector<std::wstring> names;
};

// A registry whose every call takes effect at once.
class PlainRegistry : public RegistryView {
 public:
  // Creates the key (and missing parents) or opens it.
  virtual OpenedKey create_key(std::wstring_view path, KeyAccess access) = 0;
  // Deletes a key without subkeys.
  virtual WinError delete_key(std::wstring_view path) = 0;
  // The names of the key's values (for putting a deleted key back).
  virtual ValueNames value_names(std::wstring_view path) = 0;
};

class JournaledRegistry final : public TransactionalRegistry {
 public:
  explicit JournaledRegistry(PlainRegistry& plain) : plain_(plain) {}
  BegunTransaction begin() override;

 private:
  PlainRegistry& plain_;
};

// A plain registry whose change number `fail_at` (1-based, counting key creations and
// deletions and value sets and removals) fails once with `code`, for showing that a failure
// at any step leaves nothing behind. 0 never fails.
class FailingPlainRegistry final : public PlainRegistry {
 public:
  FailingPlainRegistry(PlainRegistry& inner, unsigned fail_at, WinError code)
      : inner_(inner), fail_at_(fail_at), code_(code) {}
  OpenedKey open_key(std::wstring_view path, KeyAccess access) override;
  OpenedKey create_key(std::wstring_view path, KeyAccess access) override;
  WinError delete_key(std::wstring_view path) override;
  ValueNames value_names(std::wstring_view path) override { return inner_.value_names(path); }

  unsigned changes() const { return changes_; }
  // Counts one change and answers the injected failure if it is this one.
  WinError next_change();

 private:
  OpenedKey wrapped(OpenedKey opened);

  PlainRegistry& inner_;
  unsigned fail_at_;
  WinError code_;
  unsigned changes_ = 0;
};

}  // namespace tessaron::voice
