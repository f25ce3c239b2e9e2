// Conv and ConvTranspose over 1 to 3 spatial dimensions, f32. Both work on a 3-D view: fewer
// spatial dimensions get leading extents of 1, so one loop nest serves every rank.
#include <algorithm>
#include <array>

#include "lib/onnx/ops/families.h"
#include "lib/onnx/kernels/kernels.h"
#include "lib/onnx/ops/node_op.h"

namespace tessaron::onnx {
namespace {

struct ConvAttrs {
  std::string auto_pad;
  std::vector<int64_t> dilations, kernel_shape, pads, strides, output_padding, output_shape;
  int64_t group = 1;
};

ConvAttrs read_attrs(const NodeDesc& n) {
  ConvAttrs a;
  a.auto_pad = attr_string(n, "auto_pad", "NOTSET");
  a.dilations = attr_ints(n, "dilations");
  a.kernel_shape = attr_ints(n, "kernel_shape");
  a.pads = attr_ints(n, "pads");
  a.strides = attr_ints(n, "strides");
  a.output_padding = attr_ints(n, "output_padding");
  a.output_shape = attr_ints(n, "output_shape");
  a.group = attr_int(n, "group", 1);
  return a;
}

// Geometry in the 3-D view; index 0..2 are depth, height, width.
struct Geometry {
  int64_t batch = 0, in_ch = 0, out_ch = 0, group = 1;
  std::array<int64_t, 3> in{1, 1, 1}, out{1, 1, 1}, k{1, 1, 1}, stride{1, 1, 1}, dil{1, 1, 1}, pad{0, 0, 0};
  std::array<int64_t, 3> pad_end{0, 0, 0};  // padding after the input (Conv only)
  size_t spatial = 0;
};

// dst[m] = src[m * stride] for m < n; the common strides get loops the compiler vectorises.
void strided_copy(const float* src, int64_t stride, float* dst, int64_t n) {
  if (stride == 1) {
    std::copy_n(src, n, dst);
  } else if (stride == 2) {
    for (int64_t m = 0; m < n; ++m) dst[m] = src[2 * m];
  } else {
    for (int64_t m = 0; m < n; ++m) dst[m] = src[m * stride];
  }
}

// First m >= 0 with m * step + offset >= 0, and one past the last m < limit with
// m * step + offset < size (the range of m whose element lies inside a row of `size`).
struct Span {
  int64_t begin, end;
};
Span inside(int64_t offset, int64_t step, int64_t size, int64_t limit) {
  const int64_t begin = offset >= 0 ? 0 : (-offset + step - 1) / step;
  const int64_t end = size - offset <= 0 ? 0 : (size - offset + step - 1) / step;
  const int64_t b = std::min(begin, limit), e = std::min(end, limit);
  return {b, std::max(b, e)};
}

// The taps of one output row, the same for every channel: where each tap's input run starts
// (counted from the channel's first input row) and which weight of the channel's filter it
// takes. They are gathered in batches and each full batch goes to the taps kernel for all
// channels at once, so that the geometry is worked out once per row, not once per channel.
class TapBatch {
 public:
  static constexpr size_t kMax = 32;
  // run(offsets, weights, count, accumulate) sums a batch into the row; accumulate is false
  // for the first batch, which starts the row from the bias.
  template <class Run>
  void add(int64_t offset, int64_t weight, Run&& run) {
    offset_[count_] = static_cast<size_t>(offset);
    weight_[count_] = static_cast<size_t>(weight);
    if (++count_ == kMax) flush(run);
  }
  // Runs the last batch; false when the row had no taps at all (and so holds nothing yet).
  template <class Run>
  bool finish(Run&& run) {
    flush(run);
    return ran_;
  }

 private:
  template <class Run>
  void flush(Run&& run) {
    if (count_ == 0) return;
    run(offset_, weight_, count_, ran_);
    ran_ = true;
    count_ = 0;
  }

