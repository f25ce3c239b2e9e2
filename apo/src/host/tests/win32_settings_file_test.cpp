// The endpoint settings file reader on real Win32 files: the "ProgramFiles" rule, the 4-byte
// size rule, the sharing flags a concurrent writer relies on, and a read-only mapping that
// sees in-place stores.
#include "apo/src/host/com/win32_settings_file.h"

#include <windows.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace tessaron::host::com {
namespace {

// Exercises the settings opener against a scratch directory that stands in for the Program Files
// folder. The fixture points the process's ProgramFiles variable there, and the tests then create,
// overwrite or delete the one file while opening mappings of it. The file name is this tail in
// hexadecimal, byte by byte: 0xDE, 0xAD up to 0x67 give DEADBEEF01234567.bin.
constexpr ClassTail kTail{0xDE, 0xAD, 0xBE, 0xEF, 0x01, 0x23, 0x45, 0x67};

class Win32SettingsFile : public ::testing::Test {
 protected:
  void SetUp() override {
    wchar_t temp[MAX_PATH];
    GetTempPathW(MAX_PATH, temp);
    // GetTempPathW ends its result with a backslash, so none is added; the process id keeps
    // simultaneous runs apart.
    root_ = std::wstring(temp) + L"tessaron-settings-" + std::to_wstring(GetCurrentProcessId());
    CreateDirectoryW(root_.c_str(), nullptr);
    CreateDirectoryW((root_ + L"\\Tessaron Voice").c_str(), nullptr);
    path_ = root_ + L"\\Tessaron Voice\\DEADBEEF01234567.bin";
    // Changes this process's environment only, and is repeated before each test, so a value left
    // by one test does not reach the next.
    ASSERT_TRUE(SetEnvironmentVariableW(L"ProgramFiles", root_.c_str()));
  }
  // Works from the inside out, because RemoveDirectoryW removes only empty directories. A file
  // that is already gone just makes DeleteFileW fail, which is ignored.
  void TearDown() override {
    DeleteFileW(path_.c_str());
    RemoveDirectoryW((root_ + L"\\Tessaron Voice").c_str());
    RemoveDirectoryW(root_.c_str());
  }
  // Replaces the whole file: CREATE_ALWAYS cuts an existing one to zero length, so the new size is
  // exactly that of `bytes`, and an empty vector leaves a file of 0 bytes.
  void write(const std::vector<std::uint8_t>& bytes) {
    HANDLE f = CreateFileW(path_.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                           nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(f, INVALID_HANDLE_VALUE);
    DWORD written = 0;
    if (!bytes.empty()) {
      ASSERT_TRUE(WriteFile(f, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr));
    }
    CloseHandle(f);
  }
  // An in-place store through the file itself, at offset 0.
  void overwrite(std::uint32_t word) {
    // OPEN_EXISTING keeps the file and its length, so a mapping made earlier still refers to the
    // same content.
    HANDLE f = CreateFileW(path_.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                           nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(f, INVALID_HANDLE_VALUE);
    DWORD written = 0;
    ASSERT_TRUE(WriteFile(f, &word, 4, &written, nullptr));
    CloseHandle(f);
  }
  std::unique_ptr<SettingsMapping> open() { return win32_settings_opener().open_settings(kTail); }

  std::wstring root_;
  std::wstring path_;
};

TEST_F(Win32SettingsFile, OnlyAFileOfExactlyFourBytesIsMapped) {
  // Has to come before the first write(), while SetUp has made only the directories.
  EXPECT_EQ(open(), nullptr) << "no file";
  struct Case {
    const char* name;
    std::vector<std::uint8_t> bytes;
    bool mapped;
  } cases[] = {
      {"4 bytes", {0xF9, 0x07, 0x00, 0x00}, true},
      {"5 bytes", {0xF9, 0x07, 0x00, 0x00, 0x00}, false},
      {"3 bytes", {0xF9, 0x07, 0x00}, false},
      {"empty", {}, false},
  };
  for (const Case& c : cases) {
    write(c.bytes);
    // Released at the end of each pass; Windows refuses to truncate a file that still has a mapped
    // view, so the next write() depends on it.
    auto mapping = open();
    EXPECT_EQ(mapping != nullptr, c.mapped) << c.name;
    if (mapping) {
      EXPECT_EQ(mapping->read_word(), 0x7F9u) << "little-endian";
    }
  }
}

TEST_F(Win32SettingsFile, TheVariableOfTheReadingProcessLocatesTheFile) {
  write({0xF1, 0x07, 0x00, 0x00});
  // Shows that the file can be found, so the null results below come from the variable alone.
  ASSERT_NE(open(), nullptr);
  ASSERT_TRUE(SetEnvironmentVariableW(L"ProgramFiles", nullptr));
  EXPECT_EQ(open(), nullptr) << "no ProgramFiles variable";
  ASSERT_TRUE(SetEnvironmentVariableW(L"ProgramFiles", L""));
  EXPECT_EQ(open(), nullptr) << "an empty variable";
  ASSERT_TRUE(SetEnvironmentVariableW(L"ProgramFiles", (root_ + L"\\elsewhere").c_str()));
  EXPECT_EQ(open(), nullptr);
  ASSERT_TRUE(SetEnvironmentVariableW(L"ProgramFiles", root_.c_str()));
  // The variable is valid again here, so only the different tail can make this fail.
  EXPECT_EQ(win32_settings_opener().open_settings(ClassTail{}), nullptr) << "another microphone's file";
  EXPECT_NE(open(), nullptr);
}

TEST_F(Win32SettingsFile, TheMappingSeesInPlaceStoresAndSurvivesDeletion) {
  write({0xF9, 0x07, 0x00, 0x00});
  auto mapping = open();
  ASSERT_NE(mapping, nullptr);
  // 0x3F9 is 0x7F9 with bit 10 cleared; the mapping opened before the store must show it without
  // being reopened.
  overwrite(0x3F9);
  EXPECT_EQ(mapping->read_word(), 0x3F9u);
  overwrite(0x7F9);
  EXPECT_EQ(mapping->read_word(), 0x7F9u);
  ASSERT_TRUE(DeleteFileW(path_.c_str())) << "the reader shares delete access";
  EXPECT_EQ(mapping->read_word(), 0x7F9u) << "the mapped content stays";
}

TEST_F(Win32SettingsFile, AWriterHoldingTheFileOpenDoesNotLockTheReaderOut) {
  write({0xF9, 0x07, 0x00, 0x00});
  // A writer that shares only reading: the reader must share writing to open beside it.
  HANDLE writer = CreateFileW(path_.c_str(), GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
  ASSERT_NE(writer, INVALID_HANDLE_VALUE);
  // Windows checks sharing both ways: the reader may ask for no more than read access, and its own
  // share mode must admit the writer's read and write access.
  auto mapping = open();
  EXPECT_NE(mapping, nullptr);
  // Closed first, because an open with share mode 0 is refused while another handle is open.
  // `mapping` is still alive, so the view has to work without a file handle behind it.
  CloseHandle(writer);
  // And the reader closed its file handle: an exclusive writer can open it now.
  HANDLE exclusive = CreateFileW(path_.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                                 FILE_ATTRIBUTE_NORMAL, nullptr);
  EXPECT_NE(exclusive, INVALID_HANDLE_VALUE) << GetLastError();
  if (exclusive != INVALID_HANDLE_VALUE) CloseHandle(exclusive);
}

}  // namespace
}  // namespace tessaron::host::com
