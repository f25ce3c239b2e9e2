// The helper's command line: exactly what "--voice %u %79ls %lc" converts two fields of, then
// the word rule. The Wine build also runs the table through the C library's own scanner.

#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "tray/voice/core/helper_command.h"

#if defined(_WIN32)
#include <cwchar>
#endif

namespace tessaron::voice {
namespace {

const std::wstring kId = L"{0.0.1.00000000}.{aaaaaaaa-bbbb-cccc-dddd-eeeeeeeeeeee}";

struct Case {
  std::wstring arguments;
  std::optional<std::uint32_t> word;  // none: refused by the format
  bool word_taken = false;            // the helper's word rule
};

std::vector<Case> cases() {
  return {
      {L"--voice 2041 " + kId, 2041u, true},
      {L"--voice 0 " + kId, 0u, true},                       // removal
      {L"--voice 4000 " + kId, 4000u, false},                // above 2047
      {L"--voice 1017 " + kId, 1017u, false},                // bit 10 clear
      {L"--voice 1029 " + kId, 1029u, false},                // profile 5
      {L"--voice -1 " + kId, 0xFFFFFFFFu, false},            // the format negates modulo 2^32
      {L"--voice +2041 " + kId, 2041u, true},
      {L"--voice 2041 " + kId + L" extra", std::nullopt},    // a third field
      {L"--voice 2041 " + kId + L"x", 2041u, true},          // still one field: the id is checked later
      {L"--voice 2041 " + kId + L"   ", 2041u, true},        // trailing blanks convert nothing
      {L"--voice\t 2041\t" + kId, 2041u, true},
      {L"--voice 2041", std::nullopt},
      {L"--voice 2041 ", std::nullopt},
      {L"--voice  " + kId, std::nullopt},                    // no number
      {L"--voice x2041 " + kId, std::nullopt},
      {L"--voice 2041 " + std::wstring(79, L'a'), 2041u, true},
      {L"--voice 2041 " + std::wstring(80, L'a'), std::nullopt},  // the 80th character is a third field
      {L"--Voice 2041 " + kId, std::nullopt},
  };
}

TEST(HelperCommand, AcceptsExactlyTheFormat) {
  for (const Case& c : cases()) {
    const auto command = parse_helper_command(c.arguments);
    ASSERT_EQ(command.has_value(), c.word.has_value()) << std::string(c.arguments.begin(), c.arguments.end());
    if (!command) continue;
    EXPECT_EQ(command->word, *c.word);
    EXPECT_EQ(is_helper_word(command->word), c.word_taken);
  }
}

TEST(HelperCommand, TakesTheIdUpToTheFirstBlank) {
  const auto command = parse_helper_command(L"--voice 2041 " + kId + L" ");
  ASSERT_TRUE(command);
  EXPECT_EQ(command->endpoint_id, kId);
  EXPECT_EQ(parse_helper_command(helper_parameters(2041, kId)), command);
}

TEST(HelperCommand, RefusesNumbersBeyond32Bits) {
  EXPECT_FALSE(parse_helper_command(L"--voice 4294967296 " + kId));
  EXPECT_TRUE(parse_helper_command(L"--voice 4294967295 " + kId));
}

#if defined(_WIN32)
// The reference: the C library's scanner with the helper's format.
TEST(HelperCommand, AgreesWithTheCLibrary) {
  for (const Case& c : cases()) {
    unsigned word = 0;
    wchar_t id[80] = {};
    wchar_t extra = 0;
    const int converted = swscanf(c.arguments.c_str(), L"--voice %u %79ls %lc", &word, id, &extra);
    const auto command = parse_helper_command(c.arguments);
    EXPECT_EQ(converted == 2, command.has_value()) << std::string(c.arguments.begin(), c.arguments.end());
    if (converted == 2 && command) {
      EXPECT_EQ(word, command->word);
      EXPECT_EQ(std::wstring(id), command->endpoint_id);
    }
  }
}
#endif

}  // namespace
}  // namespace tessaron::voice
