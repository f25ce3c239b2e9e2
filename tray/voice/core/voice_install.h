#pragma once
// Installing and removing the processing object for one microphone, inside one registry
// transaction: the endpoint's mode-effect list, the mode set it needs, the class registration
// and the files beside the DLL. Every failure discards the transaction, so the registry is
// either fully changed or exactly as before.

#include <cstdint>
#include <string>
#include <vector>

#include "tray/voice/core/install_files.h"
#include "tray/voice/core/registry.h"
#include "tray/voice/core/voice_endpoint.h"

namespace tessaron::voice {

struct ModeList {
  WinError status = kSuccess;
  std::vector<std::wstring> classes;
};

// The endpoint's composite mode-effect class list. Missing: empty. Larger than 64 KiB:
// kErrorInvalidData. Another failure: its code.
ModeList read_mode_effect_list(RegistryKey& fx_properties);

// The REG_MULTI_SZ of the three processing modes (236 bytes).
std::vector<std::uint8_t> mode_set_bytes();

// Registers (or, when removing, unregisters) the class of `keys` after checking that the class
// key is this microphone's own. `install_dir` is used only when installing.
WinError register_processing_class(RegistryTransaction& transaction, const VoiceEndpointKeys& keys, bool removing,
                                   bool added_modes, const std::wstring& install_dir);

// The helper's whole job; word 0 removes. Returns 0 or the code that stopped it.
WinError change_voice_processing(TransactionalRegistry& registry, InstallFiles& files, const VoiceEndpointKeys& keys,
                                 std::uint32_t word);

}  // namespace tessaron::voice
