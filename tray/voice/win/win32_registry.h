#pragma once
// HKEY_LOCAL_MACHINE through the registry's kernel-transaction calls, and plainly for reading.
// A thin translation: every decision is in tray/voice/core.

#include <windows.h>

#include "tray/voice/core/registry.h"

namespace tessaron::voice {

// Transactions of the kernel transaction manager (ktmw32, delay-loaded from System32).
class Win32TransactionalRegistry final : public TransactionalRegistry {
 public:
  BegunTransaction begin() override;
};

// Non-transacted reads of HKEY_LOCAL_MACHINE (the 64-bit view).
class Win32MachineRegistry final : public RegistryView {
 public:
  OpenedKey open_key(std::wstring_view path, KeyAccess access) override;
};

// The access rights of `access` in the 64-bit view, and a key handle that closes `key`: for
// the other registry implementations of the test builds.
REGSAM key_rights(KeyAccess access);
OpenedKey opened_key(LSTATUS status, HKEY key);

}  // namespace tessaron::voice
