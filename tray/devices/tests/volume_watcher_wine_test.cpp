// The volume watcher under Wine: the event context of a notification tells who made the
// change, and the watcher posts exactly that with its cookie. Wine's endpoints need a sound
// server, so the notification is handed to the watcher the way the system calls it.

#include <gtest/gtest.h>
#include <windows.h>

#include "tray/devices/win/watched_volume.h"

namespace tessaron::devices {
namespace {

constexpr UINT kMessage = WM_APP + 77;

TEST(VolumeWatcherWine, PostsWhoChangedItWithTheCookie) {
  const HWND window = CreateWindowExW(0, L"STATIC", L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr, nullptr, nullptr);
  ASSERT_NE(window, nullptr);
  auto* watcher = new VolumeWatcher(window, kMessage, 4242);
  // {6D2C3A4E-0000-4000-8000-000000000001}: some other program's context.
  const GUID other = {0x6D2C3A4E, 0x0000, 0x4000, {0x80, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x01}};
  struct Case {
    GUID context;
    VolumeChangeBy want;
  } cases[] = {{kDevicePageContext, VolumeChangeBy::DevicePage},
               {kQuickActionContext, VolumeChangeBy::QuickAction},
               {kLevelLockContext, VolumeChangeBy::LevelLock},
               {other, VolumeChangeBy::Other},
               {GUID_NULL, VolumeChangeBy::Other}};
  for (const Case& c : cases) {
    AUDIO_VOLUME_NOTIFICATION_DATA data{};
    data.guidEventContext = c.context;
    data.fMasterVolume = 0.25f;
    data.nChannels = 1;
    EXPECT_EQ(watcher->OnNotify(&data), S_OK);
    MSG msg{};
    ASSERT_TRUE(PeekMessageW(&msg, window, kMessage, kMessage, PM_REMOVE));
    EXPECT_EQ(static_cast<VolumeChangeBy>(msg.wParam), c.want);
    EXPECT_EQ(msg.lParam, 4242);
    EXPECT_FALSE(PeekMessageW(&msg, window, kMessage, kMessage, PM_REMOVE)) << "one message per change";
  }
  EXPECT_EQ(watcher->OnNotify(nullptr), S_OK) << "no data: somebody else's";
  MSG msg{};
  ASSERT_TRUE(PeekMessageW(&msg, window, kMessage, kMessage, PM_REMOVE));
  EXPECT_EQ(static_cast<VolumeChangeBy>(msg.wParam), VolumeChangeBy::Other);

  // COM identity: the callback interface and IUnknown, nothing else.
  void* out = nullptr;
  EXPECT_EQ(watcher->QueryInterface(__uuidof(IAudioEndpointVolumeCallback), &out), S_OK);
  EXPECT_EQ(out, static_cast<IAudioEndpointVolumeCallback*>(watcher));
  static_cast<IUnknown*>(out)->Release();
  EXPECT_EQ(watcher->QueryInterface(__uuidof(IControlChangeNotify), &out), E_NOINTERFACE);
  EXPECT_EQ(out, nullptr);
  EXPECT_EQ(watcher->QueryInterface(__uuidof(IUnknown), nullptr), E_POINTER);
  EXPECT_EQ(watcher->Release(), 0u);
  DestroyWindow(window);
}

TEST(VolumeWatcherWine, AnEndpointThatDoesNotExistOpensEmpty) {
  ASSERT_TRUE(SUCCEEDED(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED)));
  {
    LockedLevel level(L"{0.0.1.00000000}.{no-such-endpoint}", nullptr, kMessage, 1);
    EXPECT_FALSE(level.opened());
    EXPECT_EQ(level.hundredths(), std::nullopt);
    EXPECT_EQ(level.restore(5000), static_cast<HResult>(E_NOINTERFACE));
    QuickControl control(L"{0.0.0.00000000}.{no-such-endpoint}", nullptr, kMessage);
    EXPECT_FALSE(control.opened());
    EXPECT_EQ(control.read_state(), EndpointState{});
    EXPECT_EQ(control.toggle_mute(), static_cast<HResult>(E_NOINTERFACE));
    EXPECT_EQ(control.set_volume(40), static_cast<HResult>(E_NOINTERFACE));
  }
  CoUninitialize();
}

}  // namespace
}  // namespace tessaron::devices
