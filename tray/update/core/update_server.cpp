/*
 * Builds the installer's path and URL from a version and checks the form of a host name. The URL
 * contains the path, so the address a manifest must name and the path that is requested cannot
 * drift apart.
 */
#include "tray/update/core/update_server.h"

namespace tessaron::update {

std::string installer_path(std::string_view version_text) {
  std::string path = "releases/";
  path += version_text;
  path += "/Tessaron.exe";
  return path;
}

std::string installer_url(std::string_view host, std::string_view version_text) {
  std::string url = "https://";
  url += host;
  url += kPathPrefix;
  url += installer_path(version_text);
  return url;
}

bool valid_host_name(std::string_view host) {
  if (host.empty() || host.size() > 253) return false;
  std::size_t label_start = 0;
  // i runs one past the last character so that the end of the text closes the final label just as
  // a dot does.
  for (std::size_t i = 0; i <= host.size(); ++i) {
    if (i == host.size() || host[i] == '.') {
      const std::size_t length = i - label_start;
      // In "a..b" the second dot gives length 0. Refusing that first also keeps host[i - 1] inside
      // the label.
      if (length == 0 || length > 63) return false;
      if (host[label_start] == '-' || host[i - 1] == '-') return false;
      label_start = i + 1;
      continue;
    }
    const char c = host[i];
    const bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-';
    if (!ok) return false;
  }
  return true;
}

}  // namespace tessaron::update
