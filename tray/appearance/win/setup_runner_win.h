#pragma once
// The runner's system side: the script resource of the executable, the temporary folder,
// files, and a hidden PowerShell process.

#include "tray/appearance/core/setup_runner.h"

namespace tessaron::appearance {

class Win32RunnerPlatform final : public RunnerPlatform {
 public:
  std::optional<std::string_view> setup_script() override;
  std::optional<std::wstring> new_guid_text() override;
  std::optional<std::wstring> temp_directory() override;
  std::optional<std::wstring> system_directory() override;
  bool create_new_directory(const std::wstring& path) override;
  bool write_file(const std::wstring& path, std::string_view bytes) override;
  std::optional<std::string> read_file_head(const std::wstring& path, std::size_t max_bytes) override;
  void delete_file(const std::wstring& path) override;
  void remove_directory(const std::wstring& path) override;
  Process start_process(const std::wstring& application, const std::wstring& command_line,
                        const std::wstring& current_directory) override;
  bool wait_process(Process process, unsigned milliseconds) override;
  std::optional<unsigned> exit_code(Process process) override;
  void close_process(Process process) override;
};

// The resource id of the setup script in the executable.
inline constexpr int kSetupScriptResourceId = 2;

}  // namespace tessaron::appearance
