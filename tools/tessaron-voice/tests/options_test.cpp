/*
 * Checks parse_options with two tables, one of accepted command lines and one of refused ones.
 * Each row starts from a fresh Options, so rows do not affect each other and flags build on the
 * default word unless --word replaces it.
 */
#include "tools/tessaron-voice/options.h"

#include <gtest/gtest.h>

namespace tessaron::tool {
namespace {

TEST(Options, WordFromNumberOrFlags) {
  struct Case {
    std::vector<std::string> args;
    std::uint32_t word;
  };
  // Decimal 2033 is 0x7F1. With --word 0x400 the later flags add 0x44 to that word, not to the
  // default. In the last row the four "off" flags clear 0x3A0 from 0x7F9, while economy leaves its
  // bit set.
  const Case cases[] = {
      {{"in.wav", "out.wav"}, 0x7F9},
      {{"--word", "0x7E9", "in.wav", "out.wav"}, 0x7E9},
      {{"--word", "2033", "in.wav", "out.wav"}, 0x7F1},
      {{"--profile", "studio", "in.wav", "out.wav"}, 0x7FA},
      {{"--engine", "high-quality", "in.wav", "out.wav"}, 0x7F1},
      {{"--suppression", "off", "in.wav", "out.wav"}, 0x7E9},
      {{"--word", "0x400", "--even-loudness", "on", "--profile", "weak-microphone", "a", "b"}, 0x444},
      {{"--clear-speech", "off", "--keyboard", "off", "--silence-in-pauses", "off", "--soft-sibilants", "off",
        "--engine", "economy", "a", "b"},
       0x459},
  };
  for (const Case& c : cases) {
    Options o;
    std::string error;
    ASSERT_TRUE(parse_options(c.args, o, error)) << error;
    EXPECT_EQ(o.word, c.word) << c.args[0];
    // The output is the last argument in each row, so this also shows that flag values are not
    // taken for paths.
    EXPECT_EQ(o.output, c.args.back());
  }
}

TEST(Options, BadFlagsAreNamed) {
  struct Case {
    std::vector<std::string> args;
    const char* reason;
  };
  // The --word rows cover a prefix without digits, trailing letters, and 2 to the power of 32 in
  // both notations, one more than the word can hold.
  const Case cases[] = {
      {{"in.wav"}, "expected an input and an output"},
      {{"a", "b", "c"}, "too many"},
      {{"--word", "0x", "a", "b"}, "--word"},
      {{"--word", "12ab", "a", "b"}, "--word"},
      {{"--word", "0x100000000", "a", "b"}, "--word"},
      {{"--word", "4294967296", "a", "b"}, "--word"},
      {{"--word"}, "needs a value"},
      {{"--profile", "loud", "a", "b"}, "unknown profile"},
      {{"--engine", "fast", "a", "b"}, "unknown engine"},
      {{"--keyboard", "yes", "a", "b"}, "on or off"},
      {{"--volume", "3", "a", "b"}, "unknown option --volume"},
  };
  for (const Case& c : cases) {
    Options o;
    std::string error;
    EXPECT_FALSE(parse_options(c.args, o, error)) << c.args[0];
    EXPECT_NE(error.find(c.reason), std::string::npos) << error;
  }
}

}  // namespace
}  // namespace tessaron::tool
