#pragma once
// The sessions of the endpoints from Core Audio: each endpoint's session manager
// (IAudioSessionManager2), its enumerator, the notification of new sessions and the events of
// the sessions shown. The callback objects only push into the event queue, whose wake posts
// to the window. Main thread only, except the callbacks.
//
// The session manager delivers notifications to a process that has a multithreaded apartment
// and only after the sessions were listed once (IAudioSessionEnumerator::GetCount): the
// source keeps the process's implicit apartment while it follows anything, and registers
// after the first listing.

#include <windows.h>
#include <audiopolicy.h>
#include <mmdeviceapi.h>

#include <map>
#include <memory>
#include <string>

#include "tray/devices/core/session_source.h"
#include "tray/shell/win/com_ptr.h"
#include "tray/devices/win/process_info.h"

namespace tessaron::devices {

class CoreAudioSessionSource final : public SessionSource {
 public:
  explicit CoreAudioSessionSource(std::shared_ptr<SessionEventQueue> events) : events_(std::move(events)) {}
  ~CoreAudioSessionSource() override { release(); }
  CoreAudioSessionSource(const CoreAudioSessionSource&) = delete;
  CoreAudioSessionSource& operator=(const CoreAudioSessionSource&) = delete;

  SessionList enumerate(std::wstring_view endpoint_id) override;
  bool watch(std::wstring_view endpoint_id, const std::vector<std::wstring>& keys) override;
  HResult set_volume(std::wstring_view endpoint_id, std::wstring_view key, float level,
                     const EventContext& context) override;
  HResult set_mute(std::wstring_view endpoint_id, std::wstring_view key, bool muted,
                   const EventContext& context) override;
  std::optional<SessionValues> read(std::wstring_view endpoint_id, std::wstring_view key) override;
  void forget(std::wstring_view endpoint_id) override;
  void release() override;

  // What the Wine probe reports: whether the manager of a listed endpoint took the
  // notification of new sessions.
  bool notification_registered(std::wstring_view endpoint_id) const;

 private:
  struct Session {
    DWORD process_id = 0;
    ComPtr<IAudioSessionControl> control;
    ComPtr<ISimpleAudioVolume> volume;
    ComPtr<IAudioSessionEvents> events;  // registered with control while followed
  };
  struct EndpointSessions {
    ComPtr<IAudioSessionManager2> manager;
    ComPtr<IAudioSessionNotification> created;  // registered with manager
    bool listed = false;
    std::map<std::wstring, Session, std::less<>> sessions;  // of the last listing, by key
    // The processes of the sessions followed: an Inactive session says nothing when its
    // process ends, so the end itself is watched while the row is shown.
    std::map<DWORD, std::unique_ptr<ProcessExitWatch>> exits;
  };
  EndpointSessions* open(std::wstring_view endpoint_id, HRESULT& hr);
  void watch_processes(std::wstring_view endpoint_id, EndpointSessions& e, const std::vector<std::wstring>& keys);
  ISimpleAudioVolume* volume_of(std::wstring_view endpoint_id, std::wstring_view key);
  static void stop_following(Session& s);
  static void close(EndpointSessions& e);

  std::shared_ptr<SessionEventQueue> events_;
  ComPtr<IMMDeviceEnumerator> enumerator_;
  std::map<std::wstring, EndpointSessions, std::less<>> endpoints_;
  CO_MTA_USAGE_COOKIE apartment_ = nullptr;
};

// A display name with an indirect string ("@path,-id") resolved; empty when it cannot be
// (the row then takes the process's own name), any other text as it is.
std::wstring resolve_indirect(const std::wstring& text);

}  // namespace tessaron::devices
