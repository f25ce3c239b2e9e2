#pragma once
// The switches' system side: known folders, the registry, files, the private-profile
// functions, the process list and ShellExecute.

#include "tray/appearance/core/switches.h"

namespace tessaron::appearance {

class Win32AppearanceSystem final : public AppearanceSystem {
 public:
  std::optional<std::wstring> local_app_data() override;
  std::wstring appearance_path() override;
  bool is_file(const std::wstring& path) override;
  std::wstring ini_string(const std::wstring& file, std::wstring_view section, std::wstring_view key,
                          std::size_t capacity) override;
  std::int64_t ini_int(const std::wstring& file, std::wstring_view section, std::wstring_view key,
                       std::int64_t fallback) override;
  bool ini_write(const std::wstring& file, std::wstring_view section, std::wstring_view key,
                 std::wstring_view value) override;
  std::optional<std::wstring> run_value() override;
  bool write_run_value(std::wstring_view command) override;
  bool delete_run_value() override;
  std::wstring module_path() override;
  std::int64_t unix_time_now() override;
  std::vector<std::wstring> windhawk_process_images() override;
  bool start_hidden(const std::wstring& file, std::wstring_view parameters, const std::wstring& directory) override;
  bool equal_ignoring_case(std::wstring_view a, std::wstring_view b) override;
};

inline constexpr const wchar_t* kRunKeyPath = L"Software\\Microsoft\\Windows\\CurrentVersion\\Run";
inline constexpr const wchar_t* kRunValueName = L"Tessaron";
inline constexpr const wchar_t* kTessaronKeyPath = L"Software\\Tessaron";
inline constexpr const wchar_t* kAppearancePathValue = L"AppearancePath";

}  // namespace tessaron::appearance
