#pragma once
// Loading the built-in model: package, configuration, graphs and engine in one step, with the
// runtime parameters the denoiser uses.

#include <memory>
#include <span>
#include <string>

#include "apo/src/engines/deepfilter/df_engine.h"
#include "lib/onnx/ops/op.h"

namespace tessaron::deepfilter {

// Null with `error` set (the engine's own texts) when anything fails; never throws. `weights`
// as for make_onnx_graphs.
std::unique_ptr<DfEngine> load_model(std::span<const std::uint8_t> package, const DfRuntime& runtime,
                                     std::string& error, const Diagnostics& diagnostics = {},
                                     onnx::WeightPrecision weights = onnx::WeightPrecision::Half);

// The embedded package with the denoiser's runtime parameters.
std::unique_ptr<DfEngine> load_embedded_model(std::string& error);

}  // namespace tessaron::deepfilter
