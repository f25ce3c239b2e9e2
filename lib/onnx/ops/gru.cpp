// GRU with the default activations (sigmoid gates, tanh candidate), forward, reverse or
// bidirectional, either layout, with or without linear_before_reset. In a streaming session
// the hidden state of the last step is kept in the session's state and starts the next run;
// initial_h only starts the first run.
#include <algorithm>
#include <cmath>

#include "lib/onnx/ops/families.h"
#include "lib/onnx/kernels/kernels.h"
#include "lib/onnx/kernels/kernels_half.h"
#include "lib/onnx/ops/node_op.h"

namespace tessaron::onnx {
namespace {

class GruOp final : public NodeOp {
 public:
  GruOp(const NodeDesc& n, int64_t hidden, int64_t directions, bool reverse, bool linear_before_reset, bool batch_major)
      : NodeOp(n), hidden_(hidden), directions_(directions), reverse_(reverse), lbr_(linear_before_reset), batch_major_(batch_major) {}

  Status infer(std::span<const Value* const> in, std::span<Value> out) const override {
    if (in.size() < 3 || !in[0] || !in[1] || !in[2]) return fail("needs X, W and R");
    for (size_t i = 0; i < in.size(); ++i) {
      if (i != 4 && in[i] && in[i]->tensor.type() != DataType::Float) return fail("needs float inputs");
    }
    if (in.size() > 4 && in[4]) return fail("sequence_lens is not supported");
    const Shape& x = in[0]->tensor.shape();
    if (x.size() != 3) return fail("X must have rank 3");
    const int64_t seq = batch_major_ ? x[1] : x[0];
    const int64_t batch = batch_major_ ? x[0] : x[1];
    const int64_t input = x[2];
    const int64_t h = hidden_;
    if (in[1]->tensor.shape() != Shape{directions_, 3 * h, input}) return fail("W has shape " + shape_text(in[1]->tensor.shape()));
    if (in[2]->tensor.shape() != Shape{directions_, 3 * h, h}) return fail("R has shape " + shape_text(in[2]->tensor.shape()));
    if (in.size() > 3 && in[3] && in[3]->tensor.shape() != Shape{directions_, 6 * h}) return fail("B has the wrong shape");
    const Shape state = batch_major_ ? Shape{batch, directions_, h} : Shape{directions_, batch, h};
    if (in.size() > 5 && in[5] && in[5]->tensor.shape() != state) return fail("initial_h has the wrong shape");
    out[0].tensor.reset(DataType::Float, batch_major_ ? Shape{batch, seq, directions_, h} : Shape{seq, directions_, batch, h});
    if (out.size() > 1) out[1].tensor.reset(DataType::Float, state);
    return {};
  }

  size_t scratch_floats(std::span<const Value* const>, std::span<const Value>) const override {
    return static_cast<size_t>(8 * hidden_);
  }
  size_t state_floats(std::span<const Value* const> in, std::span<const Value>) const override {
    const Shape& x = in[0]->tensor.shape();
    return static_cast<size_t>(directions_ * (batch_major_ ? x[0] : x[1]) * hidden_);
  }

  // Packed: a flag that W is all finite, a flag for half floats, then W transposed to
  // [direction][input][3h] (the products x W^T then read only the rows of nonzero inputs, which
  // come out of ReLUs). With half floats R follows W, [direction][3h][h], two values per float
  // slot; both must be known and within the half range.
  size_t packed_floats(std::span<const Value* const> in, const PackOptions& options) const override {
    if (!in[1]->known) return 0;
    const auto w = static_cast<size_t>(in[1]->tensor.size());
    if (!use_half(in, options)) return 2 + w;
    return 2 + (w + static_cast<size_t>(in[2]->tensor.size()) + 1) / 2;
  }
  void pack(std::span<const Value* const> in, const PackOptions& options, std::span<float> packed) const override {
    const Tensor& w = in[1]->tensor;
    const bool half = use_half(in, options);
    packed[0] = half || all_finite(w) ? 1.0f : 0.0f;
    packed[1] = half ? 1.0f : 0.0f;
    const int64_t rows = 3 * hidden_, cols = w.dim(2);
    uint16_t* halves = reinterpret_cast<uint16_t*>(packed.data() + 2);
    for (int64_t d = 0; d < directions_; ++d) {
      const float* src = w.f32() + d * rows * cols;
      const int64_t base = d * rows * cols;
      for (int64_t r = 0; r < rows; ++r) {
        for (int64_t c = 0; c < cols; ++c) {
          if (half) halves[base + c * rows + r] = kernels::to_half(src[r * cols + c]);
          else packed[static_cast<size_t>(2 + base + c * rows + r)] = src[r * cols + c];
        }
      }
    }
    if (!half) return;
    const Tensor& rw = in[2]->tensor;
    uint16_t* rh = halves + w.size();
    for (int64_t i = 0; i < rw.size(); ++i) rh[i] = kernels::to_half(rw.f32()[i]);
  }

