/*
 * Keys sit in one ordered map under their full path, and handles find their key by path on each
 * use. A transaction copies the committed tree when it begins; handles opened through it read and
 * change that copy, and commit writes the copy back. Handles opened on the registry itself work on
 * the committed tree at once. Handle and transaction operations, like begin and open_key, ask
 * next_call first, so an injected failure returns before anything is touched; put, put_key, find
 * and has_key are not counted. Handles and transactions hold references, so the registry must
 * outlive both, and a transaction must outlive its handles.
 */
#include "tray/voice/core/memory_registry.h"

#include <algorithm>

#include "tray/voice/core/registry_values.h"

namespace tessaron::voice {

namespace {

// Folds ASCII letters only; any other letter, such as a Cyrillic one, keeps its case and stays
// distinct.
wchar_t fold(wchar_t c) { return (c >= L'a' && c <= L'z') ? static_cast<wchar_t>(c - L'a' + L'A') : c; }

// The added backslash separates children from siblings: for "A\B" the prefix "A\B\" matches
// "A\B\C" but not "A\BC". In sorted order a child can only start at lower_bound, so one lookup
// answers.
bool has_subkeys(const MemoryTree& tree, std::wstring_view path) {
  const std::wstring prefix = std::wstring(path) + L"\\";
  auto it = tree.lower_bound(prefix);
  return it != tree.end() && it->first.size() > prefix.size() &&
         equal_ignoring_case(std::wstring_view(it->first).substr(0, prefix.size()), prefix);
}

// A handle into one tree (committed or a transaction's copy). Values are addressed by the
// key's path at each call, so a handle to a key deleted meanwhile reports it.
class MemoryKeyHandle final : public RegistryKey {
 public:
  MemoryKeyHandle(MemoryRegistry& owner, MemoryTree& tree, std::wstring path, bool writable)
      : owner_(owner), tree_(tree), path_(std::move(path)), writable_(writable) {}

  RegistryValue query(std::wstring_view name, std::uint32_t max_bytes) override {
    RegistryValue result;
    if (const WinError injected = owner_.next_call()) { result.status = injected; return result; }
    auto key = tree_.find(path_);
    if (key == tree_.end()) { result.status = kErrorKeyDeleted; return result; }
    auto value = key->second.values.find(name);
    if (value == key->second.values.end()) return result;
    // Type and size are filled in before the limit check, so a caller given kErrorMoreData learns
    // how large a buffer to ask for.
    result.type = value->second.type;
    result.size = static_cast<std::uint32_t>(value->second.data.size());
    if (result.size > max_bytes) { result.status = kErrorMoreData; return result; }
    result.data = value->second.data;
    result.status = kSuccess;
    return result;
  }

  WinError set(std::wstring_view name, std::uint32_t type, std::span<const std::uint8_t> data) override {
    if (const WinError injected = owner_.next_call()) return injected;
    // Checked before the key lookup, so a read-only handle to a deleted key reports access denied,
    // not the deletion.
    if (!writable_) return kErrorAccessDenied;
    auto key = tree_.find(path_);
    if (key == tree_.end()) return kErrorKeyDeleted;
    // Adds or replaces. Replacing "Name" through "NAME" keeps the stored spelling "Name", because
    // the map treats both as one key.
    key->second.values[std::wstring(name)] = MemoryValue{type, {data.begin(), data.end()}};
    return kSuccess;
  }

  WinError remove(std::wstring_view name) override {
    if (const WinError injected = owner_.next_call()) return injected;
    if (!writable_) return kErrorAccessDenied;
    auto key = tree_.find(path_);
    if (key == tree_.end()) return kErrorKeyDeleted;
    auto value = key->second.values.find(name);
    if (value == key->second.values.end()) return kErrorFileNotFound;
    key->second.values.erase(value);
    return kSuccess;
  }

 private:
  MemoryRegistry& owner_;
  MemoryTree& tree_;
  // Owned copy, so the caller's view may go away. If the key is deleted and created again under
  // this path, the handle works on the new key.
  std::wstring path_;
  bool writable_;
};

class MemoryTransaction final : public RegistryTransaction {
 public:
  MemoryTransaction(MemoryRegistry& owner) : owner_(owner), copy_(owner.tree()) {}

  OpenedKey open_key(std::wstring_view path, KeyAccess access) override {
    OpenedKey result;
    if (const WinError injected = owner_.next_call()) { result.status = injected; return result; }
    if (!copy_.contains(path)) return result;
    result.status = kSuccess;
    result.key = std::make_unique<MemoryKeyHandle>(owner_, copy_, std::wstring(path), access != KeyAccess::Read);
    return result;
  }

