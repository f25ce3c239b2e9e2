/*
 * Lists the audio sessions of each endpoint, follows those the caller names, and reads or sets
 * their volume and mute. A listing opens the endpoint's session manager on first use and stores
 * its sessions by key; watch then works on that stored listing, so enumerate has to come first.
 * Callbacks and process watches push events tagged with endpoint and key into the shared queue and
 * touch none of the source's maps. What is registered stays with the objects it was registered on
 * until watch, a later listing, forget or release undoes it.
 */
#include "tray/devices/win/sessions_win.h"

#include <shlwapi.h>

#include <algorithm>
#include <cstring>

#include "tray/devices/win/process_info.h"

namespace tessaron::devices {

namespace {

// Both types are plain bytes of one size, which the assertion holds at compile time; copying them
// avoids reading the array through a pointer of another type.
GUID to_guid(const EventContext& c) {
  GUID g;
  static_assert(sizeof(g) == sizeof(c));
  std::memcpy(&g, c.data(), sizeof(g));
  return g;
}

// A null pointer, as comes with a change made without a context, gives the zeroed value.
EventContext from_guid(LPCGUID g) {
  EventContext c{};
  if (g) std::memcpy(c.data(), g, sizeof(c));
  return c;
}

// Takes over a string the system allocated: it is copied, then freed here, so the caller must not
// use the pointer again. Null gives an empty string, and CoTaskMemFree accepts null.
std::wstring take_string(LPWSTR text) {
  std::wstring out = text ? text : L"";
  CoTaskMemFree(text);
  return out;
}

// The reference count every callback object keeps, with interlocked operations since the
// system calls in on its own threads.
template <class Interface>
class QueueCallback : public Interface {
 public:
  // The count starts at one, which belongs to whoever calls new.
  QueueCallback(std::shared_ptr<SessionEventQueue> queue, std::wstring endpoint_id, std::wstring key)
      : queue_(std::move(queue)), endpoint_id_(std::move(endpoint_id)), key_(std::move(key)) {}
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** out) override {
    if (!out) return E_POINTER;
    if (IsEqualIID(iid, __uuidof(IUnknown)) || IsEqualIID(iid, __uuidof(Interface))) {
      *out = static_cast<Interface*>(this);
      AddRef();
      return S_OK;
    }
    *out = nullptr;
    return E_NOINTERFACE;
  }
  ULONG STDMETHODCALLTYPE AddRef() override { return static_cast<ULONG>(InterlockedIncrement(&references_)); }
  // The decision rests on the value the decrement returned. Reading references_ again would be
  // wrong, since another thread may have dropped the last reference and deleted the object by
  // then.
  ULONG STDMETHODCALLTYPE Release() override {
    const LONG left = InterlockedDecrement(&references_);
    if (left == 0) delete this;
    return static_cast<ULONG>(left);
  }

 protected:
  // Protected, so outside code cannot delete the object past its reference count.
  virtual ~QueueCallback() = default;
  // Adds the endpoint and key kept since construction, so the handlers fill in only what is
  // particular to their event. The shared pointer keeps the queue alive as long as the system
  // holds the callback.
  HRESULT push(SessionEvent event) {
    event.endpoint_id = endpoint_id_;
    event.key = key_;
    queue_->push(std::move(event));
    return S_OK;
  }

