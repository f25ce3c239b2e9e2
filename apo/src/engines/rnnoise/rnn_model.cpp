/*
 * Turns a byte blob into the six layers of the network, or into an error that names the layer and
 * the reason. The parser walks the blob once, front to back; each layer is a three-byte header
 * followed by its weights and biases. Sizes read from one layer set the input count demanded of
 * later ones, so layers must be parsed in order. The embedded model goes through the same parser,
 * once, on first use.
 */
#include "apo/src/engines/rnnoise/rnn_model.h"

#include <cstdlib>

#include "apo/src/engines/rnnoise/rnnoise_layout.h"
#include "embedded/tessaron_rnnoise_weights.h"

namespace tessaron::rnnoise {
namespace {

constexpr const char* kLayerNames[6] = {"input dense", "voice GRU",      "noise GRU",
                                        "denoise GRU", "denoise output", "voice output"};

// A forward cursor with no bounds checks of its own: callers compare remaining() with what they
// need before calling byte() or take().
class BlobReader {
 public:
  explicit BlobReader(std::span<const unsigned char> blob) : blob_(blob) {}

  std::size_t remaining() const { return blob_.size() - pos_; }
  std::size_t position() const { return pos_; }

  // Bytes are read as signed, so a size can be at most 127, and 0x80 or above turns negative.
  std::int8_t byte() { return static_cast<std::int8_t>(blob_[pos_++]); }

  // Returns a view into the blob, not a copy, so the blob must outlive whoever keeps the span.
  std::span<const std::int8_t> take(std::size_t n) {
    auto* first = reinterpret_cast<const std::int8_t*>(blob_.data() + pos_);
    pos_ += n;
    return {first, n};
  }

 private:
  std::span<const unsigned char> blob_;
  std::size_t pos_ = 0;
};

struct Header {
  int inputs;
  int outputs;
  Activation activation;
};

class Parser {
 public:
  explicit Parser(std::span<const unsigned char> blob) : reader_(blob) {}

  // Stops at the first layer that fails. The partly filled model is then dropped, because fail()
  // builds a fresh result without one.
  ModelParse run() {
    RnnModel m;
    const int features = static_cast<int>(kFeatures);
    const int gains = static_cast<int>(kBands);
    // Each layer's expected inputs follow from the layers before it; -1 leaves a count free.
    if (!dense(0, m.input_dense, features, -1)) return fail();
    if (!gru(1, m.voice_gru, m.input_dense.outputs)) return fail();
    // This GRU takes the dense output, the voice GRU output and the raw features together, so its
    // input count is the sum of the three.
    if (!gru(2, m.noise_gru, m.input_dense.outputs + m.voice_gru.outputs + features)) return fail();
    if (!gru(3, m.denoise_gru, m.voice_gru.outputs + m.noise_gru.outputs + features)) return fail();
    if (!dense(4, m.denoise_output, m.denoise_gru.outputs, gains)) return fail();
    // The voice output branches off the voice GRU, not off the layer parsed just before it.
    if (!dense(5, m.voice_output, m.voice_gru.outputs, 1)) return fail();
    if (reader_.remaining() != 0) {
      error_ = ModelError::TrailingBytes;
      // No single layer is to blame here, and -1 makes fail() leave out the layer prefix.
      layer_ = -1;
      message_ = std::to_string(reader_.remaining()) + " bytes left after the last layer (at offset " +
                 std::to_string(reader_.position()) + ")";
      return fail();
    }
    ModelParse result;
    result.model = m;
    return result;
  }

 private:
  bool header(int layer, Header& h, int expected_inputs, int expected_outputs) {
    // Recorded before any check, so that every failure below, and those in the caller's weight
    // check, name this layer.
    layer_ = layer;
    if (reader_.remaining() < 3) return truncated("its header");
    h.inputs = reader_.byte();
    h.outputs = reader_.byte();
    const int activation = reader_.byte();
    // Tested before the callers convert the sizes to std::size_t, where a negative count would
    // become huge.
    if (h.inputs < 0 || h.outputs < 0) {
      error_ = ModelError::NegativeSize;
      message_ = "negative size (" + std::to_string(h.inputs) + " inputs, " + std::to_string(h.outputs) +
                 " outputs)";
      return false;
    }
    // Only 0 to 2 may reach the cast to Activation.
    if (activation < 0 || activation > 2) {
      error_ = ModelError::BadActivation;
      message_ = "unknown activation " + std::to_string(activation);
      return false;
    }
    h.activation = static_cast<Activation>(activation);
    if (h.inputs != expected_inputs) return mismatch("inputs", expected_inputs, h.inputs);
    if (expected_outputs >= 0 && h.outputs != expected_outputs)
      return mismatch("outputs", expected_outputs, h.outputs);
    return true;
  }

