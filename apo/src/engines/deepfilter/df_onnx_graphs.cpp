/*
 * Runs the encoder and the two decoders as streaming ONNX sessions behind the DfGraphs interface.
 * make_onnx_graphs describes the input shapes, prepares one session per graph and hands all three
 * to OnnxDfGraphs. For each frame, encode must run first, because the decoders take their inputs
 * from the EncoderOutputs it fills. Tensors are addressed by position, so the order of the name
 * lists in make_onnx_graphs and the indices in the class must change together.
 */
#include "apo/src/engines/deepfilter/df_onnx_graphs.h"

#include <algorithm>

#include "lib/onnx/session/session.h"

namespace tessaron::deepfilter {
namespace {

using onnx::kTimeAxis;

// Element counts of the encoder's outputs for a single frame. With 32 bands, 96 filter bins and 64
// channels, e0 is 2048, e1 1024, e2 and emb 512 each, and c0 6144.
struct Layout {
  std::int64_t erb, df, ch;
  std::int64_t e0() const { return ch * erb; }
  std::int64_t e1() const { return ch * (erb / 2); }
  std::int64_t e2() const { return ch * (erb / 4); }
  std::int64_t emb() const { return ch * (erb / 4); }
  std::int64_t c0() const { return ch * df; }
};

// Copies all of v, so the tensor must be at least as long. The sizes agree because size_out and
// the declared input shapes both derive from Layout.
void copy_in(onnx::Tensor& t, const std::vector<float>& v) {
  std::copy(v.begin(), v.end(), t.f32());
}

// Fills v only up to its present length and never grows it, so size_out has to come first.
void copy_out(const onnx::Tensor& t, std::vector<float>& v) {
  const auto f = t.floats();
  std::copy(f.begin(), f.begin() + static_cast<std::ptrdiff_t>(std::min(f.size(), v.size())), v.begin());
}

class OnnxDfGraphs : public DfGraphs {
 public:
  OnnxDfGraphs(Layout layout, onnx::StreamSession enc, onnx::StreamSession erb, onnx::StreamSession df)
      : layout_(layout), enc_(std::move(enc)), erb_(std::move(erb)), df_(std::move(df)) {}

  // A failure passes the runtime's Status on as it is: its text, made only when a run fails,
  // already names the node (and so the graph).
  onnx::Status encode(const float* feat_erb, const float* feat_spec, EncoderOutputs& out) override {
    // Input 0 is feat_erb and input 1 feat_spec, as listed in enc_inputs. The factor 2 covers the
    // real and the imaginary parts.
    std::copy(feat_erb, feat_erb + layout_.erb, enc_.input(0).f32());
    std::copy(feat_spec, feat_spec + 2 * layout_.df, enc_.input(1).f32());
    TESSARON_ONNX_TRY(enc_.run());
    // Reached only after a successful run, so a failed one leaves the previous frame's outputs in
    // place.
    size_out(out);
    copy_out(enc_.output(0), out.e0);
    copy_out(enc_.output(1), out.e1);
    copy_out(enc_.output(2), out.e2);
    copy_out(enc_.output(3), out.e3);
    copy_out(enc_.output(4), out.emb);
    copy_out(enc_.output(5), out.c0);
    // The local SNR is a single value, the last name in enc_outputs.
    out.lsnr = enc_.output(6).f32()[0];
    return {};
  }

  onnx::Status decode_erb(const EncoderOutputs& enc, float* mask) override {
    // The skip connections go in from the deepest to the shallowest, the order of erb_inputs.
    copy_in(erb_.input(0), enc.emb);
    copy_in(erb_.input(1), enc.e3);
    copy_in(erb_.input(2), enc.e2);
    copy_in(erb_.input(3), enc.e1);
    copy_in(erb_.input(4), enc.e0);
    TESSARON_ONNX_TRY(erb_.run());
    const auto m = erb_.output(0).floats();
    std::copy(m.begin(), m.begin() + layout_.erb, mask);
    return {};
  }

  onnx::Status decode_df(const EncoderOutputs& enc, float* coefs) override {
    // Same order as df_inputs: the embedding, then c0.
    copy_in(df_.input(0), enc.emb);
    copy_in(df_.input(1), enc.c0);
    TESSARON_ONNX_TRY(df_.run());
    const auto c = df_.output(0).floats();
    std::copy(c.begin(), c.end(), coefs);
    return {};
  }

