// Operators that move or describe elements without arithmetic: Shape, Gather, Squeeze,
// Unsqueeze, Reshape, Concat, Slice, Transpose, Constant, ConstantOfShape, Pad.
#include <algorithm>
#include <cstring>

#include "lib/onnx/ops/families.h"
#include "lib/onnx/kernels/kernels.h"
#include "lib/onnx/ops/node_op.h"

namespace tessaron::onnx {
namespace {

// Calls fn(src, dst) with typed element pointers of two tensors of the same type.
template <class Fn>
void typed(const Tensor& src, Tensor& dst, Fn fn) {
  // Both branches are compiled, so fn must accept float and int64_t pointers alike. The choice
  // looks at src only, so dst must already have the same type, as infer() arranges.
  if (src.type() == DataType::Float) fn(src.f32(), dst.f32());
  else fn(src.i64(), dst.i64());
}

void copy_all(const Tensor& src, Tensor& dst) {
  typed(src, dst, [&](const auto* s, auto* d) { std::copy_n(s, src.size(), d); });
}

// On false, out is left as it was. Squeeze, Unsqueeze and Pad preload it with the attribute's
// values, which a constant input then replaces.
bool known_ints(const Value* v, std::vector<int64_t>& out) {
  if (!v || !v->known || v->tensor.type() != DataType::Int64) return false;
  out.assign(v->tensor.ints().begin(), v->tensor.ints().end());
  return true;
}

// An optional input can be missing in two ways: the list ends before it, or its entry is null.
bool input_present(std::span<const Value* const> in, size_t i) { return in.size() > i && in[i]; }

// Reshape, Squeeze and Unsqueeze only relabel the elements: they share this run().
class RelabelOp : public NodeOp {
 public:
  using NodeOp::NodeOp;
  // The copy is flat, which is correct because each derived infer() keeps the element count and
  // changes only the dimensions.
  Status run(const RunArgs& r) const override {
    copy_all(*r.inputs[0], *r.outputs[0]);
    return {};
  }
};

// The result follows from the input's shape, so infer() already produces the elements and marks
// them known. That lets a later Reshape or Slice use them as a constant.
class ShapeOp final : public NodeOp {
 public:
  ShapeOp(const NodeDesc& n) : NodeOp(n), start_(attr_int(n, "start", 0)), end_(attr_int(n, "end", INT64_MAX)) {}

  Status infer(std::span<const Value* const> in, std::span<Value> out) const override {
    if (!input_present(in, 0)) return fail("needs an input");
    const Shape& s = in[0]->tensor.shape();
    const auto rank = static_cast<int64_t>(s.size());
    // Negative bounds count from the end, and everything is limited to 0..rank, so the default end
    // of INT64_MAX means all dimensions. For rank 4, start -2 gives b = 2 and e = 4, the last two
    // dimensions.
    auto clampi = [&](int64_t v) { return std::clamp(v < 0 ? v + rank : v, int64_t{0}, rank); };
    const int64_t b = clampi(start_), e = clampi(end_);
    // An end before the start yields an empty list instead of a reversed range.
    std::vector<int64_t> dims(s.begin() + b, s.begin() + std::max(b, e));
    const auto n = static_cast<int64_t>(dims.size());
    out[0].tensor = Tensor::from_ints({n}, std::move(dims));
    out[0].known = true;
    return {};
  }
  Status run(const RunArgs&) const override { return {}; }  // known from shapes alone

 private:
  int64_t start_, end_;
};

// The dimensions of the indices take the place of the gathered axis: data [2,5,3] with indices [4]
// on axis 1 gives [2,4,3], and a scalar index gives [2,3]. The index values may change from run to
// run, so infer() checks only types and shapes and run() checks the values.
class GatherOp final : public NodeOp {
 public:
  GatherOp(const NodeDesc& n) : NodeOp(n), axis_(attr_int(n, "axis", 0)) {}

  Status infer(std::span<const Value* const> in, std::span<Value> out) const override {
    if (!input_present(in, 1)) return fail("needs data and indices");
    const Tensor& data = in[0]->tensor;
    if (in[1]->tensor.type() != DataType::Int64) return fail("indices must be int64");
    int64_t axis = axis_;
    if (!normalize_axis(axis, data.rank())) return fail("axis out of range");
    Shape shape(data.shape().begin(), data.shape().begin() + axis);
    for (int64_t d : in[1]->tensor.shape()) shape.push_back(d);
    shape.insert(shape.end(), data.shape().begin() + axis + 1, data.shape().end());
    out[0].tensor.reset(data.type(), shape);
    return {};
  }

