#pragma once
// Names and numbers the tray application shares with the system and with its second starts.

#include <cstdint>
#include <string_view>

namespace tessaron::shell {

inline constexpr std::wstring_view kInstanceMutexName = L"Local\\Tessaron.b24c4852-3742-46db-89ed-e013ea6e64d4";
inline constexpr std::wstring_view kWindowClassName = L"Tessaron.EndpointPicker.1";
inline constexpr std::wstring_view kWindowTitle = L"Tessaron";
inline constexpr std::wstring_view kProductName = L"Tessaron";
inline constexpr std::wstring_view kVersionText = L"1.4.0";
inline constexpr std::wstring_view kIconTip = L"Tessaron — динамики и микрофоны";

// {B24C4852-3742-46DB-89ED-E013EA6E64D4}: the notification icon's identity.
struct IconGuid {
  std::uint32_t data1;
  std::uint16_t data2;
  std::uint16_t data3;
  std::uint8_t data4[8];
};
inline constexpr IconGuid kIconGuid = {0xB24C4852, 0x3742, 0x46DB, {0x89, 0xED, 0xE0, 0x13, 0xEA, 0x6E, 0x64, 0xD4}};

// Private window messages, WM_APP + n. None of them carries a pointer.
inline constexpr unsigned kWmApp = 0x8000;
enum class AppMessage : unsigned {
  TrayCallback = kWmApp + 1,
  DevicesChanged = kWmApp + 2,
  ShowPopup = kWmApp + 3,
  ClickThroughSwitch = kWmApp + 4,
  EndpointValuesChanged = kWmApp + 5,
  GainDevicesChanged = kWmApp + 6,
  GainLevelChanged = kWmApp + 7,
  UpdateAction = kWmApp + 8,
  ExitRequest = kWmApp + 9,
  SessionEvents = kWmApp + 10,  // program rows: session events are waiting in their queue
  // The icon's quick actions (icon_quick_actions.h), well apart from the numbers above.
  IconWheel = kWmApp + 30,         // the wheel hook: wParam the wheel delta as a 16-bit value
  IconPointerMoved = kWmApp + 31,  // the wheel hook saw the pointer move
  QuickValuesChanged = kWmApp + 32,   // the default speaker or call microphone: wParam who changed it
  QuickDefaultsChanged = kWmApp + 33,
  LevelLockChanged = kWmApp + 34,  // a locked microphone: wParam who changed it, lParam its cookie
};
constexpr unsigned message_number(AppMessage m) { return static_cast<unsigned>(m); }

// Window timers (SetTimer ids on the application window).
namespace timer {
inline constexpr unsigned kIconRetry = 1;
inline constexpr unsigned kDeviceRebuild = 4;
inline constexpr unsigned kDeviceRefresh = 5;
inline constexpr unsigned kMeters = 6;
inline constexpr unsigned kAppearanceSetup = 7;
inline constexpr unsigned kUpdater = 12;
inline constexpr unsigned kGainRestore = 14;
inline constexpr unsigned kGainRemember = 15;
inline constexpr unsigned kSessionReread = 16;
inline constexpr unsigned kIconHover = 30;  // polls the pointer while the wheel hook is in
inline constexpr unsigned kLevelLock = 31;

inline constexpr unsigned kIconRetryMs = 3000;
inline constexpr unsigned kDeviceRebuildMs = 60;
inline constexpr unsigned kDeviceRefreshMs = 25;
inline constexpr unsigned kAppearanceSetupMs = 250;
inline constexpr unsigned kGainRememberMs = 300;
inline constexpr unsigned kSessionRereadMs = 50;
}  // namespace timer

inline constexpr int kNavButtonId = 210;
inline constexpr int kIconUid = 1;
inline constexpr int kIconResourceId = 1;
// The same icon with a slash, shown while the default speaker is muted.
inline constexpr int kMutedIconResourceId = 6;

// The DLL's file rides along as RCDATA 4 once the voice pages are built in.
inline constexpr int kVoiceDllResourceId = 4;

}  // namespace tessaron::shell
