#pragma once
// The microphone mute key: while its switch on the settings page is on, Ctrl+Alt+M is a
// system-wide hot key that mutes and unmutes the call microphone. The setting lives in
// HKCU "Software\Tessaron" as the REG_DWORD "MicMuteKey" (0 or 1) and is applied at start.
// When another program holds the combination, the switch stays off and says so.

#include <optional>
#include <string_view>

namespace tessaron::shell {

inline constexpr std::wstring_view kMicKeyTitle = L"Выключать микрофон по Ctrl+Alt+M";
inline constexpr std::wstring_view kMicKeySubtitle = L"Работает во всех программах.";
inline constexpr std::wstring_view kMicKeyTakenSubtitle = L"Сочетание занято другой программой.";
inline constexpr std::wstring_view kMicKeySettingKey = L"Software\\Tessaron";
inline constexpr std::wstring_view kMicKeySettingValue = L"MicMuteKey";
// The hot key's id on the application window (WM_HOTKEY's wParam).
inline constexpr int kMicKeyHotkeyId = 1;

// What the switch shows.
struct MicKeyView {
  bool on = false;     // the key is registered
  bool taken = false;  // the last attempt found the combination held by another program
  friend bool operator==(const MicKeyView&, const MicKeyView&) = default;
};

// The system's side: the hot key and the stored setting.
class MicKeyPlatform {
 public:
  virtual ~MicKeyPlatform() = default;
  // RegisterHotKey(window, id, Ctrl+Alt+no-repeat, 'M'); false when another program holds it.
  virtual bool register_key() = 0;
  virtual void unregister_key() = 0;
  // The stored setting; none when it is missing or cannot be read as a 0/1 DWORD.
  virtual std::optional<bool> read_setting() = 0;
  virtual bool write_setting(bool on) = 0;
};

class MicKeySwitch {
 public:
  explicit MicKeySwitch(MicKeyPlatform& platform) : platform_(platform) {}
  ~MicKeySwitch() { stop(); }
  MicKeySwitch(const MicKeySwitch&) = delete;
  MicKeySwitch& operator=(const MicKeySwitch&) = delete;

  // At window creation: a stored "on" registers the key. A key taken at start leaves the
  // setting as it is, so the next start tries again; the switch shows off and taken.
  void start();
  enum class Outcome {
    Applied,  // the switch changed (and the setting with it)
    Taken,    // turning on found the key held elsewhere: still off, the subtitle says why
    Failed,   // the setting could not be stored: the switch is as it was
  };
  // The switch was pressed.
  Outcome toggle();
  // At window destruction: the key is given back.
  void stop();
  MicKeyView view() const { return view_; }

 private:
  MicKeyPlatform& platform_;
  MicKeyView view_{};
};

}  // namespace tessaron::shell