 private:
  LONG references_ = 1;
  std::shared_ptr<SessionEventQueue> queue_;
  std::wstring endpoint_id_;
  std::wstring key_;
};

// Watched per endpoint, not per session: watch gives it an empty key.
class CreatedCallback final : public QueueCallback<IAudioSessionNotification> {
 public:
  using QueueCallback::QueueCallback;
  // The new session is read with the next listing; its pointer is not kept here.
  HRESULT STDMETHODCALLTYPE OnSessionCreated(IAudioSessionControl*) override {
    return push({.kind = SessionEvent::Kind::Created});
  }
};

class EventsCallback final : public QueueCallback<IAudioSessionEvents> {
 public:
  using QueueCallback::QueueCallback;
  HRESULT STDMETHODCALLTYPE OnDisplayNameChanged(LPCWSTR, LPCGUID) override {
    return push({.kind = SessionEvent::Kind::Renamed});
  }
  HRESULT STDMETHODCALLTYPE OnIconPathChanged(LPCWSTR, LPCGUID) override {
    return push({.kind = SessionEvent::Kind::Renamed});
  }
  // The context is the one handed to set_volume or set_mute, so the receiver can tell its own
  // change from another program's.
  HRESULT STDMETHODCALLTYPE OnSimpleVolumeChanged(float volume, BOOL muted, LPCGUID context) override {
    return push({.kind = SessionEvent::Kind::Volume, .volume = volume, .muted = muted != FALSE,
                 .context = from_guid(context)});
  }
  HRESULT STDMETHODCALLTYPE OnChannelVolumeChanged(DWORD, float*, DWORD, LPCGUID) override { return S_OK; }
  HRESULT STDMETHODCALLTYPE OnGroupingParamChanged(LPCGUID, LPCGUID) override { return S_OK; }
  // The cast needs SessionState to number its values as AudioSessionState does: inactive 0, active
  // 1, expired 2.
  HRESULT STDMETHODCALLTYPE OnStateChanged(AudioSessionState state) override {
    return push({.kind = SessionEvent::Kind::State, .state = static_cast<SessionState>(state)});
  }
  HRESULT STDMETHODCALLTYPE OnSessionDisconnected(AudioSessionDisconnectReason) override {
    return push({.kind = SessionEvent::Kind::Disconnected});
  }
};

// Each query stands alone: one that fails leaves its field at the default and the rest are still
// read. Without IAudioSessionControl2 the key stays empty, and enumerate drops such a session.
SessionInfo read_session(IAudioSessionControl* control, ISimpleAudioVolume* volume) {
  SessionInfo s;
  const ComPtr<IAudioSessionControl2> more = [control] {
    ComPtr<IAudioSessionControl2> p;
    control->QueryInterface(__uuidof(IAudioSessionControl2), p.put_void());
    return p;
  }();
  AudioSessionState state = AudioSessionStateInactive;
  if (SUCCEEDED(control->GetState(&state))) s.state = static_cast<SessionState>(state);
  LPWSTR text = nullptr;
  if (SUCCEEDED(control->GetDisplayName(&text))) s.display_name = resolve_indirect(take_string(text));
  text = nullptr;
  if (SUCCEEDED(control->GetIconPath(&text))) s.icon_path = take_string(text);
  if (more) {
    text = nullptr;
    if (SUCCEEDED(more->GetSessionInstanceIdentifier(&text))) s.key = take_string(text);
    DWORD pid = 0;
    // A session of several processes answers AUDCLNT_S_NO_SINGLE_PROCESS with no process.
    if (more->GetProcessId(&pid) == S_OK) s.process_id = pid;
    // "No" is answered with S_FALSE, which SUCCEEDED would take for a yes, hence the comparison
    // with S_OK.
    s.system_sounds = more->IsSystemSoundsSession() == S_OK;
  }
  if (s.process_id != 0) {
    const ProcessInfo p = read_process(s.process_id);
    s.process_running = p.running;
    s.process_start = p.start_ticks;
    s.image_path = p.image_path;
    s.file_description = p.file_description;
  } else {
    // With no process to ask, only the system sounds count as running.
    s.process_running = s.system_sounds;
  }
  if (volume) {
    float level = 0;
    BOOL muted = FALSE;
    if (SUCCEEDED(volume->GetMasterVolume(&level))) s.volume = level;
    if (SUCCEEDED(volume->GetMute(&muted))) s.muted = muted != FALSE;
  }
  return s;
}

}  // namespace

std::wstring resolve_indirect(const std::wstring& text) {
  if (text.empty() || text[0] != L'@') return text;
  // The size passed below is in characters, 512, not the 1024 bytes the buffer takes.
  wchar_t resolved[512] = {};
  if (FAILED(SHLoadIndirectString(text.c_str(), resolved, static_cast<UINT>(std::size(resolved)), nullptr))) return {};
  return resolved;
}

// Returns the endpoint's entry, opened on first use, or null with the reason in hr. An entry
// already open leaves hr as the caller set it. The pointer stays good until that entry is erased,
// as map nodes do not move.
CoreAudioSessionSource::EndpointSessions* CoreAudioSessionSource::open(std::wstring_view endpoint_id, HRESULT& hr) {
  if (auto it = endpoints_.find(endpoint_id); it != endpoints_.end() && it->second.manager) return &it->second;
  hr = S_OK;
  if (!enumerator_) {
    hr = CoCreateInstance(__uuidof(MMDeviceEnumerator), nullptr, CLSCTX_INPROC_SERVER, __uuidof(IMMDeviceEnumerator),
                          enumerator_.put_void());
    if (FAILED(hr)) {
      enumerator_.reset();
      return nullptr;
    }
  }
  ComPtr<IMMDevice> device;
  const std::wstring id(endpoint_id);
  if (FAILED(hr = enumerator_->GetDevice(id.c_str(), device.put()))) return nullptr;
  // The entry is made first so that the manager can be written straight into it; if activation
  // fails it is erased again, leaving no entry without a manager.
  const auto placed = endpoints_.try_emplace(id).first;
  EndpointSessions* e = &placed->second;
  if (FAILED(hr = device->Activate(__uuidof(IAudioSessionManager2), CLSCTX_ALL, nullptr, e->manager.put_void()))) {
    endpoints_.erase(placed);
    return nullptr;
  }
  // Taken once for the whole source and given back in release. A failure does not fail the
  // opening, and the next endpoint opened tries again.
  if (!apartment_ && FAILED(CoIncrementMTAUsage(&apartment_))) apartment_ = nullptr;
  return e;
}

