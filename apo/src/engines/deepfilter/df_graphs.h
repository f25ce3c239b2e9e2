#pragma once
// The three neural graphs of the model, each advanced by one frame per call with its streaming
// state kept between calls. The engine around them does not care how they are run.

#include <cstdint>
#include <memory>
#include <vector>

#include "lib/onnx/core/status.h"

namespace tessaron::deepfilter {

// Sizes for the embedded configuration: nb_erb 32, nb_df 96, conv_ch 64, embedding 512.
struct EncoderOutputs {
  std::vector<float> e0, e1, e2, e3, emb, c0;
  float lsnr = 0.0f;
};

class DfGraphs {
 public:
  virtual ~DfGraphs() = default;
  // feat_erb: nb_erb values; feat_spec: nb_df real parts then nb_df imaginary parts.
  // Each call runs on the denoiser's worker once per frame: a success carries no text.
  virtual onnx::Status encode(const float* feat_erb, const float* feat_spec, EncoderOutputs& out) = 0;
  // mask: nb_erb gains in [0, 1].
  virtual onnx::Status decode_erb(const EncoderOutputs& enc, float* mask) = 0;
  // coefs: nb_df x df_order complex taps, real and imaginary interleaved.
  virtual onnx::Status decode_df(const EncoderOutputs& enc, float* coefs) = 0;
};

}  // namespace tessaron::deepfilter
