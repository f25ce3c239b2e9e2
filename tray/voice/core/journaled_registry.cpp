#include "tray/voice/core/journaled_registry.h"

#include <map>
#include <optional>

#include "tray/voice/core/memory_registry.h"
#include "tray/voice/core/registry_values.h"

namespace tessaron::voice {

namespace {

// Values are kept whole to be put back; nothing the helper touches comes near this.
constexpr std::uint32_t kLargestValue = 1u << 24;

// What the transaction knows of one key beyond the plain registry.
struct StagedKey {
  bool present = true;
  // The plain key's values do not show through: the key was created by this transaction, or
  // deleted by it (and perhaps created again).
  bool fresh = false;
  std::map<std::wstring, std::optional<MemoryValue>, CaseLess> values;  // nullopt: removed
};

struct Change {
  enum class Kind { CreateKey, DeleteKey, SetValue, RemoveValue };
  Kind kind;
  std::wstring path;
  std::wstring name;
  MemoryValue value;
};

// What undoes one applied change.
struct Undo {
  Change::Kind kind;
  std::wstring path;
  std::vector<std::wstring> created;  // CreateKey: the keys it made, parents first
  std::wstring name;
  std::optional<MemoryValue> before;  // SetValue, RemoveValue: the value it replaced
  std::vector<std::pair<std::wstring, MemoryValue>> values;  // DeleteKey: the key's values
};

bool is_below(std::wstring_view path, std::wstring_view parent) {
  return path.size() > parent.size() + 1 && path[parent.size()] == L'\\' &&
         equal_ignoring_case(path.substr(0, parent.size()), parent);
}

// The value as `key` holds it: nullopt when missing, else the value or the failure's code.
struct PlainValue {
  WinError status = kSuccess;
  std::optional<MemoryValue> value;
};

PlainValue read_whole(RegistryKey& key, std::wstring_view name) {
  const RegistryValue read = key.query(name, kLargestValue);
  if (read.status == kErrorFileNotFound) return {};
  if (read.status != kSuccess) return {read.status, std::nullopt};
  return {kSuccess, MemoryValue{read.type, read.data}};
}

class JournaledTransaction;

class JournaledKey final : public RegistryKey {
 public:
  JournaledKey(JournaledTransaction& owner, std::wstring path, bool writable)
      : owner_(owner), path_(std::move(path)), writable_(writable) {}
  RegistryValue query(std::wstring_view name, std::uint32_t max_bytes) override;
  WinError set(std::wstring_view name, std::uint32_t type, std::span<const std::uint8_t> data) override;
  WinError remove(std::wstring_view name) override;

 private:
  JournaledTransaction& owner_;
  std::wstring path_;
  bool writable_;
};

class JournaledTransaction final : public RegistryTransaction {
 public:
  explicit JournaledTransaction(PlainRegistry& plain) : plain_(plain) {}

  OpenedKey open_key(std::wstring_view path, KeyAccess access) override {
    OpenedKey result;
    if (!exists(path)) return result;
    result.status = kSuccess;
    result.key = std::make_unique<JournaledKey>(*this, std::wstring(path), access != KeyAccess::Read);
    return result;
  }

  OpenedKey create_key(std::wstring_view path, KeyAccess access) override {
    OpenedKey result;
    if (committed_) { result.status = kErrorGenFailure; return result; }
    for (std::size_t at = path.find(L'\\'); at != std::wstring_view::npos; at = path.find(L'\\', at + 1))
      stage_present(path.substr(0, at));
    stage_present(path);
    journal_.push_back({Change::Kind::CreateKey, std::wstring(path), {}, {}});
    result.status = kSuccess;
    result.key = std::make_unique<JournaledKey>(*this, std::wstring(path), access != KeyAccess::Read);
    return result;
  }

  // A subkey that only the plain registry holds is found when the deletion is applied: the
  // commit then fails and undoes itself.
  WinError delete_key(std::wstring_view path) override {
    if (committed_) return kErrorGenFailure;
    if (!exists(path)) return kErrorFileNotFound;
    for (const auto& [staged_path, key] : staged_)
      if (key.present && is_below(staged_path, path)) return kErrorAccessDenied;
    StagedKey& key = staged_[std::wstring(path)];
    key.present = false;
    key.fresh = true;
    key.values.clear();
    journal_.push_back({Change::Kind::DeleteKey, std::wstring(path), {}, {}});
    return kSuccess;
  }

