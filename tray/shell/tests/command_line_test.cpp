/*
 * Checks how the command line is split from the program name and how the remaining arguments are
 * classified. The tables concentrate on blanks, quotes and letter case, because the two
 * classifiers treat these differently.
 */
#include "tray/shell/core/command_line.h"

#include <gtest/gtest.h>

#include <string>

namespace tessaron::shell {
namespace {

// A closing quote ends the name even with no blank after it, and an unterminated quote swallows
// the rest. Blanks before the arguments are dropped, while trailing ones are kept.
TEST(ArgumentsOf, StripsTheProgramNameAsTheSystemDelimitsIt) {
  struct Case {
    const wchar_t* line;
    const wchar_t* args;
  } cases[] = {
      {L"Tessaron.exe", L""},
      {L"Tessaron.exe --background", L"--background"},
      {L"Tessaron.exe   --background ", L"--background "},
      {L"\"C:\\Program Files\\Tessaron\\Tessaron.exe\" --voice install", L"--voice install"},
      {L"\"C:\\a b\\Tessaron.exe\"--background", L"--background"},
      {L"C:\\Tessaron\\Tessaron.exe\t--updated x", L"--updated x"},
      {L"\"unterminated quote --background", L""},
      {L"", L""},
  };
  for (const auto& k : cases) {
    EXPECT_EQ(std::wstring(arguments_of(k.line)), std::wstring(k.args));
  }
}

// The prefix includes one space, so a tab or the bare word does not match.
TEST(StartClassification, VoiceHelperNeedsTheBlankAndExactCase) {
  struct Case {
    const wchar_t* args;
    bool voice;
  } cases[] = {
      {L"--voice ", true},          {L"--voice install 0000", true}, {L"--voice", false},
      {L"--Voice install", false},  {L" --voice install", false},    {L"--voicex", false},
      {L"--voice\tinstall", false}, {L"", false},
  };
  for (const auto& k : cases) EXPECT_EQ(is_voice_helper_command(k.args), k.voice) << std::wstring(k.args).size();
}

// One extra blank on either side is enough to make the match fail.
TEST(StartClassification, BackgroundIsTheWholeTextIgnoringCase) {
  struct Case {
    const wchar_t* args;
    bool background;
  } cases[] = {
      {L"--background", true},   {L"--BACKGROUND", true},  {L"--BackGround", true},
      {L"--background ", false}, {L" --background", false}, {L"--background x", false},
      {L"--backgroun", false},   {L"\"--background\"", false}, {L"", false},
      {L"--background\t", false},
  };
  // The length in the failure message helps to spot a row that differs by a blank.
  for (const auto& k : cases) EXPECT_EQ(is_background_command(k.args), k.background) << std::wstring(k.args).size();
}

}  // namespace
}  // namespace tessaron::shell
