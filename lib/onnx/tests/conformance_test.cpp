// Runs ONNX's own backend test cases (model.onnx with input_*.pb and expected output_*.pb)
// for every operator the runtime implements, and requires the expected outputs.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <map>
#include <set>

#include "lib/onnx/kernels/kernels.h"
#include "lib/onnx/reader/model_reader.h"
#include "lib/onnx/session/session.h"
#include "lib/onnx/tests/test_files.h"

namespace tessaron::onnx {
namespace {

namespace fs = std::filesystem;
using testing::read_bytes;

// This set is used twice: a case runs only when all operators of its model are listed here, and at
// the end each entry except Cast must have at least one passing case. Adding a name therefore
// pulls in its cases and also demands that one of them passes.
const std::set<std::string> kOperators = {
    "Conv", "ConvTranspose", "GRU", "Einsum", "MatMul", "Add", "Mul", "Relu", "Sigmoid", "Tanh", "Pad",
    "Slice", "Concat", "Reshape", "Transpose", "Gather", "Shape", "Cast", "Squeeze", "Unsqueeze",
    "Constant", "ConstantOfShape"};

// Cases of these operators that use what none of the supported graphs needs.
const std::map<std::string, std::string> kSkipped = {
    {"test_add_uint8", "uint8 elements"},
    {"test_mul_uint8", "uint8 elements"},
    {"test_cast_BFLOAT16_to_FLOAT", "bfloat16 elements"},
    {"test_cast_DOUBLE_to_FLOAT", "double elements"},
    {"test_cast_DOUBLE_to_FLOAT16", "double and float16 elements"},
    {"test_cast_FLOAT16_to_DOUBLE", "double and float16 elements"},
    {"test_cast_FLOAT16_to_FLOAT", "float16 elements"},
    {"test_cast_FLOAT_to_BFLOAT16", "bfloat16 elements"},
    {"test_cast_FLOAT_to_DOUBLE", "double elements"},
    {"test_cast_FLOAT_to_FLOAT16", "float16 elements"},
    {"test_cast_FLOAT_to_STRING", "string elements"},
    {"test_cast_STRING_to_FLOAT", "string elements"},
    {"test_constantofshape_int_zeros", "int32 elements"},
    {"test_constantofshape_int_shape_zero", "int32 elements"},
    {"test_edge_pad", "edge padding mode"},
    {"test_reflect_pad", "reflect padding mode"},
    {"test_einsum_batch_diagonal", "ellipsis in the equation"},
    {"test_castlike_BFLOAT16_to_FLOAT_expanded", "bfloat16 elements"},
    {"test_castlike_DOUBLE_to_FLOAT16_expanded", "float16 elements"},
    {"test_castlike_DOUBLE_to_FLOAT_expanded", "CastLike from f64, which the f32 runtime cannot tell from f32"},
    {"test_castlike_FLOAT16_to_DOUBLE_expanded", "float16 elements"},
    {"test_castlike_FLOAT16_to_FLOAT_expanded", "float16 elements"},
    {"test_castlike_FLOAT_to_BFLOAT16_expanded", "bfloat16 elements"},
    {"test_castlike_FLOAT_to_DOUBLE_expanded", "CastLike to f64, which the f32 runtime cannot tell from f32"},
    {"test_castlike_FLOAT_to_FLOAT16_expanded", "float16 elements"},
    {"test_castlike_FLOAT_to_STRING_expanded", "string elements"},
    {"test_castlike_STRING_to_FLOAT_expanded", "string elements"},
};

// Outcome of one case directory. ran turns true only after all data sets of the case have matched;
// every earlier return leaves it false and puts the reason in failure.
struct CaseResult {
  bool ran = false;
  std::string failure;
};

// Returns an empty string when the tensors match, otherwise a description of the first difference.
// Type and shape are compared first, so the flat index below is valid for both tensors.
std::string compare(const Tensor& got, const Tensor& want, const std::string& name) {
  if (got.type() != want.type()) return name + ": element type " + data_type_name(got.type()) + ", expected " + data_type_name(want.type());
  if (got.shape() != want.shape()) return name + ": shape " + shape_text(got.shape()) + ", expected " + shape_text(want.shape());
  for (int64_t i = 0; i < want.size(); ++i) {
    const double a = got.at(i), b = want.at(i);
    // NaN compares unequal even to itself, so a pair of NaNs is accepted here. A NaN on one side
    // only goes on to the next test and fails there.
    if (std::isnan(b) && std::isnan(a)) continue;
    // The relative part scales with the expected value and the absolute part covers values near
    // zero: 2.0 may be off by 2.01e-4, 0 by 1e-6. The test is a negated <= because a NaN
    // difference makes every comparison false; a plain > would let it pass.
    if (!(std::fabs(a - b) <= 1e-4 * std::fabs(b) + 1e-6)) {
      return name + "[" + std::to_string(i) + "] = " + std::to_string(a) + ", expected " + std::to_string(b);
    }
  }
  return "";
}

CaseResult run_case(const fs::path& dir) {
  CaseResult result;
  auto desc = read_model(read_bytes((dir / "model.onnx").string()));
  if (!desc) {
    result.failure = "load: " + desc.message();
    return result;
  }
  // The runtime computes in f32; cases written in f64 run in f32 against the same tolerance.
  for (auto* list : {&desc->graph.inputs, &desc->graph.outputs}) {
    for (auto& v : *list) {
      if (v.raw_type == 11) v.type = DataType::Float;
    }
  }
  // The description is moved into the model, so the type changes above have to come first, and
  // from here on the graph is read through model->graph().
  auto model = Model::from_desc(std::move(*desc));
  if (!model) {
    result.failure = "load: " + model.message();
    return result;
  }
  // A graph may list an initializer among its inputs too. Those already have a value, and counting
  // them would shift the numbering of the input files: with inputs x and w, where w is an
  // initializer, only x remains and is read from input_0.pb.
  std::set<std::string> initializers;
  for (const auto& init : model->graph().initializers) initializers.insert(init.name);
  std::vector<std::string> input_names;
  for (const auto& in : model->graph().inputs) {
    if (!initializers.count(in.name)) input_names.push_back(in.name);
  }
  // The order matters: position i here selects both session->output(i) and the file output_i.pb.
  std::vector<std::string> output_names;
  for (const auto& out : model->graph().outputs) output_names.push_back(out.name);

  std::vector<fs::path> sets;
  for (const auto& entry : fs::directory_iterator(dir)) {
    // rfind with position 0 can match only at the start of the name, which makes it a prefix test.
    if (entry.is_directory() && entry.path().filename().string().rfind("test_data_set_", 0) == 0) sets.push_back(entry.path());
  }
  // Directory iteration has no specified order; sorting makes the same set fail first on each run.
  std::sort(sets.begin(), sets.end());
  // Without this check a case with no data would fall through the loop and count as passed.
  if (sets.empty()) {
    result.failure = "no test data";
    return result;
  }
  for (const auto& set : sets) {
    std::vector<Tensor> inputs;
    std::vector<InputShape> shapes;
    for (size_t i = 0; i < input_names.size(); ++i) {
      auto t = read_tensor(read_bytes((set / ("input_" + std::to_string(i) + ".pb")).string()), true);
      if (!t) {
        result.failure = "input " + std::to_string(i) + ": " + t.message();
        return result;
      }
      inputs.push_back(std::move(t->value));
    }
    // Integer inputs of these cases are shapes, axes and indices: the runtime takes such
    // values when a session is prepared, so they are given as fixed inputs.
    for (size_t i = 0; i < input_names.size(); ++i) {
      // The pointer refers to an element of inputs. That is why the shapes are built in a second
      // loop: while inputs was still growing, a reallocation would have left earlier pointers
      // dangling.
      const Tensor* fixed = inputs[i].type() == DataType::Int64 ? &inputs[i] : nullptr;
      shapes.push_back({input_names[i], inputs[i].shape(), fixed});
    }
    auto session = Session::prepare(*model, shapes, output_names);
    if (!session) {
      result.failure = "prepare: " + session.message();
      return result;
    }
    for (size_t i = 0; i < inputs.size(); ++i) {
      // A fixed input was already handed over in prepare, so there is nothing to copy. It still
      // keeps its position, so i means the same input in shapes, inputs and the session.
      if (shapes[i].constant) continue;
      Tensor& dst = session->input(i);
      // The copy below picks floats() or ints() by the destination's type alone, so the source
      // must be known to have the same type.
      if (dst.type() != inputs[i].type()) {
        result.failure = "input " + std::to_string(i) + " type differs from the declaration";
        return result;
      }
      if (dst.type() == DataType::Float) std::copy(inputs[i].floats().begin(), inputs[i].floats().end(), dst.floats().begin());
      else std::copy(inputs[i].ints().begin(), inputs[i].ints().end(), dst.ints().begin());
    }
    Status s = session->run();
    if (!s) {
      result.failure = "run: " + s.message();
      return result;
    }
    for (size_t i = 0; i < output_names.size(); ++i) {
      auto want = read_tensor(read_bytes((set / ("output_" + std::to_string(i) + ".pb")).string()), true);
      if (!want) {
        result.failure = "expected output " + std::to_string(i) + ": " + want.message();
        return result;
      }
      std::string diff = compare(session->output(i), want->value, output_names[i]);
      if (!diff.empty()) {
        result.failure = set.filename().string() + ": " + diff;
        return result;
      }
    }
  }
  result.ran = true;
  return result;
}

// The operator types a case's model uses, or an empty set when it cannot be read at all.
std::set<std::string> operators_of(const fs::path& dir) {
  std::set<std::string> ops;
  auto bytes = read_bytes((dir / "model.onnx").string());
  auto desc = read_model(bytes);
  // The empty set makes the caller pass over an unreadable model without reporting a failure.
  if (!desc) return ops;
  for (const auto& n : desc->graph.nodes) ops.insert(n.op_type);
  return ops;
}

// Goes through the case directories in name order, drops the skipped and foreign ones and runs the
// rest once per kernel set. Afterwards it checks the two lists at the top against what was met, so
// that neither can name something the test data does not cover.
TEST(OnnxConformance, BackendCasesOfEveryImplementedOperatorPass) {
  const fs::path root = TESSARON_ONNX_TESTDATA;
  ASSERT_TRUE(fs::is_directory(root)) << root << " is missing: install libonnx-testdata (scripts/setup.sh)";
  std::vector<fs::path> cases;
  for (const auto& entry : fs::directory_iterator(root)) {
    if (entry.is_directory()) cases.push_back(entry.path());
  }
  std::sort(cases.begin(), cases.end());

  std::map<std::string, int> passed_per_op;
  std::set<std::string> skipped_seen;
  int passed = 0;
  for (const auto& dir : cases) {
    const std::string name = dir.filename().string();
    // all_of is true for an empty range, so the empty set of an unreadable model has to be ruled
    // out separately below.
    const auto ops = operators_of(dir);
    // Models read by the reader but using some other operator are not ours to run.
    const bool ours = !ops.empty() && std::all_of(ops.begin(), ops.end(), [](const std::string& o) { return kOperators.count(o) > 0; });
    // This comes before the test of ours, so that a listed case is recorded as seen even if its
    // model cannot be read or uses other operators. Otherwise the check of the skip list at the
    // end would report it as absent.
    if (kSkipped.count(name)) {
      skipped_seen.insert(name);
      continue;
    }
    if (!ours) continue;
    // Once with the kernels this processor gets, once with the SSE ones every x86-64 has.
    bool ran = true;
    for (bool portable : {false, true}) {
      kernels::force_portable(portable);
      const CaseResult r = run_case(dir);
      // EXPECT rather than ASSERT: one failing case does not hide the others, and the reset after
      // the loop is still reached.
      EXPECT_TRUE(r.ran) << name << (portable ? " (SSE kernels)" : "") << ": " << r.failure;
      ran = ran && r.ran;
    }
    // The last pass leaves the portable kernels forced, so the normal choice is restored before
    // anything else runs in this process.
    kernels::force_portable(false);
    if (ran) {
      ++passed;
      // A case counts for each operator in its model, and only if both kernel runs passed: a model
      // with Reshape and Add raises both counters by one.
      for (const auto& o : ops) ++passed_per_op[o];
    }
  }
  // Keeps the skip list from going stale: an entry whose directory is gone or renamed fails the
  // test.
  for (const auto& [name, why] : kSkipped) {
    EXPECT_TRUE(skipped_seen.count(name)) << "skipped case " << name << " (" << why << ") is not in the test data";
  }
  // Each operator must have met at least one reference case that passed. The backend cases
  // cast only between types the runtime lacks; ops_test checks Cast between f32 and i64.
  for (const auto& op : kOperators) {
    if (op == "Cast") continue;
    // operator[] creates a zero entry for an operator that no passing case used, so a missing one
    // fails as 0 > 0.
    EXPECT_GT(passed_per_op[op], 0) << op << " was not checked by any case";
  }
  std::printf("%d backend cases passed, %zu skipped\n", passed, kSkipped.size());
}

}  // namespace
}  // namespace tessaron::onnx
