// MatMul (numpy semantics) and Einsum (explicit or implicit output, no ellipsis), f32.
#include <algorithm>
#include <array>

#include "lib/onnx/ops/families.h"
#include "lib/onnx/kernels/kernels.h"
#include "lib/onnx/kernels/kernels_half.h"
#include "lib/onnx/ops/node_op.h"

namespace tessaron::onnx {
namespace {

// infer() settles the shapes and refuses what run() could not index, pack() records whether a
// constant right operand is finite, and run() multiplies row by row with a kernel that
// accumulates. Nothing is remembered between them except that flag: run() derives its geometry
// from the shapes again, so the treatment of 1-D operands has to stay the same in both methods.
class MatMulOp final : public NodeOp {
 public:
  using NodeOp::NodeOp;

  Status infer(std::span<const Value* const> in, std::span<Value> out) const override {
    if (in.size() < 2 || !in[0] || !in[1]) return fail("needs two inputs");
    if (in[0]->tensor.type() != DataType::Float || in[1]->tensor.type() != DataType::Float) return fail("needs float inputs");
    Shape a = in[0]->tensor.shape(), b = in[1]->tensor.shape();
    if (a.empty() || b.empty()) return fail("inputs must not be scalars");
    // A 1-D left operand is treated as one row and a 1-D right operand as one column, and the
    // added dimension is left out of the result again. So [3] x [3,4] is checked as [1,3] x [3,4]
    // and gives [4], while [3] x [3] gives a scalar.
    const bool a_vec = a.size() == 1, b_vec = b.size() == 1;
    if (a_vec) a.insert(a.begin(), 1);
    if (b_vec) b.push_back(1);
    if (a.back() != b[b.size() - 2]) return fail("inner dimensions differ: " + shape_text(in[0]->tensor.shape()) + " x " + shape_text(in[1]->tensor.shape()));
    Shape batch;
    if (!broadcast_shapes(Shape(a.begin(), a.end() - 2), Shape(b.begin(), b.end() - 2), batch)) return fail("batch dimensions do not broadcast");
    // run() walks the batch dimensions in Index arrays of kMaxRank entries. The two matrix
    // dimensions are handled apart from those arrays, so they do not count towards this limit.
    if (batch.size() > kMaxRank) return fail("rank above " + std::to_string(kMaxRank));
    Shape shape = batch;
    if (!a_vec) shape.push_back(a[a.size() - 2]);
    if (!b_vec) shape.push_back(b.back());
    out[0].tensor.reset(DataType::Float, shape);
    return {};
  }

  // The single float is a flag, kept only when the right operand is known before running. Without
  // it run() finds packed empty and takes the dense kernel.
  size_t packed_floats(std::span<const Value* const> in, const PackOptions&) const override { return in[1]->known ? 1 : 0; }
  void pack(std::span<const Value* const> in, const PackOptions&, std::span<float> packed) const override {
    // Zero times infinity or NaN is NaN, so the terms of a zero in the left operand may be skipped
    // only when the whole right operand is finite.
    packed[0] = all_finite(in[1]->tensor) ? 1.0f : 0.0f;
  }