  size_t offset_[kMax];
  size_t weight_[kMax];
  size_t count_ = 0;
  bool ran_ = false;
};

// Zeros n floats; the padding of a row is mostly one or two, not worth a call to memset.
inline void zero(float* p, int64_t n) {
  if (n > 2) {
    std::fill_n(p, n, 0.0f);
    return;
  }
  if (n > 0) p[0] = 0.0f;
  if (n > 1) p[1] = 0.0f;
}

class ConvBase : public NodeOp {
 public:
  ConvBase(const NodeDesc& n, bool transposed) : NodeOp(n), a_(read_attrs(n)), transposed_(transposed) {}

  Status infer(std::span<const Value* const> in, std::span<Value> out) const override {
    if (in.size() < 2 || !in[0] || !in[1]) return fail("needs input and weights");
    for (size_t i = 0; i < in.size() && i < 3; ++i) {
      if (in[i] && in[i]->tensor.type() != DataType::Float) return fail("needs float inputs");
    }
    Geometry g;
    TESSARON_ONNX_TRY(geometry(in[0]->tensor.shape(), in[1]->tensor.shape(), g));
    if (in.size() > 2 && in[2] && in[2]->tensor.size() != g.out_ch) return fail("bias size differs from the output channels");
    Shape shape{g.batch, g.out_ch};
    for (size_t d = 3 - g.spatial; d < 3; ++d) shape.push_back(g.out[d]);
    out[0].tensor.reset(DataType::Float, shape);
    return {};
  }

 protected:
  Status geometry(const Shape& x, const Shape& w, Geometry& g) const {
    if (x.size() < 3 || x.size() > 5) return fail("supports 1 to 3 spatial dimensions, input is " + shape_text(x));
    if (w.size() != x.size()) return fail("weights rank differs from the input rank");
    g.spatial = x.size() - 2;
    g.batch = x[0];
    g.in_ch = x[1];
    g.group = a_.group;
    if (g.group <= 0 || g.in_ch % g.group != 0) return fail("group does not divide the input channels");
    if (g.in_ch == 0) return fail("has no input channels");
    for (size_t d = 2; d < w.size(); ++d) {
      if (w[d] <= 0) return fail("weights " + shape_text(w) + " have an empty kernel");
    }
    for (int64_t p : a_.pads) {
      if (p < 0) return fail("pads must not be negative");
    }
    if (transposed_) {
      if (w[0] != g.in_ch) return fail("weights do not match the input channels");
      g.out_ch = w[1] * g.group;
    } else {
      if (w[1] * g.group != g.in_ch) return fail("weights do not match the input channels");
      if (w[0] % g.group != 0) return fail("group does not divide the output channels");
      g.out_ch = w[0];
    }
    const size_t off = 3 - g.spatial;
    std::array<int64_t, 3>& pad_end = g.pad_end;
    std::array<int64_t, 3> out_pad{0, 0, 0};
    for (size_t d = 0; d < g.spatial; ++d) {
      const size_t v = off + d;
      g.in[v] = x[2 + d];
      g.k[v] = w[2 + d];
      if (!a_.kernel_shape.empty() && (a_.kernel_shape.size() != g.spatial || a_.kernel_shape[d] != g.k[v])) {
        return fail("kernel_shape differs from the weights");
      }
      g.stride[v] = a_.strides.empty() ? 1 : a_.strides.size() == g.spatial ? a_.strides[d] : 0;
      g.dil[v] = a_.dilations.empty() ? 1 : a_.dilations.size() == g.spatial ? a_.dilations[d] : 0;
      if (g.stride[v] <= 0 || g.dil[v] <= 0) return fail("bad strides or dilations");
      if (!a_.pads.empty()) {
        if (a_.pads.size() != 2 * g.spatial) return fail("pads do not match the spatial rank");
        g.pad[v] = a_.pads[d];
        pad_end[v] = a_.pads[d + g.spatial];
      }
      if (!a_.output_padding.empty()) {
        if (a_.output_padding.size() != g.spatial) return fail("output_padding does not match the spatial rank");
        out_pad[v] = a_.output_padding[d];
        if (out_pad[v] < 0 || out_pad[v] >= std::max(g.stride[v], g.dil[v])) {
          return fail("output_padding must be below the stride or the dilation");
        }
      }
      const int64_t span = (g.k[v] - 1) * g.dil[v] + 1;
      const bool same = a_.auto_pad == "SAME_UPPER" || a_.auto_pad == "SAME_LOWER";
      const bool upper = a_.auto_pad == "SAME_UPPER";
      if (a_.auto_pad == "VALID") g.pad[v] = pad_end[v] = 0;
      if (!transposed_) {
        if (same) {
          g.out[v] = (g.in[v] + g.stride[v] - 1) / g.stride[v];
          const int64_t total = std::max<int64_t>(0, (g.out[v] - 1) * g.stride[v] + span - g.in[v]);
          g.pad[v] = upper ? total / 2 : total - total / 2;
          pad_end[v] = total - g.pad[v];
        } else {
          const int64_t padded = g.in[v] + g.pad[v] + pad_end[v] - span;
          if (padded < 0) return fail("kernel larger than the padded input");
          g.out[v] = padded / g.stride[v] + 1;
        }
      } else {
        const int64_t full = g.stride[v] * (g.in[v] - 1) + out_pad[v] + span;
        int64_t target = -1;
        if (!a_.output_shape.empty()) {
          if (a_.output_shape.size() != g.spatial) return fail("output_shape does not match the spatial rank");
          target = a_.output_shape[d];
        } else if (same) {
          target = g.in[v] * g.stride[v];
        }
        if (target >= 0) {
          // Split as the operator's definition does, with floor division: a negative total
          // (output larger than the full result) leaves the extra at the end.
          const int64_t total = full - target;
          const int64_t half = total >= 0 ? total / 2 : -((-total + 1) / 2);
          g.pad[v] = upper ? half : total - half;
          g.out[v] = target;
        } else {
          g.out[v] = full - g.pad[v] - pad_end[v];
        }
      }
      if (g.out[v] <= 0) return fail("output would be empty");
      // One output position reads one window, wherever the stride would put the next: the
      // kernels then need not lay out (or step over) input for positions that do not exist.
      if (!transposed_ && g.out[v] == 1) g.stride[v] = 1;
    }
    return {};
  }

