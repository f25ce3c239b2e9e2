#include "tray/voice/core/voice_install.h"

#include <algorithm>

#include "common/apo_registration.h"
#include "tray/voice/core/install_layout.h"
#include "tray/voice/core/registry_values.h"

namespace tessaron::voice {

namespace {

constexpr std::uint32_t kMarkerBytes = 40 * sizeof(std::uint16_t);  // a GUID text and its NUL fit
constexpr std::uint32_t kModeSetReadBytes = 256;
constexpr std::wstring_view kApoInterface = L"{FD7F2B29-24D0-4b5c-B177-592C39F9CA10}";

struct Presence {
  WinError status = kSuccess;
  bool exists = false;
};

// Asks only whether a value is there: a value too large for an empty buffer exists too.
Presence value_presence(RegistryKey& key, std::wstring_view name) {
  const RegistryValue value = key.query(name, 0);
  if (value.status == kSuccess || value.status == kErrorMoreData) return {kSuccess, true};
  if (value.status == kErrorFileNotFound) return {kSuccess, false};
  return {value.status, false};
}

WinError set_string(RegistryKey& key, std::wstring_view name, std::wstring_view text) {
  const auto bytes = string_bytes(text);
  return key.set(name, kRegSz, bytes);
}

WinError set_dword(RegistryKey& key, std::wstring_view name, std::uint32_t value) {
  const auto bytes = dword_bytes(value);
  return key.set(name, kRegDword, bytes);
}

// The class key must be this microphone's: marked with exactly its endpoint GUID, or, when
// installing, a fresh key with no default value (anything else is a class that is not ours).
WinError check_ownership(RegistryKey& class_key, const VoiceEndpointKeys& keys, bool removing) {
  const RegistryValue marker = class_key.query(kEndpointMarkerValue, kMarkerBytes);
  if (marker.status == kErrorFileNotFound) {
    if (removing) return kErrorAlreadyExists;
    const Presence default_value = value_presence(class_key, L"");
    if (default_value.status != kSuccess) return default_value.status;
    return default_value.exists ? kErrorAlreadyExists : kSuccess;
  }
  // Longer than a GUID text, or not a string: not our marker.
  if (marker.status == kErrorMoreData) return kErrorAlreadyExists;
  if (marker.status != kSuccess) return marker.status;
  if (marker.type != kRegSz || string_of(marker.data) != keys.endpoint_guid) return kErrorAlreadyExists;
  return kSuccess;
}

// The mode set goes only if this installation wrote it, it is still exactly ours, and no mode
// effect is left that could need it.
WinError remove_added_modes(RegistryTransaction& transaction, RegistryKey& class_key, const VoiceEndpointKeys& keys) {
  const RegistryValue added = class_key.query(kAddedModesValue, 4);
  if (added.status == kErrorFileNotFound || added.status == kErrorMoreData) return kSuccess;
  if (added.status != kSuccess) return added.status;
  const bool set_by_us = added.type == kRegDword && added.data.size() == 4 &&
                         (added.data[0] | added.data[1] | added.data[2] | added.data[3]) != 0;
  if (!set_by_us) return kSuccess;

  OpenedKey fx = transaction.open_key(keys.fx_properties_key, KeyAccess::ReadWrite);
  if (fx.status != kSuccess) return fx.status;
  const RegistryValue modes = fx.key->query(kModeSetValue, kModeSetReadBytes);
  if (modes.status == kErrorFileNotFound || modes.status == kErrorMoreData) return kSuccess;
  if (modes.status != kSuccess) return modes.status;
  if (modes.data != mode_set_bytes()) return kSuccess;
  for (std::wstring_view other : {kModeListValue, kDriverModeEffectValue}) {
    const Presence present = value_presence(*fx.key, other);
    if (present.status != kSuccess) return present.status;
    if (present.exists) return kSuccess;
  }
  return fx.key->remove(kModeSetValue);
}

WinError write_registration(RegistryTransaction& transaction, RegistryKey& class_key, const std::wstring& class_path,
                            const VoiceEndpointKeys& keys, bool added_modes, const std::wstring& install_dir) {
  if (WinError e = set_string(class_key, L"", kClassName)) return e;
  if (WinError e = set_string(class_key, kEndpointMarkerValue, keys.endpoint_guid)) return e;
  if (added_modes)
    if (WinError e = set_dword(class_key, kAddedModesValue, 1)) return e;

  OpenedKey server = transaction.create_key(class_path + L"\\InprocServer32", KeyAccess::ReadWriteCreate);
  if (server.status != kSuccess) return server.status;
  if (WinError e = set_string(*server.key, L"", install_dir + L"\\" + std::wstring(kInstalledDllName))) return e;
  if (WinError e = set_string(*server.key, L"ThreadingModel", L"Both")) return e;

  OpenedKey apo = transaction.create_key(std::wstring(kProcessingObjectsKey) + keys.class_id, KeyAccess::ReadWriteCreate);
  if (apo.status != kSuccess) return apo.status;
  RegistryKey& k = *apo.key;
  if (WinError e = set_string(k, L"FriendlyName", apo_registration::kFriendlyName)) return e;
  if (WinError e = set_string(k, L"Copyright", apo_registration::kCopyrightInfo)) return e;
  const std::pair<std::wstring_view, std::uint32_t> numbers[] = {
      {L"MajorVersion", apo_registration::kMajorVersion},        {L"MinorVersion", apo_registration::kMinorVersion},
      {L"Flags", apo_registration::kRegistrationFlags},          {L"MinInputConnections", apo_registration::kConnections},
      {L"MaxInputConnections", apo_registration::kConnections},  {L"MinOutputConnections", apo_registration::kConnections},
      {L"MaxOutputConnections", apo_registration::kConnections}, {L"MaxInstances", apo_registration::kMaxInstances},
      {L"NumAPOInterfaces", apo_registration::kInterfaceCount},
  };
  for (const auto& [name, value] : numbers)
    if (WinError e = set_dword(k, name, value)) return e;
  return set_string(k, L"APOInterface0", kApoInterface);
}

WinError write_mode_list(RegistryKey& fx, const std::vector<std::wstring>& list) {
  if (list.empty()) return fx.remove(kModeListValue);
  const auto bytes = multi_string_bytes(list);
  return fx.set(kModeListValue, kRegMultiSz, bytes);
}

// Folder and files, written before the commit so that a registration never points at a DLL
// that is not there. Existing files are accepted only when byte-identical.
WinError write_files(InstallFiles& files, const VoiceEndpointKeys& keys, std::uint32_t word, const std::wstring& dir) {
  const WinError created = files.create_directory(dir);
  if (created != kSuccess && created != kErrorAlreadyExists) return created;
  const FolderAttributes attributes = files.attributes(dir);
  if (attributes.status != kSuccess || attributes.reparse_point) return kErrorAccessDenied;
  if (!files.extract_resource(kVoiceDllResource, dir + L"\\" + std::wstring(kInstalledDllName))) return kErrorWriteFault;
  if (!files.extract_resource(kNoticesResource, dir + L"\\" + std::wstring(kInstalledNoticesName))) return kErrorWriteFault;
  std::uint32_t stored = word;
  if (!files.access_settings_file(keys, stored, SettingsAccess::Create)) return kErrorWriteFault;
  return kSuccess;
}

WinError change_in_transaction(RegistryTransaction& transaction, InstallFiles& files, const VoiceEndpointKeys& keys,
                               std::uint32_t word) {
  const bool removing = word == 0;
  OpenedKey fx = transaction.open_key(keys.fx_properties_key, KeyAccess::ReadWrite);
  if (fx.status != kSuccess) return fx.status;
  ModeList list = read_mode_effect_list(*fx.key);
  if (list.status != kSuccess) return list.status;
  auto& classes = list.classes;
  const auto ours = std::find_if(classes.begin(), classes.end(),
                                 [&](const std::wstring& entry) { return equal_ignoring_case(entry, keys.class_id); });

  bool added_modes = false;
  std::wstring dir;
  if (!removing) {
    const Presence mode_set = value_presence(*fx.key, kModeSetValue);
    if (mode_set.status != kSuccess) return mode_set.status;
    added_modes = !mode_set.exists;
    const Presence driver_effect = value_presence(*fx.key, kDriverModeEffectValue);
    if (driver_effect.status != kSuccess) return driver_effect.status;
    if (driver_effect.exists) return kErrorAlreadyExists;
    if (ours == classes.end()) classes.push_back(keys.class_id);
    if (added_modes) {
      const auto bytes = mode_set_bytes();
      if (WinError e = fx.key->set(kModeSetValue, kRegMultiSz, bytes)) return e;
    }
    const FolderPath folder = files.install_dir();
    if (folder.status != kSuccess) return folder.status;
    dir = folder.path;
  } else {
    if (ours == classes.end()) return kErrorNotFound;
    classes.erase(ours);
  }
  if (WinError e = write_mode_list(*fx.key, classes)) return e;
  if (WinError e = register_processing_class(transaction, keys, removing, added_modes, dir)) return e;
  if (!removing)
    if (WinError e = write_files(files, keys, word, dir)) return e;
  return transaction.commit();
}

}  // namespace

ModeList read_mode_effect_list(RegistryKey& fx_properties) {
  ModeList list;
  const RegistryValue value = fx_properties.query(kModeListValue, kMaxModeListBytes);
  if (value.status == kErrorFileNotFound) return list;
  if (value.status == kErrorMoreData) { list.status = kErrorInvalidData; return list; }
  if (value.status != kSuccess) { list.status = value.status; return list; }
  list.classes = multi_string_of(value.data);
  return list;
}

std::vector<std::uint8_t> mode_set_bytes() {
  const std::vector<std::wstring> modes(std::begin(kProcessingModes), std::end(kProcessingModes));
  return multi_string_bytes(modes);
}

WinError register_processing_class(RegistryTransaction& transaction, const VoiceEndpointKeys& keys, bool removing,
                                   bool added_modes, const std::wstring& install_dir) {
  const std::wstring class_path = std::wstring(kClassesKey) + keys.class_id;
  OpenedKey class_key = transaction.create_key(class_path, KeyAccess::ReadWriteCreate);
  if (class_key.status != kSuccess) return class_key.status;
  if (WinError e = check_ownership(*class_key.key, keys, removing)) return e;
  if (!removing) return write_registration(transaction, *class_key.key, class_path, keys, added_modes, install_dir);

  if (WinError e = remove_added_modes(transaction, *class_key.key, keys)) return e;
  class_key.key.reset();
  if (WinError e = transaction.delete_key(class_path + L"\\InprocServer32")) return e;
  if (WinError e = transaction.delete_key(class_path)) return e;
  return transaction.delete_key(std::wstring(kProcessingObjectsKey) + keys.class_id);
}

WinError change_voice_processing(TransactionalRegistry& registry, InstallFiles& files, const VoiceEndpointKeys& keys,
                                 std::uint32_t word) {
  BegunTransaction begun = registry.begin();
  if (begun.status != kSuccess) return begun.status;
  const WinError result = change_in_transaction(*begun.transaction, files, keys, word);
  if (result != kSuccess) return result;  // the transaction is discarded with it
  if (word == 0) {
    // A processing object that still runs switches to pass-through at once; the files stay.
    std::uint32_t off = 0;
    files.access_settings_file(keys, off, SettingsAccess::Write);
  }
  return kSuccess;
}

}  // namespace tessaron::voice
