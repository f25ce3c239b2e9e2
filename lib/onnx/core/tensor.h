#pragma once
// A dense tensor of f32 or i64 values (the only element types the supported graphs compute
// with). The shape is fixed when a session is prepared; running only writes the elements.

#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace tessaron::onnx {

// Element type codes as they appear in a model file.
enum class DataType : int32_t { Undefined = 0, Float = 1, Int64 = 7 };

const char* data_type_name(DataType type);

using Shape = std::vector<int64_t>;

int64_t element_count(const Shape& shape);
std::string shape_text(const Shape& shape);

class Tensor {
 public:
  Tensor() = default;
  Tensor(DataType type, Shape shape);
  static Tensor from_floats(Shape shape, std::vector<float> values);
  static Tensor from_ints(Shape shape, std::vector<int64_t> values);

  DataType type() const { return type_; }
  const Shape& shape() const { return shape_; }
  int64_t rank() const { return static_cast<int64_t>(shape_.size()); }
  int64_t dim(int64_t axis) const { return shape_[static_cast<size_t>(axis)]; }
  int64_t size() const { return element_count(shape_); }

  // Changes type and shape and sizes the storage; new elements are zero. A shape with a
  // negative dimension or more than kMaxElements elements gets no storage at all (see
  // has_storage), so that a hostile model cannot make preparation exhaust memory.
  void reset(DataType type, Shape shape);
  bool has_storage() const;
  static constexpr int64_t kMaxElements = int64_t{1} << 28;
  // Reinterprets the same elements under another shape of equal size.
  void set_shape(Shape shape) { shape_ = std::move(shape); }

  std::span<float> floats() { return floats_; }
  std::span<const float> floats() const { return floats_; }
  std::span<int64_t> ints() { return ints_; }
  std::span<const int64_t> ints() const { return ints_; }

  float* f32() { return floats_.data(); }
  const float* f32() const { return floats_.data(); }
  int64_t* i64() { return ints_.data(); }
  const int64_t* i64() const { return ints_.data(); }

  // Reads element i as a double whatever the element type (for tests and folding).
  double at(int64_t i) const;

 private:
  DataType type_ = DataType::Undefined;
  Shape shape_;
  std::vector<float> floats_;
  std::vector<int64_t> ints_;
};

}  // namespace tessaron::onnx