  ConvAttrs a_;
  bool transposed_;
};

// Conv as a matrix product per group: the weights [out channels][in channels x kernel]
// times the input unrolled into [in channels x kernel][output positions] (a pointwise
// convolution needs no unrolling: the input planes already are that matrix).
class ConvOp final : public ConvBase {
 public:
  explicit ConvOp(const NodeDesc& n) : ConvBase(n, false) {}

  size_t scratch_floats(std::span<const Value* const> in, std::span<const Value>) const override {
    Geometry g;
    if (!geometry(in[0]->tensor.shape(), in[1]->tensor.shape(), g).ok()) return 0;
    if (by_taps(g)) {
      if (rows_direct(g)) return 0;
      const int64_t cin_g = g.in_ch / g.group;
      const int64_t block = std::min(g.group, std::max<int64_t>(1, 16 / cin_g));
      return static_cast<size_t>(block * cin_g * g.in[0] * g.in[1] * g.stride[2] * phase_count(g));
    }
    if (already_unrolled(g)) return 0;
    return static_cast<size_t>((g.in_ch / g.group) * g.k[0] * g.k[1] * g.k[2] * g.out[0] * g.out[1] * g.out[2]);
  }

  Status run(const RunArgs& r) const override {
    const Tensor& x = *r.inputs[0];
    const Tensor& w = *r.inputs[1];
    const Tensor* b = r.inputs.size() > 2 ? r.inputs[2] : nullptr;
    Geometry g;
    TESSARON_ONNX_TRY(geometry(x.shape(), w.shape(), g));
    const auto& kt = kernels::table();
    const int64_t cin_g = g.in_ch / g.group, cout_g = g.out_ch / g.group;
    const int64_t in_plane = g.in[0] * g.in[1] * g.in[2];
    const int64_t out_plane = g.out[0] * g.out[1] * g.out[2];
    const int64_t k_dim = cin_g * g.k[0] * g.k[1] * g.k[2];
    if (by_taps(g)) {
      run_by_taps(g, x.f32(), w.f32(), b ? b->f32() : nullptr, r.outputs[0]->f32(), r.scratch.data());
      return {};
    }
    const bool direct = already_unrolled(g);
    for (int64_t n = 0; n < g.batch; ++n) {
      for (int64_t grp = 0; grp < g.group; ++grp) {
        const float* xg = x.f32() + (n * g.in_ch + grp * cin_g) * in_plane;
        const float* cols = xg;
        if (!direct) {
          unroll(g, xg, cin_g, r.scratch.data());
          cols = r.scratch.data();
        }
        kt.gemm(w.f32() + grp * cout_g * k_dim, b ? b->f32() + grp * cout_g : nullptr, cols,
                r.outputs[0]->f32() + (n * g.out_ch + grp * cout_g) * out_plane, static_cast<size_t>(cout_g),
                static_cast<size_t>(k_dim), static_cast<size_t>(out_plane), static_cast<size_t>(out_plane));
      }
    }
    return {};
  }

