#pragma once
// The names an update leaves beside the executable and the command lines that tell the next
// start what happened.

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace tessaron::update {

struct Guid {
  std::uint32_t data1 = 0;
  std::uint16_t data2 = 0;
  std::uint16_t data3 = 0;
  std::array<std::uint8_t, 8> data4{};
  bool operator==(const Guid&) const = default;
};

inline constexpr std::size_t kGuidTextLength = 38;

// "{XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX}" in upper-case hexadecimal, the system's own form.
std::wstring guid_text(const Guid& guid);

// The braced 38-character form in either case; null for anything else.
std::optional<Guid> parse_guid_text(std::wstring_view text);

inline constexpr std::wstring_view kUpdatedPrefix = L"--updated ";
inline constexpr std::wstring_view kUpdateRetry = L"--update-retry";

std::wstring temporary_file_name(std::wstring_view exe_path, std::wstring_view guid);
std::wstring backup_file_name(std::wstring_view exe_path, std::wstring_view guid);
std::wstring restart_arguments(std::wstring_view guid);

enum class StartKind { Normal, Updated, UpdateRetry };

struct StartCommand {
  StartKind kind = StartKind::Normal;
  std::wstring guid;  // for Updated: the 38 characters as given
};

// "--updated " + a GUID that parses and formats back to the same 38 characters (so only the
// upper-case form counts), the whole text 48 characters; or exactly "--update-retry".
// Everything else is a normal start.
StartCommand interpret_start_command(std::wstring_view arguments);

// Whether name (a file name without its folder) is a backup this application leaves beside
// the executable whose file name is exe_name: exe_name, a GUID in the upper-case form the
// application writes, ".previous". exe_name matches without regard to ASCII case, as the
// file system compares names.
bool is_backup_name(std::wstring_view exe_name, std::wstring_view name);

// The GUID part of a backup name built by backup_file_name from exe_path; empty when the
// name does not have that form.
std::wstring guid_of_backup(std::wstring_view exe_path, std::wstring_view backup_name);

}  // namespace tessaron::update
