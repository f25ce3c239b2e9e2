#pragma once
// Decodes ModelProto and TensorProto bytes. Malformed input (truncation, impossible lengths,
// element counts that do not match their data, unsupported element types of initializers)
// gives an error naming what was being read; the reader never trusts a length it has not
// checked against the bytes that are actually there.

#include <cstdint>
#include <span>
#include <string>

#include "lib/onnx/core/status.h"
#include "lib/onnx/reader/model_desc.h"

namespace tessaron::onnx {

Result<ModelDesc> read_model(std::span<const uint8_t> bytes);

struct NamedTensor {
  std::string name;
  Tensor value;
};
// With narrow_double, f64 elements are read as f32 (reference data written in f64).
Result<NamedTensor> read_tensor(std::span<const uint8_t> bytes, bool narrow_double = false);

}  // namespace tessaron::onnx
