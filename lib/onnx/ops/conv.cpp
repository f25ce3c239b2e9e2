// Conv and ConvTranspose over 1 to 3 spatial dimensions, f32. Both work on a 3-D view: fewer
// spatial dimensions get leading extents of 1, so one loop nest serves every rank.
#include <algorithm>
#include <array>

#include "lib/onnx/ops/families.h"
#include "lib/onnx/ops/kernels.h"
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
  size_t spatial = 0;
};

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
    if (transposed_) {
      if (w[0] != g.in_ch) return fail("weights do not match the input channels");
      g.out_ch = w[1] * g.group;
    } else {
      if (w[1] * g.group != g.in_ch) return fail("weights do not match the input channels");
      if (w[0] % g.group != 0) return fail("group does not divide the output channels");
      g.out_ch = w[0];
    }
    const size_t off = 3 - g.spatial;
    std::array<int64_t, 3> pad_end{0, 0, 0}, out_pad{0, 0, 0};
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
      if (!a_.output_padding.empty()) out_pad[v] = a_.output_padding.size() == g.spatial ? a_.output_padding[d] : 0;
      const int64_t span = (g.k[v] - 1) * g.dil[v] + 1;
      const bool same = a_.auto_pad == "SAME_UPPER" || a_.auto_pad == "SAME_LOWER";
      const bool upper = a_.auto_pad == "SAME_UPPER";
      if (a_.auto_pad == "VALID") g.pad[v] = pad_end[v] = 0;
      if (!transposed_) {
        if (same) {
          g.out[v] = (g.in[v] + g.stride[v] - 1) / g.stride[v];
          const int64_t total = std::max<int64_t>(0, (g.out[v] - 1) * g.stride[v] + span - g.in[v]);
          g.pad[v] = upper ? total / 2 : total - total / 2;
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
    if (!geometry(in[0]->tensor.shape(), in[1]->tensor.shape(), g).ok() || already_unrolled(g) || depthwise(g)) return 0;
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
    if (depthwise(g)) return run_depthwise(g, x.f32(), w.f32(), b ? b->f32() : nullptr, r.outputs[0]->f32());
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

  // One input and one output channel per group: a small filter per channel, done directly.
  static bool depthwise(const Geometry& g) { return g.group == g.in_ch && g.out_ch == g.in_ch && g.group > 1; }

  static Status run_depthwise(const Geometry& g, const float* x, const float* w, const float* b, float* y) {
    const int64_t in_plane = g.in[0] * g.in[1] * g.in[2];
    const int64_t out_plane = g.out[0] * g.out[1] * g.out[2];
    const int64_t ksize = g.k[0] * g.k[1] * g.k[2];
    for (int64_t c = 0; c < g.batch * g.in_ch; ++c) {
      const float* xp = x + c * in_plane;
      const float* wc = w + (c % g.in_ch) * ksize;
      float* yp = y + c * out_plane;
      std::fill_n(yp, out_plane, b ? b[c % g.in_ch] : 0.0f);
      for (int64_t kd = 0; kd < g.k[0]; ++kd) {
        for (int64_t kh = 0; kh < g.k[1]; ++kh) {
          for (int64_t kw = 0; kw < g.k[2]; ++kw) {
            const float wv = wc[(kd * g.k[1] + kh) * g.k[2] + kw];
            const int64_t shift = kw * g.dil[2] - g.pad[2];
            const int64_t ow0 = shift >= 0 ? 0 : std::min(g.out[2], (-shift + g.stride[2] - 1) / g.stride[2]);
            const int64_t ow1 = g.in[2] - 1 - shift < 0 ? -1 : std::min(g.out[2] - 1, (g.in[2] - 1 - shift) / g.stride[2]);
            for (int64_t od = 0; od < g.out[0]; ++od) {
              const int64_t id = od * g.stride[0] + kd * g.dil[0] - g.pad[0];
              if (id < 0 || id >= g.in[0]) continue;
              for (int64_t oh = 0; oh < g.out[1]; ++oh) {
                const int64_t ih = oh * g.stride[1] + kh * g.dil[1] - g.pad[1];
                if (ih < 0 || ih >= g.in[1]) continue;
                const float* xr = xp + (id * g.in[1] + ih) * g.in[2] + shift;
                float* yr = yp + (od * g.out[1] + oh) * g.out[2];
                for (int64_t ow = ow0; ow <= ow1; ++ow) yr[ow] += wv * xr[ow * g.stride[2]];
              }
            }
          }
        }
      }
    }
    return {};
  }

  // Row (ci, kd, kh, kw) of the unrolled input holds, for every output position, the input
  // element that kernel tap meets there (zero in the padding).
  static void unroll(const Geometry& g, const float* xg, int64_t cin_g, float* cols) {
    const int64_t out_plane = g.out[0] * g.out[1] * g.out[2];
    const int64_t in_plane = g.in[0] * g.in[1] * g.in[2];
    float* row = cols;
    for (int64_t ci = 0; ci < cin_g; ++ci) {
      const float* xp = xg + ci * in_plane;
      for (int64_t kd = 0; kd < g.k[0]; ++kd) {
        for (int64_t kh = 0; kh < g.k[1]; ++kh) {
          for (int64_t kw = 0; kw < g.k[2]; ++kw, row += out_plane) {
            const int64_t shift = kw * g.dil[2] - g.pad[2];
            const int64_t ow0 = shift >= 0 ? 0 : std::min(g.out[2], (-shift + g.stride[2] - 1) / g.stride[2]);
            const int64_t ow1 = g.in[2] - 1 - shift < 0 ? -1 : std::min(g.out[2] - 1, (g.in[2] - 1 - shift) / g.stride[2]);
            for (int64_t od = 0; od < g.out[0]; ++od) {
              const int64_t id = od * g.stride[0] + kd * g.dil[0] - g.pad[0];
              for (int64_t oh = 0; oh < g.out[1]; ++oh) {
                const int64_t ih = oh * g.stride[1] + kh * g.dil[1] - g.pad[1];
                float* dst = row + (od * g.out[1] + oh) * g.out[2];
                if (id < 0 || id >= g.in[0] || ih < 0 || ih >= g.in[1] || ow1 < ow0) {
                  std::fill_n(dst, g.out[2], 0.0f);
                  continue;
                }
                const float* src = xp + (id * g.in[1] + ih) * g.in[2];
                std::fill_n(dst, ow0, 0.0f);
                for (int64_t ow = ow0; ow <= ow1; ++ow) dst[ow] = src[ow * g.stride[2] + shift];
                std::fill(dst + ow1 + 1, dst + g.out[2], 0.0f);
              }
            }
          }
        }
      }
    }
  }
};

class ConvTransposeOp final : public ConvBase {
 public:
  explicit ConvTransposeOp(const NodeDesc& n) : ConvBase(n, true) {}

  Status run(const RunArgs& r) const override {
    const Tensor& x = *r.inputs[0];
    const Tensor& w = *r.inputs[1];
    const Tensor* b = r.inputs.size() > 2 ? r.inputs[2] : nullptr;
    Geometry g;
    TESSARON_ONNX_TRY(geometry(x.shape(), w.shape(), g));
    const int64_t cin_g = g.in_ch / g.group, cout_g = g.out_ch / g.group;
    const int64_t in_plane = g.in[0] * g.in[1] * g.in[2];
    const int64_t out_plane = g.out[0] * g.out[1] * g.out[2];
    const int64_t ksize = g.k[0] * g.k[1] * g.k[2];
    float* y = r.outputs[0]->f32();
    for (int64_t n = 0; n < g.batch; ++n) {
      for (int64_t co = 0; co < g.out_ch; ++co) {
        std::fill_n(y + (n * g.out_ch + co) * out_plane, out_plane, b ? b->f32()[co] : 0.0f);
      }
      for (int64_t ci = 0; ci < g.in_ch; ++ci) {
        const int64_t grp = ci / cin_g;
        const float* xp = x.f32() + (n * g.in_ch + ci) * in_plane;
        for (int64_t cj = 0; cj < cout_g; ++cj) {
          const int64_t co = grp * cout_g + cj;
          float* yp = y + (n * g.out_ch + co) * out_plane;
          const float* wk = w.f32() + (ci * cout_g + cj) * ksize;
          for (int64_t kd = 0; kd < g.k[0]; ++kd) {
            for (int64_t kh = 0; kh < g.k[1]; ++kh) {
              for (int64_t kw = 0; kw < g.k[2]; ++kw) {
                scatter(g, xp, yp, wk[(kd * g.k[1] + kh) * g.k[2] + kw], kd, kh, kw);
              }
            }
          }
        }
      }
    }
    return {};
  }

 private:
  static void scatter(const Geometry& g, const float* xp, float* yp, float wv, int64_t kd, int64_t kh, int64_t kw) {
    for (int64_t id = 0; id < g.in[0]; ++id) {
      const int64_t od = id * g.stride[0] + kd * g.dil[0] - g.pad[0];
      if (od < 0 || od >= g.out[0]) continue;
      for (int64_t ih = 0; ih < g.in[1]; ++ih) {
        const int64_t oh = ih * g.stride[1] + kh * g.dil[1] - g.pad[1];
        if (oh < 0 || oh >= g.out[1]) continue;
        const float* xr = xp + (id * g.in[1] + ih) * g.in[2];
        float* yr = yp + (od * g.out[1] + oh) * g.out[2];
        for (int64_t iw = 0; iw < g.in[2]; ++iw) {
          const int64_t ow = iw * g.stride[2] + kw * g.dil[2] - g.pad[2];
          if (ow >= 0 && ow < g.out[2]) yr[ow] += wv * xr[iw];
        }
      }
    }
  }
};

Result<std::unique_ptr<Op>> build_conv(const NodeDesc& n, int64_t) { return make_op<ConvOp>(n); }
Result<std::unique_ptr<Op>> build_conv_transpose(const NodeDesc& n, int64_t) { return make_op<ConvTransposeOp>(n); }

}  // namespace

void register_conv(OpTable& table) {
  table.add("Conv", build_conv);
  table.add("ConvTranspose", build_conv_transpose);
}

}  // namespace tessaron::onnx