  Status run(const RunArgs& r) const override {
    const Tensor& data = *r.inputs[0];
    const Tensor& idx = *r.inputs[1];
    Tensor& y = *r.outputs[0];
    int64_t axis = axis_;
    // infer() accepted this axis for the same rank, so the result needs no check. The axis is
    // resolved in a local copy because the operator itself stays unchanged.
    normalize_axis(axis, data.rank());
    int64_t outer = 1, inner = 1;
    for (int64_t i = 0; i < axis; ++i) outer *= data.dim(i);
    for (int64_t i = axis + 1; i < data.rank(); ++i) inner *= data.dim(i);
    const int64_t extent = data.dim(axis);
    const int64_t count = idx.size();
    // All indices are checked before anything is written, so a bad one leaves the output
    // untouched. The copying callback below could not return a Status itself.
    for (int64_t k = 0; k < count; ++k) {
      const int64_t j = idx.i64()[k];
      if (j < -extent || j >= extent) return fail("index " + std::to_string(j) + " out of range");
    }
    typed(data, y, [&](const auto* s, auto* d) {
      for (int64_t o = 0; o < outer; ++o) {
        for (int64_t k = 0; k < count; ++k) {
          int64_t j = idx.i64()[k];
          if (j < 0) j += extent;
          // Moves one block of inner elements. For data [2,5,3], axis 1 and 4 indices, o = 1, k =
          // 2 and index -1 give j = 4, so the block is read at (5 + 4) * 3 = 27 and written at (4
          // + 2) * 3 = 18.
          std::copy_n(s + (o * extent + j) * inner, inner, d + (o * count + k) * inner);
        }
      }
    });
    return {};
  }

 private:
  int64_t axis_;
};

class SqueezeOp final : public RelabelOp {
 public:
  SqueezeOp(const NodeDesc& n) : RelabelOp(n), axes_(attr_ints(n, "axes")), has_axes_(has_attr(n, "axes")) {}

  Status infer(std::span<const Value* const> in, std::span<Value> out) const override {
    if (!input_present(in, 0)) return fail("needs an input");
    const Shape& s = in[0]->tensor.shape();
    std::vector<int64_t> axes = axes_;
    // Whether axes were given is tracked apart from the list, since an empty list given on purpose
    // drops nothing, while no list at all drops every dimension of 1. Shape [1,3,1] becomes [3]
    // without axes and [3,1] with axis 0.
    bool given = has_axes_;
    if (input_present(in, 1)) {
      if (!known_ints(in[1], axes)) return fail("axes must be a constant int64 tensor");
      given = true;
    }
    std::vector<bool> drop(s.size(), false);
    if (!given) {
      for (size_t i = 0; i < s.size(); ++i) drop[i] = s[i] == 1;
    }
    for (int64_t a : axes) {
      if (!normalize_axis(a, static_cast<int64_t>(s.size()))) return fail("axis out of range");
      if (s[static_cast<size_t>(a)] != 1) return fail("cannot squeeze a dimension of size " + std::to_string(s[static_cast<size_t>(a)]));
      drop[static_cast<size_t>(a)] = true;
    }
    Shape shape;
    for (size_t i = 0; i < s.size(); ++i) {
      if (!drop[i]) shape.push_back(s[i]);
    }
    out[0].tensor.reset(in[0]->tensor.type(), shape);
    return {};
  }

 private:
  std::vector<int64_t> axes_;
  bool has_axes_;
};

class UnsqueezeOp final : public RelabelOp {
 public:
  UnsqueezeOp(const NodeDesc& n) : RelabelOp(n), axes_(attr_ints(n, "axes")) {}

  Status infer(std::span<const Value* const> in, std::span<Value> out) const override {
    if (!input_present(in, 0)) return fail("needs an input");
    const Shape& s = in[0]->tensor.shape();
    std::vector<int64_t> axes = axes_;
    if (input_present(in, 1) && !known_ints(in[1], axes)) return fail("axes must be a constant int64 tensor");
    if (axes.empty()) return fail("needs axes");
    // Axes refer to positions in the result, so they are resolved against the enlarged rank. Shape
    // [3,4] with axes 0 and -1 has rank 4, -1 becomes 3, and the result is [1,3,4,1].
    const auto rank = static_cast<int64_t>(s.size() + axes.size());
    std::vector<bool> inserted(static_cast<size_t>(rank), false);
    for (int64_t a : axes) {
      if (!normalize_axis(a, rank) || inserted[static_cast<size_t>(a)]) return fail("bad or repeated axis");
      inserted[static_cast<size_t>(a)] = true;
    }
    Shape shape;
    size_t next = 0;
    // The inserted axes are distinct, so exactly s.size() positions remain and next never runs
    // past the input's dimensions.
    for (int64_t i = 0; i < rank; ++i) shape.push_back(inserted[static_cast<size_t>(i)] ? 1 : s[next++]);
    out[0].tensor.reset(in[0]->tensor.type(), shape);
    return {};
  }

