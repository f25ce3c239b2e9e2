/*
 * Checks how an INI text becomes a DfConfig and which messages refuse it. Each test starts from
 * one complete config text, parses it through a shared helper and passes the result to
 * read_config; the variants edit a copy of that text. The rounding of the smoothing factor is
 * tested directly, without a config.
 */
#include "apo/src/engines/deepfilter/df_config.h"

#include <gtest/gtest.h>

#include <numeric>

namespace tessaron::deepfilter {
namespace {

const char* kConfig =
    "[train]\nmodel = deepfilternet3\n"
    "[df]\nsr = 48000\nfft_size = 960\nhop_size = 480\nnb_erb = 32\nnb_df = 96\nnorm_tau = 1\n"
    "min_nb_erb_freqs = 2\ndf_order = 5\ndf_lookahead = 2\n"
    "[deepfilternet]\nconv_lookahead = 2\nconv_ch = 64\n";

archive::IniFile ini_of(const std::string& text) {
  archive::IniFile ini;
  std::string error;
  // EXPECT rather than ASSERT, because a fatal assertion cannot be used in a function that returns
  // a value; after a parse error the caller still gets the ini object.
  EXPECT_TRUE(ini.parse(text, error)) << error;
  return ini;
}

TEST(DfConfig, EmbeddedValuesAndDerivedParameters) {
  DfConfig c;
  const auto read = read_config(ini_of(kConfig), c);
  ASSERT_TRUE(read.ok()) << read.message();
  // 960 / 2 + 1 bins; the band widths below must add up to the same 481, so that each bin falls in
  // one band.
  EXPECT_EQ(c.freq_size, 481u);
  EXPECT_EQ(c.lookahead, 2u);
  EXPECT_FLOAT_EQ(c.norm_alpha, 0.99f);
  const std::vector<std::uint32_t> expected = {2, 2,  2,  2,  2,  2,  2,  2,  2,  2,  2,  2,  2,  5,  5,  7,
                                               7, 8, 10, 12, 13, 15, 18, 20, 24, 28, 31, 37, 42, 50, 56, 67};
  EXPECT_EQ(c.erb_widths, expected);
  EXPECT_EQ(std::accumulate(c.erb_widths.begin(), c.erb_widths.end(), 0u), 481u);
}

TEST(DfConfig, NormAlphaRounding) {
  EXPECT_FLOAT_EQ(norm_alpha_from_tau(480, 48000, 1.0f), 0.99f);   // exp(-0.01) = 0.99005
  EXPECT_FLOAT_EQ(norm_alpha_from_tau(480, 48000, 0.5f), 0.98f);   // 0.980199
  // Three decimals suffice for the cases above, but here they would give a factor of 1.0, which
  // would never take in new input; a fourth keeps 0.9999.
  EXPECT_FLOAT_EQ(norm_alpha_from_tau(480, 48000, 100.0f), 0.9999f);  // 0.99990000 -> 3 decimals give 1.0
}

TEST(DfConfig, TakesNormAlphaAndFallsBackForDfKeys) {
  std::string text = kConfig;
  // The 29 characters stop just before the second line's newline, leaving a blank line. norm_tau =
  // 1 stays in the text, so 0.95 rather than 0.99 shows that an explicit norm_alpha wins.
  text.replace(text.find("df_order = 5\ndf_lookahead = 2\n"), 29, "norm_alpha = 0.95\n");
  text += "df_order = 3\ndf_lookahead = 4\n";  // under [deepfilternet]
  DfConfig c;
  const auto read = read_config(ini_of(text), c);
  ASSERT_TRUE(read.ok()) << read.message();
  EXPECT_FLOAT_EQ(c.norm_alpha, 0.95f);
  EXPECT_EQ(c.df_order, 3u);
  // 4 comes from the fallback section and exceeds conv_lookahead, which is still 2.
  EXPECT_EQ(c.lookahead, 4u);
}

TEST(DfConfig, RefusesOtherFamiliesAndBadKeys) {
  struct Case {
    std::string from, to, error;
  };
  const Case cases[] = {
      {"deepfilternet3", "deepfilternet2",
       "DeepFilterNet2 models are deprecated. Please use version v0.3.1 for these models."},
      {"deepfilternet3", "deepfilternet4", "Unsupported model type deepfilternet4"},
      {"model = deepfilternet3\n", "", "Missing config key train.model"},
      {"sr = 48000\n", "", "Missing config key df.sr"},
      {"hop_size = 480", "hop_size = many", "Config key df.hop_size is not a number: many"},
      {"hop_size = 480", "hop_size = 481", "Inconsistent model configuration"},
      {"norm_tau = 1\n", "", "Missing config key df.norm_tau"},
      {"conv_ch = 64\n", "", "Missing config key deepfilternet.conv_ch"},
  };
  for (const Case& c : cases) {
    std::string text = kConfig;
    // Only the first match is edited, and an empty replacement deletes the key. Each from must
    // occur in kConfig, since replace throws when find returns npos.
    text.replace(text.find(c.from), c.from.size(), c.to);
    DfConfig config;
    const auto read = read_config(ini_of(text), config);
    EXPECT_FALSE(read.ok()) << c.to;
    EXPECT_EQ(read.message(), c.error);
  }
}

}  // namespace
}  // namespace tessaron::deepfilter