  WinError commit() override {
    if (committed_) return kErrorGenFailure;
    std::vector<Undo> applied;
    for (const Change& change : journal_) {
      Undo undo;
      if (const WinError failed = apply(change, undo)) {
        for (auto it = applied.rbegin(); it != applied.rend(); ++it) revert(*it);
        return failed;
      }
      applied.push_back(std::move(undo));
    }
    committed_ = true;
    return kSuccess;
  }

  // The key handles' side.
  RegistryValue query(const std::wstring& path, std::wstring_view name, std::uint32_t max_bytes) {
    RegistryValue result;
    if (!exists(path)) { result.status = kErrorKeyDeleted; return result; }
    auto staged = staged_.find(path);
    if (staged != staged_.end()) {
      auto value = staged->second.values.find(name);
      if (value != staged->second.values.end()) {
        if (!value->second) return result;
        result.type = value->second->type;
        result.size = static_cast<std::uint32_t>(value->second->data.size());
        if (result.size > max_bytes) { result.status = kErrorMoreData; return result; }
        result.data = value->second->data;
        result.status = kSuccess;
        return result;
      }
      if (staged->second.fresh) return result;
    }
    OpenedKey key = plain_.open_key(path, KeyAccess::Read);
    if (key.status != kSuccess) { result.status = key.status; return result; }
    return key.key->query(name, max_bytes);
  }

  WinError set(const std::wstring& path, std::wstring_view name, std::uint32_t type,
               std::span<const std::uint8_t> data) {
    if (committed_) return kErrorGenFailure;
    if (!exists(path)) return kErrorKeyDeleted;
    MemoryValue value{type, {data.begin(), data.end()}};
    staged_[path].values[std::wstring(name)] = value;
    journal_.push_back({Change::Kind::SetValue, path, std::wstring(name), std::move(value)});
    return kSuccess;
  }

  WinError remove(const std::wstring& path, std::wstring_view name) {
    if (committed_) return kErrorGenFailure;
    const RegistryValue current = query(path, name, kLargestValue);
    if (current.status != kSuccess) return current.status;
    staged_[path].values[std::wstring(name)] = std::nullopt;
    journal_.push_back({Change::Kind::RemoveValue, path, std::wstring(name), {}});
    return kSuccess;
  }

 private:
  bool exists(std::wstring_view path) {
    auto staged = staged_.find(path);
    if (staged != staged_.end()) return staged->second.present;
    return plain_.open_key(path, KeyAccess::Read).status == kSuccess;
  }

  void stage_present(std::wstring_view path) {
    auto staged = staged_.find(path);
    if (staged == staged_.end()) {
      if (plain_.open_key(path, KeyAccess::Read).status == kSuccess) return;
      staged_[std::wstring(path)].fresh = true;
      return;
    }
    staged->second.present = true;
  }

  WinError apply(const Change& change, Undo& undo) {
    undo.kind = change.kind;
    undo.path = change.path;
    undo.name = change.name;
    switch (change.kind) {
      case Change::Kind::CreateKey: {
        const std::wstring_view path = change.path;
        for (std::size_t at = path.find(L'\\');; at = path.find(L'\\', at + 1)) {
          const std::wstring_view prefix = path.substr(0, at);
          if (plain_.open_key(prefix, KeyAccess::Read).status != kSuccess) undo.created.emplace_back(prefix);
          if (at == std::wstring_view::npos) break;
        }
        const OpenedKey created = plain_.create_key(change.path, KeyAccess::Read);
        if (created.status != kSuccess) {
          // It may have made some of the parents before failing.
          revert(undo);
          return created.status;
        }
        return kSuccess;
      }
      case Change::Kind::DeleteKey: {
        const ValueNames names = plain_.value_names(change.path);
        if (names.status != kSuccess) return names.status;
        OpenedKey key = plain_.open_key(change.path, KeyAccess::Read);
        if (key.status != kSuccess) return key.status;
        for (const std::wstring& name : names.names) {
          PlainValue value = read_whole(*key.key, name);
          if (value.status != kSuccess) return value.status;
          if (value.value) undo.values.emplace_back(name, std::move(*value.value));
        }
        key.key.reset();
        return plain_.delete_key(change.path);
      }
      case Change::Kind::SetValue:
      case Change::Kind::RemoveValue: {
        OpenedKey key = plain_.open_key(change.path, KeyAccess::ReadWrite);
        if (key.status != kSuccess) return key.status;
        PlainValue before = read_whole(*key.key, change.name);
        if (before.status != kSuccess) return before.status;
        undo.before = std::move(before.value);
        if (change.kind == Change::Kind::SetValue) return key.key->set(change.name, change.value.type, change.value.data);
        return key.key->remove(change.name);
      }
    }
    return kErrorGenFailure;
  }

