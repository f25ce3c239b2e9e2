/*
 * Checks how a weight blob is turned into a model: the embedded bytes are compared with the
 * weights file, the parsed shapes and views with known values, and damaged copies with the error,
 * layer and message they must produce. Corruption cases start from a fresh copy of the shipped
 * blob, while the chaining and truncation cases build blobs from shape lists. Each layer is a
 * three-byte header (inputs, outputs, activation) followed by its weights and biases, so header
 * positions follow from the shapes before them.
 */
#include "apo/src/engines/rnnoise/rnn_model.h"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "apo/src/engines/rnnoise/tests/blob_builder.h"

namespace tessaron::rnnoise {
namespace {

using testing::build_blob;
using testing::header_offset;
using testing::shipped_shapes;
using testing::small_shapes;

// A file that cannot be opened yields an empty vector and not an error, so the caller has to check
// the size.
std::vector<std::uint8_t> read_file(const char* path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Copies the bytes so that a test can edit and resize them without touching the embedded blob.
std::vector<std::uint8_t> shipped_copy() {
  auto blob = embedded_rnn_model_blob();
  return {blob.begin(), blob.end()};
}

TEST(RnnModel, EmbeddedBlobIsTheModelFileByteForByte) {
  const auto file = read_file(TESSARON_RNNOISE_WEIGHTS_PATH);
  // 87521 is the sum over the six layers of header plus payload: 1035 + 3531 + 20019 + 60771 +
  // 2137 + 28.
  ASSERT_EQ(file.size(), 87521u) << "cannot read " << TESSARON_RNNOISE_WEIGHTS_PATH;
  EXPECT_EQ(shipped_copy(), file);
}

TEST(RnnModel, ShippedBlobParsesIntoTheTrainedShapes) {
  const ModelParse parsed = parse_rnn_model(embedded_rnn_model_blob());
  ASSERT_TRUE(parsed.model) << parsed.message;
  EXPECT_EQ(parsed.error, ModelError::None);
  EXPECT_TRUE(parsed.message.empty());
  const RnnModel& m = *parsed.model;
  EXPECT_EQ(m.input_dense.inputs, 42);
  EXPECT_EQ(m.input_dense.outputs, 24);
  EXPECT_EQ(m.input_dense.activation, Activation::Tanh);
  EXPECT_EQ(m.voice_gru.outputs, 24);
  EXPECT_EQ(m.noise_gru.inputs, 90);
  EXPECT_EQ(m.noise_gru.outputs, 48);
  EXPECT_EQ(m.denoise_gru.inputs, 114);
  EXPECT_EQ(m.denoise_gru.outputs, 96);
  EXPECT_EQ(m.denoise_gru.activation, Activation::Relu);
  EXPECT_EQ(m.denoise_output.outputs, 22);
  EXPECT_EQ(m.denoise_output.activation, Activation::Sigmoid);
  EXPECT_EQ(m.voice_output.inputs, 24);
  EXPECT_EQ(m.voice_output.outputs, 1);
  // A GRU has three weight columns per output (update gate, reset gate, candidate), so 96 outputs
  // give rows of 288, one row per input here and one per state unit in the recurrent weights.
  EXPECT_EQ(m.denoise_gru.input_weights.size(), 114u * 288u);
  EXPECT_EQ(m.denoise_gru.recurrent_weights.size(), 96u * 288u);
  // The views land on the right bytes: the last bias byte is the blob's last byte.
  EXPECT_EQ(static_cast<std::uint8_t>(m.voice_output.bias[0]), embedded_rnn_model_blob().back());
  // The header of the input dense layer is 3 bytes; its first weight follows.
  EXPECT_EQ(static_cast<std::uint8_t>(m.input_dense.weights[0]), embedded_rnn_model_blob()[3]);
  // The cached embedded model is the same parse.
  EXPECT_EQ(embedded_rnn_model().denoise_gru.bias.data(), m.denoise_gru.bias.data());
}

// The noise GRU reads dense outputs, voice state and features (3 + 2 + 42 = 47); the denoise GRU
// reads voice state, noise state and features (2 + 1 + 42 = 45).
TEST(RnnModel, ChainingIsByRuleNotByTheShippedSizes) {
  const auto blob = build_blob(small_shapes());
  const ModelParse parsed = parse_rnn_model(blob);
  ASSERT_TRUE(parsed.model) << parsed.message;
  EXPECT_EQ(parsed.model->noise_gru.inputs, 47);
  EXPECT_EQ(parsed.model->denoise_gru.outputs, 2);
}

struct Corruption {
  const char* name;
  // Edits a copy of the shipped blob.
  void (*edit)(std::vector<std::uint8_t>& blob);
  ModelError error;
  // Zero-based index of the layer the parser must blame, or -1 when the six layers are fine and
  // the fault lies after them.
  int layer;
};

// Field 0 is inputs, 1 outputs and 2 activation. The offset assumes the shipped shapes, so the
// blob must still have its original layout up to that header. Negative values are stored as signed
// bytes: -42 becomes 0xD6.
void set_byte(std::vector<std::uint8_t>& blob, std::size_t layer, std::size_t field, int value) {
  blob[header_offset(shipped_shapes(), layer) + field] = static_cast<std::uint8_t>(static_cast<std::int8_t>(value));
}

// Header edits leave the payload as it was, so a changed size also shifts where the next layer
// would start. The expected errors therefore fix the order of checks: a voice output with 96
// inputs needs 97 payload bytes where 25 remain, yet must be reported as a shape mismatch and not
// as truncation. The cut at 50000 falls in layer 3, which spans bytes 24585 to 85355.
const Corruption kCorruptions[] = {
    {"empty", [](auto& b) { b.clear(); }, ModelError::Truncated, 0},
    {"header cut short", [](auto& b) { b.resize(2); }, ModelError::Truncated, 0},
    {"one byte short", [](auto& b) { b.pop_back(); }, ModelError::Truncated, 5},
    {"cut inside the denoise GRU", [](auto& b) { b.resize(50000); }, ModelError::Truncated, 3},
    {"cut right after a header", [](auto& b) { b.resize(header_offset(shipped_shapes(), 2) + 3); },
     ModelError::Truncated, 2},
    {"negative inputs", [](auto& b) { set_byte(b, 0, 0, -42); }, ModelError::NegativeSize, 0},
    {"negative outputs", [](auto& b) { set_byte(b, 2, 1, -1); }, ModelError::NegativeSize, 2},
    {"activation 3", [](auto& b) { set_byte(b, 1, 2, 3); }, ModelError::BadActivation, 1},
    {"activation -1", [](auto& b) { set_byte(b, 4, 2, -1); }, ModelError::BadActivation, 4},
    {"input dense takes 41 features", [](auto& b) { set_byte(b, 0, 0, 41); }, ModelError::ShapeMismatch, 0},
    {"voice GRU inputs differ from the dense outputs", [](auto& b) { set_byte(b, 1, 0, 23); },
     ModelError::ShapeMismatch, 1},
    {"noise GRU misses a feature", [](auto& b) { set_byte(b, 2, 0, 89); }, ModelError::ShapeMismatch, 2},
    {"denoise GRU inputs off by one", [](auto& b) { set_byte(b, 3, 0, 115); }, ModelError::ShapeMismatch, 3},
    {"21 gains", [](auto& b) { set_byte(b, 4, 1, 21); }, ModelError::ShapeMismatch, 4},
    {"two voice outputs", [](auto& b) { set_byte(b, 5, 1, 2); }, ModelError::ShapeMismatch, 5},
    {"voice output reads the denoise state", [](auto& b) { set_byte(b, 5, 0, 96); }, ModelError::ShapeMismatch, 5},
    {"one trailing byte", [](auto& b) { b.push_back(0); }, ModelError::TrailingBytes, -1},
    {"a seventh layer", [](auto& b) { b.insert(b.end(), {1, 1, 0, 5, 5}); }, ModelError::TrailingBytes, -1},
};

TEST(RnnModel, RejectsEveryCorruptedCopyWithItsReason) {
  for (const auto& c : kCorruptions) {
    SCOPED_TRACE(c.name);
    auto blob = shipped_copy();
    c.edit(blob);
    const auto before = blob;
    const ModelParse parsed = parse_rnn_model(blob);
    EXPECT_FALSE(parsed.model);
    EXPECT_EQ(parsed.error, c.error) << parsed.message;
    EXPECT_EQ(parsed.layer, c.layer) << parsed.message;
    EXPECT_NE(parsed.message.find("RNNoise model rejected"), std::string::npos) << parsed.message;
    // Messages count layers from one, while the layer field counts from zero.
    if (c.layer >= 0) {
      EXPECT_NE(parsed.message.find("layer " + std::to_string(c.layer + 1)), std::string::npos) << parsed.message;
    }
    EXPECT_EQ(blob, before);  // the parser only reads
  }
}

// Blobs whose byte counts agree with their headers but whose layers do not chain.
TEST(RnnModel, RejectsSelfConsistentBlobsThatDoNotChain) {
  struct Case {
    const char* name;
    std::size_t layer;
    int inputs;
    int outputs;
  };
  // Only the outputs really change; the inputs repeat the shipped values. With 25 voice outputs,
  // for example, the noise GRU would need 24 + 25 + 42 = 91 inputs but its header still says 90.
  const Case cases[] = {
      {"input dense widened, voice GRU unchanged", 0, 42, 25},
      {"voice GRU widened, noise GRU unchanged", 1, 24, 25},
      {"noise GRU widened, denoise GRU unchanged", 2, 90, 47},
      {"denoise GRU widened, its output unchanged", 3, 114, 95},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto shapes = shipped_shapes();
    shapes[c.layer].inputs = c.inputs;
    shapes[c.layer].outputs = c.outputs;
    const auto blob = build_blob(shapes);
    const ModelParse parsed = parse_rnn_model(blob);
    EXPECT_FALSE(parsed.model);
    EXPECT_EQ(parsed.error, ModelError::ShapeMismatch) << parsed.message;
    // The altered layer is valid by itself, so the blame must fall on a later layer that reads its
    // outputs.
    EXPECT_GT(parsed.layer, static_cast<int>(c.layer)) << parsed.message;
  }
}

// The small blob has 687 bytes, few enough to try every shorter prefix, including the empty one.
// Its shapes chain, so running out of bytes is the only reason left to reject it.
TEST(RnnModel, EveryTruncationOfASmallModelIsRejected) {
  const auto blob = build_blob(small_shapes());
  for (std::size_t n = 0; n < blob.size(); ++n) {
    const ModelParse parsed = parse_rnn_model(std::span<const unsigned char>(blob.data(), n));
    ASSERT_FALSE(parsed.model) << n;
    EXPECT_EQ(parsed.error, ModelError::Truncated) << n << ": " << parsed.message;
  }
}

}  // namespace
}  // namespace tessaron::rnnoise
