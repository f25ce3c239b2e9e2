/*
 * Feeds the INI parser text built in memory, so these tests need no fixture. One test looks up
 * values after a successful parse; the other expects each malformed text to fail with a message
 * naming the line or the encoding.
 */
#include "lib/archive/ini_file.h"

#include <gtest/gtest.h>

namespace tessaron::archive {
namespace {

TEST(Ini, ReadsSectionsKeysAndEmptyValues) {
  // Mixes a byte order mark, both comment signs, CRLF and LF endings, padding around keys and a
  // reopened section in one input.
  const std::string text =
      "\xEF\xBB\xBF; leading comment\n"
      "top = level\n"
      "[train]\r\n"
      "model = deepfilternet3\n"
      "device = \n"
      "# comment\n"
      "\n"
      "[df]\n"
      "sr=48000\n"
      "  fft_size   =   960  \n"
      "dataloader_snrs = -100,-5,0\n"
      "[train]\n"
      "jit = false\n"
      "[deepfilternet]\n";
  IniFile ini;
  std::string error;
  ASSERT_TRUE(ini.parse(text, error)) << error;
  EXPECT_EQ(ini.get("", "top"), "level");
  EXPECT_EQ(ini.get("train", "model"), "deepfilternet3");
  EXPECT_EQ(ini.get("train", "device"), "");
  EXPECT_EQ(ini.get("train", "jit"), "false");  // a repeated section adds to the first
  EXPECT_EQ(ini.get("df", "sr"), "48000");
  EXPECT_EQ(ini.get("df", "fft_size"), "960");
  EXPECT_EQ(ini.get("df", "dataloader_snrs"), "-100,-5,0");
  // A missing key gives nullopt, unlike device above, which is present with an empty value.
  EXPECT_EQ(ini.get("df", "norm_alpha"), std::nullopt);
  EXPECT_EQ(ini.get("optim", "lr"), std::nullopt);
  EXPECT_TRUE(ini.has_section("deepfilternet"));
  EXPECT_FALSE(ini.has_section("DF"));
}

TEST(Ini, RefusesWhatIsNotIni) {
  struct Case {
    const char* name;
    std::string text;
    const char* reason;
  };
  const Case cases[] = {
      {"no equals", "[df]\nsr 48000\n", "line 2"},
      {"no key", "[df]\n= 3\n", "line 2"},
      {"open header", "[df\nsr = 1\n", "line 1"},
      {"empty header", "[]\n", "line 1"},
      {"latin-1", "[df]\nname = caf\xE9\n", "UTF-8"},
      {"overlong", "[df]\nx = \xC0\xAF\n", "UTF-8"},
      {"surrogate", "[df]\nx = \xED\xA0\x80\n", "UTF-8"},
      {"cut sequence", "[df]\nx = \xE2\x82", "UTF-8"},
  };
  for (const Case& c : cases) {
    IniFile ini;
    std::string error;
    EXPECT_FALSE(ini.parse(c.text, error)) << c.name;
    EXPECT_NE(error.find(c.reason), std::string::npos) << c.name << ": " << error;
  }
  EXPECT_TRUE(is_valid_utf8("Шумоподавление \xF0\x9F\x8E\xA4"));
}

}  // namespace
}  // namespace tessaron::archive
