/*
 * Builds a ready engine from package bytes by unpacking, reading the configuration, preparing the
 * graphs and creating the engine, each step feeding the next. The first failure ends the chain and
 * its status is returned.
 */
#include "apo/src/engines/deepfilter/df_model.h"

#include "apo/src/engines/deepfilter/df_onnx_graphs.h"
#include "apo/src/engines/deepfilter/df_package.h"

namespace tessaron::deepfilter {

onnx::Result<std::unique_ptr<DfEngine>> load_model(std::span<const std::uint8_t> package_bytes, const DfRuntime& runtime,
                                                   const Diagnostics& diagnostics, onnx::WeightPrecision weights) {
  // Allocation can throw in these steps; callers get an error result instead.
  try {
    DfPackage package;
    TESSARON_ONNX_TRY(load_package(package_bytes, package, diagnostics));
    DfConfig config;
    TESSARON_ONNX_TRY(read_config(package.config, config));
    auto graphs = make_onnx_graphs(package, config, weights);
    if (!graphs) return graphs.status();
    return DfEngine::create(config, runtime, std::move(*graphs), diagnostics);
  } catch (const std::exception& e) {
    return onnx::Status::error(e.what());
  } catch (...) {
    return onnx::Status::error("Could not load model config");
  }
}

// Default runtime values apply, so the 100 dB attenuation setting means no limit.
onnx::Result<std::unique_ptr<DfEngine>> load_embedded_model() { return load_model(embedded_package(), DfRuntime{}); }

}  // namespace tessaron::deepfilter
