/*
 * Turns the command line into Options and a settings word back into readable text. The parser
 * works from left to right and edits the bits of one word in place, so later arguments build on
 * earlier ones. The flag table serves both directions: an entry added there is accepted as an
 * option and named in the description without further code. Errors come back as false with a
 * message that the caller prints.
 */
#include "tools/tessaron-voice/options.h"

#include <cstdlib>
#include <optional>

#include "common/voice_settings.h"

namespace tessaron::tool {
namespace {

// The value is ORed into the word without a shift, so it has to lie within
// voice_bits::profile_mask.
struct ProfileName {
  const char* name;
  std::uint32_t value;
};
constexpr ProfileName kProfiles[] = {
    {"natural", 0}, {"communication", 1}, {"studio", 2}, {"noisy-room", 3}, {"weak-microphone", 4},
};

// The name is stored without its leading dashes, which the parser adds when comparing. The label
// is the wording describe_word prints.
struct OptionFlag {
  const char* name;
  std::uint32_t bit;
  const char* label;
};
constexpr OptionFlag kFlags[] = {
    {"suppression", voice_bits::noise_suppression, "noise suppression"},
    {"keyboard", voice_bits::quieter_keyboard, "quieter keyboard"},
    {"even-loudness", voice_bits::even_loudness, "even loudness"},
    {"clear-speech", voice_bits::clear_speech, "clear speech"},
    {"soft-sibilants", voice_bits::soft_sibilants, "soft sibilants"},
    {"silence-in-pauses", voice_bits::silence_in_pauses, "silence in pauses"},
};

// Accepts bare digits only, so signs, spaces and trailing text are refused. The limit of 8 hex or
// 10 decimal digits keeps strtoull far from overflow, which leaves the range check to decide:
// 4294967295 passes, while 4294967296 also has 10 digits but is refused.
std::optional<std::uint32_t> parse_number(const std::string& text) {
  if (text.empty()) return std::nullopt;
  // "0x" alone is too short to count as hex, so it is read as decimal and refused at the x.
  const bool hex = text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X');
  const std::string digits = hex ? text.substr(2) : text;
  if (digits.empty() || digits.size() > (hex ? 8u : 10u)) return std::nullopt;
  for (char c : digits) {
    const bool ok = hex ? std::isxdigit(static_cast<unsigned char>(c)) : std::isdigit(static_cast<unsigned char>(c));
    if (!ok) return std::nullopt;
  }
  const unsigned long long v = std::strtoull(digits.c_str(), nullptr, hex ? 16 : 10);
  if (v > 0xFFFFFFFFull) return std::nullopt;
  return static_cast<std::uint32_t>(v);
}

std::optional<bool> parse_switch(const std::string& text) {
  if (text == "on") return true;
  if (text == "off") return false;
  return std::nullopt;
}

}  // namespace

std::string usage_text() {
  return "usage: tessaron-voice [options] INPUT.wav OUTPUT.wav\n"
         "Runs the voice chain on a recording, 10 ms at a time, as the voice check does.\n"
         "  --word N                 settings word, decimal or 0x hex (default 0x7F9)\n"
         "  --profile NAME           natural, communication, studio, noisy-room, weak-microphone\n"
         "  --engine NAME            economy (RNNoise) or high-quality (DeepFilterNet 3)\n"
         "  --suppression on|off     noise suppression\n"
         "  --keyboard on|off        quieter keyboard clicks\n"
         "  --even-loudness on|off   leveler\n"
         "  --clear-speech on|off    tone shaping\n"
         "  --soft-sibilants on|off  de-esser\n"
         "  --silence-in-pauses on|off  speech gate\n"
         "  --float                  write 32-bit float instead of the input's encoding\n"
         "Flags after --word change the bits of that word; without --word they change 0x7F9.\n";
}

// Order matters: "--suppression off --word 0x7F9" ends with the whole word 0x7F9, while the
// reverse order clears the suppression bit in it. On failure out may already hold changes from
// earlier arguments, so it should not be used.
bool parse_options(const std::vector<std::string>& args, Options& out, std::string& error) {
  std::vector<std::string> positional;
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& arg = args[i];
    // Advances the loop's own index, so the value is not parsed again as an argument. It is taken
    // even if it starts with a dash: in "--word --float" the value is "--float", which
    // parse_number then refuses.
    auto value = [&](std::string& v) {
      if (i + 1 >= args.size()) {
        error = "option " + arg + " needs a value";
        return false;
      }
      v = args[++i];
      return true;
    };
    // Returns at once, so help works without file names and ignores whatever follows, but an error
    // in an earlier argument is still reported first.
    if (arg == "-h" || arg == "--help") {
      out.help = true;
      return true;
    }
    if (arg == "--float") {
      out.float_output = true;
      continue;
    }
    std::string v;
    if (arg == "--word") {
      if (!value(v)) return false;
      const auto word = parse_number(v);
      if (!word) {
        error = "bad value for --word: '" + v + "' (decimal, or hex with 0x)";
        return false;
      }
      out.word = *word;
      continue;
    }
    if (arg == "--profile") {
      if (!value(v)) return false;
      bool found = false;
      for (const ProfileName& p : kProfiles) {
        if (v == p.name) {
          // The old profile has to be cleared first: ORing studio (2) onto communication (1) would
          // give 3, which is noisy-room.
          out.word = (out.word & ~voice_bits::profile_mask) | p.value;
          found = true;
        }
      }
      if (!found) {
        error = "unknown profile '" + v + "'";
        return false;
      }
      continue;
    }
    if (arg == "--engine") {
      if (!value(v)) return false;
      if (v == "economy") {
        out.word |= voice_bits::economy_engine;
      } else if (v == "high-quality") {
        out.word &= ~voice_bits::economy_engine;
      } else {
        error = "unknown engine '" + v + "' (economy or high-quality)";
        return false;
      }
      continue;
    }
    bool matched = false;
    for (const OptionFlag& f : kFlags) {
      if (arg == std::string("--") + f.name) {
        if (!value(v)) return false;
        const auto on = parse_switch(v);
        if (!on) {
          error = "bad value for " + arg + ": '" + v + "' (on or off)";
          return false;
        }
        out.word = *on ? (out.word | f.bit) : (out.word & ~f.bit);
        matched = true;
      }
    }
    if (matched) continue;
    // A lone "-" is not treated as an option and counts as a file name.
    if (arg.size() > 1 && arg[0] == '-') {
      error = "unknown option " + arg;
      return false;
    }
    positional.push_back(arg);
  }
  if (positional.size() != 2) {
    error = positional.size() < 2 ? "expected an input and an output file" : "too many file arguments";
    return false;
  }
  out.input = positional[0];
  out.output = positional[1];
  return true;
}

std::string describe_word(std::uint32_t word) {
  // Indexed by the decoded profile's number, so the order here has to follow the values in
  // kProfiles.
  static const char* const kLabels[] = {"Natural", "Communication", "Studio", "NoisyRoom", "WeakMicrophone"};
  const auto profile = static_cast<std::uint32_t>(decoded_profile(word));
  std::string text = kLabels[profile];
  text += is_economy(word) ? ", Economy (RNNoise)" : ", HighQuality (DeepFilterNet 3)";
  for (const OptionFlag& f : kFlags) {
    // Only flags that are on are listed; one that is off is simply absent from the text.
    if (word & f.bit) text += std::string(", ") + f.label;
  }
  return text;
}

}  // namespace tessaron::tool
