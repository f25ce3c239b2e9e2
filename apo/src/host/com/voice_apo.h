#pragma once
// The voice processing object as the audio engine sees it: five COM entry points around a
// VoiceProcessor. It only adapts the engine's records; every decision is in VoiceProcessor.
//
// Identity and aggregation: the object's own IUnknown (the identity) counts references on the
// object itself. The four interfaces forward QueryInterface, AddRef and Release to the
// controlling object: the aggregating outer object if there is one, else the identity.

#include <atomic>

#include "apo/src/host/com/apo_interfaces.h"
#include "apo/src/host/processing_chain.h"
#include "apo/src/host/settings_source.h"
#include "apo/src/host/voice_processor.h"

namespace tessaron::host::com {

class VoiceApo final : public IAudioProcessingObject,
                       public IAudioProcessingObjectRT,
                       public IAudioProcessingObjectConfiguration,
                       public IAudioSystemEffects {
 public:
  // A new object with one reference on its identity, or null when memory is short.
  static VoiceApo* create(const CLSID& clsid, IUnknown* outer, SettingsOpener& settings,
                          ChainFactory& chains) noexcept;

  IUnknown* identity() noexcept { return &identity_; }

  // IUnknown of the four interfaces: forwarded to the controlling object. Any thread.
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** ppv) override;
  ULONG STDMETHODCALLTYPE AddRef() override;
  ULONG STDMETHODCALLTYPE Release() override;

  // IAudioProcessingObject. Not real-time.
  HRESULT STDMETHODCALLTYPE Reset() override;
  HRESULT STDMETHODCALLTYPE GetLatency(HNSTIME* pTime) override;
  HRESULT STDMETHODCALLTYPE GetRegistrationProperties(APO_REG_PROPERTIES** ppRegProps) override;
  HRESULT STDMETHODCALLTYPE Initialize(UINT32 cbDataSize, BYTE* pbyData) override;
  HRESULT STDMETHODCALLTYPE IsInputFormatSupported(IAudioMediaType* pOppositeFormat,
                                                   IAudioMediaType* pRequestedInputFormat,
                                                   IAudioMediaType** ppSupportedInputFormat) override;
  HRESULT STDMETHODCALLTYPE IsOutputFormatSupported(IAudioMediaType* pOppositeFormat,
                                                    IAudioMediaType* pRequestedOutputFormat,
                                                    IAudioMediaType** ppSupportedOutputFormat) override;
  HRESULT STDMETHODCALLTYPE GetInputChannelCount(UINT32* pu32ChannelCount) override;

  // IAudioProcessingObjectRT. Real-time: no allocation, no lock, no system call.
  void STDMETHODCALLTYPE APOProcess(UINT32 u32NumInputConnections, APO_CONNECTION_PROPERTY** ppInputConnections,
                                    UINT32 u32NumOutputConnections,
                                    APO_CONNECTION_PROPERTY** ppOutputConnections) override;
  UINT32 STDMETHODCALLTYPE CalcInputFrames(UINT32 u32OutputFrameCount) override;
  UINT32 STDMETHODCALLTYPE CalcOutputFrames(UINT32 u32InputFrameCount) override;

  // IAudioProcessingObjectConfiguration. Not real-time.
  HRESULT STDMETHODCALLTYPE LockForProcess(UINT32 u32NumInputConnections,
                                           APO_CONNECTION_DESCRIPTOR** ppInputConnections,
                                           UINT32 u32NumOutputConnections,
                                           APO_CONNECTION_DESCRIPTOR** ppOutputConnections) override;
  HRESULT STDMETHODCALLTYPE UnlockForProcess() override;

 private:
  // The non-delegating IUnknown. Any thread.
  class Identity final : public IUnknown {
   public:
    explicit Identity(VoiceApo& owner) : owner_(owner) {}
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** ppv) override;
    ULONG STDMETHODCALLTYPE AddRef() override;
    ULONG STDMETHODCALLTYPE Release() override;

   private:
    VoiceApo& owner_;
  };

  VoiceApo(const CLSID& clsid, IUnknown* outer, SettingsOpener& settings, ChainFactory& chains) noexcept;
  ~VoiceApo() = default;

  HRESULT format_query(IAudioMediaType* opposite, IAudioMediaType* requested, IAudioMediaType** supported) noexcept;

  Identity identity_;
  std::atomic<ULONG> references_{1};
  IUnknown* const outer_;  // not counted: the outer object owns us
  VoiceProcessor processor_;
};

}  // namespace tessaron::host::com
