/*
 * Declares the binary contract between the Windows audio engine and the processing object:
 * identifiers, records and abstract interfaces, with no behaviour of its own. The engine calls
 * through vtables and reads records by offset, so the order of methods and fields is the contract,
 * and the names are not. Formats arrive as IAudioMediaType, either directly in the format queries
 * or inside the connection descriptors given to LockForProcess. The assertions at the end stop the
 * build if a record's layout moves.
 */
#pragma once
// The audio processing object interfaces and records, which MinGW-w64's headers do not carry,
// declared from Windows' documented identifiers, method order and layouts. MinGW's
// <audioapotypes.h> does provide APO_CONNECTION_PROPERTY, APO_BUFFER_FLAGS and HNSTIME.

#include <windows.h>

#include <mmreg.h>
#include <objbase.h>
#include <unknwn.h>

#include <audioapotypes.h>

#include <cstddef>

// Windows' published interface identifiers.
inline constexpr IID IID_IAudioProcessingObject = {
    0xFD7F2B29, 0x24D0, 0x4B5C, {0xB1, 0x77, 0x59, 0x2C, 0x39, 0xF9, 0xCA, 0x10}};
// Being constexpr, these identifiers can be compared at compile time; voice_apo.cpp checks four of
// them against the portable copies that way.
inline constexpr IID IID_IAudioProcessingObjectRT = {
    0x9E1D6A6D, 0xDDBC, 0x4E95, {0xA4, 0xC7, 0xAD, 0x64, 0xBA, 0x37, 0x84, 0x6C}};
inline constexpr IID IID_IAudioProcessingObjectConfiguration = {
    0x0E5ED805, 0xABA6, 0x49C3, {0x8F, 0x9A, 0x2B, 0x8C, 0x88, 0x9C, 0x4F, 0xA8}};
inline constexpr IID IID_IAudioSystemEffects = {
    0x5FA00F27, 0xADD6, 0x499A, {0x8A, 0x9D, 0x6B, 0x98, 0x52, 0x1F, 0xA7, 0x5B}};
inline constexpr IID IID_IAudioMediaType = {
    0x4E997F73, 0xB71F, 0x4798, {0x87, 0x3B, 0xED, 0x7D, 0xFC, 0xF1, 0x5B, 0x4D}};

// Record signatures: the four characters as a multi-character constant.
inline constexpr UINT32 APO_CONNECTION_DESCRIPTOR_SIGNATURE = 0x41434453;  // 'ACDS'
inline constexpr UINT32 APO_CONNECTION_PROPERTY_SIGNATURE = 0x41435053;    // 'ACPS'

// Plain 4-byte fields follow the 16-byte GUID, so there is no padding: 16 + 5 * 4 = 36 bytes.
typedef struct _UNCOMPRESSEDAUDIOFORMAT {
  GUID guidFormatType;
  DWORD dwSamplesPerFrame;
  DWORD dwBytesPerSampleContainer;
  DWORD dwValidBitsPerSample;
  FLOAT fFramesPerSecond;
  DWORD dwChannelMask;
} UNCOMPRESSEDAUDIOFORMAT;

// A stream format as the engine hands it to the object.
struct IAudioMediaType : public IUnknown {
  virtual HRESULT STDMETHODCALLTYPE IsCompressedFormat(BOOL* pfCompressed) = 0;
  virtual HRESULT STDMETHODCALLTYPE IsEqual(IAudioMediaType* pIAudioType, DWORD* pdwFlags) = 0;
  virtual const WAVEFORMATEX* STDMETHODCALLTYPE GetAudioFormat() = 0;
  // Fills a record owned by the caller, so the caller has nothing to free; the contents count only
  // when the call succeeds.
  virtual HRESULT STDMETHODCALLTYPE GetUncompressedAudioFormat(UNCOMPRESSEDAUDIOFORMAT* pUncompressedAudioFormat) = 0;
};

typedef enum APO_CONNECTION_BUFFER_TYPE {
  APO_CONNECTION_BUFFER_TYPE_ALLOCATED = 0,
  APO_CONNECTION_BUFFER_TYPE_EXTERNAL = 1,
  APO_CONNECTION_BUFFER_TYPE_DEPENDANT = 2,
} APO_CONNECTION_BUFFER_TYPE;

// One end of a connection as described at lock time. The pointers need 8-byte alignment on x64,
// which puts 4 bytes of padding after Type, after u32MaxFrameCount and at the end.
typedef struct APO_CONNECTION_DESCRIPTOR {
  APO_CONNECTION_BUFFER_TYPE Type;
  UINT_PTR pBuffer;
  UINT32 u32MaxFrameCount;
  IAudioMediaType* pFormat;
  UINT32 u32Signature;
} APO_CONNECTION_DESCRIPTOR;

typedef enum APO_FLAG {
  APO_FLAG_NONE = 0x0,
  APO_FLAG_INPLACE = 0x1,
  APO_FLAG_SAMPLESPERFRAME_MUST_MATCH = 0x2,
  APO_FLAG_FRAMESPERSECOND_MUST_MATCH = 0x4,
  APO_FLAG_BITSPERSAMPLE_MUST_MATCH = 0x8,
  APO_FLAG_MIXER = 0x10,
  // The three MUST_MATCH bits together: 0x2 + 0x4 + 0x8 = 0xE. In-place processing is not part of
  // it and has to be added as 0x1.
  APO_FLAG_DEFAULT = 0xE,
} APO_FLAG;