 private:
  // The input already is the unrolled matrix when every kernel tap lines up with whole input
  // rows: a pointwise convolution, or one whose kernel covers the whole (unpadded) height and
  // depth with width 1 (a time kernel over exactly its window, as in a streamed convolution).
  static bool already_unrolled(const Geometry& g) {
    const bool width_ok = g.k[2] == 1 && g.stride[2] == 1 && g.pad[2] == 0 && g.out[2] == g.in[2];
    const bool pointwise = g.k == std::array<int64_t, 3>{1, 1, 1} && g.stride == std::array<int64_t, 3>{1, 1, 1} &&
                           g.pad == std::array<int64_t, 3>{0, 0, 0} && g.out == g.in;
    const bool whole_window = width_ok && g.out[0] == 1 && g.out[1] == 1 && g.k[0] == g.in[0] && g.k[1] == g.in[1] &&
                              g.pad[0] == 0 && g.pad[1] == 0 && g.dil[0] == 1 && g.dil[1] == 1;
    return pointwise || whole_window;
  }

  // With few output channels per group (one in a depthwise convolution), unrolling the input
  // would cost more than the products it feeds: such convolutions sum their taps directly.
  static bool by_taps(const Geometry& g) { return g.out_ch / g.group < 4; }

  // Width of the input that the output reads, padding included, and its length per phase.
  static int64_t phase_count(const Geometry& g) {
    const int64_t read = (g.out[2] - 1) * g.stride[2] + (g.k[2] - 1) * g.dil[2] + 1;
    return (read + g.stride[2] - 1) / g.stride[2];
  }

  // Unit stride and no padding on either side of the width: the taps read the input rows as
  // they are. Padding at the end alone still needs the split rows, whose zeros the last taps
  // read where the input row has ended.
  static bool rows_direct(const Geometry& g) { return g.stride[2] == 1 && g.pad[2] == 0 && g.pad_end[2] == 0; }

