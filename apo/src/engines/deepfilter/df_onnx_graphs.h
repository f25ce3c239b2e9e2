#pragma once
// The three graphs of the package run by our streaming ONNX runtime, one frame per call.

#include <memory>

#include "apo/src/engines/deepfilter/df_config.h"
#include "apo/src/engines/deepfilter/df_graphs.h"
#include "apo/src/engines/deepfilter/df_package.h"
#include "lib/onnx/session/session.h"

namespace tessaron::deepfilter {

// Prepares encoder, ERB decoder and DF decoder (in that order), or says which graph cannot be
// read or prepared and why. The product runs them with half-float weights in the
// recurrent and grouped linear layers (half the memory those layers stream per frame; the
// outputs stay within about 1e-3 of full precision); tests that compare against other
// runtimes ask for Full.
onnx::Result<std::unique_ptr<DfGraphs>> make_onnx_graphs(const DfPackage& package, const DfConfig& config,
                                                         onnx::WeightPrecision weights = onnx::WeightPrecision::Half);

}  // namespace tessaron::deepfilter