// A variable-length record: iidAPOInterfaceList is declared with one entry but is the tail of the
// allocation. sizeof covers exactly one interface, so a longer list needs 16 more bytes for each
// further IID.
typedef struct APO_REG_PROPERTIES {
  CLSID clsid;
  APO_FLAG Flags;
  WCHAR szFriendlyName[256];
  WCHAR szCopyrightInfo[256];
  UINT32 u32MajorVersion;
  UINT32 u32MinorVersion;
  UINT32 u32MinInputConnections;
  UINT32 u32MaxInputConnections;
  UINT32 u32MinOutputConnections;
  UINT32 u32MaxOutputConnections;
  UINT32 u32MaxInstances;
  // Tells the reader how many entries of the list below are valid, so it must not exceed what was
  // allocated.
  UINT32 u32NumAPOInterfaces;
  IID iidAPOInterfaceList[1];
} APO_REG_PROPERTIES;

// IUnknown takes vtable slots 0 to 2, so Reset is slot 3 and GetInputChannelCount slot 9.
// Inserting, reordering or overloading a method, or adding a virtual destructor, would make the
// engine call the wrong function.
struct IAudioProcessingObject : public IUnknown {
  virtual HRESULT STDMETHODCALLTYPE Reset() = 0;
  virtual HRESULT STDMETHODCALLTYPE GetLatency(HNSTIME* pTime) = 0;
  virtual HRESULT STDMETHODCALLTYPE GetRegistrationProperties(APO_REG_PROPERTIES** ppRegProps) = 0;
  virtual HRESULT STDMETHODCALLTYPE Initialize(UINT32 cbDataSize, BYTE* pbyData) = 0;
  virtual HRESULT STDMETHODCALLTYPE IsInputFormatSupported(IAudioMediaType* pOppositeFormat,
                                                           IAudioMediaType* pRequestedInputFormat,
                                                           IAudioMediaType** ppSupportedInputFormat) = 0;
  virtual HRESULT STDMETHODCALLTYPE IsOutputFormatSupported(IAudioMediaType* pOppositeFormat,
                                                            IAudioMediaType* pRequestedOutputFormat,
                                                            IAudioMediaType** ppSupportedOutputFormat) = 0;
  virtual HRESULT STDMETHODCALLTYPE GetInputChannelCount(UINT32* pu32ChannelCount) = 0;
};

// Each interface derives from IUnknown on its own, not virtually. An object that implements
// several therefore holds several IUnknown bases, and a conversion to IUnknown must name the
// interface it goes through.
struct IAudioProcessingObjectRT : public IUnknown {
  virtual void STDMETHODCALLTYPE APOProcess(UINT32 u32NumInputConnections,
                                            APO_CONNECTION_PROPERTY** ppInputConnections,
                                            UINT32 u32NumOutputConnections,
                                            APO_CONNECTION_PROPERTY** ppOutputConnections) = 0;
  virtual UINT32 STDMETHODCALLTYPE CalcInputFrames(UINT32 u32OutputFrameCount) = 0;
  virtual UINT32 STDMETHODCALLTYPE CalcOutputFrames(UINT32 u32InputFrameCount) = 0;
};

struct IAudioProcessingObjectConfiguration : public IUnknown {
  virtual HRESULT STDMETHODCALLTYPE LockForProcess(UINT32 u32NumInputConnections,
                                                   APO_CONNECTION_DESCRIPTOR** ppInputConnections,
                                                   UINT32 u32NumOutputConnections,
                                                   APO_CONNECTION_DESCRIPTOR** ppOutputConnections) = 0;
  virtual HRESULT STDMETHODCALLTYPE UnlockForProcess() = 0;
};

// No methods of its own: it marks the object as a system effect.
struct IAudioSystemEffects : public IUnknown {};

// The layouts the engine and the object must agree on (x64).
static_assert(sizeof(UNCOMPRESSEDAUDIOFORMAT) == 36);
// 16 bytes of GUID and three DWORDs come first: 16 + 12 = 28.
static_assert(offsetof(UNCOMPRESSEDAUDIOFORMAT, fFramesPerSecond) == 28);
static_assert(sizeof(APO_CONNECTION_DESCRIPTOR) == 40);
// Offset 8 rather than 4, because the 4-byte enum is padded up to the pointer-sized field.
static_assert(offsetof(APO_CONNECTION_DESCRIPTOR, pBuffer) == 8);
static_assert(offsetof(APO_CONNECTION_DESCRIPTOR, u32MaxFrameCount) == 16);
static_assert(offsetof(APO_CONNECTION_DESCRIPTOR, pFormat) == 24);
static_assert(offsetof(APO_CONNECTION_DESCRIPTOR, u32Signature) == 32);
static_assert(sizeof(APO_CONNECTION_PROPERTY) == 24);
static_assert(sizeof(APO_REG_PROPERTIES) == 1092, "one interface in the list");
static_assert(offsetof(APO_REG_PROPERTIES, szFriendlyName) == 20);
// 20 + 2 * 512 = 1044: each text field is 256 WCHARs of 2 bytes.
static_assert(offsetof(APO_REG_PROPERTIES, u32MajorVersion) == 1044);
// Eight UINT32 fields lie between the texts and the list, 1044 + 32 = 1076; one 16-byte IID then
// gives the total of 1092.
static_assert(offsetof(APO_REG_PROPERTIES, iidAPOInterfaceList) == 1076);
