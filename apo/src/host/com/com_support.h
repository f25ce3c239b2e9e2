#pragma once
// Small helpers every COM entry point of the DLL uses.

#include <windows.h>

#include <new>

#include "apo/src/host/apo_result.h"
#include "apo/src/host/class_identifier.h"

namespace tessaron::host::com {

// The portable results are Windows' own values.
static_assert(kOk == S_OK && kFalse == S_FALSE && kPointer == E_POINTER && kNoInterface == E_NOINTERFACE);
static_assert(kOutOfMemory == E_OUTOFMEMORY && kFail == E_FAIL);
static_assert(kNoAggregation == CLASS_E_NOAGGREGATION && kClassNotAvailable == CLASS_E_CLASSNOTAVAILABLE);

inline Guid to_guid(const GUID& g) noexcept {
  Guid out;
  out.data1 = g.Data1;
  out.data2 = g.Data2;
  out.data3 = g.Data3;
  for (int i = 0; i < 8; ++i) out.data4[i] = g.Data4[i];
  return out;
}

inline GUID to_windows_guid(const Guid& g) noexcept {
  GUID out;
  out.Data1 = static_cast<unsigned long>(g.data1);
  out.Data2 = g.data2;
  out.Data3 = g.data3;
  for (int i = 0; i < 8; ++i) out.Data4[i] = g.data4[i];
  return out;
}

constexpr bool same_guid(const GUID& a, const Guid& b) noexcept {
  if (a.Data1 != b.data1 || a.Data2 != b.data2 || a.Data3 != b.data3) return false;
  for (int i = 0; i < 8; ++i) {
    if (a.Data4[i] != b.data4[i]) return false;
  }
  return true;
}

// The address behind a REFIID/REFCLSID. Callers written in C can pass a null one, while the
// compiler may assume a reference is never null and drop the check; the empty asm hides what
// it knows.
template <class T>
inline const T* address_of(const T& ref) noexcept {
  const T* p = &ref;
  asm("" : "+r"(p));
  return p;
}

// Runs a COM method body so that no exception leaves the method.
template <class Body>
HRESULT guarded(Body&& body) noexcept {
  try {
    return body();
  } catch (const std::bad_alloc&) {
    return E_OUTOFMEMORY;
  } catch (...) {
    return E_FAIL;
  }
}

}  // namespace tessaron::host::com
