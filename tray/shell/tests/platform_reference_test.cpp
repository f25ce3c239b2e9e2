// The portable rules checked against the system's own implementations under Wine.

#include <windows.h>
#include <shellapi.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tray/shell/core/command_line.h"
#include "tray/shell/core/geometry.h"

namespace tessaron::shell {
namespace {

// MulDiv rounds to the nearest integer with halves away from zero, and returns -1 for a zero
// divisor or a result that does not fit. mul_div has to agree in all of these cases.
TEST(PlatformReference, MulDivMatchesTheSystem) {
  // Small values give the halves, such as 50 * 145 / 100 = 72.5, which becomes 73. The values near
  // the ends of the int range give products that need 64 bits.
  const int values[] = {0, 1, -1, 2, 3, 5, 7, 17, 48, 50, 53, 95, 96, 97, 145, 506, 704, -704, 2047, 65535,
                        1073741823, -1073741824, 2147483647, -2147483647};
  // Besides common DPI values there are negative divisors, for the sign of the rounding, and 0.
  const int scales[] = {96, 120, 144, 168, 192, 288, -96, 1, 0, -1, 2, 3, 100};
  for (int a : values) {
    for (int b : values) {
      for (int c : scales) {
        // An assertion, so the first mismatch ends the test instead of flooding the log from 7488
        // combinations.
        ASSERT_EQ(mul_div(a, b, c), MulDiv(a, b, c)) << a << " * " << b << " / " << c;
      }
    }
  }
}

TEST(PlatformReference, ProgramNameEndsWhereTheSystemsParserSaysItDoes) {
  // CommandLineToArgvW's first element is the program name under the same rules.
  const wchar_t* lines[] = {
      L"Tessaron.exe --background",
      L"\"C:\\Program Files\\Tessaron\\Tessaron.exe\" --background ",
      L"\"C:\\a b\\Tessaron.exe\"--voice x",
      L"C:\\Tessaron\\Tessaron.exe\t--updated 1.3.0",
      L"Tessaron.exe",
  };
  for (const wchar_t* line : lines) {
    int argc = 0;
    // None of the lines is empty: for an empty string this call returns the path of the running
    // executable instead of parsing.
    LPWSTR* argv = CommandLineToArgvW(line, &argc);
    ASSERT_NE(argv, nullptr);
    ASSERT_GE(argc, 1);
    const std::wstring_view args = arguments_of(line);
    const std::wstring_view full(line);
    // arguments_of gives the tail of the line, so the difference in length is the program name
    // with its quotes and the blanks after it.
    std::wstring head(full.substr(0, full.size() - args.size()));
    while (!head.empty() && (head.back() == L' ' || head.back() == L'\t')) head.pop_back();
    // The system returns the name without its quotes, so a surrounding pair is taken off before
    // comparing.
    if (head.size() >= 2 && head.front() == L'"' && head.back() == L'"') head = head.substr(1, head.size() - 2);
    EXPECT_EQ(head, std::wstring(argv[0]));
    // The array and its strings are one block, so a single LocalFree releases both, and argv[0]
    // must be read before it.
    LocalFree(argv);
  }
}

// The executable's icon group: for every size the system's own lookup must pick an image of
// exactly that size with 32 bits per pixel.
TEST(PlatformReference, IconGroupHasAllNineSizesInThirtyTwoBits) {
  // Mapped as data: the resources can be read while none of the program's code runs.
  const HMODULE exe = LoadLibraryExW(L"Tessaron.exe", nullptr, LOAD_LIBRARY_AS_DATAFILE | LOAD_LIBRARY_AS_IMAGE_RESOURCE);
  ASSERT_NE(exe, nullptr) << "Tessaron.exe next to the test";
  const HRSRC group = FindResourceW(exe, MAKEINTRESOURCEW(1), MAKEINTRESOURCEW(14));  // RT_GROUP_ICON
  ASSERT_NE(group, nullptr);
  auto* dir = static_cast<BYTE*>(LockResource(LoadResource(exe, group)));
  ASSERT_NE(dir, nullptr);
  // The group header is three WORDs, reserved, type and count, so the count lies at byte 4.
  const WORD count = *reinterpret_cast<const WORD*>(dir + 4);
  EXPECT_EQ(count, 9);
  for (int size : {16, 20, 24, 32, 40, 48, 64, 128, 256}) {
    // The lookup returns the closest image when the exact size is absent, so a positive id proves
    // little and the header below has to confirm the size.
    const int id = LookupIconIdFromDirectoryEx(dir, TRUE, size, size, LR_DEFAULTCOLOR);
    ASSERT_GT(id, 0) << size;
    const HRSRC image = FindResourceW(exe, MAKEINTRESOURCEW(id), MAKEINTRESOURCEW(3));  // RT_ICON
    ASSERT_NE(image, nullptr);
    // Reading this header requires each image, the 256 one included, to be stored as a bitmap: a
    // PNG image does not begin with it.
    const auto* header = static_cast<const BITMAPINFOHEADER*>(LockResource(LoadResource(exe, image)));
    ASSERT_NE(header, nullptr);
    EXPECT_EQ(header->biWidth, size);
    EXPECT_EQ(header->biHeight, 2 * size);  // image and mask
    EXPECT_EQ(header->biBitCount, 32);
  }
  // Last, because the resource pointers above point into this mapping.
  FreeLibrary(exe);
}

TEST(PlatformReference, ManifestAsksForPerMonitorV2AndCommonControls6) {
  const HMODULE exe = LoadLibraryExW(L"Tessaron.exe", nullptr, LOAD_LIBRARY_AS_DATAFILE | LOAD_LIBRARY_AS_IMAGE_RESOURCE);
  ASSERT_NE(exe, nullptr);
  const HRSRC res = FindResourceW(exe, MAKEINTRESOURCEW(1), MAKEINTRESOURCEW(24));  // RT_MANIFEST
  ASSERT_NE(res, nullptr);
  const auto* data = static_cast<const char*>(LockResource(LoadResource(exe, res)));
  // Resource data has no terminating zero, so the length comes from SizeofResource.
  const std::string text(data, SizeofResource(exe, res));
  // These are plain text matches, so attribute order, quotes and spacing in the manifest count as
  // well.
  for (const char* needle :
       {"name=\"Tessaron\" version=\"1.4.0.0\"", "level=\"asInvoker\" uiAccess=\"false\"",
        "name=\"Microsoft.Windows.Common-Controls\" version=\"6.0.0.0\"",
        "{8e0f7a12-bfb3-4fe8-b9a5-48fd50a15a9a}", ">true/pm</dpiAware>", ">PerMonitorV2</dpiAwareness>"}) {
    EXPECT_NE(text.find(needle), std::string::npos) << needle;
  }
  FreeLibrary(exe);
}

}  // namespace
}  // namespace tessaron::shell
