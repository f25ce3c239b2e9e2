#pragma once
// A small INI reader: "[section]" headers, "key = value" lines, ';' and '#' comments. Text must
// be valid UTF-8. Keys before the first section belong to the section "".

#include <map>
#include <optional>
#include <string>
#include <string_view>

namespace tessaron::archive {

class IniFile {
 public:
  // Parses `text`; on failure returns false with the line and reason in `error`.
  bool parse(std::string_view text, std::string& error);

  std::optional<std::string> get(const std::string& section, const std::string& key) const;
  bool has_section(const std::string& section) const { return sections_.count(section) != 0; }

 private:
  std::map<std::string, std::map<std::string, std::string>> sections_;
};

bool is_valid_utf8(std::string_view text);

}  // namespace tessaron::archive
