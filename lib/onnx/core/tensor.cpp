/*
 * Builds tensors and keeps type, shape and element storage in step. Elements live in one of two
 * vectors, chosen by the type. reset() sizes that vector through a bounded element count, and
 * has_storage() repeats the count to tell whether the storage matches the shape.
 */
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
  // The empty shape gives 1, a scalar; a zero dimension gives 0.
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

namespace {

// Element count, or -1 when a dimension is negative or the count passes the limit.
int64_t checked_count(const Shape& shape) {
  int64_t n = 1;
  for (int64_t d : shape) {
    if (d < 0) return -1;
    // Dividing the limit first keeps the product from overflowing. For {65536, 8192}, 65536
    // exceeds 2^28 / 8192 = 32768, so the result is -1. Zero is exempt because it cannot be a
    // divisor.
    if (d != 0 && n > Tensor::kMaxElements / d) return -1;
    n *= d;
  }
  return n;
}

}  // namespace

bool Tensor::has_storage() const {
  const int64_t n = checked_count(shape_);
  if (n < 0) return false;
  if (type_ == DataType::Float) return floats_.size() == static_cast<size_t>(n);
  if (type_ == DataType::Int64) return ints_.size() == static_cast<size_t>(n);
  return false;
}

void Tensor::reset(DataType type, Shape shape) {
  type_ = type;
  shape_ = std::move(shape);
  floats_.clear();
  ints_.clear();
  const int64_t count = checked_count(shape_);
  // Type and shape are already set, so a refused shape stays readable while has_storage() returns
  // false.
  if (count < 0) return;
  const auto n = static_cast<size_t>(count);
  if (type_ == DataType::Float) floats_.assign(n, 0.0f);
  if (type_ == DataType::Int64) ints_.assign(n, 0);
}

double Tensor::at(int64_t i) const {
  if (type_ == DataType::Float) return floats_[static_cast<size_t>(i)];
  // Integers beyond 2^53 in magnitude may be rounded here.
  return static_cast<double>(ints_[static_cast<size_t>(i)]);
}

}  // namespace tessaron::onnx
