/*
 * Reads INI text into a map of sections, each a map of keys to values. The whole text is checked
 * as UTF-8 before any line is split, then lines are taken one at a time, with the current section
 * name carried from header to header. Lookups return copies, and tell a missing key from an empty
 * value.
 */
#include "lib/archive/ini_file.h"

#include <cstdint>

namespace tessaron::archive {
namespace {

std::string_view trim(std::string_view s) {
  // Including the carriage return lets CRLF files parse like LF ones.
  const char* ws = " \t\r";
  const auto first = s.find_first_not_of(ws);
  if (first == std::string_view::npos) return {};
  const auto last = s.find_last_not_of(ws);
  return s.substr(first, last - first + 1);
}

}  // namespace

bool is_valid_utf8(std::string_view text) {
  std::size_t i = 0;
  while (i < text.size()) {
    const auto c = static_cast<unsigned char>(text[i]);
    std::size_t extra;
    std::uint32_t code;
    if (c < 0x80) {
      ++i;
      continue;
    } else if ((c & 0xE0) == 0xC0) {
      extra = 1, code = c & 0x1F;
    } else if ((c & 0xF0) == 0xE0) {
      extra = 2, code = c & 0x0F;
    } else if ((c & 0xF8) == 0xF0) {
      extra = 3, code = c & 0x07;
    } else {
      return false;
    }
    // The last continuation byte must exist before the loop reads it.
    if (i + extra >= text.size()) return false;
    for (std::size_t k = 1; k <= extra; ++k) {
      const auto d = static_cast<unsigned char>(text[i + k]);
      if ((d & 0xC0) != 0x80) return false;
      code = (code << 6) | (d & 0x3F);
    }
    // No overlong forms, surrogates or values beyond U+10FFFF.
    static constexpr std::uint32_t kMin[] = {0, 0x80, 0x800, 0x10000};
    // Each length has a smallest code it may carry. C0 AF decodes to 0x2F, below the two-byte
    // minimum of 0x80, so it is refused.
    if (code < kMin[extra] || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) return false;
    i += extra + 1;
  }
  return true;
}

bool IniFile::parse(std::string_view text, std::string& error) {
  sections_.clear();
  if (!is_valid_utf8(text)) {
    error = "not UTF-8";
    return false;
  }
  // A byte order mark left in place would stick to the first line and hide a section header or
  // comment sign there.
  if (text.substr(0, 3) == "\xEF\xBB\xBF") text.remove_prefix(3);
  std::string section;
  // Indexing creates the entry, so the section "" exists after parsing even if no key precedes the
  // first header.
  sections_[section];
  std::size_t line_no = 0;
  while (!text.empty()) {
    const auto end = text.find('\n');
    std::string_view line = trim(text.substr(0, end));
    text = end == std::string_view::npos ? std::string_view() : text.substr(end + 1);
    ++line_no;
    if (line.empty() || line[0] == ';' || line[0] == '#') continue;
    if (line[0] == '[') {
      if (line.back() != ']' || line.size() < 3) {
        error = "line " + std::to_string(line_no) + ": bad section header";
        return false;
      }
      section = std::string(trim(line.substr(1, line.size() - 2)));
      // Registers a section that has no keys; a repeated header reopens the same map and adds to
      // it.
      sections_[section];
      continue;
    }
    const auto eq = line.find('=');
    if (eq == std::string_view::npos || trim(line.substr(0, eq)).empty()) {
      error = "line " + std::to_string(line_no) + ": expected key = value";
      return false;
    }
    // Only the first '=' splits the line, so a value may contain more of them. A repeated key
    // keeps its last value, and an empty value is allowed.
    sections_[section][std::string(trim(line.substr(0, eq)))] = std::string(trim(line.substr(eq + 1)));
  }
  return true;
}

std::optional<std::string> IniFile::get(const std::string& section, const std::string& key) const {
  const auto s = sections_.find(section);
  if (s == sections_.end()) return std::nullopt;
  const auto k = s->second.find(key);
  if (k == s->second.end()) return std::nullopt;
  return k->second;
}

}  // namespace tessaron::archive
