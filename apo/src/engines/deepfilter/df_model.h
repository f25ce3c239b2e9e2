#pragma once
// Loading the built-in model: package, configuration, graphs and engine in one step, with the
// runtime parameters the denoiser uses.

#include <memory>
#include <span>

#include "apo/src/engines/deepfilter/df_engine.h"
#include "lib/onnx/ops/op.h"

namespace tessaron::deepfilter {

// The engine, or an error (the engine's own texts) when anything fails; never throws.
// `weights` as for make_onnx_graphs.
onnx::Result<std::unique_ptr<DfEngine>> load_model(std::span<const std::uint8_t> package, const DfRuntime& runtime,
                                                   const Diagnostics& diagnostics = {},
                                                   onnx::WeightPrecision weights = onnx::WeightPrecision::Half);

// The embedded package with the denoiser's runtime parameters.
onnx::Result<std::unique_ptr<DfEngine>> load_embedded_model();

}  // namespace tessaron::deepfilter
