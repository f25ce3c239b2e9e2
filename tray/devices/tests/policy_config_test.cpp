// The COM shapes declared or implemented here, checked under Wine: the vtable order of the
// policy configuration interface against a fake (a wrong slot would crash on a real system),
// and the notification objects' identities and the messages they post.

#include <windows.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tray/devices/win/core_audio_decls.h"
#include "tray/devices/win/endpoint_control_win.h"
#include "tray/devices/win/endpoints_win.h"

namespace tessaron::devices {
namespace {

// Records the vtable position at which each call arrived. The declaration order in the base class
// decides the positions, not the order of the overrides here, so the numbers given to mark are the
// expected ones. They start at 3 because IUnknown takes 0 to 2. The test keeps the object on the
// stack, so AddRef and Release count nothing and never delete.
class FakePolicy final : public PolicyConfig {
 public:
  std::vector<int> called;
  std::wstring id;
  ERole role = eConsole;

  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID, void**) override { return E_NOTIMPL; }
  ULONG STDMETHODCALLTYPE AddRef() override { return 1; }
  ULONG STDMETHODCALLTYPE Release() override { return 1; }
  HRESULT STDMETHODCALLTYPE Unused3() override { return mark(3); }
  HRESULT STDMETHODCALLTYPE Unused4() override { return mark(4); }
  HRESULT STDMETHODCALLTYPE Unused5() override { return mark(5); }
  HRESULT STDMETHODCALLTYPE Unused6() override { return mark(6); }
  HRESULT STDMETHODCALLTYPE Unused7() override { return mark(7); }
  HRESULT STDMETHODCALLTYPE Unused8() override { return mark(8); }
  HRESULT STDMETHODCALLTYPE Unused9() override { return mark(9); }
  HRESULT STDMETHODCALLTYPE Unused10() override { return mark(10); }
  HRESULT STDMETHODCALLTYPE Unused11() override { return mark(11); }
  HRESULT STDMETHODCALLTYPE Unused12() override { return mark(12); }
  HRESULT STDMETHODCALLTYPE SetDefaultEndpoint(PCWSTR endpoint, ERole r) override {
    // Copies the text so that it can be compared after the call; endpoint must not be null here.
    id = endpoint;
    role = r;
    return mark(13);
  }
  HRESULT STDMETHODCALLTYPE Unused14() override { return mark(14); }

