/*
 * Checks that load_package splits a gzipped tar into three graphs and a parsed config, and that
 * broken archives give fixed error texts. The first test reads the embedded package and carries
 * its config on through read_config. The second builds small archives in memory, first a good one
 * with an extra entry, then variants of it that each break one thing.
 */
#include "apo/src/engines/deepfilter/df_package.h"

#include <gtest/gtest.h>

#include <cstring>

#include "apo/src/engines/deepfilter/df_config.h"
#include "apo/src/engines/deepfilter/tests/package_builder.h"
#include "lib/archive/gzip_reader.h"

namespace tessaron::deepfilter {
namespace {

// Enough for load_package, which needs config.ini to parse; the keys a model requires are checked
// by read_config, which the test using this text does not call.
const std::string kMinimalConfig = "[train]\nmodel = deepfilternet3\n";

TEST(DfPackage, EmbeddedPackageHoldsTheGraphsAndConfig) {
  const auto bytes = embedded_package();
  EXPECT_EQ(archive::gzip_stored_name(bytes), "DeepFilterNet3_onnx.tar");
  DfPackage package;
  std::vector<std::string> said;
  // The lambda captures nothing and gets the vector through ctx, so said must outlive every call
  // that uses these diagnostics.
  Diagnostics diagnostics{[](void* ctx, const std::string& t) { static_cast<std::vector<std::string>*>(ctx)->push_back(t); },
                          &said};
  const auto loaded = load_package(bytes, package, diagnostics);
  ASSERT_TRUE(loaded.ok()) << loaded.message();
  // Exact byte counts tie the test to this particular package; replacing the embedded model means
  // updating them.
  EXPECT_EQ(package.encoder.size(), 1954042u);
  EXPECT_EQ(package.erb_decoder.size(), 3292397u);
  EXPECT_EQ(package.df_decoder.size(), 3340803u);
  EXPECT_TRUE(said.empty());
  DfConfig config;
  const auto read = read_config(package.config, config);
  ASSERT_TRUE(read.ok()) << read.message();
  EXPECT_EQ(config.sr, 48000u);
  EXPECT_EQ(config.hop_size, 480u);
  EXPECT_EQ(config.nb_df, 96u);
}

TEST(DfPackage, ErrorsAndDiagnostics) {
  std::vector<std::string> said;
  Diagnostics diagnostics{[](void* ctx, const std::string& t) { static_cast<std::vector<std::string>*>(ctx)->push_back(t); },
                          &said};
  // One-letter graphs are accepted because loading only copies their bytes. config.ini must stay
  // last, as with_config below overwrites the last entry.
  const std::vector<std::pair<std::string, std::string>> good = {
      {"tmp/export/enc.onnx", "E"}, {"tmp/export/erb_dec.onnx", "R"}, {"tmp/export/df_dec.onnx", "D"},
      {"tmp/export/README", "x"},   {"tmp/export/config.ini", kMinimalConfig}};
  DfPackage package;
  const auto loaded = load_package(make_package(good), package, diagnostics);
  ASSERT_TRUE(loaded.ok()) << loaded.message();
  // An unknown entry is reported but does not fail the load, and the expected entries produce no
  // message.
  EXPECT_EQ(said, (std::vector<std::string>{"Found non-matching item in model tar file: tmp/export/README"}));
  EXPECT_EQ(package.encoder, (std::vector<std::uint8_t>{'E'}));

  auto corrupt = make_package(good);
  // Inverts all bits of one byte halfway through the compressed archive, leaving its length
  // unchanged.
  corrupt[corrupt.size() / 2] ^= 0xFF;
  auto without = [&](const std::string& name) {
    auto e = good;
    std::erase_if(e, [&](const auto& p) { return p.first == name; });
    return make_package(e);
  };
  auto with_config = [&](const std::string& text) {
    auto e = good;
    e.back().second = text;
    return make_package(e);
  };
  struct Case {
    const char* name;
    std::vector<std::uint8_t> bytes;
    const char* error;
  };
  // A missing or unreadable config has its own message, while a missing graph shares the one for a
  // damaged archive. In the UTF-8 case, \xE9 opens a three-byte sequence but a newline follows, so
  // the text is invalid.
  const Case cases[] = {
      {"corrupt", corrupt, "Could not extract models from tar file."},
      {"not gzip", {1, 2, 3, 4}, "Could not extract models from tar file."},
      {"no config", without("tmp/export/config.ini"), "Could not load config from tar file."},
      {"config not utf-8", with_config("[train]\nmodel = caf\xE9\n"), "Could not load config from tar file."},
      {"config not ini", with_config("just text\n"), "Could not load config from tar file."},
      {"no encoder", without("tmp/export/enc.onnx"), "Could not extract models from tar file."},
  };
  for (const Case& c : cases) {
    // The package still holds the contents of the good load, so only the returned status and
    // message are checked here.
    const auto e = load_package(c.bytes, package);
    EXPECT_FALSE(e.ok()) << c.name;
    EXPECT_EQ(e.message(), c.error) << c.name;
  }
}

}  // namespace
}  // namespace tessaron::deepfilter
