// The DLL's COM surface as the audio engine and COM see it: class objects, the factory and its
// free-threaded marshaler, the object's identity, aggregation and registration properties.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "apo/src/host/tests/standin/standin_support.h"

namespace standin {
namespace {

// Checks the COM contract of the voice DLL from the caller's side: which class ids give a class
// object, what each kind of failure does to the out pointer, and who holds which reference. Tests
// either take a factory from get_class_object and go on to CreateInstance, or get a finished
// object from create_apo. They share the one DLL wrapper that voice_dll() returns. Where the out
// pointer matters it is preset to 0x1234, so that a cleared pointer, an untouched one and a real
// object can be told apart.
constexpr CLSID kMicrophoneClass = voice_class(0x1122334455667788);

class ComSurface : public ::testing::Test {
 protected:
  // A fatal failure in SetUp makes gtest skip the test body, so no test calls through a null
  // function pointer.
  void SetUp() override { ASSERT_NE(dll_.get_class_object, nullptr) << "TessaronVoice.dll or its exports"; }
  VoiceDll& dll_ = voice_dll();
};

// The refused ids are near misses of one hex digit: 0x4C72 against 0x4C71 in Data3, and 0xB53E6430
// against 0xB53E643F in Data1.
TEST_F(ComSurface, ClassObjectsForTheVoiceClassFamilyOnly) {
  struct Case {
    const char* name;
    CLSID clsid;
    HRESULT expected;
  } cases[] = {
      {"generic", kGenericClass, S_OK},
      {"per microphone", kMicrophoneClass, S_OK},
      {"all bits of the tail", voice_class(0xFFFFFFFFFFFFFFFF), S_OK},
      {"other Data3", {0xB53E643F, 0x598A, 0x4C72, {0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0x77, 0x88}},
       CLASS_E_CLASSNOTAVAILABLE},
      {"other Data1", {0xB53E6430, 0x598A, 0x4C71, {}}, CLASS_E_CLASSNOTAVAILABLE},
  };
  for (const Case& c : cases) {
    void* object = reinterpret_cast<void*>(0x1234);
    EXPECT_EQ(dll_.get_class_object(&c.clsid, &IID_IClassFactory, &object), c.expected) << c.name;
    if (c.expected == S_OK) {
      ASSERT_NE(object, nullptr) << c.name;
      static_cast<IClassFactory*>(object)->Release();
    } else {
      EXPECT_EQ(object, nullptr) << c.name << ": the out pointer is cleared";
    }
  }
  // The class is known here and only the interface is wrong, so the refusal is E_NOINTERFACE
  // instead of CLASS_E_CLASSNOTAVAILABLE.
  void* object = reinterpret_cast<void*>(0x1234);
  EXPECT_EQ(dll_.get_class_object(&kGenericClass, &IID_IAudioProcessingObject, &object), E_NOINTERFACE);
  EXPECT_EQ(object, nullptr);
}

// Unlike an unknown class or interface, a null argument gives E_POINTER and writes nothing, so a
// caller cannot count on a null out pointer after it.
TEST_F(ComSurface, NullArgumentsLeaveTheOutPointerAlone) {
  void* object = reinterpret_cast<void*>(0x1234);
  EXPECT_EQ(dll_.get_class_object(&kGenericClass, nullptr, &object), E_POINTER);
  EXPECT_EQ(object, reinterpret_cast<void*>(0x1234));
  EXPECT_EQ(dll_.get_class_object(nullptr, &IID_IClassFactory, &object), E_POINTER);
  EXPECT_EQ(object, reinterpret_cast<void*>(0x1234));
  EXPECT_EQ(dll_.get_class_object(&kGenericClass, &IID_IClassFactory, nullptr), E_POINTER);
}

// S_FALSE tells COM to keep the module loaded. It is expected with and without a processing object
// held by the test.
TEST_F(ComSurface, TheDllNeverAsksToBeUnloaded) {
  // SetUp checks get_class_object alone, so this export needs its own check before the call.
  ASSERT_NE(dll_.can_unload_now, nullptr);
  EXPECT_EQ(dll_.can_unload_now(), S_FALSE);
  ApoObject object;
  ASSERT_TRUE(create_apo(dll_, kGenericClass, object));
  EXPECT_EQ(dll_.can_unload_now(), S_FALSE);
}

TEST_F(ComSurface, TheFactoryIsAgile) {
  Ref<IClassFactory> factory;
  ASSERT_EQ(dll_.get_class_object(&kMicrophoneClass, &IID_IClassFactory, factory.out_void()), S_OK);
  Ref<IUnknown> agile;
  EXPECT_EQ(factory->QueryInterface(IID_IAgileObject, agile.out_void()), S_OK);
  Ref<IMarshal> marshal;
  ASSERT_EQ(factory->QueryInterface(IID_IMarshal, marshal.out_void()), S_OK);
  // The free-threaded marshaler's unmarshal class is the system's own, not a proxy of ours.
  CLSID unmarshal{};
  EXPECT_EQ(marshal->GetUnmarshalClass(IID_IClassFactory, factory.get(), MSHCTX_INPROC, nullptr, MSHLFLAGS_NORMAL,
                                       &unmarshal),
            S_OK);
  EXPECT_EQ(factory->LockServer(TRUE), S_OK);
  EXPECT_EQ(factory->LockServer(FALSE), S_OK);

  // Marshalled into another apartment, the factory arrives as the very same pointer and works.
  IStream* stream = nullptr;
  // The stream carries the factory's reference to the other thread, where
  // CoGetInterfaceAndReleaseStream consumes it; this thread must not release it again.
  ASSERT_EQ(CoMarshalInterThreadInterfaceInStream(IID_IClassFactory, factory.get(), &stream), S_OK);
  // The results start as failures, so a step that the thread never reaches shows in the checks
  // after the join.
  std::atomic<HRESULT> unmarshalled{E_FAIL};
  std::atomic<HRESULT> created{E_FAIL};
  std::atomic<void*> pointer{nullptr};
  std::thread other([&] {
    // This joins a single-threaded apartment, unlike the test's main thread, so an object without
    // agile marshalling would arrive here as a proxy with another address.
    CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
    IClassFactory* there = nullptr;
    unmarshalled = CoGetInterfaceAndReleaseStream(stream, IID_IClassFactory, reinterpret_cast<void**>(&there));
    if (there != nullptr) {
      pointer = there;
      IUnknown* apo = nullptr;
      created = there->CreateInstance(nullptr, IID_IUnknown, reinterpret_cast<void**>(&apo));
      if (apo != nullptr) apo->Release();
      there->Release();
    }
    CoUninitialize();
  });
  other.join();
  EXPECT_EQ(unmarshalled.load(), S_OK);
  EXPECT_EQ(pointer.load(), static_cast<void*>(factory.get()));
  EXPECT_EQ(created.load(), S_OK);
}

// COM's identity rule: a query for IUnknown gives the same pointer whichever interface it is made
// through. The loop goes from the identity to each interface and back.
TEST_F(ComSurface, TheObjectAnswersItsFiveInterfacesWithOneIdentity) {
  Ref<IClassFactory> factory;
  ASSERT_EQ(dll_.get_class_object(&kMicrophoneClass, &IID_IClassFactory, factory.out_void()), S_OK);
  Ref<IAudioProcessingObject> apo;
  ASSERT_EQ(factory->CreateInstance(nullptr, IID_IAudioProcessingObject, apo.out_void()), S_OK);

  Ref<IUnknown> identity;
  ASSERT_EQ(apo->QueryInterface(IID_IUnknown, identity.out_void()), S_OK);
  for (const IID* iid : {&IID_IAudioProcessingObject, &IID_IAudioProcessingObjectRT,
                         &IID_IAudioProcessingObjectConfiguration, &IID_IAudioSystemEffects, &IID_IUnknown}) {
    Ref<IUnknown> entry;
    ASSERT_EQ(identity->QueryInterface(*iid, entry.out_void()), S_OK);
    Ref<IUnknown> back;
    ASSERT_EQ(entry->QueryInterface(IID_IUnknown, back.out_void()), S_OK);
    EXPECT_EQ(back.get(), identity.get()) << "every interface leads back to one identity";
  }
  // Not agile and not marshalled by value: the engine keeps it in its own apartment.
  for (const IID* iid : {&IID_IMarshal, &IID_IAgileObject, &IID_IClassFactory, &IID_IAudioMediaType}) {
    void* entry = reinterpret_cast<void*>(0x1234);
    EXPECT_EQ(identity->QueryInterface(*iid, &entry), E_NOINTERFACE);
    EXPECT_EQ(entry, nullptr);
  }
  EXPECT_EQ(identity->QueryInterface(IID_IUnknown, nullptr), E_POINTER);

  // The count is one: creation reference released, ours held.
  IUnknown* raw = identity.get();
  // The pair reads the count without changing it: 2, then 3, then 2 again. A higher result would
  // mean that CreateInstance or one of the queries above left a reference behind.
  raw->AddRef();
  EXPECT_EQ(raw->Release(), 2u);  // `identity` and `apo`
}

TEST_F(ComSurface, CreateInstanceArguments) {
  Ref<IClassFactory> factory;
  ASSERT_EQ(dll_.get_class_object(&kGenericClass, &IID_IClassFactory, factory.out_void()), S_OK);
  void* object = reinterpret_cast<void*>(0x1234);
  EXPECT_EQ(factory->CreateInstance(nullptr, IID_IClassFactory, &object), E_NOINTERFACE);
  EXPECT_EQ(object, nullptr);
  EXPECT_EQ(factory->CreateInstance(nullptr, IID_IUnknown, nullptr), E_POINTER);
  using CreateFn = HRESULT(STDMETHODCALLTYPE*)(IClassFactory*, IUnknown*, const IID*, void**);
  // Through the vtable with a null riid, as a C caller could.
  auto create = reinterpret_cast<CreateFn>((*reinterpret_cast<void***>(factory.get()))[3]);
  // Preset again, because the E_NOINTERFACE call above cleared it.
  object = reinterpret_cast<void*>(0x1234);
  // Slots 0 to 2 of the vtable are the IUnknown methods, so slot 3 is CreateInstance. The object
  // goes first as an explicit argument, and the riid is a plain pointer that can be null.
  EXPECT_EQ(create(factory.get(), nullptr, nullptr, &object), E_POINTER);
  EXPECT_EQ(object, reinterpret_cast<void*>(0x1234));
}

// An outer object that aggregates the processing object, counting its own references.
class Outer final : public IUnknown {
 public:
  // Answers IUnknown itself, which makes this object the identity of the aggregate, and passes
  // other queries to the inner object. The forwarded path adds no reference here, since the inner
  // object's interface does that through AddRef.
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** ppv) override {
    ++queries;
    if (IsEqualIID(riid, IID_IUnknown)) {
      *ppv = this;
      AddRef();
      return S_OK;
    }
    return inner != nullptr ? inner->QueryInterface(riid, ppv) : E_NOINTERFACE;
  }
  ULONG STDMETHODCALLTYPE AddRef() override { return ++references; }
  // Nothing is deleted at zero: the object lives on the test's stack and the count is there to be
  // read.
  ULONG STDMETHODCALLTYPE Release() override { return --references; }

