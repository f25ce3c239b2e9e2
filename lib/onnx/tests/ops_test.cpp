// Operator behaviour that ONNX's backend cases leave out, and the errors a bad graph gets.
#include <gtest/gtest.h>

#include <cmath>

#include "lib/onnx/ops/kernels.h"
#include "lib/onnx/session/session.h"
#include "lib/onnx/tests/frames.h"
#include "lib/onnx/tests/graph_builder.h"

namespace tessaron::onnx {
namespace {

using namespace testing;

Result<Session> prepare(ModelDesc desc, std::vector<InputShape> inputs, std::vector<std::string> outputs) {
  auto m = Model::from_desc(std::move(desc));
  if (!m) return m.status();
  return Session::prepare(*m, inputs, outputs);
}

TEST(OnnxOps, CastBetweenFloatAndInt64TruncatesTowardZero) {
  auto s = prepare(model({node("Cast", {"x"}, {"i"}, {int_attr("to", 7)}), node("Cast", {"i"}, {"f"}, {int_attr("to", 1)})},
                         {value("x", {6})}, {value("i", {6}, DataType::Int64), value("f", {6})}),
                   {{"x", {6}}}, {"i", "f"});
  ASSERT_TRUE(s.ok()) << s.message();
  const std::vector<float> in = {2.9f, -2.9f, 0.0f, -0.5f, 1e10f, -7.0f};
  std::copy(in.begin(), in.end(), s->input(0).floats().begin());
  ASSERT_TRUE(s->run().ok());
  const std::vector<int64_t> want = {2, -2, 0, 0, 10000000000, -7};
  for (size_t i = 0; i < want.size(); ++i) {
    EXPECT_EQ(s->output(0).ints()[i], want[i]) << i;
    EXPECT_EQ(s->output(1).floats()[i], static_cast<float>(want[i])) << i;
  }
}

TEST(OnnxOps, CastOfANonFiniteValueToInt64FailsInsteadOfWrapping) {
  auto s = prepare(model({node("Cast", {"x"}, {"i"}, {int_attr("to", 7)})}, {value("x", {1})}, {value("i", {1}, DataType::Int64)}),
                   {{"x", {1}}}, {"i"});
  ASSERT_TRUE(s.ok());
  s->input(0).floats()[0] = NAN;
  const Status st = s->run();
  EXPECT_FALSE(st.ok());
  EXPECT_NE(st.message().find("Cast"), std::string::npos);
}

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
  cases.push_back({"reshape to the wrong size", model({node("Reshape", {"x", "shape"}, {"y"}, {}, "/r")}, {value("x", {6})}, {value("y", {4})},
                                                      {{"shape", Tensor::from_ints({1}, {4})}}),
                   {{"x", {6}}}, {"/r", "reshape"}});
  cases.push_back({"unsupported pad mode", model({node("Pad", {"x"}, {"y"}, {ints_attr("pads", {1, 1}), [] {
                                                         AttributeDesc a;
                                                         a.name = "mode";
                                                         a.type = AttributeType::String;
                                                         a.s = "reflect";
                                                         return a;
                                                       }()}, "/p")},
                                                 {value("x", {3})}, {value("y", {5})}),
                   {{"x", {3}}}, {"/p", "reflect"}});
  cases.push_back({"input of the wrong fixed size", model({node("Relu", {"x"}, {"y"})}, {value("x", {1, 32})}, {value("y", {1, 32})}),
                   {{"x", {1, 31}}}, {"'x'", "must be 32"}});
  cases.push_back({"perm shorter than the rank (found by the fuzzer)",
                   model({node("Transpose", {"x"}, {"y"}, {ints_attr("perm", {1, 0})}, "/t")}, {value("x", {2, 3, 4})}, {value("y", {4, 3, 2})}),
                   {{"x", {2, 3, 4}}}, {"/t", "perm"}});
  cases.push_back({"value nothing produces", model({node("Relu", {"ghost"}, {"y"}, {}, "/act")}, {value("x", {2})}, {value("y", {2})}),
                   {{"x", {2}}}, {"/act", "ghost"}});
  for (auto& c : cases) {
    auto s = prepare(std::move(c.desc), c.inputs, {"y"});
    ASSERT_FALSE(s.ok()) << c.what;
    for (const auto& part : c.want_in_message) EXPECT_NE(s.message().find(part), std::string::npos) << c.what << ": " << s.message();
  }
}

TEST(OnnxOps, GatherRejectsAnIndexOutOfRangeAtRunTime) {
  auto s = prepare(model({node("Gather", {"x", "i"}, {"y"})}, {value("x", {3}), value("i", {1}, DataType::Int64)}, {value("y", {1})}),
                   {{"x", {3}}, {"i", {1}}}, {"y"});
  ASSERT_TRUE(s.ok()) << s.message();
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

// The wide kernels must agree with the portable ones, so the DLL behaves the same on every
// processor it may meet.
TEST(OnnxKernels, WideAndPortableKernelsAgree) {
  const size_t rows = 37, cols = 45;
  const auto w = pseudo_random(rows * cols, 1, -1.0f, 1.0f);
  const auto x = pseudo_random(cols, 2, -1.0f, 1.0f);
  const auto b = pseudo_random(rows, 3, -1.0f, 1.0f);
  std::vector<float> wide(rows), portable(rows), acc_wide(cols, 0.5f), acc_portable(cols, 0.5f);
  kernels::force_portable(false);
  kernels::table().matvec(w.data(), b.data(), x.data(), wide.data(), rows, cols);
  kernels::table().vecmat_acc(b.data(), w.data(), acc_wide.data(), rows, cols);
  kernels::force_portable(true);
  kernels::table().matvec(w.data(), b.data(), x.data(), portable.data(), rows, cols);
  kernels::table().vecmat_acc(b.data(), w.data(), acc_portable.data(), rows, cols);
  kernels::force_portable(false);
  for (size_t r = 0; r < rows; ++r) {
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
  const auto gx = pseudo_random(k * n, 4, -1.0f, 1.0f);
  auto sparse_x = pseudo_random(rows, 5, -1.0f, 1.0f);
  for (size_t r = 0; r < rows; r += 3) sparse_x[r] = 0.0f;
  for (bool sse : {false, true}) {
    kernels::force_portable(sse);
    std::vector<float> y(m * n, 99.0f), sp(cols, 0.25f);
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
  for (float v : {0.0f, -0.0f, 1e-8f, -1e-8f, 0.0624f, 0.0626f, -0.0625f, 9.0f, -9.0f, 88.5f, -88.5f, 1e30f, -1e30f}) x.push_back(v);
  for (bool portable : {false, true}) {
    kernels::force_portable(portable);
    std::vector<float> sig(x.size()), th(x.size());
    kernels::table().sigmoid(x.data(), sig.data(), x.size());
    kernels::table().tanh(x.data(), th.data(), x.size());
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
      EXPECT_NEAR(sig[i], s, 2e-7 * s + 1e-37) << "sigmoid(" << x[i] << ") portable=" << portable;
      EXPECT_NEAR(th[i], t, 1e-6 * std::fabs(t) + 1e-37) << "tanh(" << x[i] << ") portable=" << portable;
    }
  }
  kernels::force_portable(false);
}

}  // namespace
}  // namespace tessaron::onnx