 private:
  HRESULT mark(int slot) {
    called.push_back(slot);
    return S_OK;
  }
};

// What a caller of the real object does: take the function at a vtable position.
template <class Fn>
Fn slot_of(PolicyConfig* object, std::size_t slot) {
  // A COM object starts with a pointer to its function table, so the first word read from it is
  // that table. The cast below is unchecked: Fn must have the exact arguments and calling
  // convention of the slot.
  void** table = *reinterpret_cast<void***>(object);
  return reinterpret_cast<Fn>(table[slot]);
}

TEST(PolicyConfig, SetDefaultEndpointIsTheFourteenthSlot) {
  FakePolicy fake;
  PolicyConfig* policy = &fake;
  using SetDefault = HRESULT(STDMETHODCALLTYPE*)(PolicyConfig*, PCWSTR, ERole);
  EXPECT_EQ(slot_of<SetDefault>(policy, kSetDefaultEndpointSlot)(policy, L"{0.0.0.00000000}.{x}", eCommunications), S_OK);
  EXPECT_EQ(fake.called, std::vector<int>{13});
  EXPECT_EQ(fake.id, L"{0.0.0.00000000}.{x}");
  EXPECT_EQ(fake.role, eCommunications);

  // Every other declared slot lands where its name says, up to the last one.
  using NoArguments = HRESULT(STDMETHODCALLTYPE*)(PolicyConfig*);
  fake.called.clear();
  // Starts after the three IUnknown methods and leaves out SetDefaultEndpoint, whose two arguments
  // this call shape would not supply.
  for (std::size_t slot = 3; slot < kPolicyConfigSlots; ++slot) {
    if (slot != kSetDefaultEndpointSlot) slot_of<NoArguments>(policy, slot)(policy);
  }
  // The list ends at 14, which also requires kPolicyConfigSlots to be 15.
  EXPECT_EQ(fake.called, (std::vector<int>{3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 14}));
  // And a call by name goes through the same slot.
  fake.called.clear();
  policy->SetDefaultEndpoint(L"a", eMultimedia);
  EXPECT_EQ(fake.called, std::vector<int>{13});
}

// A message-only window to receive what the callbacks post.
class Mailbox : public testing::Test {
 protected:
  void SetUp() override {
    window = CreateWindowExW(0, L"STATIC", L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr, nullptr, nullptr);
    ASSERT_NE(window, nullptr);
  }
  void TearDown() override { DestroyWindow(window); }
  // Removes and counts the waiting messages of one kind, so each result covers only what was
  // posted since the last call. PeekMessageW does not wait, so an empty queue gives 0 instead of
  // blocking.
  int take(UINT message) {
    int n = 0;
    MSG msg;
    while (PeekMessageW(&msg, window, message, message, PM_REMOVE)) ++n;
    return n;
  }
  HWND window = nullptr;
  static constexpr UINT kMessage = WM_APP + 2;
};

TEST_F(Mailbox, DeviceNotifierPostsForStructureAndOnlyForNameKeys) {
  // Created holding one reference, so it ends by Release and not by delete. With false as the last
  // argument it also posts for default device and name changes; the second notifier below passes
  // true and stays silent on those.
  auto* all = new DeviceNotifier(window, kMessage, false);
  all->OnDeviceAdded(L"x");
  all->OnDeviceRemoved(L"x");
  all->OnDeviceStateChanged(L"x", DEVICE_STATE_ACTIVE);
  EXPECT_EQ(take(kMessage), 3);
  all->OnDefaultDeviceChanged(eRender, eConsole, L"x");
  all->OnPropertyValueChanged(L"x", kDeviceFriendlyName);
  all->OnPropertyValueChanged(L"x", kDeviceInterfaceFriendlyName);
  EXPECT_EQ(take(kMessage), 3);
  // Differs from the friendly name key in pid alone, so a notifier that compared only the set
  // would post and fail the check.
  PROPERTYKEY other = kDeviceFriendlyName;
  other.pid = 2;  // same set, another property
  all->OnPropertyValueChanged(L"x", other);
  EXPECT_EQ(take(kMessage), 0);

  auto* structural = new DeviceNotifier(window, kMessage, true);
  structural->OnDefaultDeviceChanged(eCapture, eMultimedia, L"x");
  structural->OnPropertyValueChanged(L"x", kDeviceFriendlyName);
  EXPECT_EQ(take(kMessage), 0);
  structural->OnDeviceAdded(L"x");
  EXPECT_EQ(take(kMessage), 1);

  void* out = nullptr;
  EXPECT_EQ(all->QueryInterface(__uuidof(IMMNotificationClient), &out), S_OK);
  EXPECT_EQ(out, static_cast<IMMNotificationClient*>(all));
  // Gives back the reference that QueryInterface added; the one from creation keeps the object
  // alive for the calls below.
  all->Release();
  EXPECT_EQ(all->QueryInterface(__uuidof(IAudioEndpointVolumeCallback), &out), E_NOINTERFACE);
  // The variable still held the pointer from the earlier query, so null here shows that a refused
  // query clears it.
  EXPECT_EQ(out, nullptr);
  EXPECT_EQ(all->QueryInterface(__uuidof(IUnknown), nullptr), E_POINTER);
  EXPECT_EQ(all->Release(), 0u);
  EXPECT_EQ(structural->Release(), 0u);
}

TEST_F(Mailbox, ChangePosterIsOneObjectWithTwoInterfaces) {
  auto* poster = new ChangePoster(window, kMessage);
  void* unknown = nullptr;
  void* volume = nullptr;
  void* control = nullptr;
  ASSERT_EQ(poster->QueryInterface(__uuidof(IUnknown), &unknown), S_OK);
  ASSERT_EQ(poster->QueryInterface(__uuidof(IAudioEndpointVolumeCallback), &volume), S_OK);
  ASSERT_EQ(poster->QueryInterface(__uuidof(IControlChangeNotify), &control), S_OK);
  EXPECT_EQ(unknown, volume);
  EXPECT_EQ(control, static_cast<IControlChangeNotify*>(poster));
  // Two interface bases mean two table pointers at different addresses. A void pointer must
  // therefore be cast back to the very interface it was asked for, or the call would go through
  // the wrong table.
  EXPECT_NE(control, volume);
  static_cast<IAudioEndpointVolumeCallback*>(volume)->OnNotify(nullptr);
  static_cast<IControlChangeNotify*>(control)->OnNotify(0, nullptr);
  // Both callbacks post the same message, and do so even when given null data.
  EXPECT_EQ(take(kMessage), 2);
  // Three references taken, one from creation: the last release deletes.
  static_cast<IUnknown*>(unknown)->Release();
  static_cast<IUnknown*>(volume)->Release();
  static_cast<IControlChangeNotify*>(control)->Release();
  EXPECT_EQ(static_cast<IAudioEndpointVolumeCallback*>(poster)->Release(), 0u);
}

}  // namespace
}  // namespace tessaron::devices