  // Each output row is a sum of taps, every tap a weight times a contiguous run of one input
  // row: taps run over the group's input channels and the kernel. Strided or padded rows are
  // first split by phase into the scratch (split_rows), so that tap kw reads phase
  // (kw * dilation) % stride from (kw * dilation) / stride on.
  static void run_by_taps(const Geometry& g, const float* x, const float* w, const float* b, float* y, float* scratch) {
    const int64_t cin_g = g.in_ch / g.group, cout_g = g.out_ch / g.group;
    const int64_t in_rows = g.in[0] * g.in[1];
    const int64_t out_plane = g.out[0] * g.out[1] * g.out[2];
    const int64_t ksize = g.k[0] * g.k[1] * g.k[2];
    const int64_t s = g.stride[2];
    const bool direct = rows_direct(g);
    const int64_t count = direct ? g.in[2] : phase_count(g);
    const int64_t row_floats = direct ? g.in[2] : s * count;
    const int64_t channel_floats = in_rows * row_floats;
    // Split rows are made and used a block of groups at a time, so that they are still in
    // the cache when the taps read them.
    const int64_t block = direct ? g.group : std::max<int64_t>(1, 16 / cin_g);
    const int64_t step_phase = g.dil[2] % s, step_start = g.dil[2] / s;
    for (int64_t n = 0; n < g.batch; ++n) {
      for (int64_t first = 0; first < g.group; first += block) {
        const int64_t groups = std::min(block, g.group - first);
        const float* xb = x + ((n * g.in_ch + first * cin_g) * in_rows) * g.in[2];
        const float* rows = xb;
        if (!direct) {
          split_rows(g, xb, groups * cin_g * in_rows, count, row_floats, scratch);
          rows = scratch;
        }
        float* yb = y + (n * g.out_ch + first * cout_g) * out_plane;
        const float* bb = b ? b + first * cout_g : nullptr;
        for (int64_t od = 0; od < g.out[0]; ++od) {
          for (int64_t oh = 0; oh < g.out[1]; ++oh) {
            const int64_t out_row = (od * g.out[1] + oh) * g.out[2];
            // One call per output channel of a group covers that channel of every group.
            auto run = [&](const size_t* offsets, const size_t* weights, size_t n_taps, bool accumulate) {
              for (int64_t cj = 0; cj < cout_g; ++cj) {
                kernels::table().taps({rows, static_cast<size_t>(cin_g * channel_floats), offsets, w + (first * cout_g + cj) * cin_g * ksize,
                                       static_cast<size_t>(cout_g * cin_g * ksize), weights, n_taps, yb + cj * out_plane + out_row,
                                       static_cast<size_t>(cout_g * out_plane), static_cast<size_t>(g.out[2]),
                                       static_cast<size_t>(groups), bb ? bb + cj : nullptr, static_cast<size_t>(cout_g), accumulate});
              }
            };
            TapBatch batch;
            for (int64_t kd = 0; kd < g.k[0]; ++kd) {
              const int64_t id = od * g.stride[0] + kd * g.dil[0] - g.pad[0];
              if (id < 0 || id >= g.in[0]) continue;
              for (int64_t kh = 0; kh < g.k[1]; ++kh) {
                const int64_t ih = oh * g.stride[1] + kh * g.dil[1] - g.pad[1];
                if (ih < 0 || ih >= g.in[1]) continue;
                const int64_t row = (id * g.in[1] + ih) * row_floats;
                // (phase, start) of kw * dilation, stepped without dividing.
                int64_t phase = 0, start = 0;
                for (int64_t kw = 0; kw < g.k[2]; ++kw) {
                  for (int64_t ci = 0; ci < cin_g; ++ci) {
                    batch.add(ci * channel_floats + row + phase * count + start, ci * ksize + (kd * g.k[1] + kh) * g.k[2] + kw, run);
                  }
                  phase += step_phase;
                  start += step_start;
                  if (phase >= s) {
                    phase -= s;
                    ++start;
                  }
                }
              }
            }
            if (!batch.finish(run)) {
              // No tap reaches this row: it is the bias alone.
              for (int64_t co = 0; co < groups * cout_g; ++co) std::fill_n(yb + co * out_plane + out_row, g.out[2], bb ? bb[co] : 0.0f);
            }
          }
        }
      }
    }
  }

  // Splits `rows` input rows by phase into the scratch: phase r of row i, at
  // i * row_floats + r * count, holds for m < count input element m * stride + r - pad (zero
  // outside the row). Stride 2 has both phases made in one pass over each row.
  static void split_rows(const Geometry& g, const float* x, int64_t rows, int64_t count, int64_t row_floats, float* scratch) {
    const int64_t s = g.stride[2], pad = g.pad[2], width = g.in[2];
    if (s == 2) {
      // Odd elements sit one place after the even ones, so the odd phase starts no later and
      // ends no later than the even one: both are read in pairs over [even.begin, odd.end).
      const Span even = inside(-pad, 2, width, count), odd = inside(1 - pad, 2, width, count);
      const int64_t lo = even.begin, hi = std::max(lo, odd.end);
      for (int64_t i = 0; i < rows; ++i) {
        const float* src = x + i * width - pad;  // src[j] is padded element j
        float* e = scratch + i * row_floats;
        float* o = e + count;
        zero(e, even.begin);
        zero(o, odd.begin);
        for (int64_t m = odd.begin; m < lo; ++m) o[m] = src[2 * m + 1];
        const float* pair = src + 2 * lo;
        for (int64_t m = 0; m < hi - lo; ++m) {
          e[lo + m] = pair[2 * m];
          o[lo + m] = pair[2 * m + 1];
        }
        for (int64_t m = hi; m < even.end; ++m) e[m] = src[2 * m];
        zero(e + even.end, count - even.end);
        zero(o + std::max(odd.end, lo), count - std::max(odd.end, lo));
      }
      return;
    }
    for (int64_t r = 0; r < s; ++r) {
      const Span in = inside(r - pad, s, width, count);
      for (int64_t i = 0; i < rows; ++i) {
        float* dst = scratch + i * row_floats + r * count;
        zero(dst, in.begin);
        strided_copy(x + i * width + in.begin * s + r - pad, s, dst + in.begin, in.end - in.begin);
        zero(dst + in.end, count - in.end);
      }
    }
  }

