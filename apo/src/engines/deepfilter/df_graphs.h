#pragma once
// The three neural graphs of the model, each advanced by one frame per call with its streaming
// state kept between calls. The engine around them does not care how they are run.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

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
  virtual bool encode(const float* feat_erb, const float* feat_spec, EncoderOutputs& out, std::string& error) = 0;
  // mask: nb_erb gains in [0, 1].
  virtual bool decode_erb(const EncoderOutputs& enc, float* mask, std::string& error) = 0;
  // coefs: nb_df x df_order complex taps, real and imaginary interleaved.
  virtual bool decode_df(const EncoderOutputs& enc, float* coefs, std::string& error) = 0;
};

}  // namespace tessaron::deepfilter