  bool dense(int layer, DenseLayer& d, int expected_inputs, int expected_outputs) {
    Header h{};
    if (!header(layer, h, expected_inputs, expected_outputs)) return false;
    const auto n_in = static_cast<std::size_t>(h.inputs);
    const auto n_out = static_cast<std::size_t>(h.outputs);
    // One weight per input and output pair, plus one bias per output. Sizes of at most 127 keep
    // the sum at or below 16256, so it cannot overflow.
    if (reader_.remaining() < n_in * n_out + n_out) return truncated("its weights");
    d.inputs = h.inputs;
    d.outputs = h.outputs;
    d.activation = h.activation;
    d.weights = reader_.take(n_in * n_out);
    d.bias = reader_.take(n_out);
    return true;
  }

  bool gru(int layer, GruLayer& g, int expected_inputs) {
    Header h{};
    if (!header(layer, h, expected_inputs, -1)) return false;
    const auto n_in = static_cast<std::size_t>(h.inputs);
    const auto n = static_cast<std::size_t>(h.outputs);
    // A GRU has three sets of weights (update gate, reset gate, candidate state), hence the factor
    // 3 in each term. With 10 inputs and 4 outputs: 120 input weights + 48 recurrent weights + 12
    // biases = 180 bytes.
    if (reader_.remaining() < n_in * 3 * n + n * 3 * n + 3 * n) return truncated("its weights");
    g.inputs = h.inputs;
    g.outputs = h.outputs;
    g.activation = h.activation;
    // The order of the three takes is the blob's layout; swapping them would still pass the size
    // check but mix up the weights.
    g.input_weights = reader_.take(n_in * 3 * n);
    g.recurrent_weights = reader_.take(n * 3 * n);
    g.bias = reader_.take(3 * n);
    return true;
  }

  bool truncated(const char* what) {
    error_ = ModelError::Truncated;
    message_ = std::string("blob ends inside ") + what + " (" + std::to_string(reader_.remaining()) +
               " bytes left at offset " + std::to_string(reader_.position()) + ")";
    return false;
  }

  bool mismatch(const char* what, int expected, int found) {
    error_ = ModelError::ShapeMismatch;
    message_ = std::string("expected ") + std::to_string(expected) + " " + what + ", found " +
               std::to_string(found);
    return false;
  }

  // Expects error_, layer_ and message_ to be set already by the check that failed. Layers count
  // from 0 inside and from 1 in the text, so layer_ 2 reads "layer 3 (noise GRU)".
  ModelParse fail() {
    ModelParse result;
    result.error = error_;
    result.layer = layer_;
    result.message = "RNNoise model rejected: " +
                     (layer_ >= 0 ? std::string("layer ") + std::to_string(layer_ + 1) + " (" +
                                        kLayerNames[layer_] + "): "
                                  : std::string()) +
                     message_;
    return result;
  }

  BlobReader reader_;
  ModelError error_ = ModelError::None;
  int layer_ = -1;
  std::string message_;
};

}  // namespace

ModelParse parse_rnn_model(std::span<const unsigned char> blob) { return Parser(blob).run(); }

std::span<const unsigned char> embedded_rnn_model_blob() noexcept { return tessaron_rnnoise_weights_bytes(); }

// Later calls return the same object. A blob that does not parse ends the process on the first
// call, so callers have no error to handle.
const RnnModel& embedded_rnn_model() {
  static const RnnModel model = [] {
    ModelParse parsed = parse_rnn_model(embedded_rnn_model_blob());
    // The module writes no diagnostics; the parser's tests name the reason.
    if (!parsed.model) std::abort();
    return *parsed.model;
  }();
  return model;
}

}  // namespace tessaron::rnnoise