  Status run(const RunArgs& r) const override {
    const Tensor& x = *r.inputs[0];
    const float* w = r.inputs[1]->f32();
    const float* rw = r.inputs[2]->f32();
    const Tensor* b = r.inputs.size() > 3 ? r.inputs[3] : nullptr;
    const Tensor* h0 = r.inputs.size() > 5 ? r.inputs[5] : nullptr;
    Tensor* y = r.outputs.empty() ? nullptr : r.outputs[0];
    Tensor* yh = r.outputs.size() > 1 ? r.outputs[1] : nullptr;
    const int64_t seq = batch_major_ ? x.dim(1) : x.dim(0);
    const int64_t batch = batch_major_ ? x.dim(0) : x.dim(1);
    const int64_t input = x.dim(2);
    const int64_t h = hidden_;
    const auto hs = static_cast<size_t>(h);
    float* gx = r.scratch.data();  // x W^T + Wb, 3h
    float* gh = gx + 3 * h;        // h R^T + Rb, 3h
    float* hcur = gh + 3 * h;      // h
    float* hnew = hcur + h;        // h
    const auto& kt = kernels::table();
    const auto& ht = kernels::half_table();
    const bool half = !r.packed.empty() && r.packed[1] != 0.0f;
    const uint16_t* half_w = half ? reinterpret_cast<const uint16_t*>(r.packed.data() + 2) : nullptr;
    const uint16_t* half_r = half ? half_w + r.inputs[1]->size() : nullptr;
    // h R^T (+ Rb) for `rows` rows of R starting at row `row`.
    auto recurrent = [&](int64_t d, int64_t row, const float* hv, float* out, int64_t rows) {
      const float* bias = rb_at(b, d, row);
      if (half) ht.matvec(half_r + (d * 3 * h + row) * h, bias, hv, out, static_cast<size_t>(rows), hs);
      else kt.matvec(rw + (d * 3 * h + row) * h, bias, hv, out, static_cast<size_t>(rows), hs);
    };
    auto x_at = [&](int64_t t, int64_t n) { return x.f32() + (batch_major_ ? n * seq + t : t * batch + n) * input; };
    auto state_index = [&](int64_t d, int64_t n) { return batch_major_ ? n * directions_ + d : d * batch + n; };
    for (int64_t d = 0; d < directions_; ++d) {
      const bool backwards = reverse_ || d == 1;
      const float* wd = w + d * 3 * h * input;
      const float* wb = b ? b->f32() + d * 6 * h : nullptr;
      for (int64_t n = 0; n < batch; ++n) {
        const int64_t si = state_index(d, n);
        const bool carry = r.streaming && !r.state.empty();
        if (carry && r.step > 0) {
          std::copy_n(r.state.data() + si * h, h, hcur);
        } else if (h0) {
          std::copy_n(h0->f32() + si * h, h, hcur);
        } else {
          std::fill_n(hcur, h, 0.0f);
        }
        for (int64_t step = 0; step < seq; ++step) {
          const int64_t t = backwards ? seq - 1 - step : step;
          if (r.packed.empty()) {
            kt.matvec(wd, wb, x_at(t, n), gx, 3 * hs, static_cast<size_t>(input));
          } else {
            if (wb) std::copy_n(wb, 3 * h, gx);
            else std::fill_n(gx, 3 * h, 0.0f);
            if (half) {
              ht.vecmat_acc_sparse(x_at(t, n), half_w + d * 3 * h * input, gx, static_cast<size_t>(input), 3 * hs);
            } else {
              const float* wt = r.packed.data() + 2 + d * 3 * h * input;
              if (r.packed[0] != 0.0f) kt.vecmat_acc_sparse(x_at(t, n), wt, gx, static_cast<size_t>(input), 3 * hs);
              else kt.vecmat_acc(x_at(t, n), wt, gx, static_cast<size_t>(input), 3 * hs);
            }
          }
          // gx[0, 2h) becomes the update and reset gates z and r, gx[2h, 3h) the candidate.
          if (lbr_) {
            recurrent(d, 0, hcur, gh, 3 * h);
            for (int64_t j = 0; j < 2 * h; ++j) gx[j] += gh[j];
            kt.sigmoid(gx, gx, 2 * hs);
            for (int64_t j = 0; j < h; ++j) gx[2 * h + j] += gx[h + j] * gh[2 * h + j];
          } else {
            // The candidate needs (r * h) R_h^T, so the z and r rows go first.
            recurrent(d, 0, hcur, gh, 2 * h);
            for (int64_t j = 0; j < 2 * h; ++j) gx[j] += gh[j];
            kt.sigmoid(gx, gx, 2 * hs);
            float* rh = gh;  // z and r pre-activations are no longer needed
            for (int64_t j = 0; j < h; ++j) rh[j] = gx[h + j] * hcur[j];
            recurrent(d, 2 * h, rh, gh + h, h);
            for (int64_t j = 0; j < h; ++j) gx[2 * h + j] += gh[h + j];
          }
          kt.tanh(gx + 2 * h, gx + 2 * h, hs);
          for (int64_t j = 0; j < h; ++j) hnew[j] = (1.0f - gx[j]) * gx[2 * h + j] + gx[j] * hcur[j];
          std::copy_n(hnew, h, hcur);
          if (y) {
            float* yt = y->f32() + (batch_major_ ? ((n * seq + t) * directions_ + d) : ((t * directions_ + d) * batch + n)) * h;
            std::copy_n(hcur, h, yt);
          }
        }
        if (yh) std::copy_n(hcur, h, yh->f32() + si * h);
        if (carry) std::copy_n(hcur, h, r.state.data() + si * h);
      }
    }
    return {};
  }

