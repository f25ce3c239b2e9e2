// Add, Mul (numpy broadcasting, f32 and i64), Relu, Sigmoid, Tanh, Cast.
#include <algorithm>
#include <cmath>

#include "lib/onnx/ops/families.h"
#include "lib/onnx/kernels/kernels.h"
#include "lib/onnx/ops/node_op.h"

namespace tessaron::onnx {

// Aligns the shapes at their last dimension and counts missing leading dimensions as 1, so [2,1,4]
// with [3,1] gives [2,3,4]. A 1 against a 0 gives 0. `out` is overwritten before the inputs are
// read, so it must not be `a` or `b`, and after a false return it is only partly filled.
bool broadcast_shapes(const Shape& a, const Shape& b, Shape& out) {
  const size_t rank = std::max(a.size(), b.size());
  out.assign(rank, 1);
  for (size_t i = 0; i < rank; ++i) {
    const int64_t da = i < rank - a.size() ? 1 : a[i - (rank - a.size())];
    const int64_t db = i < rank - b.size() ? 1 : b[i - (rank - b.size())];
    if (da != db && da != 1 && db != 1) return false;
    out[i] = da == 1 ? db : da;
  }
  return true;
}

// GruOp::pack stores this result to choose between the sparse and the dense product: skipping a
// zero input is exact only with finite weights, since 0 times infinity or NaN is NaN. An empty
// tensor counts as finite.
bool all_finite(const Tensor& t) {
  for (float v : t.floats()) {
    if (!std::isfinite(v)) return false;
  }
  return true;
}

// Row-major strides in elements, built from the last dimension back: [2,3,4] gives [12,4,1]. A
// scalar's empty shape gives an empty vector.
std::vector<int64_t> strides_of(const Shape& shape) {
  std::vector<int64_t> strides(shape.size(), 1);
  for (size_t i = shape.size(); i-- > 1;) strides[i - 1] = strides[i] * shape[i];
  return strides;
}

// Same strides as strides_of, but in an Index, whose entries past the rank stay zero. The rank
// isn't checked here, so it must already fit.
Index strides_index(const Shape& shape) {
  Index strides{};
  int64_t s = 1;
  for (size_t i = shape.size(); i-- > 0;) {
    strides[i] = s;
    s *= shape[i];
  }
  return strides;
}

namespace {

enum class Binary { Add, Mul };

template <Binary K, class T>
inline T apply(T a, T b) {
  if constexpr (K == Binary::Add) return a + b;
  else return a * b;
}

// Strides of `in` seen from the output shape, zero along broadcast dimensions.
Index broadcast_strides(const Shape& in, const Shape& out) {
  // Leading dimensions that `in` lacks keep stride 0, as do those of size 1, so moving along them
  // rereads the same element: [3,1] seen from [2,3,4] gives [0,1,0].
  Index s{};
  const Index own = strides_index(in);
  const size_t lead = out.size() - in.size();
  for (size_t i = 0; i < in.size(); ++i) s[lead + i] = in[i] == 1 ? 0 : own[i];
  return s;
}

template <Binary K, class T>
void binary_loop(const T* a, const Shape& sa, const T* b, const Shape& sb, T* y, const Shape& sy) {
  const int64_t n = element_count(sy);
  if (sa == sy && sb == sy) {
    for (int64_t i = 0; i < n; ++i) y[i] = apply<K>(a[i], b[i]);
    return;
  }
  // One element alone isn't enough for this shortcut: [3] with [1,1] yields [1,3], which differs
  // from [3], so that pair takes the general loop.
  if (element_count(sb) == 1 && sa == sy) {
    const T v = b[0];
    for (int64_t i = 0; i < n; ++i) y[i] = apply<K>(a[i], v);
    return;
  }
  if (element_count(sa) == 1 && sb == sy) {
    const T v = a[0];
    for (int64_t i = 0; i < n; ++i) y[i] = apply<K>(v, b[i]);
    return;
  }
  const auto ta = broadcast_strides(sa, sy);
  const auto tb = broadcast_strides(sb, sy);
  const size_t rank = sy.size();
  Index index{};
  int64_t oa = 0, ob = 0;
  for (int64_t i = 0; i < n; ++i) {
    y[i] = apply<K>(a[oa], b[ob]);
    // Counts like an odometer, last dimension first. A dimension that reaches its size takes back
    // its whole advance and carries into the next one out. With a = [3,1] and y = [3,4], a's
    // strides are [1,0]: `oa` stays put for four elements, then the carry moves it by 1.
    for (size_t d = rank; d-- > 0;) {
      ++index[d];
      oa += ta[d];
      ob += tb[d];
      if (index[d] < sy[d]) break;
      oa -= ta[d] * sy[d];
      ob -= tb[d] * sy[d];
      index[d] = 0;
    }
  }
}

template <Binary K>
class BinaryOp final : public NodeOp {
 public:
  explicit BinaryOp(const NodeDesc& n) : NodeOp(n) {}

  Status infer(std::span<const Value* const> in, std::span<Value> out) const override {
    if (in.size() != 2 || !in[0] || !in[1]) return fail("needs two inputs");
    const Tensor& a = in[0]->tensor;
    const Tensor& b = in[1]->tensor;
    // There is no type promotion: run picks the loop from a's type alone and reads b the same way.
    if (a.type() != b.type()) return fail("inputs have different element types");
    Shape shape;
    if (!broadcast_shapes(a.shape(), b.shape(), shape)) {
      return fail("shapes " + shape_text(a.shape()) + " and " + shape_text(b.shape()) + " do not broadcast");
    }
    // Checked here because run keeps its strides and counters in Index arrays without checking the
    // rank again.
    if (shape.size() > kMaxRank) return fail("rank above " + std::to_string(kMaxRank));
    out[0].tensor.reset(a.type(), shape);
    return {};
  }