SessionList CoreAudioSessionSource::enumerate(std::wstring_view endpoint_id) {
  HRESULT hr = S_OK;
  EndpointSessions* e = open(endpoint_id, hr);
  if (!e) return SessionList{{}, hr};
  ComPtr<IAudioSessionEnumerator> list;
  int count = 0;
  // A call that succeeds but gives no list is reported as E_POINTER, so the caller never sees an
  // empty list with a success code in that case.
  if (FAILED(hr = e->manager->GetSessionEnumerator(list.put())) || !list || FAILED(hr = list->GetCount(&count))) {
    return SessionList{{}, FAILED(hr) ? hr : E_POINTER};
  }
  e->listed = true;
  // Sessions still followed keep their registration; the others are read fresh.
  std::map<std::wstring, Session, std::less<>> sessions;
  SessionList out;
  for (int i = 0; i < count; ++i) {
    ComPtr<IAudioSessionControl> control;
    // One session that cannot be had is skipped; the others are still listed.
    if (FAILED(list->GetSession(i, control.put())) || !control) continue;
    ComPtr<ISimpleAudioVolume> volume = control.query<ISimpleAudioVolume>();
    SessionInfo info = read_session(control.get(), volume.get());
    if (info.key.empty()) continue;
    Session s;
    if (auto kept = e->sessions.find(info.key); kept != e->sessions.end()) {
      s = std::move(kept->second);  // its registration moves along
    }
    // A followed session keeps its old control, because the registration must be undone on the
    // object it was made on. One not followed takes the fresh pointers.
    if (!s.events) {
      s.control = std::move(control);
      s.volume = std::move(volume);
    }
    s.process_id = info.process_id;
    sessions.emplace(info.key, std::move(s));
    out.sessions.push_back(std::move(info));
  }
  // Entries moved out above hold no events any more, so this unregisters only sessions missing
  // from the new listing.
  for (auto& [key, gone] : e->sessions) stop_following(gone);
  e->sessions = std::move(sessions);
  return out;
}

// Brings registrations in line with keys and may be repeated. With A and B followed and keys B and
// C, A is unregistered, B is left alone and C is registered. False means the endpoint was not
// listed or a registration failed; a failed one is not stored, so the next call tries it again.
bool CoreAudioSessionSource::watch(std::wstring_view endpoint_id, const std::vector<std::wstring>& keys) {
  auto it = endpoints_.find(endpoint_id);
  if (it == endpoints_.end() || !it->second.listed) return false;
  EndpointSessions& e = it->second;
  bool ok = true;
  if (!e.created) {
    ComPtr<IAudioSessionNotification> created(new CreatedCallback(events_, std::wstring(endpoint_id), L""));
    if (SUCCEEDED(e.manager->RegisterSessionNotification(created.get()))) {
      e.created = std::move(created);
    } else {
      ok = false;
    }
  }
  for (auto& [key, s] : e.sessions) {
    const bool wanted = std::find(keys.begin(), keys.end(), key) != keys.end();
    if (!wanted) {
      stop_following(s);
    } else if (!s.events) {
      ComPtr<IAudioSessionEvents> events(new EventsCallback(events_, std::wstring(endpoint_id), key));
      if (SUCCEEDED(s.control->RegisterAudioSessionNotification(events.get()))) {
        s.events = std::move(events);
      } else {
        ok = false;
      }
    }
  }
  watch_processes(endpoint_id, e, keys);
  return ok;
}