  // Best effort: a step that cannot be undone does not stop the others.
  void revert(const Undo& undo) {
    switch (undo.kind) {
      case Change::Kind::CreateKey:
        for (auto it = undo.created.rbegin(); it != undo.created.rend(); ++it) plain_.delete_key(*it);
        return;
      case Change::Kind::DeleteKey: {
        OpenedKey key = plain_.create_key(undo.path, KeyAccess::ReadWrite);
        if (key.status != kSuccess) return;
        for (const auto& [name, value] : undo.values) key.key->set(name, value.type, value.data);
        return;
      }
      case Change::Kind::SetValue:
      case Change::Kind::RemoveValue: {
        OpenedKey key = plain_.open_key(undo.path, KeyAccess::ReadWrite);
        if (key.status != kSuccess) return;
        if (undo.before)
          key.key->set(undo.name, undo.before->type, undo.before->data);
        else
          key.key->remove(undo.name);
        return;
      }
    }
  }

  PlainRegistry& plain_;
  std::map<std::wstring, StagedKey, CaseLess> staged_;
  std::vector<Change> journal_;
  bool committed_ = false;
};

RegistryValue JournaledKey::query(std::wstring_view name, std::uint32_t max_bytes) {
  return owner_.query(path_, name, max_bytes);
}

WinError JournaledKey::set(std::wstring_view name, std::uint32_t type, std::span<const std::uint8_t> data) {
  if (!writable_) return kErrorAccessDenied;
  return owner_.set(path_, name, type, data);
}

WinError JournaledKey::remove(std::wstring_view name) {
  if (!writable_) return kErrorAccessDenied;
  return owner_.remove(path_, name);
}

// Forwards to the inner key and counts its changes.
class FailingKey final : public RegistryKey {
 public:
  FailingKey(FailingPlainRegistry& owner, std::unique_ptr<RegistryKey> inner)
      : owner_(owner), inner_(std::move(inner)) {}
  RegistryValue query(std::wstring_view name, std::uint32_t max_bytes) override {
    return inner_->query(name, max_bytes);
  }
  WinError set(std::wstring_view name, std::uint32_t type, std::span<const std::uint8_t> data) override {
    if (const WinError injected = owner_.next_change()) return injected;
    return inner_->set(name, type, data);
  }
  WinError remove(std::wstring_view name) override {
    if (const WinError injected = owner_.next_change()) return injected;
    return inner_->remove(name);
  }

 private:
  FailingPlainRegistry& owner_;
  std::unique_ptr<RegistryKey> inner_;
};

}  // namespace

BegunTransaction JournaledRegistry::begin() {
  BegunTransaction result;
  result.status = kSuccess;
  result.transaction = std::make_unique<JournaledTransaction>(plain_);
  return result;
}

WinError FailingPlainRegistry::next_change() {
  ++changes_;
  return fail_at_ != 0 && changes_ == fail_at_ ? code_ : kSuccess;
}

OpenedKey FailingPlainRegistry::wrapped(OpenedKey opened) {
  if (opened.status == kSuccess) opened.key = std::make_unique<FailingKey>(*this, std::move(opened.key));
  return opened;
}

OpenedKey FailingPlainRegistry::open_key(std::wstring_view path, KeyAccess access) {
  return wrapped(inner_.open_key(path, access));
}

OpenedKey FailingPlainRegistry::create_key(std::wstring_view path, KeyAccess access) {
  if (const WinError injected = next_change()) {
    OpenedKey failed;
    failed.status = injected;
    return failed;
  }
  return wrapped(inner_.create_key(path, access));
}

WinError FailingPlainRegistry::delete_key(std::wstring_view path) {
  if (const WinError injected = next_change()) return injected;
  return inner_.delete_key(path);
}

}  // namespace tessaron::voice
