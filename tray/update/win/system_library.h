#pragma once
// A DLL outside the KnownDLLs list, loaded from System32 only (never from the executable's
// folder, which a user may be able to write), with its functions resolved by name.

#include <windows.h>

#include <bit>

namespace tessaron::update {

class SystemLibrary {
 public:
  explicit SystemLibrary(const wchar_t* name) : module_(LoadLibraryExW(name, nullptr, LOAD_LIBRARY_SEARCH_SYSTEM32)) {}
  ~SystemLibrary() {
    if (module_) FreeLibrary(module_);
  }
  SystemLibrary(const SystemLibrary&) = delete;
  SystemLibrary& operator=(const SystemLibrary&) = delete;

  bool loaded() const { return module_ != nullptr; }

  // Resolves one function; false (and out null) when the DLL or the function is missing.
  template <typename Fn>
  bool resolve(const char* name, Fn*& out) const {
    const FARPROC proc = module_ ? GetProcAddress(module_, name) : nullptr;
    out = proc ? std::bit_cast<Fn*>(proc) : nullptr;
    return out != nullptr;
  }

 private:
  HMODULE module_;
};

}  // namespace tessaron::update