 private:
  // Sized once; later frames copy into the same storage.
  void size_out(EncoderOutputs& out) const {
    out.e0.resize(static_cast<std::size_t>(layout_.e0()));
    out.e1.resize(static_cast<std::size_t>(layout_.e1()));
    out.e2.resize(static_cast<std::size_t>(layout_.e2()));
    // e3 takes e2's size because both are ch channels of erb / 4 values.
    out.e3.resize(static_cast<std::size_t>(layout_.e2()));
    out.emb.resize(static_cast<std::size_t>(layout_.emb()));
    out.c0.resize(static_cast<std::size_t>(layout_.c0()));
  }

  Layout layout_;
  onnx::StreamSession enc_, erb_, df_;
};

// Parses one graph and prepares it for streaming. The name prefixes each error so that the caller
// can tell which graph failed; session is filled only when every check has passed.
onnx::Status prepare(const std::vector<std::uint8_t>& bytes, const char* name, const std::vector<onnx::InputShape>& inputs,
                     const std::vector<std::string>& outputs, const onnx::SessionOptions& options,
                     std::optional<onnx::StreamSession>& session) {
  auto model = onnx::Model::from_bytes(bytes);
  if (!model.ok()) return onnx::Status::error(std::string(name) + ": " + model.message());
  auto prepared = onnx::StreamSession::prepare(*model, inputs, outputs, options);
  if (!prepared.ok()) return onnx::Status::error(std::string(name) + ": " + prepared.message());
  // The graphs are causal: every output belongs to the newest frame. The engine lines up the
  // look-ahead itself.
  for (std::size_t i = 0; i < outputs.size(); ++i) {
    // A delayed output would be applied to the wrong spectrum, since the engine picks its
    // reference frame from the configured look-ahead alone.
    if (prepared->delay(i) != 0) return onnx::Status::error(std::string(name) + ": output " + outputs[i] + " lags its input");
  }
  session.emplace(std::move(*prepared));
  return {};
}

}  // namespace

onnx::Result<std::unique_ptr<DfGraphs>> make_onnx_graphs(const DfPackage& package, const DfConfig& config,
                                                         onnx::WeightPrecision weights) {
  // Widened to 64 bits here, as the shapes below need.
  const Layout l{config.nb_erb, config.nb_df, config.conv_ch};
  auto input = [](const char* name, onnx::Shape shape) {
    onnx::InputShape in;
    in.name = name;
    in.shape = std::move(shape);
    return in;
  };
  std::vector<onnx::InputShape> enc_inputs;
  enc_inputs.push_back(input("feat_erb", {1, 1, kTimeAxis, l.erb}));
  enc_inputs.push_back(input("feat_spec", {1, 2, kTimeAxis, l.df}));
  std::vector<onnx::InputShape> erb_inputs;
  erb_inputs.push_back(input("emb", {1, kTimeAxis, l.emb()}));
  erb_inputs.push_back(input("e3", {1, l.ch, kTimeAxis, l.erb / 4}));
  erb_inputs.push_back(input("e2", {1, l.ch, kTimeAxis, l.erb / 4}));
  erb_inputs.push_back(input("e1", {1, l.ch, kTimeAxis, l.erb / 2}));
  erb_inputs.push_back(input("e0", {1, l.ch, kTimeAxis, l.erb}));
  std::vector<onnx::InputShape> df_inputs;
  df_inputs.push_back(input("emb", {1, kTimeAxis, l.emb()}));
  df_inputs.push_back(input("c0", {1, l.ch, kTimeAxis, l.df}));
  // These positions are the indices 0 to 6 that encode reads.
  const std::vector<std::string> enc_outputs = {"e0", "e1", "e2", "e3", "emb", "c0", "lsnr"};

  onnx::SessionOptions options;
  options.weight_precision = weights;
  // Optional, so that each session can stay empty until prepare succeeds.
  std::optional<onnx::StreamSession> enc, erb, df;
  TESSARON_ONNX_TRY(prepare(package.encoder, "enc.onnx", enc_inputs, enc_outputs, options, enc));
  TESSARON_ONNX_TRY(prepare(package.erb_decoder, "erb_dec.onnx", erb_inputs, {"m"}, options, erb));
  TESSARON_ONNX_TRY(prepare(package.df_decoder, "df_dec.onnx", df_inputs, {"coefs"}, options, df));
  // All three hold a session here, because a failed prepare has already returned.
  return std::unique_ptr<DfGraphs>(std::make_unique<OnnxDfGraphs>(l, std::move(*enc), std::move(*erb), std::move(*df)));
}

}  // namespace tessaron::deepfilter