  // Row (ci, kd, kh, kw) of the unrolled input holds, for every output position, the input
  // element that kernel tap meets there (zero in the padding).
  static void unroll(const Geometry& g, const float* xg, int64_t cin_g, float* cols) {
    const int64_t out_plane = g.out[0] * g.out[1] * g.out[2];
    const int64_t in_plane = g.in[0] * g.in[1] * g.in[2];
    for (int64_t kw = 0; kw < g.k[2]; ++kw) {
      const int64_t shift = kw * g.dil[2] - g.pad[2];
      const Span valid = inside(shift, g.stride[2], g.in[2], g.out[2]);
      for (int64_t ci = 0; ci < cin_g; ++ci) {
        const float* xp = xg + ci * in_plane;
        for (int64_t kd = 0; kd < g.k[0]; ++kd) {
          for (int64_t kh = 0; kh < g.k[1]; ++kh) {
            float* row = cols + (((ci * g.k[0] + kd) * g.k[1] + kh) * g.k[2] + kw) * out_plane;
            for (int64_t od = 0; od < g.out[0]; ++od) {
              const int64_t id = od * g.stride[0] + kd * g.dil[0] - g.pad[0];
              for (int64_t oh = 0; oh < g.out[1]; ++oh) {
                const int64_t ih = oh * g.stride[1] + kh * g.dil[1] - g.pad[1];
                float* dst = row + (od * g.out[1] + oh) * g.out[2];
                if (id < 0 || id >= g.in[0] || ih < 0 || ih >= g.in[1]) {
                  std::fill_n(dst, g.out[2], 0.0f);
                  continue;
                }
                const float* src = xp + (id * g.in[1] + ih) * g.in[2];
                std::fill_n(dst, valid.begin, 0.0f);
                strided_copy(src + valid.begin * g.stride[2] + shift, g.stride[2], dst + valid.begin, valid.end - valid.begin);
                std::fill(dst + valid.end, dst + g.out[2], 0.0f);
              }
            }
          }
        }
      }
    }
  }
};

// ConvTranspose as a gather: output position u (counted from the start of the full, unpadded
// result) along the width receives x[iw] * w[kw] wherever u = iw * stride + kw * dilation.
// With each input row spread out to one element every `stride` places, zeros between (and
// zeros around it for the reads past its ends), tap kw is a contiguous run of that row
// starting at pad - kw * dilation, so every output row is a sum of taps at unit stride.
class ConvTransposeOp final : public ConvBase {
 public:
  explicit ConvTransposeOp(const NodeDesc& n) : ConvBase(n, true) {}

  size_t scratch_floats(std::span<const Value* const> in, std::span<const Value>) const override {
    Geometry g;
    if (!geometry(in[0]->tensor.shape(), in[1]->tensor.shape(), g).ok()) return 0;
    return static_cast<size_t>(g.in_ch * g.in[0] * g.in[1] * layout(g).row);
  }