  OpenedKey create_key(std::wstring_view path, KeyAccess access) override {
    OpenedKey result;
    if (const WinError injected = owner_.next_call()) { result.status = injected; return result; }
    if (committed_) { result.status = kErrorGenFailure; return result; }
    // Existing keys keep their values, so creating a key that is already there simply opens it.
    create_path(copy_, path);
    result.status = kSuccess;
    result.key = std::make_unique<MemoryKeyHandle>(owner_, copy_, std::wstring(path), access != KeyAccess::Read);
    return result;
  }

  WinError delete_key(std::wstring_view path) override {
    if (const WinError injected = owner_.next_call()) return injected;
    auto key = copy_.find(path);
    if (key == copy_.end()) return kErrorFileNotFound;
    // Children must be deleted first; this keeps the rule that every parent of a key is present.
    if (has_subkeys(copy_, path)) return kErrorAccessDenied;
    copy_.erase(key);
    return kSuccess;
  }

  WinError commit() override {
    // An injected failure leaves both the committed tree and committed_ unchanged, so the same
    // transaction can try again.
    if (const WinError injected = owner_.next_call()) return injected;
    if (committed_) return kErrorGenFailure;
    // Copied, not moved, so handles of this transaction still find their keys afterwards. Changes
    // made to the committed tree since begin are replaced.
    owner_.tree() = copy_;
    committed_ = true;
    return kSuccess;
  }

 private:
  MemoryRegistry& owner_;
  MemoryTree copy_;
  bool committed_ = false;
};

}  // namespace

bool CaseLess::operator()(std::wstring_view a, std::wstring_view b) const {
  return std::lexicographical_compare(a.begin(), a.end(), b.begin(), b.end(),
                                      [](wchar_t x, wchar_t y) { return fold(x) < fold(y); });
}

// For "A\B\C" this adds "A", then "A\B", then the full path, skipping those present. Pass no
// trailing backslash: "A\" would add both "A" and "A\".
void create_path(MemoryTree& tree, std::wstring_view path) {
  for (std::size_t at = path.find(L'\\'); at != std::wstring_view::npos; at = path.find(L'\\', at + 1))
    tree.try_emplace(std::wstring(path.substr(0, at)));
  tree.try_emplace(std::wstring(path));
}

BegunTransaction MemoryRegistry::begin() {
  BegunTransaction result;
  if (const WinError injected = next_call()) { result.status = injected; return result; }
  result.status = kSuccess;
  result.transaction = std::make_unique<MemoryTransaction>(*this);
  return result;
}

OpenedKey MemoryRegistry::open_key(std::wstring_view path, KeyAccess access) {
  OpenedKey result;
  if (const WinError injected = next_call()) { result.status = injected; return result; }
  if (!tree_.contains(path)) return result;
  result.status = kSuccess;
  result.key = std::make_unique<MemoryKeyHandle>(*this, tree_, std::wstring(path), access != KeyAccess::Read);
  return result;
}

void MemoryRegistry::put(std::wstring_view path, std::wstring_view name, std::uint32_t type,
                         std::vector<std::uint8_t> data) {
  create_path(tree_, path);
  // create_path has just ensured the key, so find cannot return end here.
  tree_.find(path)->second.values[std::wstring(name)] = MemoryValue{type, std::move(data)};
}

void MemoryRegistry::put_key(std::wstring_view path) { create_path(tree_, path); }

// The pointer leads into the committed tree; do not keep it across a commit or the removal of the
// value.
const MemoryValue* MemoryRegistry::find(std::wstring_view path, std::wstring_view name) const {
  auto key = tree_.find(path);
  if (key == tree_.end()) return nullptr;
  auto value = key->second.values.find(name);
  return value == key->second.values.end() ? nullptr : &value->second;
}

bool MemoryRegistry::has_key(std::wstring_view path) const { return tree_.contains(path); }

void MemoryRegistry::fail_call(unsigned call, WinError code) {
  calls_ = 0;
  fail_at_ = call;
  fail_code_ = code;
}

WinError MemoryRegistry::next_call() {
  ++calls_;
  // Fires once, as the counter moves on: after fail_call(3, code) two calls pass, the third gets
  // the code and the fourth passes.
  return (fail_at_ != 0 && calls_ == fail_at_) ? fail_code_ : kSuccess;
}

}  // namespace tessaron::voice