  Status run(const RunArgs& r) const override {
    const Tensor& ta = *r.inputs[0];
    const Tensor& tb = *r.inputs[1];
    const Shape& sa = ta.shape();
    const Shape& sb = tb.shape();
    const bool a_vec = sa.size() == 1, b_vec = sb.size() == 1;
    const int64_t m = a_vec ? 1 : sa[sa.size() - 2], k = sa.back(), n = b_vec ? 1 : sb.back();
    // Batch dimensions, right-aligned and padded with 1, as broadcasting lines them up.
    const size_t ra = a_vec ? 0 : sa.size() - 2, rb = b_vec ? 0 : sb.size() - 2;
    const size_t rank = std::max(ra, rb);
    Index da{}, db{}, dy{};
    int64_t batches = 1;
    for (size_t i = 0; i < rank; ++i) {
      da[i] = i < rank - ra ? 1 : sa[i - (rank - ra)];
      db[i] = i < rank - rb ? 1 : sb[i - (rank - rb)];
      dy[i] = std::max(da[i], db[i]);
      batches *= dy[i];
    }
    const auto& kt = kernels::table();
    const auto kernel = !r.packed.empty() && r.packed[0] != 0.0f ? kt.vecmat_acc_sparse : kt.vecmat_acc;
    float* y = r.outputs[0]->f32();
    // The kernels add to what y already holds, so it must start at zero.
    std::fill_n(y, r.outputs[0]->size(), 0.0f);
    for (int64_t p = 0; p < batches; ++p) {
      // Decodes the batch number p from the last dimension to the first and builds each operand's
      // own matrix number; an extent of 1 contributes nothing, which repeats that matrix. With da
      // = {2,1}, db = {1,3} and p = 4, the last dimension gives i = 1 and ib = 1, the first gives
      // i = 1 and ia = 1: matrix 1 of each operand.
      int64_t ia = 0, ib = 0, ma = 1, mb = 1, rest = p;
      for (size_t d = rank; d-- > 0;) {
        const int64_t i = rest % dy[d];
        rest /= dy[d];
        ia += (da[d] == 1 ? 0 : i) * ma;
        ib += (db[d] == 1 ? 0 : i) * mb;
        ma *= da[d];
        mb *= db[d];
      }
      const float* pa = ta.f32() + ia * m * k;
      const float* pb = tb.f32() + ib * k * n;
      float* py = y + p * m * n;
      for (int64_t i = 0; i < m; ++i) kernel(pa + i * k, pb, py + i * n, static_cast<size_t>(k), static_cast<size_t>(n));
    }
    return {};
  }
};

constexpr size_t kMaxOperands = 8;

struct Equation {
  std::vector<std::string> operands;
  std::string output;
};

// Splits "ab,bc->ac" into the operands "ab" and "bc" and the output "ac". On false, why holds the
// reason and eq may be partly filled, so the caller has to discard it.
bool parse_equation(const std::string& text, Equation& eq, std::string& why) {
  std::string lhs = text, rhs;
  bool explicit_output = false;
  const auto arrow = text.find("->");
  if (arrow != std::string::npos) {
    lhs = text.substr(0, arrow);
    rhs = text.substr(arrow + 2);
    explicit_output = true;
  }
  auto clean = [](const std::string& s) {
    std::string o;
    for (char c : s) {
      if (c != ' ') o += c;
    }
    return o;
  };
  lhs = clean(lhs);
  rhs = clean(rhs);
  if (lhs.find('.') != std::string::npos || rhs.find('.') != std::string::npos) {
    why = "ellipsis ('...') is not supported";
    return false;
  }
  size_t start = 0;
  // The piece after the last comma is stored before the loop ends, so an empty left side still
  // yields one operand with no subscripts, which infer() matches to a scalar.
  while (true) {
    const auto comma = lhs.find(',', start);
    eq.operands.push_back(lhs.substr(start, comma == std::string::npos ? std::string::npos : comma - start));
    if (comma == std::string::npos) break;
    start = comma + 1;
  }
  auto is_letter = [](char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); };
  for (const auto& op : eq.operands) {
    for (char c : op) {
      if (!is_letter(c)) {
        why = "bad character in the equation";
        return false;
      }
    }
  }
  if (explicit_output) {
    for (char c : rhs) {
      // An output letter may appear only once and must occur in an operand, because infer() takes
      // its extent from there: "ij->ik" is refused at k.
      if (!is_letter(c) || std::count(rhs.begin(), rhs.end(), c) != 1) {
        why = "bad output subscripts";
        return false;
      }
      bool found = false;
      for (const auto& op : eq.operands) found = found || op.find(c) != std::string::npos;
      if (!found) {
        why = "output letter not among the inputs";
        return false;
      }
    }
    eq.output = rhs;
  } else {
    // Implicit output: letters that occur once, in alphabetical order.
    std::string all;
    for (const auto& op : eq.operands) all += op;
    std::string sorted = all;
    std::sort(sorted.begin(), sorted.end());
    // Letters are counted over all operands joined, so one repeated inside a single operand is
    // summed too: "ab,bc" joins to "abbc" and leaves "ac", and "ii" leaves a scalar. The order is
    // by character code, which puts capitals before lower case.
    for (char c : sorted) {
      if (std::count(all.begin(), all.end(), c) == 1) eq.output += c;
    }
  }
  return true;
}

// The equation is classified once, in the constructor, and every later step follows grouped_: a
// grouped linear layer gets packed weights and the vector kernels, anything else the plain loop
// over all index combinations.
class EinsumOp final : public NodeOp {
 public:
  EinsumOp(const NodeDesc& n, Equation eq) : NodeOp(n), eq_(std::move(eq)) {
    // detect_grouped_linear() reads eq_, so it can run only after the equation has been moved in.
    grouped_ = detect_grouped_linear();
  }

