/*
 * Hands out a COM class factory for one class identifier, which then builds voice processing
 * objects. The factory and each object start with one creation reference, dropped right after the
 * caller's interface query, so a failed query destroys what was just made. The settings opener and
 * chain factory are held by reference and passed on to each object, so they must outlive the
 * factory.
 */
#include "apo/src/host/com/voice_apo_factory.h"

#include <new>

#include "apo/src/host/com/com_support.h"
#include "apo/src/host/com/voice_apo.h"
#include "apo/src/host/com_rules.h"

namespace tessaron::host::com {

HRESULT VoiceApoFactory::create(const CLSID& clsid, SettingsOpener& settings, ChainFactory& chains, REFIID riid,
                                void** ppv) noexcept {
  return guarded([&]() -> HRESULT {
    auto* factory = new (std::nothrow) VoiceApoFactory(clsid, settings, chains);
    if (factory == nullptr) return E_OUTOFMEMORY;
    // Made now rather than on first IMarshal query, which two threads could race.
    if (FAILED(CoCreateFreeThreadedMarshaler(static_cast<IClassFactory*>(factory), &factory->marshaler_))) {
      // Not fatal: without a marshaler the factory still works, and QueryInterface answers
      // IMarshal with E_NOINTERFACE.
      factory->marshaler_ = nullptr;
    }
    const HRESULT hr = factory->QueryInterface(riid, ppv);
    factory->Release();  // the creation reference
    return hr;
  });
}

VoiceApoFactory::VoiceApoFactory(const CLSID& clsid, SettingsOpener& settings, ChainFactory& chains) noexcept
    : clsid_(clsid), settings_(settings), chains_(chains) {}

VoiceApoFactory::~VoiceApoFactory() {
  if (marshaler_ != nullptr) marshaler_->Release();
}

HRESULT VoiceApoFactory::QueryInterface(REFIID riid, void** ppv) {
  const IID* iid = address_of(riid);
  if (iid == nullptr || ppv == nullptr) return E_POINTER;
  *ppv = nullptr;
  if (IsEqualIID(*iid, IID_IUnknown) || IsEqualIID(*iid, IID_IClassFactory) || IsEqualIID(*iid, IID_IAgileObject)) {
    AddRef();
    *ppv = static_cast<IClassFactory*>(this);
    return S_OK;
  }
  // The IMarshal returned counts its references on this factory, its controlling object, so no
  // AddRef is needed here.
  if (IsEqualIID(*iid, IID_IMarshal) && marshaler_ != nullptr) return marshaler_->QueryInterface(*iid, ppv);
  return E_NOINTERFACE;
}

ULONG VoiceApoFactory::AddRef() { return references_.fetch_add(1, std::memory_order_relaxed) + 1; }

ULONG VoiceApoFactory::Release() {
  // Acquire-release order makes other threads' earlier use of the object visible before the last
  // holder deletes it.
  const ULONG left = references_.fetch_sub(1, std::memory_order_acq_rel) - 1;
  if (left == 0) delete this;
  return left;
}

HRESULT VoiceApoFactory::CreateInstance(IUnknown* pUnkOuter, REFIID riid, void** ppv) {
  return guarded([&]() -> HRESULT {
    const IID* iid = address_of(riid);
    const Guid requested = iid != nullptr ? to_guid(*iid) : Guid{};
    const HRESULT checked = create_instance_check(iid != nullptr && ppv != nullptr ? &requested : nullptr,
                                                  pUnkOuter != nullptr);
    // A null riid or ppv arrives here as E_POINTER, and must return before *ppv is cleared because
    // ppv itself may be null.
    if (checked == E_POINTER) return E_POINTER;
    *ppv = nullptr;
    if (FAILED(checked)) return checked;

    VoiceApo* apo = VoiceApo::create(clsid_, pUnkOuter, settings_, chains_);
    if (apo == nullptr) return E_OUTOFMEMORY;
    IUnknown* identity = apo->identity();
    const HRESULT hr = identity->QueryInterface(*iid, ppv);
    identity->Release();  // the creation reference: destroys the object if the query failed
    return hr;
  });
}

HRESULT VoiceApoFactory::LockServer(BOOL fLock) {
  (void)fLock;
  return S_OK;
}

}  // namespace tessaron::host::com