 private:
  std::vector<int64_t> axes_;
};

class ReshapeOp final : public RelabelOp {
 public:
  ReshapeOp(const NodeDesc& n) : RelabelOp(n), allow_zero_(attr_int(n, "allowzero", 0) != 0) {}

  Status infer(std::span<const Value* const> in, std::span<Value> out) const override {
    std::vector<int64_t> target;
    if (!input_present(in, 1) || !known_ints(in[1], target)) return fail("the target shape must be known before running");
    const Shape& s = in[0]->tensor.shape();
    int64_t known_product = 1;
    int64_t infer_at = -1;
    for (size_t i = 0; i < target.size(); ++i) {
      // Unless allowzero is set, a 0 copies the input's dimension at the same position. It is
      // replaced before the product is taken; with allowzero it stays a real extent of 0.
      if (target[i] == 0 && !allow_zero_) {
        if (i >= s.size()) return fail("0 refers to a dimension the input lacks");
        target[i] = s[i];
      }
      if (target[i] == -1) {
        if (infer_at >= 0) return fail("more than one -1 in the target shape");
        infer_at = static_cast<int64_t>(i);
      } else if (target[i] < 0) {
        return fail("negative dimension in the target shape");
      } else {
        known_product *= target[i];
      }
    }
    const int64_t total = element_count(s);
    if (infer_at >= 0) {
      // The -1 takes whatever the other dimensions leave. Input [2,3,4] with target [0,-1] becomes
      // [2,-1]: 24 elements / 2 = 12. A product of 0 would fit any extent and would also divide by
      // zero, so it is refused.
      if (known_product == 0 || total % known_product != 0) return fail("cannot infer the -1 dimension");
      target[static_cast<size_t>(infer_at)] = total / known_product;
    } else if (known_product != total) {
      return fail("cannot reshape " + shape_text(s) + " to " + shape_text(target));
    }
    out[0].tensor.reset(in[0]->tensor.type(), target);
    return {};
  }

 private:
  bool allow_zero_;
};

class ConcatOp final : public NodeOp {
 public:
  ConcatOp(const NodeDesc& n) : NodeOp(n), axis_(attr_int(n, "axis", 0)) {}

  Status infer(std::span<const Value* const> in, std::span<Value> out) const override {
    if (in.empty() || !in[0]) return fail("needs inputs");
    Shape shape = in[0]->tensor.shape();
    int64_t axis = axis_;
    if (!normalize_axis(axis, static_cast<int64_t>(shape.size()))) return fail("axis out of range");
    // The extent along the axis starts at 0 because the loop below adds every input's share, the
    // first one's included.
    shape[static_cast<size_t>(axis)] = 0;
    for (const Value* v : in) {
      if (!v) return fail("an input is missing");
      const Shape& s = v->tensor.shape();
      if (s.size() != shape.size() || v->tensor.type() != in[0]->tensor.type()) return fail("inputs do not match");
      for (size_t d = 0; d < s.size(); ++d) {
        if (static_cast<int64_t>(d) != axis && s[d] != shape[d]) return fail("inputs differ outside the axis");
      }
      shape[static_cast<size_t>(axis)] += s[static_cast<size_t>(axis)];
    }
    out[0].tensor.reset(in[0]->tensor.type(), shape);
    return {};
  }

  Status run(const RunArgs& r) const override {
    Tensor& y = *r.outputs[0];
    int64_t axis = axis_;
    normalize_axis(axis, y.rank());
    int64_t outer = 1, inner = 1;
    for (int64_t i = 0; i < axis; ++i) outer *= y.dim(i);
    for (int64_t i = axis + 1; i < y.rank(); ++i) inner *= y.dim(i);
    const int64_t out_row = y.dim(axis) * inner;
    int64_t offset = 0;
    for (const Tensor* x : r.inputs) {
      const int64_t row = x->dim(axis) * inner;
      // Each input fills its own strip of every output row, starting where the previous inputs
      // ended. Joining [2,3] and [2,1] on axis 1 gives out_row = 4; the second input has row = 1
      // and offset = 3, so it writes elements 3 and 7.
      typed(*x, y, [&](const auto* s, auto* d) {
        for (int64_t o = 0; o < outer; ++o) std::copy_n(s + o * row, row, d + o * out_row + offset);
      });
      offset += row;
    }
    return {};
  }

 private:
  int64_t axis_;
};

// Slice with starts, ends, axes and steps as inputs (operator set 10 and later).
class SliceOp final : public NodeOp {
 public:
  using NodeOp::NodeOp;