  Status infer(std::span<const Value* const> in, std::span<Value> out) const override {
    if (in.size() != eq_.operands.size()) return fail("equation and inputs differ in count");
    if (in.size() > kMaxOperands) return fail("more than " + std::to_string(kMaxOperands) + " operands");
    for (const Value* v : in) {
      if (v && v->tensor.rank() > static_cast<int64_t>(kMaxRank)) return fail("rank above " + std::to_string(kMaxRank));
    }
    // Extents are indexed by the letter's character code, below 128 since the parser accepts only
    // ASCII letters. -1 marks a letter not seen yet, which keeps a real extent of 0 distinct.
    // Extents must agree exactly; a 1 is not stretched.
    std::array<int64_t, 128> size{};
    size.fill(-1);
    for (size_t i = 0; i < in.size(); ++i) {
      if (!in[i] || in[i]->tensor.type() != DataType::Float) return fail("needs float inputs");
      const Shape& s = in[i]->tensor.shape();
      const std::string& sub = eq_.operands[i];
      if (s.size() != sub.size()) return fail("operand " + std::to_string(i) + " rank differs from its subscripts");
      for (size_t d = 0; d < s.size(); ++d) {
        int64_t& known = size[static_cast<unsigned char>(sub[d])];
        if (known >= 0 && known != s[d]) return fail(std::string("dimension '") + sub[d] + "' differs between operands");
        known = s[d];
      }
    }
    Shape shape;
    for (char c : eq_.output) shape.push_back(size[static_cast<unsigned char>(c)]);
    if (!grouped_) {
      // The general form visits every combination of all letters.
      int64_t combinations = 1;
      for (int64_t s : size) {
        if (s <= 0) continue;
        // Dividing the limit instead of multiplying first keeps the product from overflowing.
        // Extents of 0 are passed over here; run_general() then has no combination to visit and
        // leaves the output at zero.
        if (combinations > Tensor::kMaxElements / s) return fail("too many index combinations");
        combinations *= s;
      }
    }
    out[0].tensor.reset(DataType::Float, shape);
    return {};
  }

  // Packed: [finite flag][half flag], then with Half the weights as half floats (two per float).
  size_t packed_floats(std::span<const Value* const> in, const PackOptions& options) const override {
    if (!grouped_ || !in[1]->known) return 0;
    // Two half floats share one float, rounded up: 5 weights take 3 floats, plus the 2 flags.
    return use_half(in, options) ? 2 + (static_cast<size_t>(in[1]->tensor.size()) + 1) / 2 : 2;
  }
  void pack(std::span<const Value* const> in, const PackOptions& options, std::span<float> packed) const override {
    const Tensor& w = in[1]->tensor;
    const bool half = use_half(in, options);
    // Weights accepted for half storage fit its range, so they count as finite without another
    // scan. run() reads both flags, so both are written in either case.
    packed[0] = half || all_finite(w) ? 1.0f : 0.0f;
    packed[1] = half ? 1.0f : 0.0f;
    if (!half) return;
    uint16_t* halves = reinterpret_cast<uint16_t*>(packed.data() + 2);
    for (int64_t i = 0; i < w.size(); ++i) halves[i] = kernels::to_half(w.f32()[i]);
  }

  Status run(const RunArgs& r) const override {
    if (grouped_) return run_grouped(r);
    return run_general(r);
  }

 private:
  // "...gi,gih->...gh": a grouped linear layer, the form the supported models use.
  bool detect_grouped_linear() const {
    if (eq_.operands.size() != 2) return false;
    const std::string& a = eq_.operands[0];
    const std::string& b = eq_.operands[1];
    if (b.size() != 3 || a.size() < 2) return false;
    const char g = b[0], i = b[1], h = b[2];
    if (g == i || i == h || g == h) return false;
    if (a[a.size() - 2] != g || a.back() != i) return false;
    const std::string lead = a.substr(0, a.size() - 2);
    for (char c : lead) {
      // The two operands may share only g and i, and no leading letter may repeat, or the flat row
      // walk in run_grouped() would not match the equation. "btgi,gih->btgh" qualifies;
      // "btgi,gih->tbgh" does not, because the output must keep the leading order.
      if (c == g || c == i || c == h || std::count(lead.begin(), lead.end(), c) != 1) return false;
    }
    return eq_.output == lead + g + h;
  }

