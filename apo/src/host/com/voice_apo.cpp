/*
 * Adapts the COM interfaces to a portable processor: each method turns Windows types into plain
 * values, calls processor_ or a rule function, and passes the result back. Lifetime has two
 * layers. The inner Identity object owns the reference count and finds interfaces, while the
 * IUnknown methods of VoiceApo forward to outer_, which is either an aggregating object or that
 * same Identity. Methods that return an HRESULT from the processor run inside guarded, so an
 * exception becomes an error code; APOProcess calls the processor directly.
 */
#include "apo/src/host/com/voice_apo.h"

#include <cwchar>
#include <new>

#include "apo/src/host/com/com_support.h"
#include "apo/src/host/com_rules.h"
#include "common/apo_registration.h"

namespace tessaron::host::com {

namespace {

// The interfaces exist twice, as Windows IIDs and as portable Guid constants. A difference between
// the two stops the build here instead of surfacing as a failed QueryInterface.
static_assert(same_guid(IID_IAudioProcessingObject, kIidAudioProcessingObject));
static_assert(same_guid(IID_IAudioProcessingObjectRT, kIidAudioProcessingObjectRT));
static_assert(same_guid(IID_IAudioProcessingObjectConfiguration, kIidAudioProcessingObjectConfiguration));
static_assert(same_guid(IID_IAudioSystemEffects, kIidAudioSystemEffects));
// All four bits together, 0x1 + 0x2 + 0x4 + 0x8 = 0xF: the default flags plus in-place processing.
static_assert(apo_registration::kRegistrationFlags == (APO_FLAG_INPLACE | APO_FLAG_SAMPLESPERFRAME_MUST_MATCH |
                                     APO_FLAG_FRAMESPERSECOND_MUST_MATCH | APO_FLAG_BITSPERSAMPLE_MUST_MATCH));

// Turns a media type into a plain FormatView for the portable rules. A null media type yields a
// default view, and a failed read yields Unreadable with the format fields left at their defaults,
// so the rules can tell the cases apart without touching COM.
FormatView read_format(IAudioMediaType* media) noexcept {
  FormatView view;
  if (media == nullptr) return view;
  UNCOMPRESSEDAUDIOFORMAT f{};
  if (FAILED(media->GetUncompressedAudioFormat(&f))) {
    view.state = FormatState::Unreadable;
    return view;
  }
  view.state = FormatState::Readable;
  view.format.format_type = to_guid(f.guidFormatType);
  view.format.samples_per_frame = f.dwSamplesPerFrame;
  view.format.bytes_per_sample_container = f.dwBytesPerSampleContainer;
  view.format.valid_bits_per_sample = f.dwValidBitsPerSample;
  view.format.frames_per_second = f.fFramesPerSecond;
  view.format.channel_mask = f.dwChannelMask;
  return view;
}

// Copies `text` and zero-fills the rest of the field.
void fill_text(WCHAR (&field)[256], const wchar_t* text) noexcept {
  const std::size_t length = std::wcslen(text);
  // Index 255 is zero for any length, so the field stays terminated: a text of 300 characters
  // keeps its first 255. Filling the tail matters because the record comes from uninitialised
  // memory and is handed to the caller.
  for (std::size_t i = 0; i < 256; ++i) field[i] = i < length && i < 255 ? text[i] : L'\0';
}

}  // namespace

VoiceApo* VoiceApo::create(const CLSID& clsid, IUnknown* outer, SettingsOpener& settings,
                           ChainFactory& chains) noexcept {
  // The function is noexcept, so a throwing new would end the process; this form returns null when
  // memory runs out.
  return new (std::nothrow) VoiceApo(clsid, outer, settings, chains);
}

// Without an outer object, outer_ points at the object's own identity_, so the forwarding methods
// need no special case for aggregation.
VoiceApo::VoiceApo(const CLSID& clsid, IUnknown* outer, SettingsOpener& settings, ChainFactory& chains) noexcept
    : identity_(*this),
      outer_(outer != nullptr ? outer : &identity_),
      processor_(to_guid(clsid), settings, chains) {}

// --- identity -------------------------------------------------------------------------------

HRESULT VoiceApo::Identity::QueryInterface(REFIID riid, void** ppv) {
  // address_of keeps the null check alive, which the compiler could otherwise drop for a
  // reference.
  const IID* iid = address_of(riid);
  if (iid == nullptr || ppv == nullptr) return E_POINTER;
  *ppv = nullptr;
  IUnknown* entry = nullptr;
  switch (find_apo_entry(to_guid(*iid))) {
    // A request for IUnknown gets the Identity object itself and is not forwarded to outer_. An
    // aggregating object needs this entry to reach and release the inner object, and the pointer
    // stays the same on each query, as COM identity requires.
    case ApoEntry::Identity: entry = this; break;
    // The cast selects one of the IUnknown bases, so the caller receives a pointer to the vtable
    // of the interface it asked for.
    case ApoEntry::ProcessingObject: entry = static_cast<IAudioProcessingObject*>(&owner_); break;
    case ApoEntry::RealTime: entry = static_cast<IAudioProcessingObjectRT*>(&owner_); break;
    case ApoEntry::Configuration: entry = static_cast<IAudioProcessingObjectConfiguration*>(&owner_); break;
    case ApoEntry::SystemEffects: entry = static_cast<IAudioSystemEffects*>(&owner_); break;
    case ApoEntry::None: return E_NOINTERFACE;
  }
  entry->AddRef();  // the identity counts here, the other four on the controlling object
  *ppv = entry;
  return S_OK;
}

// Relaxed order is enough because whoever adds a reference already holds one, so the object cannot
// vanish meanwhile. fetch_add returns the old value, hence the + 1.
ULONG VoiceApo::Identity::AddRef() { return owner_.references_.fetch_add(1, std::memory_order_relaxed) + 1; }

ULONG VoiceApo::Identity::Release() {
  // Acquire-release order makes the work other threads did before their own Release visible to the
  // thread that deletes. The count is kept in a local because identity_ is part of owner_ and is
  // gone after the delete.
  const ULONG left = owner_.references_.fetch_sub(1, std::memory_order_acq_rel) - 1;
  if (left == 0) delete &owner_;  // stops the chain's worker and closes the settings file
  return left;
}

// --- forwarded IUnknown ---------------------------------------------------------------------

HRESULT VoiceApo::QueryInterface(REFIID riid, void** ppv) { return outer_->QueryInterface(riid, ppv); }
// With an aggregating object these calls count on that object; otherwise they land in
// Identity::AddRef and Identity::Release.
ULONG VoiceApo::AddRef() { return outer_->AddRef(); }
ULONG VoiceApo::Release() { return outer_->Release(); }

// --- IAudioProcessingObject -----------------------------------------------------------------

HRESULT VoiceApo::Reset() {
  return guarded([&] { return processor_.reset(); });
}

HRESULT VoiceApo::GetLatency(HNSTIME* pTime) {
  return guarded([&] { return processor_.latency_100ns(pTime); });
}

HRESULT VoiceApo::GetRegistrationProperties(APO_REG_PROPERTIES** ppRegProps) {
  return guarded([&]() -> HRESULT {
    if (ppRegProps == nullptr) return E_POINTER;
    // COM's task allocator, because the caller frees the record with CoTaskMemFree. The memory is
    // not cleared, so each field has to be written below. On failure the caller's pointer becomes
    // null.
    auto* props = static_cast<APO_REG_PROPERTIES*>(CoTaskMemAlloc(sizeof(APO_REG_PROPERTIES)));
    *ppRegProps = props;
    if (props == nullptr) return E_OUTOFMEMORY;
    props->clsid = to_windows_guid(processor_.class_id());
    props->Flags = static_cast<APO_FLAG>(apo_registration::kRegistrationFlags);
    fill_text(props->szFriendlyName, apo_registration::kFriendlyName);
    fill_text(props->szCopyrightInfo, apo_registration::kCopyrightInfo);
    props->u32MajorVersion = apo_registration::kMajorVersion;
    props->u32MinorVersion = apo_registration::kMinorVersion;
    // Minimum and maximum share one constant for both directions, which fixes the number of
    // connections.
    props->u32MinInputConnections = apo_registration::kConnections;
    props->u32MaxInputConnections = apo_registration::kConnections;
    props->u32MinOutputConnections = apo_registration::kConnections;
    props->u32MaxOutputConnections = apo_registration::kConnections;
    props->u32MaxInstances = apo_registration::kMaxInstances;
    props->u32NumAPOInterfaces = apo_registration::kInterfaceCount;
    // sizeof leaves room for this single entry; listing more interfaces needs a larger allocation
    // as well as a higher count.
    props->iidAPOInterfaceList[0] = IID_IAudioProcessingObject;
    return S_OK;
  });
}

HRESULT VoiceApo::Initialize(UINT32 cbDataSize, BYTE* pbyData) {
  (void)cbDataSize;  // the system effects initialisation data is not used
  (void)pbyData;
  return guarded([&] { return processor_.initialize(); });
}

// Shared by the input and output queries, which apply the same rule with the roles of the formats
// swapped by the caller.
HRESULT VoiceApo::format_query(IAudioMediaType* opposite, IAudioMediaType* requested,
                               IAudioMediaType** supported) noexcept {
  return guarded([&]() -> HRESULT {
    // Cleared first so that a refusal, or an exception on the way, never leaves a stale pointer
    // with the caller.
    if (supported != nullptr) *supported = nullptr;
    FormatView requested_view = read_format(requested);
    const HRESULT hr = check_format_query(read_format(opposite), requested_view);
    // Only S_OK hands a format back. Any other result, including success codes such as S_FALSE,
    // leaves *supported null, so no alternative format is proposed.
    if (hr == S_OK && supported != nullptr) {
      // The caller receives its own reference to the same object and must release it. `requested`
      // is used without a check of its own, so check_format_query must not answer S_OK for a null
      // one.
      requested->AddRef();
      *supported = requested;
    }
    return hr;
  });
}

HRESULT VoiceApo::IsInputFormatSupported(IAudioMediaType* pOppositeFormat, IAudioMediaType* pRequestedInputFormat,
                                         IAudioMediaType** ppSupportedInputFormat) {
  return format_query(pOppositeFormat, pRequestedInputFormat, ppSupportedInputFormat);
}

HRESULT VoiceApo::IsOutputFormatSupported(IAudioMediaType* pOppositeFormat, IAudioMediaType* pRequestedOutputFormat,
                                          IAudioMediaType** ppSupportedOutputFormat) {
  return format_query(pOppositeFormat, pRequestedOutputFormat, ppSupportedOutputFormat);
}

HRESULT VoiceApo::GetInputChannelCount(UINT32* pu32ChannelCount) {
  return guarded([&] { return processor_.input_channel_count(pu32ChannelCount); });
}

// --- IAudioProcessingObjectRT ---------------------------------------------------------------

void VoiceApo::APOProcess(UINT32 u32NumInputConnections, APO_CONNECTION_PROPERTY** ppInputConnections,
                          UINT32 u32NumOutputConnections, APO_CONNECTION_PROPERTY** ppOutputConnections) {
  // noexcept: the processor contains a chain failure itself.
  processor_.process(u32NumInputConnections, ppInputConnections, u32NumOutputConnections, ppOutputConnections);
}

// In place and without resampling: as many frames out as in.
UINT32 VoiceApo::CalcInputFrames(UINT32 u32OutputFrameCount) { return u32OutputFrameCount; }
UINT32 VoiceApo::CalcOutputFrames(UINT32 u32InputFrameCount) { return u32InputFrameCount; }

// --- IAudioProcessingObjectConfiguration ----------------------------------------------------

HRESULT VoiceApo::LockForProcess(UINT32 u32NumInputConnections, APO_CONNECTION_DESCRIPTOR** ppInputConnections,
                                 UINT32 u32NumOutputConnections, APO_CONNECTION_DESCRIPTOR** ppOutputConnections) {
  return guarded([&] {
    // Both sides are read completely before the processor is asked to lock, so an exception while
    // reading the descriptors leaves its state as it was.
    const LockSide input = describe_lock_side(u32NumInputConnections, ppInputConnections, read_format);
    const LockSide output = describe_lock_side(u32NumOutputConnections, ppOutputConnections, read_format);
    return processor_.lock(input, output);
  });
}

HRESULT VoiceApo::UnlockForProcess() {
  return guarded([&] { return processor_.unlock(); });
}

}  // namespace tessaron::host::com