  // Only the lengths are stored, as the output's shape. The bounds must be constants because that
  // shape has to be settled before the first run.
  Status infer(std::span<const Value* const> in, std::span<Value> out) const override {
    if (!input_present(in, 2)) return fail("needs data, starts and ends");
    std::vector<int64_t> starts, ends, axes, steps;
    if (!known_ints(in[1], starts) || !known_ints(in[2], ends)) return fail("starts and ends must be known before running");
    if (input_present(in, 3) && !known_ints(in[3], axes)) return fail("axes must be known before running");
    if (input_present(in, 4) && !known_ints(in[4], steps)) return fail("steps must be known before running");
    const Shape& s = in[0]->tensor.shape();
    const auto rank = static_cast<int64_t>(s.size());
    if (axes.empty()) {
      for (size_t i = 0; i < starts.size(); ++i) axes.push_back(static_cast<int64_t>(i));
    }
    if (steps.empty()) steps.assign(starts.size(), 1);
    if (ends.size() != starts.size() || axes.size() != starts.size() || steps.size() != starts.size()) {
      return fail("starts, ends, axes and steps differ in length");
    }
    Value& y = out[0];
    Shape shape = s;
    std::vector<bool> seen(s.size(), false);
    for (size_t i = 0; i < starts.size(); ++i) {
      int64_t a = axes[i];
      if (!normalize_axis(a, rank) || seen[static_cast<size_t>(a)]) return fail("bad or repeated axis");
      seen[static_cast<size_t>(a)] = true;
      const int64_t dim = s[static_cast<size_t>(a)];
      const int64_t st = steps[i];
      if (st == 0) return fail("step 0");
      int64_t b = starts[i] < 0 ? starts[i] + dim : starts[i];
      int64_t e = ends[i] < 0 ? ends[i] + dim : ends[i];
      if (starts[i] < -dim && starts[i] < 0) b = st > 0 ? 0 : -1;
      if (ends[i] < -dim && ends[i] < 0) e = st > 0 ? 0 : -1;
      // Going forward, the bounds may reach dim, one past the last element. Going backward they
      // may reach -1, one before the first, so that element 0 can still be included.
      if (st > 0) {
        b = std::clamp(b, int64_t{0}, dim);
        e = std::clamp(e, int64_t{0}, dim);
      } else {
        b = std::clamp(b, int64_t{-1}, dim - 1);
        e = std::clamp(e, int64_t{-1}, dim - 1);
      }
      // The distance divided by the step, rounded up, and 0 when the bounds do not lie in the
      // step's direction. From 1 to 8 by 3 gives (7 + 2) / 3 = 3 elements: 1, 4, 7. From 4 down to
      // -1 by -2 gives (5 + 1) / 2 = 3: 4, 2, 0.
      const int64_t len = st > 0 ? (e > b ? (e - b + st - 1) / st : 0) : (b > e ? (b - e + (-st) - 1) / (-st) : 0);
      shape[static_cast<size_t>(a)] = len;
    }
    // run() keeps the start, step and position of each axis in Index arrays, which hold kMaxRank
    // entries.
    if (shape.size() > kMaxRank) return fail("rank above " + std::to_string(kMaxRank));
    y.tensor.reset(in[0]->tensor.type(), shape);
    return {};
  }

  // The geometry depends only on known inputs, so run() recomputes it from them.
  Status run(const RunArgs& r) const override {
    const Tensor& x = *r.inputs[0];
    Tensor& y = *r.outputs[0];
    const size_t rank = static_cast<size_t>(x.rank());
    // Axes that the inputs do not name keep start 0 and step 1, so they are copied whole.
    Index first{}, step{};
    step.fill(1);
    const auto& starts = r.inputs[1]->ints();
    const size_t count = starts.size();
    for (size_t i = 0; i < count; ++i) {
      int64_t a = r.inputs.size() > 3 && r.inputs[3] ? r.inputs[3]->ints()[i] : static_cast<int64_t>(i);
      normalize_axis(a, x.rank());
      const int64_t dim = x.dim(a);
      const int64_t st = r.inputs.size() > 4 && r.inputs[4] ? r.inputs[4]->ints()[i] : 1;
      int64_t b = starts[i] < 0 ? starts[i] + dim : starts[i];
      if (starts[i] < -dim) b = st > 0 ? 0 : -1;
      // The start must follow the same limits as in infer(). The end is not needed again, since
      // the output's shape already holds the length.
      b = st > 0 ? std::clamp(b, int64_t{0}, dim) : std::clamp(b, int64_t{-1}, dim - 1);
      first[static_cast<size_t>(a)] = b;
      step[static_cast<size_t>(a)] = st;
    }
    const Index in_strides = strides_index(x.shape());
    const int64_t n = y.size();
    Index index{};
    typed(x, y, [&](const auto* s, auto* d) {
      for (int64_t k = 0; k < n; ++k) {
        int64_t off = 0;
        // Maps the output position back to the input. For x of [4,5] sliced on axis 1 from 3 by
        // -2, output index (1,1) reads (0 + 1) * 5 + (3 - 2) = element 6.
        for (size_t a = 0; a < rank; ++a) off += (first[a] + index[a] * step[a]) * in_strides[a];
        d[k] = s[off];
        // Steps to the next output position in row-major order: the last axis moves first, and a
        // full axis returns to 0 and carries into the one before.
        for (size_t a = rank; a-- > 0;) {
          if (++index[a] < y.dim(static_cast<int64_t>(a))) break;
          index[a] = 0;
        }
      }
    });
    return {};
  }
};

class TransposeOp final : public NodeOp {
 public:
  TransposeOp(const NodeDesc& n) : NodeOp(n), perm_(attr_ints(n, "perm")) {}

