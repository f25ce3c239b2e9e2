#pragma once
// The class factory behind DllGetClassObject: one per request, holding the requested class
// identifier, free-threaded (agile through the system's free-threaded marshaler).

#include <windows.h>

#include <objbase.h>
#include <unknwn.h>

#include <atomic>

#include "apo/src/host/processing_chain.h"
#include "apo/src/host/settings_source.h"

namespace tessaron::host::com {

class VoiceApoFactory final : public IClassFactory {
 public:
  // DllGetClassObject after its argument checks: a factory for `clsid`, queried for `riid`.
  static HRESULT create(const CLSID& clsid, SettingsOpener& settings, ChainFactory& chains, REFIID riid,
                        void** ppv) noexcept;

  // Any thread. IUnknown, IClassFactory and IAgileObject are this object; IMarshal is the
  // free-threaded marshaler aggregated into it.
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** ppv) override;
  ULONG STDMETHODCALLTYPE AddRef() override;
  ULONG STDMETHODCALLTYPE Release() override;

  // Not real-time.
  HRESULT STDMETHODCALLTYPE CreateInstance(IUnknown* pUnkOuter, REFIID riid, void** ppv) override;
  // Without effect: the DLL never asks to be unloaded anyway.
  HRESULT STDMETHODCALLTYPE LockServer(BOOL fLock) override;

 private:
  VoiceApoFactory(const CLSID& clsid, SettingsOpener& settings, ChainFactory& chains) noexcept;
  ~VoiceApoFactory();

  std::atomic<ULONG> references_{1};
  const CLSID clsid_;
  SettingsOpener& settings_;
  ChainFactory& chains_;
  IUnknown* marshaler_ = nullptr;  // inner IUnknown of the free-threaded marshaler
};

}  // namespace tessaron::host::com