  Status run(const RunArgs& r) const override {
    const Tensor& x = *r.inputs[0];
    const Tensor& w = *r.inputs[1];
    const Tensor* b = r.inputs.size() > 2 ? r.inputs[2] : nullptr;
    Geometry g;
    TESSARON_ONNX_TRY(geometry(x.shape(), w.shape(), g));
    const int64_t cin_g = g.in_ch / g.group, cout_g = g.out_ch / g.group;
    const int64_t in_rows = g.in[0] * g.in[1];
    const int64_t out_plane = g.out[0] * g.out[1] * g.out[2];
    const int64_t ksize = g.k[0] * g.k[1] * g.k[2];
    const int64_t s = g.stride[2];
    const Layout l = layout(g);
    float* spread = r.scratch.data();
    float* y = r.outputs[0]->f32();
    for (int64_t n = 0; n < g.batch; ++n) {
      const float* xn = x.f32() + n * g.in_ch * in_rows * g.in[2];
      float* yn = y + n * g.out_ch * out_plane;
      if (l.row == 0) {
        // No input reaches the output: it is the bias alone.
        for (int64_t co = 0; co < g.out_ch; ++co) std::fill_n(yn + co * out_plane, out_plane, b ? b->f32()[co] : 0.0f);
        continue;
      }
      std::fill_n(spread, g.in_ch * in_rows * l.row, 0.0f);
      for (int64_t i = 0; i < g.in_ch * in_rows; ++i) {
        float* dst = spread + i * l.row + l.lead;
        for (int64_t iw = 0; iw < l.placed; ++iw) dst[iw * s] = xn[i * g.in[2] + iw];
      }
      for (int64_t od = 0; od < g.out[0]; ++od) {
        for (int64_t oh = 0; oh < g.out[1]; ++oh) {
          const int64_t out_row = (od * g.out[1] + oh) * g.out[2];
          // One call per output channel of a group covers that channel of every group.
          auto run = [&](const size_t* offsets, const size_t* weights, size_t count, bool accumulate) {
            for (int64_t cj = 0; cj < cout_g; ++cj) {
              kernels::table().taps({spread, static_cast<size_t>(cin_g * in_rows * l.row), offsets, w.f32() + cj * ksize,
                                     static_cast<size_t>(cin_g * cout_g * ksize), weights, count, yn + cj * out_plane + out_row,
                                     static_cast<size_t>(cout_g * out_plane), static_cast<size_t>(g.out[2]),
                                     static_cast<size_t>(g.group), b ? b->f32() + cj : nullptr, static_cast<size_t>(cout_g),
                                     accumulate});
            }
          };
          TapBatch batch;
          for (int64_t kd = 0; kd < g.k[0]; ++kd) {
            const int64_t id = source(od, kd, g, 0);
            if (id < 0) continue;
            for (int64_t kh = 0; kh < g.k[1]; ++kh) {
              const int64_t ih = source(oh, kh, g, 1);
              if (ih < 0) continue;
              for (int64_t kw = 0; kw < g.k[2]; ++kw) {
                for (int64_t ci = 0; ci < cin_g; ++ci) {
                  batch.add(((ci * g.in[0] + id) * g.in[1] + ih) * l.row + l.lead + g.pad[2] - kw * g.dil[2],
                            ci * cout_g * ksize + (kd * g.k[1] + kh) * g.k[2] + kw, run);
                }
              }
            }
          }
          if (!batch.finish(run)) {
            // No tap reaches this row: it is the bias alone.
            for (int64_t co = 0; co < g.out_ch; ++co) std::fill_n(yn + co * out_plane + out_row, g.out[2], b ? b->f32()[co] : 0.0f);
          }
        }
      }
    }
    return {};
  }

 private:
  // Each spread row holds `lead` zeros, then input element iw at iw * stride for iw < placed,
  // zeros elsewhere, `row` floats in all: enough that output ow of tap kw, at
  // lead + pad - kw * dilation + ow, is inside the row. Input elements that only reach past
  // the end of the output are left out. row is 0 when no input reaches the output.
  struct Layout {
    int64_t lead = 0, row = 0, placed = 0;
  };

  static Layout layout(const Geometry& g) {
    const int64_t span = (g.k[2] - 1) * g.dil[2];
    Layout l;
    if (g.out[2] + g.pad[2] <= 0) return l;
    l.lead = std::max<int64_t>(0, span - g.pad[2]);
    l.row = l.lead + g.pad[2] + g.out[2];
    l.placed = std::min(g.in[2], (l.row - l.lead - 1) / g.stride[2] + 1);
    return l;
  }

