// Operator behaviour that ONNX's backend cases leave out, and the errors a bad graph gets.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <string>

#include "lib/onnx/kernels/kernels.h"
#include "lib/onnx/session/session.h"
#include "lib/onnx/tests/frames.h"
#include "lib/onnx/tests/graph_builder.h"

namespace tessaron::onnx {
namespace {

using namespace testing;

// Joins loading and preparation into one Result, so a test sees a refusal from either stage in the
// same way. The model is local and gone once this returns, so the session has to hold whatever it
// needs to run.
Result<Session> prepare(ModelDesc desc, std::vector<InputShape> inputs, std::vector<std::string> outputs) {
  auto m = Model::from_desc(std::move(desc));
  if (!m) return m.status();
  return Session::prepare(*m, inputs, outputs);
}

TEST(OnnxOps, CastBetweenFloatAndInt64TruncatesTowardZero) {
  // In ONNX type codes 7 is int64 and 1 is float. The second Cast reads the first one's result,
  // and both values are requested as outputs, so one run checks both directions.
  auto s = prepare(model({node("Cast", {"x"}, {"i"}, {int_attr("to", 7)}), node("Cast", {"i"}, {"f"}, {int_attr("to", 1)})},
                         {value("x", {6})}, {value("i", {6}, DataType::Int64), value("f", {6})}),
                   {{"x", {6}}}, {"i", "f"});
  ASSERT_TRUE(s.ok()) << s.message();
  // 2.9 and -2.9 tell truncation from rounding and from floor, which would give -3 for the latter.
  // 1e10 does not fit in 32 bits, yet a float holds it exactly, so the integer expected below is
  // exact too.
  const std::vector<float> in = {2.9f, -2.9f, 0.0f, -0.5f, 1e10f, -7.0f};
  std::copy(in.begin(), in.end(), s->input(0).floats().begin());
  ASSERT_TRUE(s->run().ok());
  const std::vector<int64_t> want = {2, -2, 0, 0, 10000000000, -7};
  for (size_t i = 0; i < want.size(); ++i) {
    EXPECT_EQ(s->output(0).ints()[i], want[i]) << i;
    EXPECT_EQ(s->output(1).floats()[i], static_cast<float>(want[i])) << i;
  }
}

// NaN has no integer counterpart, and converting it in C++ is undefined behaviour, so the kernel
// has to test for it and return an error. Preparation still succeeds, because the value is known
// only once the input is filled.
TEST(OnnxOps, CastOfANonFiniteValueToInt64FailsInsteadOfWrapping) {
  auto s = prepare(model({node("Cast", {"x"}, {"i"}, {int_attr("to", 7)})}, {value("x", {1})}, {value("i", {1}, DataType::Int64)}),
                   {{"x", {1}}}, {"i"});
  ASSERT_TRUE(s.ok());
  s->input(0).floats()[0] = NAN;
  const Status st = s->run();
  EXPECT_FALSE(st.ok());
  EXPECT_NE(st.message().find("Cast"), std::string::npos);
}

// Each case describes a graph with one thing wrong and lists fragments its message must contain,
// usually the node's name and the reason. The graphs are not run: the refusal has to come from
// loading or preparation.
TEST(OnnxOps, PreparationErrorsNameTheNode) {
  struct Case {
    const char* what;
    ModelDesc desc;
    std::vector<InputShape> inputs;
    std::vector<std::string> want_in_message;
  };
  std::vector<Case> cases;
  cases.push_back({"unsupported operator", model({node("LSTM", {"x"}, {"y"}, {}, "/rnn/LSTM")}, {value("x", {2})}, {value("y", {2})}),
                   {{"x", {2}}}, {"/rnn/LSTM", "LSTM", "does not support"}});
  cases.push_back({"shapes that do not broadcast", model({node("Add", {"x", "z"}, {"y"}, {}, "/sum")}, {value("x", {3}), value("z", {4})}, {value("y", {3})}),
                   {{"x", {3}}, {"z", {4}}}, {"/sum", "broadcast"}});
  // The target shape is an initializer, so preparation can already compare the 6 elements of x
  // with the 4 asked for.
  cases.push_back({"reshape to the wrong size", model({node("Reshape", {"x", "shape"}, {"y"}, {}, "/r")}, {value("x", {6})}, {value("y", {4})},
                                                      {{"shape", Tensor::from_ints({1}, {4})}}),
                   {{"x", {6}}}, {"/r", "reshape"}});
  // The mode attribute is built in place by a lambda. The pads and the output size agree (1 + 3 +
  // 1 = 5), which leaves the mode as the reason to refuse.
  cases.push_back({"unsupported pad mode", model({node("Pad", {"x"}, {"y"}, {ints_attr("pads", {1, 1}), [] {
                                                         AttributeDesc a;
                                                         a.name = "mode";
                                                         a.type = AttributeType::String;
                                                         a.s = "reflect";
                                                         return a;
                                                       }()}, "/p")},
                                                 {value("x", {3})}, {value("y", {5})}),
                   {{"x", {3}}}, {"/p", "reflect"}});
  // The fault lies in the shape the caller passes, not in a node, so the message is expected to
  // name the input and the extent the model declares.
  cases.push_back({"input of the wrong fixed size", model({node("Relu", {"x"}, {"y"})}, {value("x", {1, 32})}, {value("y", {1, 32})}),
                   {{"x", {1, 31}}}, {"'x'", "must be 32"}});
  cases.push_back({"perm shorter than the rank (found by the fuzzer)",
                   model({node("Transpose", {"x"}, {"y"}, {ints_attr("perm", {1, 0})}, "/t")}, {value("x", {2, 3, 4})}, {value("y", {4, 3, 2})}),
                   {{"x", {2, 3, 4}}}, {"/t", "perm"}});
  // Makes a one-dimensional Conv over 2 channels of width 8, with weights of ones in the given
  // shape. A kernel of 3 without padding gives the declared output width, 8 - 3 + 1 = 6, so a case
  // breaks only what it passes in. A shape with a zero extent yields an empty weight tensor.
  auto conv_case = [](std::vector<AttributeDesc> attrs, Shape w_shape) {
    return model({node("Conv", {"x", "w"}, {"y"}, std::move(attrs), "/conv")}, {value("x", {1, 2, 8})}, {value("y", {1, 2, 6})},
                 {{"w", Tensor::from_floats(w_shape, std::vector<float>(static_cast<size_t>(element_count(w_shape)), 1.0f))}});
  };
  cases.push_back({"misspelt attribute (found by the fuzzer)", conv_case({ints_attr("s+rides", {2})}, {2, 2, 3}), {{"x", {1, 2, 8}}},
                   {"/conv", "'s+rides'"}});
  cases.push_back({"negative padding", conv_case({ints_attr("pads", {-1, 1})}, {2, 2, 3}), {{"x", {1, 2, 8}}}, {"/conv", "negative"}});
  cases.push_back({"empty kernel", conv_case({}, {2, 2, 0}), {{"x", {1, 2, 8}}}, {"/conv", "empty kernel"}});
  // A single int stands where ONNX wants a list. The message must state both the type found and
  // the type wanted.
  cases.push_back({"attribute of the wrong type", conv_case({int_attr("strides", 1)}, {2, 2, 3}), {{"x", {1, 2, 8}}}, {"/conv", "'strides' holds an int, not ints"}});
  // The input has one spatial axis, so two strides are one too many.
  cases.push_back({"strides of the wrong rank", conv_case({ints_attr("strides", {1, 1})}, {2, 2, 3}), {{"x", {1, 2, 8}}}, {"/conv", "strides"}});
  cases.push_back({"value nothing produces", model({node("Relu", {"ghost"}, {"y"}, {}, "/act")}, {value("x", {2})}, {value("y", {2})}),
                   {{"x", {2}}}, {"/act", "ghost"}});
  // The loop variable is not const because the description is moved out of the case. ASSERT_FALSE
  // comes before the message is searched, so a graph accepted by mistake ends the test with the
  // case's label.
  for (auto& c : cases) {
    auto s = prepare(std::move(c.desc), c.inputs, {"y"});
    ASSERT_FALSE(s.ok()) << c.what;
    for (const auto& part : c.want_in_message) EXPECT_NE(s.message().find(part), std::string::npos) << c.what << ": " << s.message();
  }
}

// The index is an ordinary input here, not an initializer, so its range cannot be checked before
// the run.
TEST(OnnxOps, GatherRejectsAnIndexOutOfRangeAtRunTime) {
  auto s = prepare(model({node("Gather", {"x", "i"}, {"y"})}, {value("x", {3}), value("i", {1}, DataType::Int64)}, {value("y", {1})}),
                   {{"x", {3}}, {"i", {1}}}, {"y"});
  ASSERT_TRUE(s.ok()) << s.message();
  // A negative index counts from the end: -1 on an axis of 3 picks element 2, the one set to 5.
  // Index 3 further down is the first value past the end and must be refused.
  s->input(1).ints()[0] = -1;
  s->input(0).floats()[2] = 5.0f;
  ASSERT_TRUE(s->run().ok());
  EXPECT_EQ(s->output(0).floats()[0], 5.0f);
  s->input(1).ints()[0] = 3;
  const Status bad = s->run();
  EXPECT_FALSE(bad.ok());
  EXPECT_NE(bad.message().find("out of range"), std::string::npos) << bad.message();
  // The session stays usable after the refused run.
  s->input(1).ints()[0] = 0;
  s->input(0).floats()[0] = -4.0f;
  ASSERT_TRUE(s->run().ok());
  EXPECT_EQ(s->output(0).floats()[0], -4.0f);
}

// The streaming delay keeps frames between runs; in a session that is not streamed it has no
// memory for them and must refuse rather than write past its state.
TEST(OnnxOps, DelayOutsideAStreamingSessionIsRefusedAtRunTime) {
  // The input holds 1 entry on axis 1 and the declared output holds 3, the 2 of history plus the
  // window of 1. The graph is therefore consistent and prepares; the refusal is expected from run.
  NodeDesc delay = node("Delay", {"x"}, {"y"}, {int_attr("axis", 1), int_attr("history", 2), int_attr("window", 1)}, "/d");
  // The node helper has no parameter for a domain, so it is set afterwards. Delay is not an ONNX
  // operator and is looked up in the runtime's own domain.
  delay.domain = kInternalDomain;
  auto s = prepare(model({delay}, {value("x", {3, 1, 4})}, {value("y", {3, 3, 4})}), {{"x", {3, 1, 4}}}, {"y"});
  ASSERT_TRUE(s.ok()) << s.message();
  const Status st = s->run();
  EXPECT_FALSE(st.ok());
  EXPECT_NE(st.message().find("/d"), std::string::npos) << st.message();
  EXPECT_NE(st.message().find("streaming"), std::string::npos) << st.message();
}

// Every permutation of rank 4, on shapes with and without axes of extent 1 (which decide
// whether a transpose is a plain copy, a batch of matrix transposes or neither), against the
// definition: output index i reads input index j with j[perm[a]] = i[a].
TEST(OnnxOps, TransposeMatchesItsDefinitionForEveryPermutationOfRankFour) {
  const std::vector<Shape> shapes = {{2, 3, 4, 5}, {1, 6, 1, 5}, {3, 1, 7, 1}, {1, 1, 9, 6}, {5, 4, 1, 3}};
  std::array<int64_t, 4> perm = {0, 1, 2, 3};
  // Despite its name, sse set to true asks for the portable kernels and false for the normal
  // choice. The same reading holds for the other loops over sse in this file.
  for (bool sse : {false, true}) {
    kernels::force_portable(sse);
    for (const Shape& shape : shapes) {
      // next_permutation goes through the 24 orders from the sorted one. At the end it returns
      // false and leaves perm sorted again, so the next shape starts from 0123 without a reset.
      do {
        Shape out(4);
        // Output axis a takes its extent from input axis perm[a]: shape 2,3,4,5 with perm 1,2,0,3
        // gives 3,4,2,5.
        for (size_t a = 0; a < 4; ++a) out[a] = shape[static_cast<size_t>(perm[a])];
        auto s = prepare(model({node("Transpose", {"x"}, {"y"}, {ints_attr("perm", {perm[0], perm[1], perm[2], perm[3]})})},
                               {value("x", shape)}, {value("y", out)}),
                         {{"x", shape}}, {"y"});
        ASSERT_TRUE(s.ok()) << s.message();
        const auto x = pseudo_random(static_cast<size_t>(element_count(shape)), 51, -1.0f, 1.0f);
        std::copy(x.begin(), x.end(), s->input(0).floats().begin());
        ASSERT_TRUE(s->run().ok());
        std::array<int64_t, 4> i{};
        for (i[0] = 0; i[0] < out[0]; ++i[0]) {
          for (i[1] = 0; i[1] < out[1]; ++i[1]) {
            for (i[2] = 0; i[2] < out[2]; ++i[2]) {
              for (i[3] = 0; i[3] < out[3]; ++i[3]) {
                std::array<int64_t, 4> j{};
                // Turns an output index back into the input index it reads. With shape 2,3,4,5 and
                // perm 1,2,0,3, output 1,0,1,2 reads input 1,1,0,2. The row-major positions below
                // are then from = ((1*3+1)*4+0)*5+2 = 82 and to = ((1*4+0)*2+1)*5+2 = 47.
                for (size_t a = 0; a < 4; ++a) j[static_cast<size_t>(perm[a])] = i[a];
                const int64_t from = ((j[0] * shape[1] + j[1]) * shape[2] + j[2]) * shape[3] + j[3];
                const int64_t to = ((i[0] * out[1] + i[1]) * out[2] + i[2]) * out[3] + i[3];
                // The comparison is exact because a transpose moves values and does no arithmetic.
                ASSERT_EQ(s->output(0).floats()[static_cast<size_t>(to)], x[static_cast<size_t>(from)])
                    << shape_text(shape) << " perm " << perm[0] << perm[1] << perm[2] << perm[3] << " sse=" << sse;
              }
            }
          }
        }
      } while (std::next_permutation(perm.begin(), perm.end()));
    }
  }
  // The choice of kernels outlives the loop, so it is set back for the tests that run after this
  // one in the same process.
  kernels::force_portable(false);
}

// The wide kernels must agree with the portable ones, so the DLL behaves the same on every
// processor it may meet.
TEST(OnnxKernels, WideAndPortableKernelsAgree) {
  // Neither size is a multiple of 4 or 8, so vector code has a remainder to handle in both
  // directions.
  const size_t rows = 37, cols = 45;
  const auto w = pseudo_random(rows * cols, 1, -1.0f, 1.0f);
  const auto x = pseudo_random(cols, 2, -1.0f, 1.0f);
  const auto b = pseudo_random(rows, 3, -1.0f, 1.0f);
  // The accumulators start at 0.5 rather than zero, so a kernel that overwrites instead of adding
  // is noticed.
  std::vector<float> wide(rows), portable(rows), acc_wide(cols, 0.5f), acc_portable(cols, 0.5f);
  kernels::force_portable(false);
  kernels::table().matvec(w.data(), b.data(), x.data(), wide.data(), rows, cols);
  // b serves here as the row vector of length rows, and the result has one sum per column.
  kernels::table().vecmat_acc(b.data(), w.data(), acc_wide.data(), rows, cols);
  kernels::force_portable(true);
  kernels::table().matvec(w.data(), b.data(), x.data(), portable.data(), rows, cols);
  kernels::table().vecmat_acc(b.data(), w.data(), acc_portable.data(), rows, cols);
  kernels::force_portable(false);
  for (size_t r = 0; r < rows; ++r) {
    // Both results are held against a double-precision sum rather than against each other. They
    // may add in a different order and differ in the last bits, and a mistake common to both would
    // otherwise go unnoticed.
    double exact = b[r];
    for (size_t c = 0; c < cols; ++c) exact += static_cast<double>(w[r * cols + c]) * x[c];
    EXPECT_NEAR(wide[r], exact, 1e-4);
    EXPECT_NEAR(portable[r], exact, 1e-4);
  }
  for (size_t c = 0; c < cols; ++c) {
    double exact = 0.5;
    for (size_t r = 0; r < rows; ++r) exact += static_cast<double>(b[r]) * w[r * cols + c];
    EXPECT_NEAR(acc_wide[c], exact, 1e-4);
    EXPECT_NEAR(acc_portable[c], exact, 1e-4);
  }
  // The matrix product (y = w x + bias, rows x k times k x n, odd sizes for every tail) and
  // the product that skips zero inputs.
  const size_t m = 7, k = 13, n = 21;
  // The product reuses the front of w as a tightly packed 7 x 13 matrix and the first 7 values of
  // b as its bias; only the right-hand factor is new.
  const auto gx = pseudo_random(k * n, 4, -1.0f, 1.0f);
  auto sparse_x = pseudo_random(rows, 5, -1.0f, 1.0f);
  // Zeroing each third factor exercises the skipping path. The expected sums below still include
  // those rows, since a zero factor adds nothing.
  for (size_t r = 0; r < rows; r += 3) sparse_x[r] = 0.0f;
  for (bool sse : {false, true}) {
    kernels::force_portable(sse);
    // The two fills test opposite contracts: gemm must replace the 99s, while the sparse product
    // must add to the 0.25s.
    std::vector<float> y(m * n, 99.0f), sp(cols, 0.25f);
    // The last argument is the distance between rows of y; equal to n, it means rows without a
    // gap.
    kernels::table().gemm(w.data(), b.data(), gx.data(), y.data(), m, k, n, n);
    kernels::table().vecmat_acc_sparse(sparse_x.data(), w.data(), sp.data(), rows, cols);
    for (size_t i = 0; i < m; ++i) {
      for (size_t j = 0; j < n; ++j) {
        double exact = b[i];
        for (size_t q = 0; q < k; ++q) exact += static_cast<double>(w[i * k + q]) * gx[q * n + j];
        EXPECT_NEAR(y[i * n + j], exact, 1e-4) << "gemm sse=" << sse;
      }
    }
    for (size_t c = 0; c < cols; ++c) {
      double exact = 0.25;
      for (size_t r = 0; r < rows; ++r) exact += static_cast<double>(sparse_x[r]) * w[r * cols + c];
      EXPECT_NEAR(sp[c], exact, 1e-4) << "sparse sse=" << sse;
    }
  }
  kernels::force_portable(false);
}

TEST(OnnxKernels, SigmoidAndTanhStayWithinRoundingOfTheLibraryFunctions) {
  std::vector<float> x;
  for (float v = -100.0f; v <= 100.0f; v += 0.37f) x.push_back(v);
  // Adds points where an approximation is likely to change course: signed zeros, tiny values, both
  // sides of 1/16, the neighbourhood of 88.7 where a float exponential overflows, and huge values
  // where both functions have long saturated.
  for (float v : {0.0f, -0.0f, 1e-8f, -1e-8f, 0.0624f, 0.0626f, -0.0625f, 9.0f, -9.0f, 88.5f, -88.5f, 1e30f, -1e30f}) x.push_back(v);
  for (bool portable : {false, true}) {
    kernels::force_portable(portable);
    std::vector<float> sig(x.size()), th(x.size());
    kernels::table().sigmoid(x.data(), sig.data(), x.size());
    kernels::table().tanh(x.data(), th.data(), x.size());
    // Nine lanes fill one vector of eight and leave one over, so NaN has to come through the
    // vector path and the remainder. Clamping with min and max can silently turn NaN into a limit,
    // which this would show.
    std::vector<float> nan_in(9, NAN), nan_sig(9), nan_th(9);
    kernels::table().sigmoid(nan_in.data(), nan_sig.data(), nan_in.size());
    kernels::table().tanh(nan_in.data(), nan_th.data(), nan_in.size());
    for (size_t i = 0; i < nan_in.size(); ++i) {
      EXPECT_TRUE(std::isnan(nan_sig[i])) << "sigmoid(NaN) lane " << i << " portable=" << portable;
      EXPECT_TRUE(std::isnan(nan_th[i])) << "tanh(NaN) lane " << i << " portable=" << portable;
    }
    for (size_t i = 0; i < x.size(); ++i) {
      const double s = 1.0 / (1.0 + std::exp(-static_cast<double>(x[i])));
      const double t = std::tanh(static_cast<double>(x[i]));
      // The tolerance is relative, so small results must be accurate too: tanh(1e-8) may be off by
      // about 1e-14, not 1e-6. The 1e-37 term covers results near or below the smallest normal
      // float, such as sigmoid(-100), about 4e-44, where returning zero is acceptable.
      EXPECT_NEAR(sig[i], s, 2e-7 * s + 1e-37) << "sigmoid(" << x[i] << ") portable=" << portable;
      EXPECT_NEAR(th[i], t, 1e-6 * std::fabs(t) + 1e-37) << "tanh(" << x[i] << ") portable=" << portable;
    }
  }
  kernels::force_portable(false);
}

// Every row count the gemm blocks leave over and every column tail, with rows of y further
// apart than their length: the gap between them must stay untouched.
TEST(OnnxKernels, GemmCoversEveryRowBlockAndColumnTail) {
  // The buffers are sized for the largest case, 13 x 7 times 7 x 40. Smaller cases read the front
  // of them as tightly packed matrices of their own size.
  const auto w = pseudo_random(13 * 7, 11, -1.0f, 1.0f);
  const auto x = pseudo_random(7 * 40, 12, -1.0f, 1.0f);
  const auto b = pseudo_random(13, 13, -1.0f, 1.0f);
  const float kUntouched = 1234.5f;
  for (bool sse : {false, true}) {
    kernels::force_portable(sse);
    for (size_t rows : {1, 2, 3, 4, 5, 6, 7, 12, 13}) {
      for (size_t k : {1, 7}) {
        for (size_t cols : {1, 7, 8, 9, 15, 16, 17, 24, 40}) {
          // Parity alternates the bias without another loop: 1 x 7 has one, 1 x 8 passes null,
          // which must mean a start from zero.
          const bool with_bias = (rows + cols) % 2 == 0;
          const size_t stride = cols + 3;
          // The fill marks the gaps between rows, and it would also spoil the sums if gemm added
          // to y instead of overwriting it.
          std::vector<float> y(rows * stride, kUntouched);
          kernels::table().gemm(w.data(), with_bias ? b.data() : nullptr, x.data(), y.data(), rows, k, cols, stride);
          for (size_t i = 0; i < rows; ++i) {
            // j runs over the full stride, so the 3 cells after each row are checked as well as
            // the results.
            for (size_t j = 0; j < stride; ++j) {
              const std::string at = "sse=" + std::to_string(sse) + " " + std::to_string(rows) + "x" + std::to_string(k) + "x" +
                                     std::to_string(cols) + " at " + std::to_string(i) + "," + std::to_string(j);
              if (j >= cols) {
                ASSERT_EQ(y[i * stride + j], kUntouched) << at;
                continue;
              }
              double exact = with_bias ? b[i] : 0.0;
              for (size_t q = 0; q < k; ++q) exact += static_cast<double>(w[i * k + q]) * x[q * cols + j];
              ASSERT_NEAR(y[i * stride + j], exact, 1e-5) << at;
            }
          }
        }
      }
    }
  }
  kernels::force_portable(false);
}

TEST(OnnxKernels, TapsSumEveryTapOfEveryChannelUpToTheLastColumnAndNoFurther) {
  // The longest run starts at offset 57 and covers 70 columns, so it ends at column 126, inside
  // the input stride of 130.
  const size_t kChannels = 3, kInStride = 130, kWeights = 6;
  const auto x = pseudo_random(kChannels * kInStride, 21, -1.0f, 1.0f);
  const auto w = pseudo_random(kChannels * kWeights, 22, -1.0f, 1.0f);
  // Twice as many values as channels, because the kernel is told to step through the bias by 2:
  // channel c takes bias[2 * c], and the odd entries must not be used.
  const auto bias = pseudo_random(2 * kChannels, 23, -1.0f, 1.0f);
  // Runs that start at odd offsets and overlap, as the taps of a filter do, with weights
  // taken out of order.
  const size_t offset[5] = {1, 2, 9, 40, 57};
  // Tap t multiplies weight number weight[t] of a channel with the input run starting at
  // offset[t]. Weight 3 is not listed, so a kernel that walks the weights in order gives wrong
  // sums.
  const size_t weight[5] = {4, 0, 5, 2, 1};
  const float kUntouched = -777.0f;
  // What y holds before the taps are added: its old contents, the channel's bias, or zero.
  enum class Start { Accumulate, Bias, Zero };
  for (bool sse : {false, true}) {
    kernels::force_portable(sse);
    for (Start start : {Start::Accumulate, Start::Bias, Start::Zero}) {
      for (size_t n : {1, 3, 4, 7, 8, 15, 16, 31, 32, 33, 47, 70}) {
        for (size_t taps : {1, 2, 5}) {
          const size_t y_stride = n + 4;
          std::vector<float> y(kChannels * y_stride, kUntouched);
          for (size_t c = 0; c < kChannels; ++c) {
            // The old contents differ by column and channel. With Accumulate they belong to the
            // result; with Bias and Zero they must be overwritten.
            for (size_t i = 0; i < n; ++i) y[c * y_stride + i] = 0.5f * static_cast<float>(i + c);
          }
          // The null bias and the accumulate flag together select the start: a bias pointer for
          // Bias, the flag for Accumulate, neither for Zero.
          kernels::table().taps({x.data(), kInStride, offset, w.data(), kWeights, weight, taps, y.data(), y_stride, n, kChannels,
                                 start == Start::Bias ? bias.data() : nullptr, 2, start == Start::Accumulate});
          for (size_t c = 0; c < kChannels; ++c) {
            const std::string at = "sse=" + std::to_string(sse) + " start=" + std::to_string(static_cast<int>(start)) +
                                   " n=" + std::to_string(n) + " taps=" + std::to_string(taps) + " channel " + std::to_string(c);
            for (size_t i = 0; i < n; ++i) {
              double exact = start == Start::Accumulate ? 0.5 * static_cast<double>(i + c) : start == Start::Bias ? bias[2 * c] : 0.0;
              // For channel 1 at i = 0 with two taps this adds w[10] * x[131] and w[6] * x[132]:
              // weights 4 and 0 of the second group of 6, offsets 1 and 2 in the second input row.
              for (size_t t = 0; t < taps; ++t) exact += static_cast<double>(w[c * kWeights + weight[t]]) * x[c * kInStride + offset[t] + i];
              ASSERT_NEAR(y[c * y_stride + i], exact, 1e-5) << at << " at " << i;
            }
            for (size_t i = n; i < y_stride; ++i) ASSERT_EQ(y[c * y_stride + i], kUntouched) << at << " wrote past the end";
          }
        }
      }
    }
  }
  kernels::force_portable(false);
}

// y += x m for every column tail after the blocks of 32 (and none), odd row counts and rows
// whose x is zero, with a gap after y that must stay untouched.
TEST(OnnxKernels, VectorMatrixProductsCoverEveryColumnTail) {
  const auto m = pseudo_random(65 * 70, 41, -1.0f, 1.0f);
  auto x = pseudo_random(65, 42, -1.0f, 1.0f);
  for (size_t r = 0; r < x.size(); r += 3) x[r] = 0.0f;
  const float kUntouched = 4321.0f;
  for (bool sse : {false, true}) {
    kernels::force_portable(sse);
    // Both products share a signature and a contract, so they get the same x, zeros included, and
    // the same expected sums.
    for (bool sparse : {false, true}) {
      for (size_t k : {1, 2, 3, 5, 64, 65}) {
        for (size_t cols : {1, 3, 4, 5, 8, 9, 12, 15, 16, 17, 23, 24, 25, 31, 32, 33, 40, 47, 63, 64, 70}) {
          // The five extra cells after the result catch a vector store that runs past the last
          // column.
          std::vector<float> y(cols + 5, kUntouched);
          for (size_t j = 0; j < cols; ++j) y[j] = 0.25f * static_cast<float>(j);
          (sparse ? kernels::table().vecmat_acc_sparse : kernels::table().vecmat_acc)(x.data(), m.data(), y.data(), k, cols);
          for (size_t j = 0; j < y.size(); ++j) {
            const std::string at = "sse=" + std::to_string(sse) + " sparse=" + std::to_string(sparse) + " k=" + std::to_string(k) +
                                   " cols=" + std::to_string(cols) + " at " + std::to_string(j);
            if (j >= cols) {
              ASSERT_EQ(y[j], kUntouched) << at;
              continue;
            }
            double exact = 0.25 * static_cast<double>(j);
            // Rows of m are packed at the current width, so each value of cols reads a different
            // matrix from the same buffer.
            for (size_t r = 0; r < k; ++r) exact += static_cast<double>(x[r]) * m[r * cols + j];
            ASSERT_NEAR(y[j], exact, 1e-5) << at;
          }
        }
      }
    }
  }
  kernels::force_portable(false);
}

// Conv and ConvTranspose over two spatial dimensions, straight from the operators'
// definitions, in double precision. A one-dimensional case is the same with a height of 1.
struct ConvCase {
  const char* what;
  // Selects the operator, and with it the weight layout and the output size formula.
  bool transposed;
  int64_t spatial;  // 1 or 2; the height fields are 1 / 0 for 1
  // Both channel counts must be multiples of group, since the reference divides them without a
  // remainder check.
  int64_t batch, in_ch, out_ch, group;
  std::array<int64_t, 2> in, k, stride, dil;
  std::array<int64_t, 4> pads;  // height begin, width begin, height end, width end
  // Enters the output size and the node's attributes only for a transposed case.
  std::array<int64_t, 2> out_pad;
  bool bias;
};

// Computes height and width by the ONNX formulas, where span is the width a dilated kernel covers.
// Conv with width 32, kernel 3, stride 2 and padding 1 + 1 gives (32 + 2 - 3) / 2 + 1 = 16, the
// division rounding down. The transposed case with 16 inputs and output padding 1 gives 2 * 15 + 1
// + 3 - 2 = 32.
std::array<int64_t, 2> conv_output_size(const ConvCase& c) {
  std::array<int64_t, 2> out{};
  for (size_t d = 0; d < 2; ++d) {
    const int64_t span = (c.k[d] - 1) * c.dil[d] + 1;
    const int64_t pads = c.pads[d] + c.pads[d + 2];
    out[d] = c.transposed ? c.stride[d] * (c.in[d] - 1) + c.out_pad[d] + span - pads : (c.in[d] + pads - span) / c.stride[d] + 1;
  }
  return out;
}

// Takes each pair of weight and input value and adds the product to the output cell it belongs to,
// if there is one. Written this way, both operators share the loops and differ in how weights are
// indexed and where a product lands; padding needs no special borders, since pairs that fall
// outside are dropped.
std::vector<double> reference_conv(const ConvCase& c, const std::vector<float>& x, const std::vector<float>& w,
                                   const std::vector<float>& b) {
  const auto out = conv_output_size(c);
  const int64_t cin_g = c.in_ch / c.group, cout_g = c.out_ch / c.group;
  std::vector<double> y(static_cast<size_t>(c.batch * c.out_ch * out[0] * out[1]), 0.0);
  auto yat = [&](int64_t n, int64_t co, int64_t oh, int64_t ow) -> double& {
    return y[static_cast<size_t>(((n * c.out_ch + co) * out[0] + oh) * out[1] + ow)];
  };
  for (int64_t n = 0; n < c.batch; ++n) {
    for (int64_t co = 0; co < c.out_ch; ++co) {
      for (int64_t oh = 0; oh < out[0]; ++oh) {
        // The bias goes in first, once per cell, so the loops below can simply add. b is not read
        // when the case has none.
        for (int64_t ow = 0; ow < out[1]; ++ow) yat(n, co, oh, ow) = c.bias ? b[static_cast<size_t>(co)] : 0.0;
      }
    }
    for (int64_t g = 0; g < c.group; ++g) {
      for (int64_t ci = 0; ci < cin_g; ++ci) {
        for (int64_t cj = 0; cj < cout_g; ++cj) {
          // Channels are numbered across groups, while ci and cj count within one. With 6 inputs,
          // 4 outputs and 2 groups, g = 1, ci = 2, cj = 0 means input 5 and output 2, and a Conv
          // filter index of 2 * 3 + 2 = 8.
          const int64_t in_c = g * cin_g + ci, out_c = g * cout_g + cj;
          // Conv weights are [out][in / group][kh][kw], ConvTranspose ones [in][out / group][kh][kw].
          const int64_t filter = c.transposed ? in_c * cout_g + cj : out_c * cin_g + ci;
          for (int64_t kh = 0; kh < c.k[0]; ++kh) {
            for (int64_t kw = 0; kw < c.k[1]; ++kw) {
              const double wv = w[static_cast<size_t>((filter * c.k[0] + kh) * c.k[1] + kw)];
              for (int64_t ih = 0; ih < c.in[0]; ++ih) {
                for (int64_t iw = 0; iw < c.in[1]; ++iw) {
                  const double xv = x[static_cast<size_t>(((n * c.in_ch + in_c) * c.in[0] + ih) * c.in[1] + iw)];
                  int64_t oh = 0, ow = 0;
                  if (c.transposed) {
                    // Each input spreads the kernel over the output, stride cells apart, and
                    // padding trims the front. With stride 2 and padding 1, input 15 and tap 2
                    // land on 30 + 2 - 1 = 31, the last of 32 cells.
                    oh = ih * c.stride[0] + kh * c.dil[0] - c.pads[0];
                    ow = iw * c.stride[1] + kw * c.dil[1] - c.pads[1];
                  } else {
                    // Output (oh, ow) reads input (oh * stride + k * dil - pad): solve for oh.
                    const int64_t th = ih + c.pads[0] - kh * c.dil[0], tw = iw + c.pads[1] - kw * c.dil[1];
                    // A Conv output exists only where the solved position is a multiple of the
                    // stride. With stride 2 and padding 1, input 4 under tap 1 gives 4 and feeds
                    // output 2, while under tap 0 it gives 5 and feeds nothing.
                    if (th < 0 || tw < 0 || th % c.stride[0] != 0 || tw % c.stride[1] != 0) continue;
                    oh = th / c.stride[0];
                    ow = tw / c.stride[1];
                  }
                  // Drops what padding cuts from a transposed output, such as input 0 and tap 0
                  // landing on -1, and Conv positions past the last full window.
                  if (oh < 0 || oh >= out[0] || ow < 0 || ow >= out[1]) continue;
                  yat(n, out_c, oh, ow) += wv * xv;
                }
              }
            }
          }
        }
      }
    }
  }
  return y;
}

TEST(OnnxOps, ConvAndConvTransposeMatchTheirDefinitionOnStridesPaddingAndGroups) {
  // One-dimensional cases keep a height of 1 with kernel 1, stride 1 and no height padding, so the
  // two-dimensional reference serves them unchanged. In the case where end padding cuts the last
  // input short, the width is 12 + 3 - 4 = 11, so input 6, which starts at 12, contributes
  // nothing.
  const std::vector<ConvCase> cases = {
      {"depthwise, stride 2, padded both sides", false, 1, 1, 6, 6, 6, {1, 32}, {1, 3}, {1, 2}, {1, 1}, {0, 1, 0, 1}, {0, 0}, true},
      {"depthwise, stride 2, odd width, padded in front", false, 1, 1, 5, 5, 5, {1, 17}, {1, 3}, {1, 2}, {1, 1}, {0, 1, 0, 0}, {0, 0}, false},
      {"depthwise, stride 2, dilation 3, no padding", false, 1, 1, 4, 4, 4, {1, 20}, {1, 3}, {1, 2}, {1, 3}, {0, 0, 0, 0}, {0, 0}, true},
      {"depthwise, stride 2, padded two behind", false, 1, 1, 3, 3, 3, {1, 9}, {1, 3}, {1, 2}, {1, 1}, {0, 0, 0, 2}, {0, 0}, false},
      {"depthwise, stride 1, padded", false, 1, 2, 4, 4, 4, {1, 8}, {1, 3}, {1, 1}, {1, 1}, {0, 1, 0, 1}, {0, 0}, true},
      {"stride 1, padded only behind (found by the fuzzer)", false, 1, 1, 1, 1, 1, {1, 5}, {1, 3}, {1, 1}, {1, 1}, {0, 0, 0, 2}, {0, 0}, false},
      {"stride far beyond the width, one output (found by the fuzzer)", false, 1, 1, 2, 2, 2, {1, 5}, {1, 3}, {1, 1000000}, {1, 1}, {0, 1, 0, 1}, {0, 0}, true},
      {"2-D, stride 1, padded only behind the width", false, 2, 1, 2, 2, 2, {7, 5}, {3, 3}, {1, 1}, {1, 1}, {0, 0, 0, 2}, {0, 0}, true},
      {"depthwise, stride 3, dilation 2", false, 1, 1, 3, 3, 3, {1, 29}, {1, 5}, {1, 3}, {1, 2}, {0, 3, 0, 2}, {0, 0}, true},
      {"depthwise 1x1 with bias", false, 1, 1, 8, 8, 8, {1, 33}, {1, 1}, {1, 1}, {1, 1}, {0, 0, 0, 0}, {0, 0}, true},
      {"two outputs per group of three inputs", false, 1, 1, 6, 4, 2, {1, 19}, {1, 3}, {1, 2}, {1, 1}, {0, 2, 0, 1}, {0, 0}, true},
      {"one output channel", false, 1, 1, 5, 1, 1, {1, 32}, {1, 3}, {1, 1}, {1, 1}, {0, 1, 0, 1}, {0, 0}, true},
      {"more taps than one batch holds", false, 1, 1, 12, 1, 1, {1, 10}, {1, 3}, {1, 1}, {1, 1}, {0, 1, 0, 1}, {0, 0}, false},
      {"unrolled 2-D, uneven strides and padding", false, 2, 1, 4, 7, 1, {5, 11}, {3, 3}, {2, 1}, {1, 2}, {1, 0, 0, 2}, {0, 0}, true},
      {"pointwise", false, 1, 1, 9, 13, 1, {1, 19}, {1, 1}, {1, 1}, {1, 1}, {0, 0, 0, 0}, {0, 0}, true},
      {"depthwise 2-D, two batch items", false, 2, 2, 3, 3, 3, {6, 9}, {3, 3}, {2, 2}, {2, 1}, {1, 1, 1, 1}, {0, 0}, true},
      {"transposed depthwise, stride 2, output padding", true, 1, 1, 6, 6, 6, {1, 16}, {1, 3}, {1, 2}, {1, 1}, {0, 1, 0, 1}, {0, 1}, true},
      {"transposed depthwise, stride 2, no padding", true, 1, 1, 4, 4, 4, {1, 8}, {1, 3}, {1, 2}, {1, 1}, {0, 0, 0, 0}, {0, 0}, false},
      {"transposed, groups of two in and three out, stride 3, dilation 2", true, 1, 1, 4, 6, 2, {1, 7}, {1, 4}, {1, 3}, {1, 2}, {0, 2, 0, 3}, {0, 1}, true},
      {"transposed 2-D, two batch items", true, 2, 2, 3, 2, 1, {4, 5}, {3, 2}, {2, 2}, {1, 2}, {1, 0, 0, 1}, {0, 0}, true},
      {"transposed, more taps than one batch holds", true, 1, 1, 40, 1, 1, {1, 6}, {1, 2}, {1, 1}, {1, 1}, {0, 0, 0, 0}, {0, 0}, true},
      {"transposed, stride 2, end padding cuts the last input short", true, 1, 1, 3, 3, 3, {1, 7}, {1, 3}, {1, 2}, {1, 1}, {0, 0, 0, 4}, {0, 0}, true},
      {"transposed, padding wider than the kernel", true, 1, 1, 2, 2, 2, {1, 10}, {1, 3}, {1, 1}, {1, 1}, {0, 4, 0, 4}, {0, 0}, false},
  };
  for (const ConvCase& c : cases) {
    const auto out = conv_output_size(c);
    const bool two = c.spatial == 2;
    // Leaves out the height for one-dimensional cases, so the node really sees tensors of rank 3
    // and not a height of 1.
    auto dims = [&](int64_t a, int64_t b2, std::array<int64_t, 2> sp) {
      Shape s{a, b2};
      if (two) s.push_back(sp[0]);
      s.push_back(sp[1]);
      return s;
    };
    auto spatial_attr = [&](const char* name, std::array<int64_t, 2> v) { return ints_attr(name, two ? std::vector<int64_t>{v[0], v[1]} : std::vector<int64_t>{v[1]}); };
    const Shape x_shape = dims(c.batch, c.in_ch, c.in);
    // The first two weight axes swap roles between the operators: a Conv filter belongs to an
    // output channel, a ConvTranspose filter to an input channel. The reference indexes w in the
    // same layouts.
    const Shape w_shape = c.transposed ? dims(c.in_ch, c.out_ch / c.group, c.k) : dims(c.out_ch, c.in_ch / c.group, c.k);
    const Shape y_shape = dims(c.batch, c.out_ch, out);
    const auto x = pseudo_random(static_cast<size_t>(element_count(x_shape)), 31, -1.0f, 1.0f);
    const auto w = pseudo_random(static_cast<size_t>(element_count(w_shape)), 32, -1.0f, 1.0f);
    const auto b = pseudo_random(static_cast<size_t>(c.out_ch), 33, -1.0f, 1.0f);
    // ONNX lists the begin pads of the axes first, then the end pads, which is the order of the
    // pads field. A one-dimensional case therefore takes entries 1 and 3.
    std::vector<AttributeDesc> attrs = {spatial_attr("strides", c.stride), spatial_attr("dilations", c.dil), int_attr("group", c.group),
                                        ints_attr("pads", two ? std::vector<int64_t>{c.pads[0], c.pads[1], c.pads[2], c.pads[3]}
                                                              : std::vector<int64_t>{c.pads[1], c.pads[3]})};
    if (c.transposed) attrs.push_back(spatial_attr("output_padding", c.out_pad));
    std::vector<std::string> inputs = {"x", "w"};
    std::vector<InitializerDesc> weights = {{"w", Tensor::from_floats(w_shape, w)}};
    // The bias is an optional third input, so a case without one passes two names and one
    // initializer.
    if (c.bias) {
      inputs.push_back("b");
      weights.push_back({"b", Tensor::from_floats({c.out_ch}, b)});
    }
    auto s = prepare(model({node(c.transposed ? "ConvTranspose" : "Conv", inputs, {"y"}, attrs)}, {value("x", x_shape)}, {value("y", y_shape)},
                           std::move(weights)),
                     {{"x", x_shape}}, {"y"});
    ASSERT_TRUE(s.ok()) << c.what << ": " << s.message();
    const auto want = reference_conv(c, x, w, b);
    // The same session runs under both kernel choices against one reference. The input is copied
    // in before each run, so the test does not depend on a run leaving it intact.
    for (bool sse : {false, true}) {
      kernels::force_portable(sse);
      std::copy(x.begin(), x.end(), s->input(0).floats().begin());
      ASSERT_TRUE(s->run().ok()) << c.what;
      // Checks the runtime's own size calculation against conv_output_size, and must hold before
      // want's indices are used on the output.
      ASSERT_EQ(s->output(0).shape(), y_shape) << c.what;
      for (size_t i = 0; i < want.size(); ++i) {
        ASSERT_NEAR(s->output(0).floats()[i], want[i], 1e-5 + 1e-5 * std::fabs(want[i])) << c.what << " sse=" << sse << " at " << i;
      }
    }
    kernels::force_portable(false);
  }
}

}  // namespace
}  // namespace tessaron::onnx
