#include "tray/voice/core/helper_command.h"

#include "common/voice_settings.h"
#include "tray/voice/core/voice_endpoint.h"
#include "tray/voice/core/voice_install.h"

namespace tessaron::voice {

namespace {

constexpr std::wstring_view kVerb = L"--voice";
constexpr std::size_t kMaxIdLength = 79;

bool is_blank(wchar_t c) { return c == L' ' || (c >= L'\t' && c <= L'\r'); }

void skip_blanks(std::wstring_view& text) {
  while (!text.empty() && is_blank(text.front())) text.remove_prefix(1);
}

std::optional<std::uint32_t> take_unsigned(std::wstring_view& text) {
  skip_blanks(text);
  bool negative = false;
  if (!text.empty() && (text.front() == L'+' || text.front() == L'-')) {
    negative = text.front() == L'-';
    text.remove_prefix(1);
  }
  std::uint64_t value = 0;
  std::size_t digits = 0;
  while (!text.empty() && text.front() >= L'0' && text.front() <= L'9') {
    value = value * 10 + static_cast<std::uint64_t>(text.front() - L'0');
    if (value > 0xFFFFFFFFull) return std::nullopt;
    text.remove_prefix(1);
    ++digits;
  }
  if (digits == 0) return std::nullopt;
  const auto word = static_cast<std::uint32_t>(value);
  return negative ? static_cast<std::uint32_t>(0u - word) : word;
}

}  // namespace

std::optional<HelperCommand> parse_helper_command(std::wstring_view arguments) {
  if (!arguments.starts_with(kVerb)) return std::nullopt;
  arguments.remove_prefix(kVerb.size());
  skip_blanks(arguments);
  const auto word = take_unsigned(arguments);
  if (!word) return std::nullopt;
  skip_blanks(arguments);
  std::size_t length = 0;
  while (length < arguments.size() && length < kMaxIdLength && !is_blank(arguments[length])) ++length;
  if (length == 0) return std::nullopt;
  HelperCommand command{*word, std::wstring(arguments.substr(0, length))};
  arguments.remove_prefix(length);
  skip_blanks(arguments);
  if (!arguments.empty()) return std::nullopt;  // %lc would convert a third field
  return command;
}

bool is_helper_word(std::uint32_t word) { return word == 0 || is_valid_word(word); }

std::wstring helper_parameters(std::uint32_t word, std::wstring_view endpoint_id) {
  return std::wstring(kVerb) + L" " + std::to_wstring(word) + L" " + std::wstring(endpoint_id);
}

WinError run_voice_helper(std::wstring_view arguments, TransactionalRegistry& registry, InstallFiles& files) {
  const auto command = parse_helper_command(arguments);
  if (!command || !is_helper_word(command->word)) return kErrorInvalidParameter;
  const ParsedEndpoint parsed = parse_voice_endpoint(command->endpoint_id);
  if (!parsed.ok()) return parsed.error;
  return change_voice_processing(registry, files, parsed.keys, command->word);
}

}  // namespace tessaron::voice
