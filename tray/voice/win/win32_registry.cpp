#include "tray/voice/win/win32_registry.h"

#include <windows.h>
#include <ktmw32.h>

#include <string>

#include "tray/shell/win/unique_handle.h"
#include "tray/voice/win/win_result.h"

namespace tessaron::voice {

namespace {

class Win32Key final : public RegistryKey {
 public:
  explicit Win32Key(HKEY key) : key_(key) {}
  ~Win32Key() override { RegCloseKey(key_); }

  RegistryValue query(std::wstring_view name, std::uint32_t max_bytes) override {
    RegistryValue result;
    const std::wstring value_name(name);
    DWORD type = 0, size = 0;
    LSTATUS status = RegQueryValueExW(key_, value_name.c_str(), nullptr, &type, nullptr, &size);
    result.type = type;
    result.size = size;
    if (status != ERROR_SUCCESS) {
      result.status = static_cast<WinError>(status);
      return result;
    }
    if (size > max_bytes) {
      result.status = kErrorMoreData;
      return result;
    }
    result.data.resize(size);
    status = RegQueryValueExW(key_, value_name.c_str(), nullptr, &type, result.data.data(), &size);
    result.type = type;
    result.size = size;
    // A value that grew in between is read again by nobody: it counts as too large.
    result.status = static_cast<WinError>(status);
    if (status == ERROR_SUCCESS) result.data.resize(size); else result.data.clear();
    return result;
  }

  WinError set(std::wstring_view name, std::uint32_t type, std::span<const std::uint8_t> data) override {
    const std::wstring value_name(name);
    return static_cast<WinError>(
        RegSetValueExW(key_, value_name.c_str(), 0, type, data.data(), static_cast<DWORD>(data.size())));
  }

  WinError remove(std::wstring_view name) override {
    const std::wstring value_name(name);
    return static_cast<WinError>(RegDeleteValueW(key_, value_name.c_str()));
  }

 private:
  HKEY key_;
};

class Win32Transaction final : public RegistryTransaction {
 public:
  explicit Win32Transaction(UniqueHandle transaction) : transaction_(std::move(transaction)) {}

  // Opening goes through the transacted create call; a key that it had to create is deleted
  // again and reported missing, and the caller discards the transaction on that failure, so
  // nothing of it is ever visible. RegOpenKeyTransactedW would do the same on
  // Windows, but Wine exports it as a stub that aborts the process, where the create call
  // fails cleanly (ERROR_CALL_NOT_IMPLEMENTED); the helper must refuse cleanly there too.
  OpenedKey open_key(std::wstring_view path, KeyAccess access) override {
    const std::wstring key_path(path);
    HKEY key = nullptr;
    DWORD disposition = 0;
    const LSTATUS status = RegCreateKeyTransactedW(HKEY_LOCAL_MACHINE, key_path.c_str(), 0, nullptr,
                                                   REG_OPTION_NON_VOLATILE, key_rights(access), nullptr, &key,
                                                   &disposition, transaction_.get(), nullptr);
    if (status == ERROR_SUCCESS && disposition == REG_CREATED_NEW_KEY) {
      RegCloseKey(key);
      const WinError undone = delete_key(path);
      OpenedKey missing;
      missing.status = undone == kSuccess ? kErrorFileNotFound : undone;
      return missing;
    }
    return opened_key(status, key);
  }

  OpenedKey create_key(std::wstring_view path, KeyAccess access) override {
    const std::wstring key_path(path);
    HKEY key = nullptr;
    const LSTATUS status = RegCreateKeyTransactedW(HKEY_LOCAL_MACHINE, key_path.c_str(), 0, nullptr,
                                                   REG_OPTION_NON_VOLATILE, key_rights(access), nullptr, &key, nullptr,
                                                   transaction_.get(), nullptr);
    return opened_key(status, key);
  }

  WinError delete_key(std::wstring_view path) override {
    const std::wstring key_path(path);
    return static_cast<WinError>(
        RegDeleteKeyTransactedW(HKEY_LOCAL_MACHINE, key_path.c_str(), KEY_WOW64_64KEY, 0, transaction_.get(), nullptr));
  }

  WinError commit() override { return CommitTransaction(transaction_.get()) ? kSuccess : last_error_code(); }

 private:
  UniqueHandle transaction_;  // closing it without a commit rolls everything back
};

}  // namespace

REGSAM key_rights(KeyAccess access) {
  REGSAM sam = KEY_QUERY_VALUE | KEY_WOW64_64KEY;
  if (access != KeyAccess::Read) sam |= KEY_SET_VALUE;
  if (access == KeyAccess::ReadWriteCreate) sam |= KEY_CREATE_SUB_KEY;
  return sam;
}

OpenedKey opened_key(LSTATUS status, HKEY key) {
  OpenedKey result;
  result.status = static_cast<WinError>(status);
  if (status == ERROR_SUCCESS) result.key = std::make_unique<Win32Key>(key);
  return result;
}

BegunTransaction Win32TransactionalRegistry::begin() {
  BegunTransaction result;
  UniqueHandle transaction(CreateTransaction(nullptr, nullptr, 0, 0, 0, 0, nullptr));
  if (!transaction) {
    result.status = last_error_code();
    return result;
  }
  result.status = kSuccess;
  result.transaction = std::make_unique<Win32Transaction>(std::move(transaction));
  return result;
}

OpenedKey Win32MachineRegistry::open_key(std::wstring_view path, KeyAccess access) {
  const std::wstring key_path(path);
  HKEY key = nullptr;
  const LSTATUS status = RegOpenKeyExW(HKEY_LOCAL_MACHINE, key_path.c_str(), 0, key_rights(access), &key);
  return opened_key(status, key);
}

}  // namespace tessaron::voice
