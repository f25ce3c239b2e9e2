#include "apo/src/engines/deepfilter/df_model.h"

#include "apo/src/engines/deepfilter/df_onnx_graphs.h"
#include "apo/src/engines/deepfilter/df_package.h"

namespace tessaron::deepfilter {

std::unique_ptr<DfEngine> load_model(std::span<const std::uint8_t> package_bytes, const DfRuntime& runtime,
                                     std::string& error, const Diagnostics& diagnostics,
                                     onnx::WeightPrecision weights) {
  try {
    DfPackage package;
    if (!load_package(package_bytes, package, error, diagnostics)) return nullptr;
    DfConfig config;
    if (!read_config(package.config, config, error)) return nullptr;
    auto graphs = make_onnx_graphs(package, config, error, weights);
    if (!graphs) return nullptr;
    return DfEngine::create(config, runtime, std::move(graphs), error, diagnostics);
  } catch (const std::exception& e) {
    error = e.what();
  } catch (...) {
    error = "Could not load model config";
  }
  return nullptr;
}

std::unique_ptr<DfEngine> load_embedded_model(std::string& error) {
  return load_model(embedded_package(), DfRuntime{}, error);
}

}  // namespace tessaron::deepfilter
