/*
 * Builds and recognises the file names and command lines that carry an update's GUID from one
 * process to the next. The GUID is appended directly to the executable's path, with a suffix that
 * tells a temporary file from a backup, and the same 38 characters follow the "--updated" prefix.
 * The recognisers check total length first, then the fixed parts, and two of them format the
 * parsed GUID back to insist on the spelling guid_text writes. A change to a builder therefore
 * needs the same change in its recogniser.
 */
#include "tray/update/core/restart_names.h"

namespace tessaron::update {

namespace {

constexpr std::wstring_view kTemporarySuffix = L".tmp";
constexpr std::wstring_view kBackupSuffix = L".previous";

// Writes exactly the given number of digits, highest first, with leading zeros. For 0x2B and 2
// digits, the shift by 4 gives 2 and the shift by 0 gives B.
void put_hex(std::wstring& out, std::uint64_t value, int digits) {
  static constexpr wchar_t kDigits[] = L"0123456789ABCDEF";
  for (int i = digits - 1; i >= 0; --i) out.push_back(kDigits[(value >> (4 * i)) & 15]);
}

// The value holds 16 digits before high bits are shifted out; the longest group passed in has 12.
// Empty text would give 0, but the callers cut groups of fixed length.
std::optional<std::uint64_t> read_hex(std::wstring_view text) {
  std::uint64_t value = 0;
  for (const wchar_t c : text) {
    int digit = -1;
    if (c >= L'0' && c <= L'9') digit = c - L'0';
    if (c >= L'A' && c <= L'F') digit = c - L'A' + 10;
    if (c >= L'a' && c <= L'f') digit = c - L'a' + 10;
    if (digit < 0) return std::nullopt;
    value = (value << 4) | static_cast<std::uint64_t>(digit);
  }
  return value;
}

}  // namespace

std::wstring guid_text(const Guid& guid) {
  std::wstring out;
  out.reserve(kGuidTextLength);
  out.push_back(L'{');
  put_hex(out, guid.data1, 8);
  out.push_back(L'-');
  put_hex(out, guid.data2, 4);
  out.push_back(L'-');
  put_hex(out, guid.data3, 4);
  out.push_back(L'-');
  put_hex(out, guid.data4[0], 2);
  put_hex(out, guid.data4[1], 2);
  out.push_back(L'-');
  for (int i = 2; i < 8; ++i) put_hex(out, guid.data4[i], 2);
  out.push_back(L'}');
  return out;
}

std::optional<Guid> parse_guid_text(std::wstring_view text) {
  // The length comes first because it makes the indexes and the substr calls below valid. The
  // groups start after the brace and the dashes, at 1, 10, 15, 20 and 25.
  if (text.size() != kGuidTextLength || text[0] != L'{' || text[37] != L'}' || text[9] != L'-' ||
      text[14] != L'-' || text[19] != L'-' || text[24] != L'-') {
    return std::nullopt;
  }
  const auto d1 = read_hex(text.substr(1, 8));
  const auto d2 = read_hex(text.substr(10, 4));
  const auto d3 = read_hex(text.substr(15, 4));
  const auto d4a = read_hex(text.substr(20, 4));
  const auto d4b = read_hex(text.substr(25, 12));
  if (!d1 || !d2 || !d3 || !d4a || !d4b) return std::nullopt;
  Guid guid;
  guid.data1 = static_cast<std::uint32_t>(*d1);
  guid.data2 = static_cast<std::uint16_t>(*d2);
  guid.data3 = static_cast<std::uint16_t>(*d3);
  // For the group A1B2, the shift by 8 leaves A1 and the narrowing cast in the next line keeps B2.
  guid.data4[0] = static_cast<std::uint8_t>(*d4a >> 8);
  guid.data4[1] = static_cast<std::uint8_t>(*d4a);
  // The 12 digits are stored highest byte first: i = 0 shifts by 40 bits and i = 5 by 0, which
  // matches the order guid_text prints.
  for (int i = 0; i < 6; ++i) guid.data4[2 + i] = static_cast<std::uint8_t>(*d4b >> (8 * (5 - i)));
  return guid;
}

// No separator is added: a path ending in Tessaron.exe gives Tessaron.exe{...}.tmp in the same
// folder.
std::wstring temporary_file_name(std::wstring_view exe_path, std::wstring_view guid) {
  std::wstring name(exe_path);
  name += guid;
  name += kTemporarySuffix;
  return name;
}

std::wstring backup_file_name(std::wstring_view exe_path, std::wstring_view guid) {
  std::wstring name(exe_path);
  name += guid;
  name += kBackupSuffix;
  return name;
}

std::wstring restart_arguments(std::wstring_view guid) {
  std::wstring arguments(kUpdatedPrefix);
  arguments += guid;
  return arguments;
}

// The retry text must match in full, so a trailing blank already makes it a normal start. An
// Updated result carries the GUID because the caller rebuilds the backup's name from it.
StartCommand interpret_start_command(std::wstring_view arguments) {
  if (arguments == kUpdateRetry) return {StartKind::UpdateRetry, {}};
  if (arguments.size() == kUpdatedPrefix.size() + kGuidTextLength && arguments.starts_with(kUpdatedPrefix)) {
    const std::wstring_view guid = arguments.substr(kUpdatedPrefix.size());
    const auto parsed = parse_guid_text(guid);
    // Formatting back gives upper case: a lower-case GUID is not one this application wrote.
    if (parsed && guid_text(*parsed) == guid) return {StartKind::Updated, std::wstring(guid)};
  }
  return {};
}

bool is_backup_name(std::wstring_view exe_name, std::wstring_view name) {
  // The exact length, 47 characters more than exe_name, keeps the indexing and the substr below in
  // range and leaves no room for extra characters between the parts.
  if (exe_name.empty() || name.size() != exe_name.size() + kGuidTextLength + kBackupSuffix.size() ||
      !name.ends_with(kBackupSuffix)) {
    return false;
  }
  // Only a to z are folded, so other letters must match exactly, whatever the locale.
  const auto fold = [](wchar_t c) { return c >= L'a' && c <= L'z' ? static_cast<wchar_t>(c - L'a' + L'A') : c; };
  for (std::size_t i = 0; i < exe_name.size(); ++i) {
    if (fold(exe_name[i]) != fold(name[i])) return false;
  }
  const std::wstring_view guid = name.substr(exe_name.size(), kGuidTextLength);
  const auto parsed = parse_guid_text(guid);
  return parsed && guid_text(*parsed) == guid;
}

std::wstring guid_of_backup(std::wstring_view exe_path, std::wstring_view backup_name) {
  // Unlike is_backup_name, this compares exe_path exactly and takes the same full path on both
  // sides. An empty backup_name fails the length test and gives an empty GUID.
  if (backup_name.size() != exe_path.size() + kGuidTextLength + kBackupSuffix.size() ||
      !backup_name.starts_with(exe_path) || !backup_name.ends_with(kBackupSuffix)) {
    return {};
  }
  return std::wstring(backup_name.substr(exe_path.size(), kGuidTextLength));
}

}  // namespace tessaron::update