  Status infer(std::span<const Value* const> in, std::span<Value> out) const override {
    if (!input_present(in, 0)) return fail("needs an input");
    const Shape& s = in[0]->tensor.shape();
    if (s.size() > kMaxRank) return fail("rank above " + std::to_string(kMaxRank));
    if (!perm_.empty() && perm_.size() != s.size()) return fail("perm does not match the input rank");
    // The rank and the length of perm are checked first, because permutation() fills a fixed array
    // of kMaxRank entries and reads one perm entry per axis.
    const Index perm = permutation(s.size());
    std::vector<bool> used(s.size(), false);
    Shape shape;
    for (size_t i = 0; i < s.size(); ++i) {
      const int64_t p = perm[i];
      // Entries in range and without repeats are exactly a permutation. Negative entries are
      // refused, not counted from the end.
      if (p < 0 || p >= static_cast<int64_t>(s.size()) || used[static_cast<size_t>(p)]) return fail("perm is not a permutation");
      used[static_cast<size_t>(p)] = true;
      shape.push_back(s[static_cast<size_t>(p)]);
    }
    out[0].tensor.reset(in[0]->tensor.type(), shape);
    return {};
  }

  // Tries the cheap forms first: a plain copy, then a batched matrix swap for floats, and last a
  // general walk over the output.
  Status run(const RunArgs& r) const override {
    const Tensor& x = *r.inputs[0];
    Tensor& y = *r.outputs[0];
    const size_t rank = static_cast<size_t>(x.rank());
    const Index perm = permutation(rank);
    const Index in_strides = strides_index(x.shape());
    Index stride{};
    // Output axis a advances through the input by the stride of the input axis it came from.
    for (size_t a = 0; a < rank; ++a) stride[a] = in_strides[static_cast<size_t>(perm[a])];
    // A scalar has no last axis, and rank - 1 below would wrap around.
    if (rank == 0) {
      copy_all(x, y);
      return {};
    }
    const MatrixSwap swap = as_matrix_swap(x.shape(), perm);
    if (swap.kind == MatrixSwap::Kind::Copy) {
      copy_all(x, y);
      return {};
    }
    if (swap.kind == MatrixSwap::Kind::Swap && x.type() == DataType::Float) {
      const auto& kt = kernels::table();
      const int64_t matrix = swap.rows * swap.cols;
      // The matrices of a batch lie one after another, and a swap changes only the order inside
      // each, so one offset serves input and output.
      for (int64_t b = 0; b < swap.batch; ++b) {
        kt.transpose(x.f32() + b * matrix, y.f32() + b * matrix, static_cast<size_t>(swap.rows), static_cast<size_t>(swap.cols));
      }
      return {};
    }
    // An odometer over all output axes but the last; the last is a strided inner loop.
    const int64_t last = y.dim(static_cast<int64_t>(rank - 1));
    const int64_t last_stride = stride[rank - 1];
    // An empty last axis means there is nothing to write, and dividing by it must be avoided.
    const int64_t rows = last == 0 ? 0 : y.size() / last;
    Index index{};
    typed(x, y, [&](const auto* s, auto* d) {
      int64_t off = 0;
      for (int64_t row = 0; row < rows; ++row) {
        for (int64_t j = 0; j < last; ++j) d[row * last + j] = s[off + j * last_stride];
        for (size_t a = rank - 1; a-- > 0;) {
          // The input offset is kept up to date instead of recomputed; when an axis is full, all
          // its steps are taken back. For [2,3,4] with perm {2,1,0} the strides are {1,4,12}: the
          // row offsets go 0, 4, 8, then 12 falls back to 0 and the first axis makes it 1.
          off += stride[a];
          if (++index[a] < y.dim(static_cast<int64_t>(a))) break;
          off -= stride[a] * index[a];
          index[a] = 0;
        }
      }
    });
    return {};
  }