 private:
  // Recurrence bias Rb of direction d from row `row` on (B holds Wb then Rb per direction).
  const float* rb_at(const Tensor* b, int64_t d, int64_t row) const {
    return b ? b->f32() + d * 6 * hidden_ + 3 * hidden_ + row : nullptr;
  }

  // Half floats for both weight matrices, or for neither.
  static bool use_half(std::span<const Value* const> in, const PackOptions& options) {
    return packs_as_half(options, {in[1], in[2]});
  }

  int64_t hidden_, directions_;
  bool reverse_, lbr_, batch_major_;
};

Result<std::unique_ptr<Op>> build_gru(const NodeDesc& n, int64_t) {
  const int64_t hidden = attr_int(n, "hidden_size", 0);
  if (hidden <= 0) return node_error(n, "needs hidden_size");
  const std::string direction = attr_string(n, "direction", "forward");
  if (direction != "forward" && direction != "reverse" && direction != "bidirectional") {
    return node_error(n, "unknown direction '" + direction + "'");
  }
  const auto acts = n.attribute("activations");
  if (acts && acts->type == AttributeType::Strings) {
    for (size_t i = 0; i < acts->strings.size(); ++i) {
      const std::string want = i % 2 == 0 ? "Sigmoid" : "Tanh";
      if (acts->strings[i] != want) return node_error(n, "activation '" + acts->strings[i] + "' is not supported");
    }
  }
  if (has_attr(n, "clip")) return node_error(n, "clip is not supported");
  return make_op<GruOp>(n, hidden, direction == "bidirectional" ? 2 : 1, direction == "reverse",
                        attr_int(n, "linear_before_reset", 0) != 0, attr_int(n, "layout", 0) != 0);
}

// Streaming: a forward GRU carries its last hidden state into the next run.
Result<int64_t> gru_sequence_axis(const NodeDesc& n) {
  if (attr_string(n, "direction", "forward") != "forward") return node_error(n, "only a forward GRU can be streamed");
  return attr_int(n, "layout", 0) != 0 ? int64_t{1} : int64_t{0};
}

}  // namespace

void register_recurrent(OpTable& table) {
  using A = AttributeType;
  table.add("GRU", {build_gru,
                    {{"activation_alpha", A::Floats}, {"activation_beta", A::Floats}, {"activations", A::Strings},
                     {"clip", A::Float}, {"direction", A::String}, {"hidden_size", A::Int}, {"layout", A::Int},
                     {"linear_before_reset", A::Int}},
                    {Streaming::Recurrent, nullptr, nullptr, gru_sequence_axis}});
}

}  // namespace tessaron::onnx
