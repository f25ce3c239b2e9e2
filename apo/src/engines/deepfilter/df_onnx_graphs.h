#pragma once
// The three graphs of the package run by our streaming ONNX runtime, one frame per call.

#include <memory>
#include <string>

#include "apo/src/engines/deepfilter/df_config.h"
#include "apo/src/engines/deepfilter/df_graphs.h"
#include "apo/src/engines/deepfilter/df_package.h"

namespace tessaron::deepfilter {

// Prepares encoder, ERB decoder and DF decoder (in that order); null with `error` set when a
// graph cannot be read or prepared.
std::unique_ptr<DfGraphs> make_onnx_graphs(const DfPackage& package, const DfConfig& config, std::string& error);

}  // namespace tessaron::deepfilter