 private:
  // What the permutation does once axes of extent 1 are dropped and input axes that stay side
  // by side are merged: nothing (a copy), or, for an input [batch][rows][cols], output
  // [batch][cols][rows] (a swap; batch may be 1).
  struct MatrixSwap {
    enum class Kind { Copy, Swap, Other } kind = Kind::Other;
    // rows and cols are those of the input matrix; the output has them exchanged.
    int64_t batch = 1, rows = 1, cols = 1;
  };

  static MatrixSwap as_matrix_swap(const Shape& in, const Index& perm) {
    // Position of each input axis among those of extent above 1.
    std::array<int64_t, kMaxRank> kept{};
    int64_t count = 0;
    // Axes of extent 1 do not affect the order of elements, so they are marked -1 and the rest are
    // renumbered: [1,2,1,3] gives {-1,0,-1,1}.
    for (size_t d = 0; d < in.size(); ++d) kept[d] = in[d] == 1 ? -1 : count++;
    // Runs of input axes that follow each other (among the kept ones) in output order: each
    // run's first kept position and its extent.
    std::array<int64_t, kMaxRank> first{}, extent{};
    size_t runs = 0;
    int64_t last = -2;
    for (size_t a = 0; a < in.size(); ++a) {
      const int64_t p = kept[static_cast<size_t>(perm[a])];
      if (p < 0) continue;
      const int64_t e = in[static_cast<size_t>(perm[a])];
      // Axes that were neighbours in the input and still follow each other behave as one longer
      // axis. For [2,3,4] with perm {2,0,1} the runs are 4 and 2 * 3 = 6, which makes a swap of 6
      // rows and 4 columns.
      if (runs > 0 && p == last + 1) {
        extent[runs - 1] *= e;
      } else {
        first[runs] = p;
        extent[runs] = e;
        ++runs;
      }
      last = p;
    }
    MatrixSwap m;
    // Also reached when every extent is 1 and no run was started.
    if (runs <= 1) {
      m.kind = MatrixSwap::Kind::Copy;
    } else if (runs == 2 && first[0] > first[1]) {
      m = {MatrixSwap::Kind::Swap, 1, extent[1], extent[0]};
    } else if (runs == 3 && first[0] < first[2] && first[2] < first[1]) {
      // The first run stays in front as the batch and the other two trade places. For [2,3,4] with
      // perm {0,2,1} the extents are {2,4,3}: batch 2, 3 rows, 4 columns. Other orders of three
      // runs stay Other and take the general walk.
      m = {MatrixSwap::Kind::Swap, extent[0], extent[2], extent[1]};
    }
    return m;
  }

  Index permutation(size_t rank) const {
    Index p{};
    // Without a perm attribute the axes are reversed: rank 3 gives {2,1,0}. Entries past the rank
    // stay 0 and are not read.
    for (size_t i = 0; i < rank; ++i) p[i] = perm_.empty() ? static_cast<int64_t>(rank - 1 - i) : perm_[i];
    return p;
  }
  std::vector<int64_t> perm_;
};

// The value is handed out by infer() and marked known, so run() has nothing left to do.
class ConstantOp final : public NodeOp {
 public:
  ConstantOp(const NodeDesc& n, Tensor value) : NodeOp(n), value_(std::move(value)) {}
  Status infer(std::span<const Value* const>, std::span<Value> out) const override {
    out[0].tensor = value_;
    out[0].known = true;
    return {};
  }
  Status run(const RunArgs&) const override { return {}; }

 private:
  Tensor value_;
};

// Only the shape has to be known before running. The elements are not marked known; each run()
// fills them in.
class ConstantOfShapeOp final : public NodeOp {
 public:
  ConstantOfShapeOp(const NodeDesc& n, Tensor fill) : NodeOp(n), fill_(std::move(fill)) {}

  Status infer(std::span<const Value* const> in, std::span<Value> out) const override {
    std::vector<int64_t> shape;
    if (!input_present(in, 0) || !known_ints(in[0], shape)) return fail("the shape must be known before running");
    for (int64_t d : shape) {
      if (d < 0) return fail("negative dimension");
    }
    out[0].tensor.reset(fill_.type(), shape);
    return {};
  }

  Status run(const RunArgs& r) const override {
    Tensor& y = *r.outputs[0];
    // The fill tensor decides the output's type in infer(), so reading it with the output's type
    // is consistent. The builder ensures that it holds exactly one element.
    if (y.type() == DataType::Float) std::fill_n(y.f32(), y.size(), fill_.f32()[0]);
    else std::fill_n(y.i64(), y.size(), fill_.i64()[0]);
    return {};
  }

