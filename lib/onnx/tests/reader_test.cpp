// The model reader on well-formed, truncated, corrupted and hand-broken bytes: every failure
// is an error value with a message, never a crash or an out-of-bounds read.
#include <gtest/gtest.h>

#include "lib/onnx/reader/model_reader.h"
#include "lib/onnx/session/session.h"
#include "lib/onnx/tests/frames.h"
#include "lib/onnx/tests/proto_writer.h"
#include "lib/onnx/tests/test_files.h"

namespace tessaron::onnx {
namespace {

using namespace testing;

TEST(OnnxReader, HandWrittenModelLoadsAndRuns) {
  // The bias of shape {3} is broadcast over both rows of x, so this covers loading an initializer
  // as well as running the node.
  const Bytes bytes = one_node_model("Add", {2, 3}, {float_tensor("bias", {3}, {1.0f, -2.0f, 0.5f})}, {"bias"});
  auto model = Model::from_bytes(bytes);
  ASSERT_TRUE(model.ok()) << model.message();
  EXPECT_EQ(model->graph().nodes.at(0).op_type, "Add");
  auto session = Session::prepare(*model, {{"x", {2, 3}}}, {"y"});
  ASSERT_TRUE(session.ok()) << session.message();
  for (int i = 0; i < 6; ++i) session->input(0).floats()[static_cast<size_t>(i)] = static_cast<float>(i);
  ASSERT_TRUE(session->run().ok());
  // x holds 0 to 5, so the second row is 3 + 1, 4 - 2 and 5 + 0.5. All these values are exact in
  // binary floating point, which is why the check can use plain equality.
  const std::vector<float> want = {1.0f, -1.0f, 2.5f, 4.0f, 2.0f, 5.5f};
  for (size_t i = 0; i < want.size(); ++i) EXPECT_EQ(session->output(0).floats()[i], want[i]);
}

TEST(OnnxReader, BrokenBytesGiveErrorsThatSayWhat) {
  struct Case {
    const char* what;
    Bytes bytes;
    // Only this part of the message has to appear, which ties each case to its intended failure
    // without fixing the full wording.
    const char* message_part;
  };
  // Puts the edited tensor into an otherwise well-formed Add model. The node also takes "b" as its
  // second input, so the tensor is the only thing wrong.
  auto tensor_with = [](auto edit) {
    Bytes t = edit();
    return one_node_model("Add", {3}, {t}, {"b"});
  };
  std::vector<Case> cases = {
      {"empty input", {}, "no graph"},
      {"varint longer than ten bytes", Bytes(12, 0xff), "bad field key"},
      {"length beyond the end", [] {
         Bytes b;
         // The key announces field 7 as length-delimited and the length says 1000, but a single
         // byte follows.
         put_key(b, 7, 2);
         put_varint(b, 1000);
         b.push_back(0);
         return b;
       }(), "truncated"},
      {"field number zero", Bytes{0x02, 0x00}, "bad field key"},
      {"wire type 7", Bytes{0x0f}, "bad field key"},
      {"group wire type", Bytes{0x0b, 0x0c}, "truncated"},
      {"raw data shorter than the shape", tensor_with([] {
         Bytes t;
         put_int(t, 1, 3);
         put_int(t, 2, 1);
         put_string(t, 8, "b");
         // Three f32 values need 12 bytes, and only 8 are given.
         return put_bytes(t, 9, Bytes(8, 0));
       }), "does not match its shape"},
      {"negative dimension", tensor_with([] {
         Bytes t;
         put_int(t, 1, -3);
         put_int(t, 2, 1);
         put_string(t, 8, "b");
         return t;
       }), "negative dimension"},
      {"dimensions whose product overflows", tensor_with([] {
         Bytes t;
         // Four dimensions of 2^40 multiply to 2^160, far beyond 64 bits, so the element count
         // must be checked while multiplying rather than afterwards.
         for (int i = 0; i < 4; ++i) put_int(t, 1, int64_t{1} << 40);
         put_int(t, 2, 1);
         put_string(t, 8, "b");
         return t;
       }), "too large"},
      {"data in an external file", tensor_with([] {
         Bytes t;
         put_int(t, 1, 3);
         put_int(t, 2, 1);
         put_string(t, 8, "b");
         // In ONNX, field 14 is the data location and 1 means external, so the tensor carries no
         // values of its own.
         return put_int(t, 14, 1);
       }), "external file"},
      {"unsupported element type", tensor_with([] {
         Bytes t;
         put_int(t, 1, 3);
         put_int(t, 2, 11);
         put_string(t, 8, "b");
         // Type 11 is double in ONNX. The 24 bytes are right for three doubles, so only the
         // element type can be the reason for the refusal.
         return put_bytes(t, 9, Bytes(24, 0));
       }), "element type 11"},
      {"node without an operator", [] {
         Bytes node;
         // The node has an input but no field 4, which is where one_node_model writes the
         // operator.
         put_string(node, 1, "x");
         Bytes graph;
         put_bytes(graph, 1, node);
         Bytes model;
         return put_bytes(model, 7, graph);
       }(), "no operator type"},
  };
  for (const auto& c : cases) {
    auto model = Model::from_bytes(c.bytes);
    // An assertion rather than an expectation, because the next line reads the error message,
    // which is there only after a failure.
    ASSERT_FALSE(model.ok()) << c.what;
    EXPECT_NE(model.message().find(c.message_part), std::string::npos) << c.what << ": " << model.message();
  }
}

// Cut anywhere inside, the real encoder graph must fail to load, cleanly.
TEST(OnnxReader, EveryTruncationOfARealGraphIsAnError) {
  const Bytes bytes = read_bytes(model_path("enc.onnx"));
  // Guards the cuts below: with fewer than 64 bytes, the size minus 64 would wrap around to a huge
  // number.
  ASSERT_GT(bytes.size(), 1000u);
  std::vector<size_t> cuts;
  // Every short prefix is tried, starting with zero bytes, then 399 evenly spread cuts, then each
  // of the last 64 lengths. All stay below the full size, since k stops at 399 of 400.
  for (size_t n = 0; n < 200; ++n) cuts.push_back(n);
  for (size_t k = 1; k < 400; ++k) cuts.push_back(bytes.size() * k / 400);
  for (size_t n = bytes.size() - 64; n < bytes.size(); ++n) cuts.push_back(n);
  for (size_t cut : cuts) {
    auto model = Model::from_bytes(std::span<const uint8_t>(bytes.data(), cut));
    EXPECT_FALSE(model.ok()) << "prefix of " << cut << " bytes";
    if (!model.ok()) {
      EXPECT_FALSE(model.message().empty());
    }
  }
  // The uncut bytes must load, otherwise the failures above could come from the file and not from
  // the cuts.
  EXPECT_TRUE(Model::from_bytes(bytes).ok());
}

// Corrupted bytes either load (a changed value can still be valid) or fail with a message;
// what loads must still prepare or fail cleanly.
TEST(OnnxReader, CorruptedBytesOfARealGraphNeverCrash) {
  const Bytes original = read_bytes(model_path("erb_dec.onnx"));
  // Two numbers are used per round, the even one for the position and the odd one for the new byte
  // value.
  const auto noise = pseudo_random(600, 99, 0.0f, 1.0f);
  int failed = 0;
  for (size_t k = 0; k < 300; ++k) {
    // Each round starts from a fresh copy, so changes do not add up and a failure belongs to one
    // byte.
    Bytes bytes = original;
    // Scaling by the size minus one keeps the index inside the buffer even for a noise value of 1.
    const auto at = static_cast<size_t>(noise[2 * k] * static_cast<float>(bytes.size() - 1));
    // A noise value of 0.5 gives 127. The result may equal the byte already there, in which case
    // the model is unchanged and has to load.
    bytes[at] = static_cast<uint8_t>(noise[2 * k + 1] * 255.0f);
    auto model = Model::from_bytes(bytes);
    if (!model.ok()) {
      EXPECT_FALSE(model.message().empty());
      // Counts only failures to load; models refused later by prepare or run are not included.
      ++failed;
      continue;
    }
    auto s = StreamSession::prepare(*model, {{"emb", {1, kTimeAxis, 512}}, {"e3", {1, 64, kTimeAxis, 8}}, {"e2", {1, 64, kTimeAxis, 8}},
                                            {"e1", {1, 64, kTimeAxis, 16}}, {"e0", {1, 64, kTimeAxis, 32}}},
                                    {"m"});
    if (s.ok()) {
      const Status ran = s->run();  // may fail on changed values; it must only return
      if (!ran.ok()) {
        EXPECT_FALSE(ran.message().empty());
      }
    } else {
      EXPECT_FALSE(s.message().empty());
    }
  }
  // Most single-byte changes land in weights and load; some must hit the structure.
  EXPECT_GT(failed, 0);
}

}  // namespace
}  // namespace tessaron::onnx