  Status run(const RunArgs& r) const override {
    const Tensor& a = *r.inputs[0];
    const Tensor& b = *r.inputs[1];
    Tensor& y = *r.outputs[0];
    if (a.type() == DataType::Float) {
      binary_loop<K>(a.f32(), a.shape(), b.f32(), b.shape(), y.f32(), y.shape());
    } else {
      binary_loop<K>(a.i64(), a.shape(), b.i64(), b.shape(), y.i64(), y.shape());
    }
    return {};
  }
};

enum class Unary { Relu, Sigmoid, Tanh };

template <Unary K>
class UnaryOp final : public NodeOp {
 public:
  explicit UnaryOp(const NodeDesc& n) : NodeOp(n) {}

  Status infer(std::span<const Value* const> in, std::span<Value> out) const override {
    if (in.empty() || !in[0]) return fail("needs an input");
    if (in[0]->tensor.type() != DataType::Float) return fail("needs a float input");
    out[0].tensor.reset(DataType::Float, in[0]->tensor.shape());
    return {};
  }

  Status run(const RunArgs& r) const override {
    const float* x = r.inputs[0]->f32();
    float* y = r.outputs[0]->f32();
    const int64_t n = r.inputs[0]->size();
    if constexpr (K == Unary::Relu) {
      for (int64_t i = 0; i < n; ++i) y[i] = x[i] < 0.0f ? 0.0f : x[i];  // NaN stays NaN
    } else if constexpr (K == Unary::Sigmoid) {
      kernels::table().sigmoid(x, y, static_cast<size_t>(n));
    } else {
      kernels::table().tanh(x, y, static_cast<size_t>(n));
    }
    return {};
  }
};

class CastOp final : public NodeOp {
 public:
  CastOp(const NodeDesc& n, DataType to) : NodeOp(n), to_(to) {}

  Status infer(std::span<const Value* const> in, std::span<Value> out) const override {
    if (in.empty() || !in[0]) return fail("needs an input");
    out[0].tensor.reset(to_, in[0]->tensor.shape());
    return {};
  }

  Status run(const RunArgs& r) const override {
    const Tensor& x = *r.inputs[0];
    Tensor& y = *r.outputs[0];
    const int64_t n = x.size();
    if (x.type() == to_) {
      if (to_ == DataType::Float) std::copy_n(x.f32(), n, y.f32());
      else std::copy_n(x.i64(), n, y.i64());
    } else if (to_ == DataType::Float) {
      // Integers beyond 2^24 in magnitude may be rounded: 16777217 becomes 16777216.
      for (int64_t i = 0; i < n; ++i) y.f32()[i] = static_cast<float>(x.i64()[i]);
    } else {
      for (int64_t i = 0; i < n; ++i) {
        const float v = x.f32()[i];
        // The negated comparison also rejects NaN, for which every ordering is false. The bound
        // lies just under 2^63 (about 9.223e18), because converting a float outside the int64
        // range is undefined behaviour. Elements before the failing one have already been written.
        if (!(std::fabs(v) < 9.2e18f)) return fail("value out of the int64 range");
        // Truncates toward zero, so -2.7 becomes -2.
        y.i64()[i] = static_cast<int64_t>(v);
      }
    }
    return {};
  }

 private:
  DataType to_;
};

Result<std::unique_ptr<Op>> build_add(const NodeDesc& n, int64_t) { return make_op<BinaryOp<Binary::Add>>(n); }
Result<std::unique_ptr<Op>> build_mul(const NodeDesc& n, int64_t) { return make_op<BinaryOp<Binary::Mul>>(n); }
Result<std::unique_ptr<Op>> build_relu(const NodeDesc& n, int64_t) { return make_op<UnaryOp<Unary::Relu>>(n); }
Result<std::unique_ptr<Op>> build_sigmoid(const NodeDesc& n, int64_t) { return make_op<UnaryOp<Unary::Sigmoid>>(n); }
Result<std::unique_ptr<Op>> build_tanh(const NodeDesc& n, int64_t) { return make_op<UnaryOp<Unary::Tanh>>(n); }

Result<std::unique_ptr<Op>> build_cast(const NodeDesc& n, int64_t) {
  // A missing `to` reads as 0, which matches neither supported type and so ends in the error
  // below.
  const int64_t to = attr_int(n, "to", 0);
  if (to == 1) return make_op<CastOp>(n, DataType::Float);
  if (to == 7) return make_op<CastOp>(n, DataType::Int64);
  return node_error(n, "casting to element type " + std::to_string(to) + " is not supported");
}

}  // namespace

// These operators are marked Local since an output element depends only on the input elements at
// its own (broadcast) position; they keep no state between runs, unlike Delay or GRU.
void register_elementwise(OpTable& table) {
  using A = AttributeType;
  table.add("Add", {build_add, {}, {Streaming::Local}});
  table.add("Mul", {build_mul, {}, {Streaming::Local}});
  table.add("Relu", {build_relu, {}, {Streaming::Local}});
  table.add("Sigmoid", {build_sigmoid, {}, {Streaming::Local}});
  table.add("Tanh", {build_tanh, {}, {Streaming::Local}});
  table.add("Cast", {build_cast, {{"to", A::Int}, {"saturate", A::Int}}, {Streaming::Local}});
}

}  // namespace tessaron::onnx