  // Borrowed: setting it takes no reference, so it must be cleared before the inner object goes.
  IUnknown* inner = nullptr;
  ULONG references = 1;
  int queries = 0;
};

// With an outer object only IUnknown may be requested, because the creator needs the inner
// object's own identity to control its lifetime. That identity counts for itself, while the other
// interfaces hand their IUnknown calls to the outer object.
TEST_F(ComSurface, AggregationOnlyThroughTheIdentity) {
  Ref<IClassFactory> factory;
  ASSERT_EQ(dll_.get_class_object(&kMicrophoneClass, &IID_IClassFactory, factory.out_void()), S_OK);
  Outer outer;
  void* object = reinterpret_cast<void*>(0x1234);
  EXPECT_EQ(factory->CreateInstance(&outer, IID_IAudioProcessingObject, &object), CLASS_E_NOAGGREGATION);
  EXPECT_EQ(object, nullptr);
  EXPECT_EQ(outer.references, 1u);

  IUnknown* inner = nullptr;
  ASSERT_EQ(factory->CreateInstance(&outer, IID_IUnknown, reinterpret_cast<void**>(&inner)), S_OK);
  ASSERT_NE(inner, nullptr);
  outer.inner = inner;
  EXPECT_NE(static_cast<IUnknown*>(&outer), inner) << "the inner identity, not the outer object";
  // A reference from the inner object to its outer would form a cycle in which neither count could
  // reach zero.
  EXPECT_EQ(outer.references, 1u) << "the inner object holds no reference on its outer";

  // The identity's own methods act on the inner object.
  EXPECT_EQ(inner->AddRef(), 2u);
  EXPECT_EQ(inner->Release(), 1u);

  // The other interfaces forward to the outer object.
  IAudioProcessingObject* apo = nullptr;
  ASSERT_EQ(inner->QueryInterface(IID_IAudioProcessingObject, reinterpret_cast<void**>(&apo)), S_OK);
  EXPECT_EQ(outer.references, 2u) << "the interface's reference is the outer object's";
  apo->AddRef();
  EXPECT_EQ(outer.references, 3u);
  apo->Release();
  const int queries = outer.queries;
  IUnknown* through = nullptr;
  ASSERT_EQ(apo->QueryInterface(IID_IUnknown, reinterpret_cast<void**>(&through)), S_OK);
  EXPECT_EQ(through, static_cast<IUnknown*>(&outer)) << "QueryInterface goes to the controlling object";
  EXPECT_EQ(outer.queries, queries + 1);
  // The query raised the outer count from 2 to 3; these two releases bring it back to 1.
  through->Release();
  apo->Release();
  EXPECT_EQ(outer.references, 1u);

  // Still usable through the forwarded interface, then destroyed by the identity's last Release.
  ASSERT_EQ(inner->QueryInterface(IID_IAudioProcessingObject, reinterpret_cast<void**>(&apo)), S_OK);
  EXPECT_EQ(apo->Initialize(0, nullptr), S_OK);
  apo->Release();
  outer.inner = nullptr;
  EXPECT_EQ(inner->Release(), 0u);
  EXPECT_EQ(outer.references, 1u);
}

TEST_F(ComSurface, RegistrationProperties) {
  // Parsed by the system, the id gives an independent view of the byte order: the text group a1b2
  // becomes Data4[0] = 0xA1 and Data4[1] = 0xB2.
  const CLSID lower = [] {
    CLSID id{};
    CLSIDFromString(L"{b53e643f-598a-4c71-a1b2-c3d4e5f60718}", &id);
    return id;
  }();
  for (const CLSID& clsid : {kMicrophoneClass, kGenericClass, lower}) {
    ApoObject object;
    ASSERT_TRUE(create_apo(dll_, clsid, object));
    EXPECT_EQ(object.apo->GetRegistrationProperties(nullptr), E_POINTER);
    APO_REG_PROPERTIES* props = nullptr;
    ASSERT_EQ(object.apo->GetRegistrationProperties(&props), S_OK) << "needs no Initialize";
    ASSERT_NE(props, nullptr);

    // The caller frees the record with CoTaskMemFree, so it must come from COM's task allocator,
    // which is asked here for the block's size.
    IMalloc* malloc = nullptr;
    ASSERT_EQ(CoGetMalloc(1, &malloc), S_OK);
    // 16 bytes of class id, 4 of flags, 2 x 256 x 2 = 1024 of strings, 8 x 4 = 32 of counts and
    // versions and 16 for one interface id make 1092.
    EXPECT_EQ(malloc->GetSize(props), 1092u) << "task memory of one record with one interface";
    malloc->Release();

    EXPECT_TRUE(IsEqualCLSID(props->clsid, clsid));
    EXPECT_EQ(props->Flags, 0xF);
    EXPECT_STREQ(props->szFriendlyName, L"Tessaron Voice");
    EXPECT_GT(std::wcslen(props->szCopyrightInfo), 0u);
    // Looks past the terminator, because task memory is not cleared on allocation and old heap
    // content would show there.
    for (const WCHAR* field : {props->szFriendlyName, props->szCopyrightInfo}) {
      for (std::size_t i = std::wcslen(field); i < 256; ++i) ASSERT_EQ(field[i], L'\0') << "zero-filled at " << i;
    }
    EXPECT_EQ(props->u32MajorVersion, 1u);
    EXPECT_EQ(props->u32MinorVersion, 0u);
    EXPECT_EQ(props->u32MinInputConnections, 1u);
    EXPECT_EQ(props->u32MaxInputConnections, 1u);
    EXPECT_EQ(props->u32MinOutputConnections, 1u);
    EXPECT_EQ(props->u32MaxOutputConnections, 1u);
    EXPECT_EQ(props->u32MaxInstances, 0xFFFFFFFFu);
    EXPECT_EQ(props->u32NumAPOInterfaces, 1u);
    EXPECT_TRUE(IsEqualIID(props->iidAPOInterfaceList[0], IID_IAudioProcessingObject));
    CoTaskMemFree(props);
  }
  EXPECT_EQ(lower.Data4[0], 0xA1);  // parsed by the system, not by us
}

}  // namespace
}  // namespace standin