  Status run_grouped(const RunArgs& r) const {
    const Tensor& x = *r.inputs[0];
    const Tensor& w = *r.inputs[1];
    const int64_t groups = w.dim(0), in_dim = w.dim(1), out_dim = w.dim(2);
    // All leading dimensions are flattened into rows: x of [2,5,4,8] with 4 groups of 8 inputs
    // gives 320 / 32 = 10 rows.
    const int64_t rows = x.size() / (groups * in_dim);
    float* y = r.outputs[0]->f32();
    std::fill_n(y, r.outputs[0]->size(), 0.0f);
    const auto& kt = kernels::table();
    const bool half = !r.packed.empty() && r.packed[1] != 0.0f;
    const auto kernel = !r.packed.empty() && r.packed[0] != 0.0f ? kt.vecmat_acc_sparse : kt.vecmat_acc;
    const auto half_kernel = kernels::half_table().vecmat_acc_sparse;
    const uint16_t* halves = half ? reinterpret_cast<const uint16_t*>(r.packed.data() + 2) : nullptr;
    for (int64_t p = 0; p < rows; ++p) {
      for (int64_t g = 0; g < groups; ++g) {
        const float* xg = x.f32() + (p * groups + g) * in_dim;
        float* yg = y + (p * groups + g) * out_dim;
        // The half weights keep the layout of w, one in_dim by out_dim matrix per group, so the
        // same offset serves both branches.
        if (half) {
          half_kernel(xg, halves + g * in_dim * out_dim, yg, static_cast<size_t>(in_dim), static_cast<size_t>(out_dim));
        } else {
          kernel(xg, w.f32() + g * in_dim * out_dim, yg, static_cast<size_t>(in_dim), static_cast<size_t>(out_dim));
        }
      }
    }
    return {};
  }

  static bool use_half(std::span<const Value* const> in, const PackOptions& options) {
    return packs_as_half(options, {in[1]});
  }

  // Sums over every combination of all letters; fine for the small cases that reach it.
  Status run_general(const RunArgs& r) const {
    std::string letters;
    std::array<int64_t, 128> size{};
    for (size_t i = 0; i < r.inputs.size(); ++i) {
      const std::string& sub = eq_.operands[i];
      for (size_t d = 0; d < sub.size(); ++d) {
        // Each distinct letter becomes one loop, in order of first appearance.
        if (letters.find(sub[d]) == std::string::npos) letters += sub[d];
        size[static_cast<unsigned char>(sub[d])] = r.inputs[i]->dim(static_cast<int64_t>(d));
      }
    }
    std::array<int64_t, 128> pos{};
    Tensor& y = *r.outputs[0];
    std::fill_n(y.f32(), y.size(), 0.0f);
    const Index out_strides = strides_index(y.shape());
    std::array<Index, kMaxOperands> in_strides{};
    for (size_t i = 0; i < r.inputs.size(); ++i) in_strides[i] = strides_index(r.inputs[i]->shape());
    int64_t total = 1;
    for (char c : letters) total *= size[static_cast<unsigned char>(c)];
    for (int64_t k = 0; k < total; ++k) {
      float product = 1.0f;
      for (size_t i = 0; i < r.inputs.size(); ++i) {
        int64_t off = 0;
        const std::string& sub = eq_.operands[i];
        // A letter that occurs twice in an operand adds both strides for the same position, so
        // "ii" walks the diagonal.
        for (size_t d = 0; d < sub.size(); ++d) off += pos[static_cast<unsigned char>(sub[d])] * in_strides[i][d];
        product *= r.inputs[i]->f32()[off];
      }
      int64_t off = 0;
      for (size_t d = 0; d < eq_.output.size(); ++d) off += pos[static_cast<unsigned char>(eq_.output[d])] * out_strides[d];
      // Combinations that differ only in letters absent from the output land on the same element,
      // and this addition is the summation.
      y.f32()[off] += product;
      // Advances the positions like an odometer, last letter fastest. With sizes 2 and 3, position
      // (0,2) wraps to (1,0).
      for (size_t l = letters.size(); l-- > 0;) {
        const auto c = static_cast<unsigned char>(letters[l]);
        if (++pos[c] < size[c]) break;
        pos[c] = 0;
      }
    }
    return {};
  }

  Equation eq_;
  bool grouped_ = false;
};

Result<std::unique_ptr<Op>> build_matmul(const NodeDesc& n, int64_t) { return make_op<MatMulOp>(n); }

Result<std::unique_ptr<Op>> build_einsum(const NodeDesc& n, int64_t) {
  Equation eq;
  std::string why;
  if (!parse_equation(attr_string(n, "equation", ""), eq, why)) return node_error(n, why);
  return make_op<EinsumOp>(n, std::move(eq));
}

}  // namespace

void register_linear(OpTable& table) {
  using A = AttributeType;
  table.add("MatMul", {build_matmul, {}, {Streaming::Local}});
  table.add("Einsum", {build_einsum, {{"equation", A::String}}, {Streaming::Local}});
}

}  // namespace tessaron::onnx
