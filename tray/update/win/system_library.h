#pragma once
// A DLL outside the KnownDLLs list, loaded from System32 only (never from the executable's
// folder, which a user may be able to write), with its functions resolved by name.
//
// Once loaded, the DLL stays for the life of the process (it is pinned). Such libraries run
// threads of their own that outlive the calls which started them: WinHTTP resolves a host name
// with a timeout on a pool thread, which wakes the waiting caller and then still returns
// through WinHTTP's code, and it closes idle connections later from a thread of its own.
// Unloading the DLL when the last handle is closed pulls that code from under those threads,
// and the process dies executing freed memory. A pinned DLL also ignores a FreeLibrary from
// anywhere else.

#include <windows.h>

#include <bit>

namespace tessaron::update {

class SystemLibrary {
 public:
  explicit SystemLibrary(const wchar_t* name) : module_(LoadLibraryExW(name, nullptr, LOAD_LIBRARY_SEARCH_SYSTEM32)) {
    // The reference taken here is never released, so the DLL stays even where pinning is refused.
    HMODULE pinned = nullptr;
    if (module_) {
      GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_PIN,
                         reinterpret_cast<LPCWSTR>(module_), &pinned);
    }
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
