#include "lib/onnx/core/tensor.h"

namespace tessaron::onnx {

const char* data_type_name(DataType type) {
  switch (type) {
    case DataType::Float: return "float";
    case DataType::Int64: return "int64";
    case DataType::Undefined: break;
  }
  return "undefined";
}

int64_t element_count(const Shape& shape) {
  int64_t n = 1;
  for (int64_t d : shape) n *= d;
  return n;
}

std::string shape_text(const Shape& shape) {
  std::string text = "[";
  for (size_t i = 0; i < shape.size(); ++i) {
    if (i) text += ",";
    text += std::to_string(shape[i]);
  }
  return text + "]";
}

Tensor::Tensor(DataType type, Shape shape) { reset(type, std::move(shape)); }

Tensor Tensor::from_floats(Shape shape, std::vector<float> values) {
  Tensor t;
  t.type_ = DataType::Float;
  t.shape_ = std::move(shape);
  t.floats_ = std::move(values);
  return t;
}

Tensor Tensor::from_ints(Shape shape, std::vector<int64_t> values) {
  Tensor t;
  t.type_ = DataType::Int64;
  t.shape_ = std::move(shape);
  t.ints_ = std::move(values);
  return t;
}

void Tensor::reset(DataType type, Shape shape) {
  type_ = type;
  shape_ = std::move(shape);
  const auto n = static_cast<size_t>(element_count(shape_));
  floats_.clear();
  ints_.clear();
  if (type_ == DataType::Float) floats_.assign(n, 0.0f);
  if (type_ == DataType::Int64) ints_.assign(n, 0);
}

double Tensor::at(int64_t i) const {
  if (type_ == DataType::Float) return floats_[static_cast<size_t>(i)];
  return static_cast<double>(ints_[static_cast<size_t>(i)]);
}

}  // namespace tessaron::onnx
