/*
 * Joins the program folder, settings folder and file name into one path, widening char by char,
 * which is right only for ASCII names.
 */
#include "apo/src/host/settings_source.h"

namespace tessaron::host {

std::wstring settings_file_path(std::wstring_view program_files, const ClassTail& tail) {
  if (program_files.empty()) return {};
  std::wstring path(program_files);
  path += L'\\';
  for (char c : kSettingsFolderName) path += static_cast<wchar_t>(c);
  path += L'\\';
  for (char c : settings_file_name(tail)) path += static_cast<wchar_t>(c);
  return path;
}

}  // namespace tessaron::host
