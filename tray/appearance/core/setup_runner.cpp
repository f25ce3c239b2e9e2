#include "tray/appearance/core/setup_runner.h"

#include "tray/appearance/core/appearance_texts.h"

namespace tessaron::appearance {

namespace {

std::wstring join(std::wstring_view directory, std::wstring_view name) {
  std::wstring out(directory);
  if (!out.empty() && out.back() != L'\\') out += L'\\';
  out += name;
  return out;
}

}  // namespace

std::wstring powershell_path(std::wstring_view system_directory) {
  return join(join(join(system_directory, L"WindowsPowerShell"), L"v1.0"), L"powershell.exe");
}

std::wstring powershell_command_line(std::wstring_view powershell, std::wstring_view script) {
  std::wstring line;
  line += L'"';
  line += powershell;
  line += L"\" -NoLogo -NoProfile -NonInteractive -ExecutionPolicy RemoteSigned -File \"";
  line += script;
  line += L'"';
  return line;
}

std::wstring work_directory_path(std::wstring_view temp_directory, std::wstring_view guid_text) {
  return join(temp_directory, std::wstring(L"Tessaron-") + std::wstring(guid_text));
}

std::wstring_view finished_run_text(unsigned exit_code, std::optional<std::string_view> error_head) {
  if (exit_code == 1 && error_head && error_head->starts_with(kNotConfiguredPrefix)) return kSetupUnavailableText;
  return setup_result_text(exit_code);
}

bool AppearanceRunner::start_setup() {
  if (is_running()) return false;
  clean_work_dir();
  const auto script = platform_.setup_script();
  if (!script) return false;
  const auto guid = platform_.new_guid_text();
  if (!guid) return false;
  const auto temp = platform_.temp_directory();
  if (!temp || temp->empty()) return false;
  const std::wstring dir = work_directory_path(*temp, *guid);
  if (!platform_.create_new_directory(dir)) return false;
  work_dir_ = dir;

  // PowerShell 5.1 reads a file without a byte order mark in the ANSI code page; the mark
  // makes it read the script as UTF-8 whatever the user's locale.
  std::string bytes = "\xEF\xBB\xBF";
  bytes.append(script->data(), script->size());
  const std::wstring script_path = join(dir, L"prepare.ps1");
  if (!platform_.write_file(script_path, bytes)) return false;

  const auto system = platform_.system_directory();
  if (!system || system->empty()) return false;
  const std::wstring powershell = powershell_path(*system);
  const RunnerPlatform::Process process =
      platform_.start_process(powershell, powershell_command_line(powershell, script_path), *system);
  if (process == 0) return false;
  setup_process_ = process;
  cancel_requested_ = false;
  setup_message_ = kSetupStartedText;
  return true;
}

void AppearanceRunner::cancel_setup() {
  if (!is_running() || cancel_requested_) return;
  // The script only asks whether the file exists.
  if (!platform_.write_file(join(work_dir_, L"cancel"), "1")) {
    setup_message_ = kSetupCancelFailedText;
    return;
  }
  cancel_requested_ = true;
  setup_message_ = kSetupCancellingText;
}

bool AppearanceRunner::poll_setup() {
  if (!is_running() || !platform_.wait_process(setup_process_, 0)) return false;
  const unsigned code = platform_.exit_code(setup_process_).value_or(1);
  platform_.close_process(setup_process_);
  setup_process_ = 0;
  // Only the start of a failure's message is looked at, to tell a build that cannot verify
  // its downloads from a failed download; the rest stays unread.
  std::optional<std::string> error_head;
  if (code == 1) error_head = platform_.read_file_head(join(work_dir_, L"error.txt"), kNotConfiguredPrefix.size());
  clean_work_dir();
  setup_message_ = finished_run_text(code, error_head);
  cancel_requested_ = false;
  return true;
}

void AppearanceRunner::clean_work_dir() {
  if (work_dir_.empty()) return;
  for (const wchar_t* name : {L"prepare.ps1", L"error.txt", L"cancel"}) platform_.delete_file(join(work_dir_, name));
  // A directory the script's download folder still occupies stays; the script removes that.
  platform_.remove_directory(work_dir_);
  work_dir_.clear();
}

void AppearanceRunner::shutdown_setup() {
  if (!is_running()) {
    clean_work_dir();
    return;
  }
  cancel_setup();
  const bool ended = platform_.wait_process(setup_process_, kShutdownWaitMs);
  platform_.close_process(setup_process_);
  setup_process_ = 0;
  cancel_requested_ = false;
  if (ended) {
    clean_work_dir();
  } else {
    // The cancelled script still runs and removes its own download directory.
    work_dir_.clear();
  }
}

}  // namespace tessaron::appearance
