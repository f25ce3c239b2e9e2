#pragma once
// The machine registry as the voice store and the voice helper see it: keys under
// HKEY_LOCAL_MACHINE, named by path, with typed byte values. A view reads; a transaction also
// changes, and nothing it changes is visible before its commit. One Win32 implementation
// (kernel transactions) and one in memory (for the decisions' tests) stand behind it.

#include <cstdint>
#include <memory>
#include <span>
#include <string_view>
#include <vector>

#include "tray/voice/core/win_error.h"

namespace tessaron::voice {

// The registry's own type numbers.
inline constexpr std::uint32_t kRegSz = 1;
inline constexpr std::uint32_t kRegDword = 4;
inline constexpr std::uint32_t kRegMultiSz = 7;

struct RegistryValue {
  WinError status = kErrorFileNotFound;  // kErrorFileNotFound: no such value
  std::uint32_t type = 0;
  std::uint32_t size = 0;  // the value's size in bytes, also when it did not fit
  std::vector<std::uint8_t> data;  // filled only on success
};

class RegistryKey {
 public:
  virtual ~RegistryKey() = default;
  // Reads a value of at most max_bytes; a larger one gives kErrorMoreData with `size` set.
  // The empty name is the key's default value.
  virtual RegistryValue query(std::wstring_view name, std::uint32_t max_bytes) = 0;
  virtual WinError set(std::wstring_view name, std::uint32_t type, std::span<const std::uint8_t> data) = 0;
  virtual WinError remove(std::wstring_view name) = 0;
};

enum class KeyAccess {
  Read,            // query values
  ReadWrite,       // query and set values
  ReadWriteCreate  // the same and create subkeys
};

struct OpenedKey {
  WinError status = kErrorFileNotFound;
  std::unique_ptr<RegistryKey> key;
};

// Non-transacted reading of HKEY_LOCAL_MACHINE.
class RegistryView {
 public:
  virtual ~RegistryView() = default;
  virtual OpenedKey open_key(std::wstring_view path, KeyAccess access) = 0;
};

// One transaction. Destroying it without a successful commit discards every change.
class RegistryTransaction : public RegistryView {
 public:
  // Creates the key and any missing parents, or opens it.
  virtual OpenedKey create_key(std::wstring_view path, KeyAccess access) = 0;
  // Deletes a key without subkeys; a missing key fails with kErrorFileNotFound.
  virtual WinError delete_key(std::wstring_view path) = 0;
  virtual WinError commit() = 0;
};

struct BegunTransaction {
  WinError status = kErrorGenFailure;
  std::unique_ptr<RegistryTransaction> transaction;
};

class TransactionalRegistry {
 public:
  virtual ~TransactionalRegistry() = default;
  virtual BegunTransaction begin() = 0;
};

}  // namespace tessaron::voice
