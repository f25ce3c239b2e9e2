/*
 * Unpacks the gzip'd tar in memory and sorts its files into the three graphs and the parsed
 * configuration. Everything collects in a local package that is moved to the caller only once
 * complete, so a failure leaves out unchanged.
 */
#include "apo/src/engines/deepfilter/df_package.h"

#include "lib/archive/gzip_reader.h"
#include "lib/archive/tar_reader.h"

namespace tessaron::deepfilter {

onnx::Status load_package(std::span<const std::uint8_t> gzipped_tar, DfPackage& out, const Diagnostics& diagnostics) {
  constexpr const char* kExtractFailed = "Could not extract models from tar file.";
  constexpr const char* kEntryFailed = "Could not open model tar entry.";
  constexpr const char* kConfigFailed = "Could not load config from tar file.";

  std::vector<std::uint8_t> tar;
  std::string detail;
  // The reader's detail is not passed on; callers see the fixed text.
  if (!archive::gunzip(gzipped_tar, tar, detail)) {
    return onnx::Status::error(kExtractFailed);
  }
  DfPackage package;
  bool have_config = false;
  archive::TarReader reader(tar);
  archive::TarEntry entry;
  while (reader.next(entry)) {
    if (!entry.is_file()) continue;
    const std::string name = entry.file_name();
    std::vector<std::uint8_t>* graph = nullptr;
    if (name == "enc.onnx") graph = &package.encoder;
    if (name == "erb_dec.onnx") graph = &package.erb_decoder;
    if (name == "df_dec.onnx") graph = &package.df_decoder;
    if (graph != nullptr) {
      // Copied, because the tar buffer ends with this function. If a name occurs twice, the later
      // file wins.
      graph->assign(entry.data.begin(), entry.data.end());
    } else if (name == "config.ini") {
      const std::string_view text(reinterpret_cast<const char*>(entry.data.data()), entry.data.size());
      if (!package.config.parse(text, detail)) {
        return onnx::Status::error(kConfigFailed);
      }
      have_config = true;
    } else {
      // Unknown files are reported but do not fail the load.
      diagnostics.emit("Found non-matching item in model tar file: " + entry.path);
    }
  }
  // The loop ends the same way at the end of the archive and on a read error, so only this test
  // tells them apart.
  if (!reader.error().empty()) {
    return onnx::Status::error(reader.error().find("entry") != std::string::npos ? kEntryFailed : kExtractFailed);
  }
  if (!have_config) {
    return onnx::Status::error(kConfigFailed);
  }
  // Catches a graph that is absent as well as one of zero length.
  if (package.encoder.empty() || package.erb_decoder.empty() || package.df_decoder.empty()) {
    return onnx::Status::error(kExtractFailed);
  }
  out = std::move(package);
  return {};
}

}  // namespace tessaron::deepfilter
