#pragma once
// The voice helper's command line: "--voice " + word + " " + endpoint id. The helper runs
// elevated on a command line any user can form, so it takes exactly the texts that the C
// format "--voice %u %79ls %lc" converts two fields of, and nothing else.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "tray/voice/core/install_files.h"
#include "tray/voice/core/registry.h"

namespace tessaron::voice {

struct HelperCommand {
  std::uint32_t word = 0;    // 0 removes processing
  std::wstring endpoint_id;  // at most 79 characters, not yet parsed as an endpoint

  friend bool operator==(const HelperCommand&, const HelperCommand&) = default;
};

// What the format accepts, field by field:
// - "--voice" literally, then any run of blanks (also none);
// - %u: blanks, an optional sign, decimal digits; a minus negates modulo 2^32 as the C
//   conversion does. A value that does not fit 32 bits is refused (the C library leaves it
//   undefined);
// - %79ls: blanks, then 1 to 79 non-blank characters;
// - %lc after blanks: any character at all makes a third field, so only trailing blanks may
//   follow the id (an id of 80 or more characters therefore fails too).
// Blanks are the six ASCII white-space characters.
std::optional<HelperCommand> parse_helper_command(std::wstring_view arguments);

// The words the helper takes: 0 (remove) or a valid word (profile 0-4, bit 10 set, < 2048).
bool is_helper_word(std::uint32_t word);

// "--voice " + word in decimal + " " + endpoint id: what the tray application passes.
std::wstring helper_parameters(std::uint32_t word, std::wstring_view endpoint_id);

// The helper's whole run over its two ports: kErrorInvalidParameter for a command line, word
// or endpoint id it does not take, else what change_voice_processing returns.
WinError run_voice_helper(std::wstring_view arguments, TransactionalRegistry& registry, InstallFiles& files);

}  // namespace tessaron::voice
