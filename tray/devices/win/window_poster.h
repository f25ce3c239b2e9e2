#pragma once
// What every Core Audio callback object of the application shares: a reference count kept
// with interlocked operations (callbacks arrive on the system's threads) and the one thing
// they do, posting a message to a window (wParam 0 and lParam 0 unless a watcher says more).

#include <windows.h>

namespace tessaron::devices {

// QueryInterface of a callback object with one interface besides IUnknown: both answer with
// the same pointer and an added reference.
template <class Interface>
HRESULT answer_query(Interface* self, REFIID iid, void** out) {
  if (!out) return E_POINTER;
  if (IsEqualIID(iid, __uuidof(IUnknown)) || IsEqualIID(iid, __uuidof(Interface))) {
    *out = self;
    self->AddRef();
    return S_OK;
  }
  *out = nullptr;
  return E_NOINTERFACE;
}

class WindowPoster {
 protected:
  WindowPoster(HWND window, UINT message) : window_(window), message_(message) {}
  HRESULT post(WPARAM wparam = 0, LPARAM lparam = 0) const {
    PostMessageW(window_, message_, wparam, lparam);
    return S_OK;
  }
  ULONG add_reference() { return static_cast<ULONG>(InterlockedIncrement(&references_)); }
  // The count left; the caller deletes itself at 0.
  ULONG drop_reference() { return static_cast<ULONG>(InterlockedDecrement(&references_)); }

 private:
  LONG references_ = 1;
  HWND window_;
  UINT message_;
};

}  // namespace tessaron::devices