 private:
  Tensor fill_;
};

// Pad in constant mode; negative pads crop, as the operator allows.
class PadOp final : public NodeOp {
 public:
  PadOp(const NodeDesc& n, std::vector<int64_t> attr_pads, float attr_value)
      : NodeOp(n), attr_pads_(std::move(attr_pads)), attr_value_(attr_value) {}

  Status infer(std::span<const Value* const> in, std::span<Value> out) const override {
    if (!input_present(in, 0)) return fail("needs an input");
    std::vector<int64_t> pads = attr_pads_;
    if (input_present(in, 1) && !known_ints(in[1], pads)) return fail("pads must be known before running");
    const Shape& s = in[0]->tensor.shape();
    // The list holds the front pads of all axes, then the back pads: for [3,4], pads {0,1,0,2}
    // widen the second axis to 1 + 4 + 2 = 7, and {0,-1,0,0} crop it to 3.
    if (pads.size() != 2 * s.size()) return fail("pads do not match the input rank");
    if (s.size() > kMaxRank) return fail("rank above " + std::to_string(kMaxRank));
    Shape shape = s;
    for (size_t d = 0; d < s.size(); ++d) {
      shape[d] = s[d] + pads[d] + pads[d + s.size()];
      if (shape[d] < 0) return fail("pads crop more than the input holds");
    }
    out[0].tensor.reset(in[0]->tensor.type(), shape);
    return {};
  }

  Status run(const RunArgs& r) const override {
    const Tensor& x = *r.inputs[0];
    Tensor& y = *r.outputs[0];
    const size_t rank = static_cast<size_t>(x.rank());
    // Input 1, when present, takes the place of the attribute, as in infer(). Only the first half
    // of the list, the front pads, is needed below.
    const int64_t* pads = r.inputs.size() > 1 && r.inputs[1] ? r.inputs[1]->i64() : attr_pads_.data();
    // Held as a double until the element type is known; input 2 replaces the attribute's value.
    double fill = attr_value_;
    if (r.inputs.size() > 2 && r.inputs[2]) fill = r.inputs[2]->at(0);
    if (x.shape() == y.shape()) {
      // Nothing to pad (a streamed time padding leaves this): a plain copy.
      copy_all(x, y);
      return {};
    }
    const Index in_strides = strides_index(x.shape());
    const int64_t n = y.size();
    Index index{};
    typed(x, y, [&](const auto* s, auto* d) {
      using T = std::remove_cv_t<std::remove_pointer_t<decltype(d)>>;
      const T value = static_cast<T>(fill);
      for (int64_t k = 0; k < n; ++k) {
        int64_t off = 0;
        bool inside = true;
        for (size_t a = 0; a < rank; ++a) {
          // Position in the input of this output element. With a front pad of 1 on an extent of 4,
          // output 0 maps to -1 and takes the fill value, outputs 1 to 4 map to 0 to 3, and output
          // 5 is past the end. A front pad of -1 starts reading at element 1.
          const int64_t i = index[a] - pads[a];
          if (i < 0 || i >= x.dim(static_cast<int64_t>(a))) {
            inside = false;
            break;
          }
          off += i * in_strides[a];
        }
        d[k] = inside ? s[off] : value;
        for (size_t a = rank; a-- > 0;) {
          if (++index[a] < y.dim(static_cast<int64_t>(a))) break;
          index[a] = 0;
        }
      }
    });
    return {};
  }

