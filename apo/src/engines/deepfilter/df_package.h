#pragma once
// The embedded model package: a gzip'd tar with the three graphs and config.ini.

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "apo/src/engines/deepfilter/df_diagnostics.h"
#include "lib/archive/ini_file.h"
#include "lib/onnx/core/status.h"

namespace tessaron::deepfilter {

struct DfPackage {
  std::vector<std::uint8_t> encoder;
  std::vector<std::uint8_t> erb_decoder;
  std::vector<std::uint8_t> df_decoder;
  archive::IniFile config;
};

// Unpacks a package image. Errors carry the engine's own texts.
onnx::Status load_package(std::span<const std::uint8_t> gzipped_tar, DfPackage& out, const Diagnostics& diagnostics = {});

// The package built into this module.
std::span<const std::uint8_t> embedded_package() noexcept;

}  // namespace tessaron::deepfilter
