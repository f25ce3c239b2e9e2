#pragma once
// HKEY_LOCAL_MACHINE in memory, with transactions that commit or discard as a whole. A
// transaction works on its own copy of the tree and replaces the committed tree at commit.
// Any single call (begin, open, create, delete, query, set, remove, commit) can be made to
// fail with a chosen code, so that a test can break every step of a run in turn.

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "tray/voice/core/registry.h"

namespace tessaron::voice {

struct CaseLess {
  using is_transparent = void;
  bool operator()(std::wstring_view a, std::wstring_view b) const;
};

struct MemoryValue {
  std::uint32_t type = 0;
  std::vector<std::uint8_t> data;
  friend bool operator==(const MemoryValue&, const MemoryValue&) = default;
};

struct MemoryKey {
  std::map<std::wstring, MemoryValue, CaseLess> values;
  friend bool operator==(const MemoryKey&, const MemoryKey&) = default;
};

// Full key path -> key; every parent of a key is present too.
using MemoryTree = std::map<std::wstring, MemoryKey, CaseLess>;

class MemoryRegistry final : public TransactionalRegistry, public RegistryView {
 public:
  BegunTransaction begin() override;
  // Reads the committed tree.
  OpenedKey open_key(std::wstring_view path, KeyAccess access) override;

  MemoryTree& tree() { return tree_; }
  const MemoryTree& tree() const { return tree_; }

  // Test setup on the committed tree: creates the key (and its parents) and sets the value.
  void put(std::wstring_view path, std::wstring_view name, std::uint32_t type, std::vector<std::uint8_t> data);
  void put_key(std::wstring_view path);
  const MemoryValue* find(std::wstring_view path, std::wstring_view name) const;
  bool has_key(std::wstring_view path) const;

  // Makes call number `call` (1-based, counted from now) fail with `code`; 0 turns it off.
  void fail_call(unsigned call, WinError code);
  unsigned calls() const { return calls_; }

  // Counts the call and answers the injected failure if this is the one.
  WinError next_call();

 private:
  MemoryTree tree_;
  unsigned calls_ = 0;
  unsigned fail_at_ = 0;
  WinError fail_code_ = 0;
};

// Creates `path` and every missing parent in `tree`.
void create_path(MemoryTree& tree, std::wstring_view path);

}  // namespace tessaron::voice
