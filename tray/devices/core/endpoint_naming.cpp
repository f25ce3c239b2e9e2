#include "tray/devices/core/endpoint_naming.h"

#include <algorithm>

namespace tessaron::devices {

namespace {

bool is_generic_word(std::wstring_view word) {
  return std::find(std::begin(kGenericEndpointWords), std::end(kGenericEndpointWords), word) !=
         std::end(kGenericEndpointWords);
}

// Pairs where the upper-case letter is the even code and the lower-case the odd one.
bool in_even_odd_pairs(unsigned c) {
  return (c >= 0x0100 && c <= 0x012F) || (c >= 0x0132 && c <= 0x0137) || (c >= 0x014A && c <= 0x0177) || (c >= 0x0460 && c <= 0x0481) ||
         (c >= 0x048A && c <= 0x04BF) || (c >= 0x04D0 && c <= 0x052F);
}

// Pairs where the upper-case letter is the odd code.
bool in_odd_even_pairs(unsigned c) {
  return (c >= 0x0139 && c <= 0x0148) || (c >= 0x0179 && c <= 0x017E) || (c >= 0x04C1 && c <= 0x04CE);
}

}  // namespace

std::wstring_view fallback_name(Flow flow) { return flow == Flow::Capture ? L"Микрофон" : L"Устройство вывода"; }

Endpoint name_endpoint(std::wstring id, std::wstring friendly_name, std::wstring_view adapter_name, Flow flow) {
  Endpoint e;
  e.id = std::move(id);
  e.friendlyName = std::move(friendly_name);
  if (!adapter_name.empty()) {
    const std::wstring suffix = L" (" + std::wstring(adapter_name) + L")";
    const std::wstring_view name = e.friendlyName;
    if (name.size() > suffix.size() && name.substr(name.size() - suffix.size()) == suffix) {
      const std::wstring_view prefix = name.substr(0, name.size() - suffix.size());
      if (is_generic_word(prefix)) {
        e.displayName = adapter_name;
        e.secondaryName = prefix;
      } else {
        e.displayName = prefix;
        e.secondaryName = adapter_name;
      }
    }
  }
  if (e.friendlyName.empty()) e.friendlyName = fallback_name(flow);
  if (e.displayName.empty()) e.displayName = e.friendlyName;
  return e;
}

wchar_t ordinal_upper(wchar_t ch) {
  const auto c = static_cast<unsigned>(ch);
  if (c >= L'a' && c <= L'z') return static_cast<wchar_t>(c - 0x20);
  if (c < 0x80) return ch;
  if (c >= 0x00E0 && c <= 0x00FE && c != 0x00F7) return static_cast<wchar_t>(c - 0x20);
  if (c == 0x00FF) return static_cast<wchar_t>(0x0178);
  // The dotted capital I (U+0130) and the dotless i (U+0131) have no partner in the table.
  if (in_even_odd_pairs(c)) return static_cast<wchar_t>(c & ~1u);
  if (in_odd_even_pairs(c)) return static_cast<wchar_t>((c & 1u) ? c : c - 1);
  // Greek: the accented vowels map to the capitals below the basic block; the final sigma
  // stays itself, as the platform's table has it.
  if (c == 0x03AC) return static_cast<wchar_t>(0x0386);
  if (c >= 0x03AD && c <= 0x03AF) return static_cast<wchar_t>(c - 0x25);
  if (c == 0x03CC) return static_cast<wchar_t>(0x038C);
  if (c == 0x03CD || c == 0x03CE) return static_cast<wchar_t>(c - 0x3F);
  if (c >= 0x03B1 && c <= 0x03CB && c != 0x03C2) return static_cast<wchar_t>(c - 0x20);
  if (c == 0x04CF) return static_cast<wchar_t>(0x04C0);
  if (c >= 0x0430 && c <= 0x044F) return static_cast<wchar_t>(c - 0x20);
  if (c >= 0x0450 && c <= 0x045F) return static_cast<wchar_t>(c - 0x50);
  return ch;
}

int compare_ordinal(std::wstring_view a, std::wstring_view b) {
  const std::size_t n = std::min(a.size(), b.size());
  for (std::size_t i = 0; i < n; ++i) {
    if (a[i] != b[i]) return static_cast<unsigned>(a[i]) < static_cast<unsigned>(b[i]) ? -1 : 1;
  }
  return a.size() == b.size() ? 0 : (a.size() < b.size() ? -1 : 1);
}

int compare_ordinal_ignore_case(std::wstring_view a, std::wstring_view b) {
  const std::size_t n = std::min(a.size(), b.size());
  for (std::size_t i = 0; i < n; ++i) {
    const auto x = static_cast<unsigned>(ordinal_upper(a[i]));
    const auto y = static_cast<unsigned>(ordinal_upper(b[i]));
    if (x != y) return x < y ? -1 : 1;
  }
  return a.size() == b.size() ? 0 : (a.size() < b.size() ? -1 : 1);
}

void sort_endpoints(std::vector<Endpoint>& endpoints, IgnoreCaseCompare compare) {
  std::sort(endpoints.begin(), endpoints.end(), [compare](const Endpoint& a, const Endpoint& b) {
    if (const int c = compare(a.displayName, b.displayName); c != 0) return c < 0;
    if (const int c = compare_ordinal(a.friendlyName, b.friendlyName); c != 0) return c < 0;
    return compare_ordinal(a.id, b.id) < 0;
  });
}

void disambiguate(std::vector<Endpoint>& endpoints) {
  std::size_t start = 0;
  while (start < endpoints.size()) {
    std::size_t end = start + 1;
    while (end < endpoints.size() && endpoints[end].displayName == endpoints[start].displayName) ++end;
    if (end - start >= 2) {
      for (std::size_t i = start; i < end; ++i) {
        if (!endpoints[i].secondaryName.empty()) std::swap(endpoints[i].displayName, endpoints[i].secondaryName);
      }
    }
    start = end;
  }
}

EndpointList assemble_list(std::vector<Endpoint> read, std::wstring default_id, IgnoreCaseCompare compare) {
  EndpointList list;
  read.erase(std::remove_if(read.begin(), read.end(), [](const Endpoint& e) { return e.id.empty(); }), read.end());
  sort_endpoints(read, compare);
  disambiguate(read);
  list.endpoints = std::move(read);
  list.defaultId = std::move(default_id);
  list.result = kOk;
  return list;
}

}  // namespace tessaron::devices