  // The input index along dimension d (0 depth, 1 height) that kernel tap k carries to output
  // index o, or -1 when none does.
  static int64_t source(int64_t o, int64_t k, const Geometry& g, size_t d) {
    const int64_t t = o + g.pad[d] - k * g.dil[d];
    if (t < 0 || t % g.stride[d] != 0 || t / g.stride[d] >= g.in[d]) return -1;
    return t / g.stride[d];
  }
};

// Streaming. Along the batch each item is by itself; the channel axis cannot be time. Along a
// spatial axis a convolution reads a window of (k - 1) * dilation earlier frames, and its own
// padding there is what the Delay in front of it replaces.
Result<TimeWindow> conv_window(const NodeDesc& n, const Shape& w, int64_t axis) {
  if (axis == 1) return node_error(n, "the time axis is the channel axis");
  if (axis < 2) return TimeWindow{};
  const size_t spatial = w.size() - 2;
  const auto s = static_cast<size_t>(axis - 2);
  const auto strides = attr_ints(n, "strides"), dilations = attr_ints(n, "dilations"), pads = attr_ints(n, "pads");
  const std::string auto_pad = attr_string(n, "auto_pad", "NOTSET");
  if (auto_pad == "SAME_UPPER" || auto_pad == "SAME_LOWER") return node_error(n, "automatic padding along the time axis cannot be streamed");
  const bool valid = auto_pad == "VALID";
  TimeWindow t;
  t.stride = strides.empty() ? 1 : strides[s];
  t.history = (w[static_cast<size_t>(axis)] - 1) * (dilations.empty() ? 1 : dilations[s]);
  t.pad_front = pads.empty() || valid ? 0 : pads[s];
  t.pad_back = pads.empty() || valid ? 0 : pads[s + spatial];
  return t;
}

void conv_drop_padding(NodeDesc& n, const Shape& w, int64_t axis) {
  auto pads = attr_ints(n, "pads");
  if (pads.empty()) return;
  const size_t spatial = w.size() - 2;
  const auto s = static_cast<size_t>(axis - 2);
  pads[s] = 0;
  pads[s + spatial] = 0;
  set_attr_ints(n, "pads", std::move(pads));
}

// A transposed convolution spreads every frame over the next ones: it streams only where its
// kernel, stride and padding along time leave each frame by itself.
Result<TimeWindow> conv_transpose_window(const NodeDesc& n, const Shape& w, int64_t axis) {
  if (axis == 1) return node_error(n, "the time axis is the channel axis");
  if (axis < 2) return TimeWindow{};
  const size_t spatial = w.size() - 2;
  const auto s = static_cast<size_t>(axis - 2);
  const auto strides = attr_ints(n, "strides"), pads = attr_ints(n, "pads"), out_pad = attr_ints(n, "output_padding");
  const bool local = w[static_cast<size_t>(axis)] == 1 && (strides.empty() || strides[s] == 1) &&
                     (pads.empty() || (pads[s] == 0 && pads[s + spatial] == 0)) && (out_pad.empty() || out_pad[s] == 0);
  if (!local) return node_error(n, "a transposed convolution along the time axis cannot be streamed");
  return TimeWindow{};
}

Result<std::unique_ptr<Op>> build_conv(const NodeDesc& n, int64_t) { return make_op<ConvOp>(n); }
Result<std::unique_ptr<Op>> build_conv_transpose(const NodeDesc& n, int64_t) { return make_op<ConvTransposeOp>(n); }

}  // namespace

void register_conv(OpTable& table) {
  using A = AttributeType;
  table.add("Conv", {build_conv,
                     {{"auto_pad", A::String}, {"dilations", A::Ints}, {"group", A::Int}, {"kernel_shape", A::Ints},
                      {"pads", A::Ints}, {"strides", A::Ints}},
                     {Streaming::TimeWindow, conv_window, conv_drop_padding, nullptr}});
  table.add("ConvTranspose", {build_conv_transpose,
                              {{"auto_pad", A::String}, {"dilations", A::Ints}, {"group", A::Int},
                               {"kernel_shape", A::Ints}, {"output_padding", A::Ints}, {"output_shape", A::Ints},
                               {"pads", A::Ints}, {"strides", A::Ints}},
                              {Streaming::TimeWindow, conv_transpose_window, nullptr, nullptr}});
}

}  // namespace tessaron::onnx
