// The portable ordinal ignore-case comparison the native build sorts with, against the
// platform's CompareStringOrdinal (Wine's implementation here), over the letters device names
// carry.

#include <windows.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tray/devices/core/endpoint_naming.h"

namespace tessaron::devices {
namespace {

int platform(std::wstring_view a, std::wstring_view b) {
  const int r = CompareStringOrdinal(a.data(), static_cast<int>(a.size()), b.data(), static_cast<int>(b.size()), TRUE);
  return r == CSTR_LESS_THAN ? -1 : (r == CSTR_GREATER_THAN ? 1 : 0);
}

int sign(int v) { return (v > 0) - (v < 0); }

TEST(OrdinalReference, AgreesWithThePlatformLetterByLetter) {
  // Every letter of the ranges the portable table covers, upper and lower case against
  // each other and against their neighbours.
  std::vector<wchar_t> letters;
  for (wchar_t c = 0x20; c < 0x7F; ++c) letters.push_back(c);
  for (wchar_t c = 0xC0; c <= 0x17F; ++c) letters.push_back(c);
  for (wchar_t c = 0x391; c <= 0x3CE; ++c) letters.push_back(c);
  for (wchar_t c = 0x400; c <= 0x4FF; ++c) letters.push_back(c);
  int disagreements = 0;
  for (std::size_t i = 0; i < letters.size(); ++i) {
    for (std::size_t j : {i, i + 1, i + 0x20, i + 0x50}) {
      if (j >= letters.size()) continue;
      const std::wstring a(1, letters[i]);
      const std::wstring b(1, letters[j]);
      if (sign(compare_ordinal_ignore_case(a, b)) != platform(a, b)) {
        ADD_FAILURE() << "U+" << std::hex << static_cast<unsigned>(letters[i]) << " vs U+"
                      << static_cast<unsigned>(letters[j]);
        if (++disagreements > 20) return;
      }
    }
  }
}

TEST(OrdinalReference, DeviceNamesSortAsThePlatformSortsThem) {
  const std::vector<std::wstring> names = {
      L"Динамики (Realtek(R) Audio)", L"динамики (realtek(r) audio)", L"Наушники", L"НАУШНИКИ 2", L"Ёлка",
      L"ёлка", L"Speakers", L"speakers (USB)", L"Écouteurs", L"écouteurs", L"Łódź", L"łódź", L"Ωmega",
      L"ωmega", L"Ђ", L"ђ", L"Ґ", L"ґ", L"_under", L"[bracket]", L"Zeta", L"zeta", L"Ӂ", L"ӂ"};
  for (const auto& a : names) {
    for (const auto& b : names) {
      EXPECT_EQ(sign(compare_ordinal_ignore_case(a, b)), platform(a, b))
          << testing::PrintToString(a) << " vs " << testing::PrintToString(b);
    }
  }
}

}  // namespace
}  // namespace tessaron::devices
