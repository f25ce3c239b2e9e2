#include "apo/src/engines/deepfilter/df_package.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <cstring>

#include "apo/src/engines/deepfilter/df_config.h"
#include "lib/archive/gzip_reader.h"

namespace tessaron::deepfilter {
namespace {

// A gzip'd ustar archive of (name, content) entries, made with zlib's own deflate.
std::vector<std::uint8_t> make_package(const std::vector<std::pair<std::string, std::string>>& entries) {
  std::vector<std::uint8_t> tar;
  for (const auto& [name, content] : entries) {
    std::uint8_t h[512] = {};
    std::memcpy(h, name.data(), std::min<std::size_t>(name.size(), 99));
    std::snprintf(reinterpret_cast<char*>(h + 100), 8, "%07o", 0644);
    std::snprintf(reinterpret_cast<char*>(h + 108), 8, "%07o", 0);
    std::snprintf(reinterpret_cast<char*>(h + 116), 8, "%07o", 0);
    std::snprintf(reinterpret_cast<char*>(h + 124), 12, "%011o", static_cast<unsigned>(content.size()));
    std::snprintf(reinterpret_cast<char*>(h + 136), 12, "%011o", 0);
    h[156] = '0';
    std::memcpy(h + 257, "ustar\0" "00", 8);
    unsigned sum = 0;
    for (int i = 0; i < 512; ++i) sum += (i >= 148 && i < 156) ? ' ' : h[i];
    std::snprintf(reinterpret_cast<char*>(h + 148), 8, "%06o", sum);
    h[155] = ' ';
    tar.insert(tar.end(), h, h + 512);
    tar.insert(tar.end(), content.begin(), content.end());
    tar.resize((tar.size() + 511) / 512 * 512, 0);
  }
  tar.resize(tar.size() + 1024, 0);
  z_stream z{};
  deflateInit2(&z, 9, Z_DEFLATED, 15 + 16, 8, Z_DEFAULT_STRATEGY);
  std::vector<std::uint8_t> out(deflateBound(&z, static_cast<uLong>(tar.size())) + 64);
  z.next_in = tar.data();
  z.avail_in = static_cast<uInt>(tar.size());
  z.next_out = out.data();
  z.avail_out = static_cast<uInt>(out.size());
  deflate(&z, Z_FINISH);
  out.resize(z.total_out);
  deflateEnd(&z);
  return out;
}

const std::string kMinimalConfig = "[train]\nmodel = deepfilternet3\n";

TEST(DfPackage, EmbeddedPackageHoldsTheGraphsAndConfig) {
  const auto bytes = embedded_package();
  EXPECT_EQ(archive::gzip_stored_name(bytes), "DeepFilterNet3_onnx.tar");
  DfPackage package;
  std::string error;
  std::vector<std::string> said;
  Diagnostics diagnostics{[](void* ctx, const std::string& t) { static_cast<std::vector<std::string>*>(ctx)->push_back(t); },
                          &said};
  ASSERT_TRUE(load_package(bytes, package, error, diagnostics)) << error;
  EXPECT_EQ(package.encoder.size(), 1954042u);
  EXPECT_EQ(package.erb_decoder.size(), 3292397u);
  EXPECT_EQ(package.df_decoder.size(), 3340803u);
  EXPECT_TRUE(said.empty());
  DfConfig config;
  ASSERT_TRUE(read_config(package.config, config, error)) << error;
  EXPECT_EQ(config.sr, 48000u);
  EXPECT_EQ(config.hop_size, 480u);
  EXPECT_EQ(config.nb_df, 96u);
}

TEST(DfPackage, ErrorsAndDiagnostics) {
  std::vector<std::string> said;
  Diagnostics diagnostics{[](void* ctx, const std::string& t) { static_cast<std::vector<std::string>*>(ctx)->push_back(t); },
                          &said};
  const std::vector<std::pair<std::string, std::string>> good = {
      {"tmp/export/enc.onnx", "E"}, {"tmp/export/erb_dec.onnx", "R"}, {"tmp/export/df_dec.onnx", "D"},
      {"tmp/export/README", "x"},   {"tmp/export/config.ini", kMinimalConfig}};
  DfPackage package;
  std::string error;
  ASSERT_TRUE(load_package(make_package(good), package, error, diagnostics)) << error;
  EXPECT_EQ(said, (std::vector<std::string>{"Found non-matching item in model tar file: tmp/export/README"}));
  EXPECT_EQ(package.encoder, (std::vector<std::uint8_t>{'E'}));

  auto corrupt = make_package(good);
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
  const Case cases[] = {
      {"corrupt", corrupt, "Could not extract models from tar file."},
      {"not gzip", {1, 2, 3, 4}, "Could not extract models from tar file."},
      {"no config", without("tmp/export/config.ini"), "Could not load config from tar file."},
      {"config not utf-8", with_config("[train]\nmodel = caf\xE9\n"), "Could not load config from tar file."},
      {"config not ini", with_config("just text\n"), "Could not load config from tar file."},
      {"no encoder", without("tmp/export/enc.onnx"), "Could not extract models from tar file."},
  };
  for (const Case& c : cases) {
    std::string e;
    EXPECT_FALSE(load_package(c.bytes, package, e)) << c.name;
    EXPECT_EQ(e, c.error) << c.name;
  }
}

}  // namespace
}  // namespace tessaron::deepfilter