// Builds the new set beside the old one, moving over watches still wanted. There is one per
// process: if keys A and B both belong to process 40, a single new watch is made and its event
// names A.
void CoreAudioSessionSource::watch_processes(std::wstring_view endpoint_id, EndpointSessions& e,
                                             const std::vector<std::wstring>& keys) {
  std::map<DWORD, std::unique_ptr<ProcessExitWatch>> exits;
  for (const std::wstring& key : keys) {
    auto s = e.sessions.find(key);
    if (s == e.sessions.end() || s->second.process_id == 0 || exits.contains(s->second.process_id)) continue;
    const DWORD pid = s->second.process_id;
    if (auto kept = e.exits.find(pid); kept != e.exits.end()) {
      exits.emplace(pid, std::move(kept->second));
      continue;
    }
    // The end of the process reads as its session's disconnection: the card is read again.
    auto watch = std::make_unique<ProcessExitWatch>(
        pid, [queue = events_, event = SessionEvent{.kind = SessionEvent::Kind::Disconnected,
                                                    .endpoint_id = std::wstring(endpoint_id), .key = key}] {
          queue->push(event);
        });
    // A watch that could not be armed is dropped without changing what watch returns.
    if (watch->armed()) exits.emplace(pid, std::move(watch));
  }
  e.exits = std::move(exits);  // the watches no longer wanted end here
}

// The pointer is borrowed, without a reference of its own: use it at once, before a listing,
// forget or release can drop the session.
ISimpleAudioVolume* CoreAudioSessionSource::volume_of(std::wstring_view endpoint_id, std::wstring_view key) {
  auto it = endpoints_.find(endpoint_id);
  if (it == endpoints_.end()) return nullptr;
  auto s = it->second.sessions.find(key);
  return s == it->second.sessions.end() ? nullptr : s->second.volume.get();
}

// The level goes through unchanged; Core Audio expects 0.0 to 1.0. An unknown endpoint or session,
// or one without a volume interface, gives E_NOINTERFACE.
HResult CoreAudioSessionSource::set_volume(std::wstring_view endpoint_id, std::wstring_view key, float level,
                                           const EventContext& context) {
  ISimpleAudioVolume* v = volume_of(endpoint_id, key);
  if (!v) return E_NOINTERFACE;
  const GUID g = to_guid(context);
  return v->SetMasterVolume(level, &g);
}

HResult CoreAudioSessionSource::set_mute(std::wstring_view endpoint_id, std::wstring_view key, bool muted,
                                         const EventContext& context) {
  ISimpleAudioVolume* v = volume_of(endpoint_id, key);
  if (!v) return E_NOINTERFACE;
  const GUID g = to_guid(context);
  return v->SetMute(muted ? TRUE : FALSE, &g);
}

// Both values or none: if either read fails, no half-filled result is returned.
std::optional<SessionValues> CoreAudioSessionSource::read(std::wstring_view endpoint_id, std::wstring_view key) {
  ISimpleAudioVolume* v = volume_of(endpoint_id, key);
  float level = 0;
  BOOL muted = FALSE;
  if (!v || FAILED(v->GetMasterVolume(&level)) || FAILED(v->GetMute(&muted))) return std::nullopt;
  return SessionValues{level, muted != FALSE};
}

// Does nothing for a session not followed, so callers need not check. The callback is unregistered
// before its reference is dropped, since the call needs the pointer.
void CoreAudioSessionSource::stop_following(Session& s) {
  if (!s.events) return;
  s.control->UnregisterAudioSessionNotification(s.events.get());
  s.events.reset();
}

// The manager goes last, as the notification of new sessions has to be unregistered through it.
void CoreAudioSessionSource::close(EndpointSessions& e) {
  e.exits.clear();
  for (auto& [key, s] : e.sessions) stop_following(s);
  e.sessions.clear();
  if (e.created) {
    e.manager->UnregisterSessionNotification(e.created.get());
    e.created.reset();
  }
  e.manager.reset();
}

void CoreAudioSessionSource::forget(std::wstring_view endpoint_id) {
  auto it = endpoints_.find(endpoint_id);
  if (it == endpoints_.end()) return;
  close(it->second);
  endpoints_.erase(it);
}

// The apartment is given up only after the registrations and interfaces are gone. A second call
// finds nothing to do, so the destructor may follow an explicit release.
void CoreAudioSessionSource::release() {
  for (auto& [id, e] : endpoints_) close(e);
  endpoints_.clear();
  enumerator_.reset();
  if (apartment_) {
    CoDecrementMTAUsage(apartment_);
    apartment_ = nullptr;
  }
}

bool CoreAudioSessionSource::notification_registered(std::wstring_view endpoint_id) const {
  auto it = endpoints_.find(endpoint_id);
  return it != endpoints_.end() && static_cast<bool>(it->second.created);
}

}  // namespace tessaron::devices
