#pragma once
// Runs the appearance setup script as a hidden PowerShell process from a private work
// directory, lets the user cancel it through a file, and turns its exit code into the text
// the settings page shows. One run at a time; UI thread only.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace tessaron::appearance {

// What the runner needs of the system. Paths are full paths; a process is an opaque
// non-zero token that stays valid until close_process.
class RunnerPlatform {
 public:
  using Process = std::uintptr_t;

  virtual ~RunnerPlatform() = default;
  // The script's bytes as the executable carries them (resource RCDATA 2).
  virtual std::optional<std::string_view> setup_script() = 0;
  // A new GUID in braces, as StringFromGUID2 writes it.
  virtual std::optional<std::wstring> new_guid_text() = 0;
  // The user's temporary directory as the system reports it (usually with a trailing "\").
  virtual std::optional<std::wstring> temp_directory() = 0;
  virtual std::optional<std::wstring> system_directory() = 0;
  // Fails when the directory exists already.
  virtual bool create_new_directory(const std::wstring& path) = 0;
  // Creates or truncates the file and writes exactly these bytes.
  virtual bool write_file(const std::wstring& path, std::string_view bytes) = 0;
  // At most max_bytes from the start of the file; none when it cannot be opened or read.
  virtual std::optional<std::string> read_file_head(const std::wstring& path, std::size_t max_bytes) = 0;
  virtual void delete_file(const std::wstring& path) = 0;
  virtual void remove_directory(const std::wstring& path) = 0;
  // Starts a hidden process without a console; 0 on failure.
  virtual Process start_process(const std::wstring& application, const std::wstring& command_line,
                                const std::wstring& current_directory) = 0;
  // Whether the process ended within the time.
  virtual bool wait_process(Process process, unsigned milliseconds) = 0;
  virtual std::optional<unsigned> exit_code(Process process) = 0;
  virtual void close_process(Process process) = 0;
};

// The PowerShell path and command line for a script (pure, for the runner and its tests).
std::wstring powershell_path(std::wstring_view system_directory);
std::wstring powershell_command_line(std::wstring_view powershell, std::wstring_view script);
// Work directory name under the temporary directory.
std::wstring work_directory_path(std::wstring_view temp_directory, std::wstring_view guid_text);

// How the script's "error.txt" begins when this build cannot verify its downloads (a digest
// is still the placeholder): nothing was fetched, and no retry can help.
inline constexpr std::string_view kNotConfiguredPrefix = "Setup not configured: ";
// The status text for a finished run, from its exit code and the head of its "error.txt".
std::wstring_view finished_run_text(unsigned exit_code, std::optional<std::string_view> error_head);

class AppearanceRunner {
 public:
  explicit AppearanceRunner(RunnerPlatform& platform) : platform_(platform) {}
  ~AppearanceRunner() = default;
  AppearanceRunner(const AppearanceRunner&) = delete;
  AppearanceRunner& operator=(const AppearanceRunner&) = delete;

  bool start_setup();
  void cancel_setup();
  // True when a run has just ended (its message is then set).
  bool poll_setup();
  void clean_work_dir();
  void shutdown_setup();

  bool is_running() const { return setup_process_ != 0; }
  bool cancel_requested() const { return cancel_requested_; }
  const std::wstring& setup_message() const { return setup_message_; }
  void set_setup_message(std::wstring_view message) { setup_message_ = message; }
  const std::wstring& work_dir() const { return work_dir_; }

  // How long shutdown waits for a cancelled script to end.
  static constexpr unsigned kShutdownWaitMs = 1500;

 private:
  RunnerPlatform& platform_;
  std::wstring setup_message_;
  RunnerPlatform::Process setup_process_ = 0;
  std::wstring work_dir_;
  bool cancel_requested_ = false;
};

}  // namespace tessaron::appearance