 private:
  std::vector<int64_t> attr_pads_;
  float attr_value_;
};

Result<std::unique_ptr<Op>> build_shape(const NodeDesc& n, int64_t) { return make_op<ShapeOp>(n); }
Result<std::unique_ptr<Op>> build_gather(const NodeDesc& n, int64_t) { return make_op<GatherOp>(n); }
Result<std::unique_ptr<Op>> build_squeeze(const NodeDesc& n, int64_t) { return make_op<SqueezeOp>(n); }
Result<std::unique_ptr<Op>> build_unsqueeze(const NodeDesc& n, int64_t) { return make_op<UnsqueezeOp>(n); }
Result<std::unique_ptr<Op>> build_reshape(const NodeDesc& n, int64_t) { return make_op<ReshapeOp>(n); }
Result<std::unique_ptr<Op>> build_concat(const NodeDesc& n, int64_t) {
  // ConcatOp would fall back to axis 0, so a missing axis has to be caught here.
  if (!has_attr(n, "axis")) return node_error(n, "needs an axis");
  return make_op<ConcatOp>(n);
}
Result<std::unique_ptr<Op>> build_slice(const NodeDesc& n, int64_t opset) {
  // SliceOp reads its bounds from inputs only. Older operator sets carry them as attributes, so
  // such nodes are refused here instead of failing later for missing inputs.
  if (opset < 10 || has_attr(n, "starts")) return node_error(n, "the attribute form of Slice is not supported");
  return make_op<SliceOp>(n);
}
Result<std::unique_ptr<Op>> build_transpose(const NodeDesc& n, int64_t) { return make_op<TransposeOp>(n); }

Result<std::unique_ptr<Op>> build_constant(const NodeDesc& n, int64_t) {
  // Each form of the value has its own attribute, so with two of them it would be unclear which
  // one counts.
  if (n.attributes.size() != 1) return node_error(n, "needs exactly one value attribute");
  const AttributeDesc& a = n.attributes[0];
  if (a.name == "value" && a.type == AttributeType::Tensor) return make_op<ConstantOp>(n, a.t);
  // build_op() has already matched the attribute's type with its name, so the matching field can
  // be read directly. An empty shape makes a scalar; the list forms become 1-D tensors.
  if (a.name == "value_float") return make_op<ConstantOp>(n, Tensor::from_floats({}, {a.f}));
  if (a.name == "value_floats") return make_op<ConstantOp>(n, Tensor::from_floats({static_cast<int64_t>(a.floats.size())}, a.floats));
  if (a.name == "value_int") return make_op<ConstantOp>(n, Tensor::from_ints({}, {a.i}));
  if (a.name == "value_ints") return make_op<ConstantOp>(n, Tensor::from_ints({static_cast<int64_t>(a.ints.size())}, a.ints));
  return node_error(n, "value attribute '" + a.name + "' is not supported");
}

Result<std::unique_ptr<Op>> build_constant_of_shape(const NodeDesc& n, int64_t) {
  const AttributeDesc* a = n.attribute("value");
  // Without the attribute the fill is a float zero, which also makes the output a float tensor.
  if (!a) return make_op<ConstantOfShapeOp>(n, Tensor::from_floats({1}, {0.0f}));
  if (a->type != AttributeType::Tensor || a->t.size() != 1) return node_error(n, "value must be a one-element tensor");
  return make_op<ConstantOfShapeOp>(n, a->t);
}

Result<std::unique_ptr<Op>> build_pad(const NodeDesc& n, int64_t) {
  const std::string mode = attr_string(n, "mode", "constant");
  if (mode != "constant") return node_error(n, "pad mode '" + mode + "' is not supported");
  return make_op<PadOp>(n, attr_ints(n, "pads"), attr_float(n, "value", 0.0f));
}

}  // namespace

void register_tensor_ops(OpTable& table) {
  using A = AttributeType;
  table.add("Shape", {build_shape, {{"start", A::Int}, {"end", A::Int}}, {Streaming::Local}});
  table.add("Gather", {build_gather, {{"axis", A::Int}}, {Streaming::Local}});
  table.add("Squeeze", {build_squeeze, {{"axes", A::Ints}}, {Streaming::Regroup}});
  // Regroup is used for the three operators that change how dimensions are divided, since that can
  // disturb what lies before the time axis.
  table.add("Unsqueeze", {build_unsqueeze, {{"axes", A::Ints}}, {Streaming::Regroup}});
  table.add("Reshape", {build_reshape, {{"allowzero", A::Int}}, {Streaming::Regroup}});
  table.add("Concat", {build_concat, {{"axis", A::Int}}, {Streaming::Local}});
  // starts, ends and axes are declared although build_slice() does not support them: build_op()
  // lets them through, and the node gets the message about the attribute form, not one about an
  // unknown attribute.
  table.add("Slice", {build_slice, {{"starts", A::Ints}, {"ends", A::Ints}, {"axes", A::Ints}}, {Streaming::Local}});
  table.add("Transpose", {build_transpose, {{"perm", A::Ints}}, {Streaming::Local}});
  // The string forms are declared for the same reason: build_constant() then names them as
  // unsupported.
  table.add("Constant", {build_constant,
                         {{"value", A::Tensor}, {"value_float", A::Float}, {"value_floats", A::Floats},
                          {"value_int", A::Int}, {"value_ints", A::Ints}, {"value_string", A::String},
                          {"value_strings", A::Strings}},
                         {Streaming::Local}});
  table.add("ConstantOfShape", {build_constant_of_shape, {{"value", A::Tensor}}, {Streaming::Local}});
  table.add("Pad", {build_pad, {{"mode", A::String}, {"pads", A::Ints}, {"value", A::Float}}, {Streaming::Padding}});
}

}  // namespace tessaron::onnx
