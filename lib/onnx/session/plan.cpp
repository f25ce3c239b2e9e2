/*
 * Turns a graph into a list of steps that can be run repeatedly without further planning. Building
 * seeds the value table with initializers and inputs, orders the needed nodes, then infers, checks
 * and packs each one; nodes whose results are already fixed are settled during the build, and the
 * rest become steps. Running executes those steps in order over one shared scratch buffer and a
 * state buffer in which each step has its own slice. The run counter decides which steps are
 * active and is cleared together with the state.
 */
#include "lib/onnx/session/plan.h"

#include <algorithm>
#include <set>

#include "lib/onnx/ops/attributes.h"
#include "lib/onnx/passes/order.h"

namespace tessaron::onnx {

// Creates the value on first use. Each Value has its own heap allocation, so the tensor pointers
// held by steps and sessions stay valid while the table grows or the plan is moved.
Value& Plan::value(const std::string& name) {
  auto& slot = values_[name];
  if (!slot) slot = std::make_unique<Value>();
  return *slot;
}

Value* Plan::find(const std::string& name) {
  auto it = values_.find(name);
  return it == values_.end() ? nullptr : it->second.get();
}

const Value* Plan::find(const std::string& name) const {
  auto it = values_.find(name);
  return it == values_.end() ? nullptr : it->second.get();
}

Result<Plan> Plan::build(const GraphDesc& graph, int64_t opset, const PlanOptions& options) {
  Plan plan;
  plan.streaming_ = options.streaming;
  std::set<std::string> available;
  for (const auto& init : graph.initializers) {
    Value& v = plan.value(init.name);
    v.tensor = init.value;
    v.known = true;
    available.insert(init.name);
  }
  for (const auto& in : options.inputs) {
    const ValueDesc* declared = nullptr;
    for (const auto& d : graph.inputs) {
      if (d.name == in.name) declared = &d;
    }
    if (!declared) return Status::error("the graph has no input '" + in.name + "'");
    if (declared->type == DataType::Undefined) {
      return Status::error("input '" + in.name + "' has element type " + std::to_string(declared->raw_type) + ", which is not supported");
    }
    if (declared->has_shape) {
      if (declared->dims.size() != in.shape.size()) {
        return Status::error("input '" + in.name + "' has rank " + std::to_string(declared->dims.size()) + ", given " + shape_text(in.shape));
      }
      for (size_t d = 0; d < in.shape.size(); ++d) {
        // A named dimension, or a declared size of zero or less, accepts any size. Declared [N,
        // 80] takes [4, 80] but refuses [4, 64] at dimension 1.
        const int64_t fixed = declared->dims[d].param.empty() ? declared->dims[d].value : -1;
        if (fixed > 0 && fixed != in.shape[d]) {
          return Status::error("input '" + in.name + "' dimension " + std::to_string(d) + " must be " + std::to_string(fixed));
        }
      }
    }
    for (int64_t d : in.shape) {
      if (d < 0) return Status::error("input '" + in.name + "' has a negative dimension");
    }
    // An input that shares its name with an initializer reuses that slot, so what the caller gives
    // here replaces the initializer's value and known flag.
    Value& v = plan.value(in.name);
    if (in.constant) {
      if (in.constant->type() != declared->type || in.constant->shape() != in.shape) {
        return Status::error("input '" + in.name + "': the fixed value does not match its type or shape");
      }
      v.tensor = *in.constant;
      v.known = true;
    } else {
      v.tensor.reset(declared->type, in.shape);
      v.known = false;
    }
    available.insert(in.name);
  }
  // An input left out by the caller is accepted if an initializer supplies it or no node reads it.
  // The search covers all graph nodes, including ones the requested outputs do not need.
  for (const auto& d : graph.inputs) {
    if (!available.count(d.name)) {
      bool needed = false;
      for (const auto& n : graph.nodes) needed = needed || std::count(n.inputs.begin(), n.inputs.end(), d.name) > 0;
      if (needed) return Status::error("input '" + d.name + "' was not given a shape");
    }
  }

  auto order = order_needed_nodes(graph, options.outputs, available);
  if (!order) return order.status();
  plan.node_order_ = *order;

  size_t scratch_max = 0;
  size_t state_total = 0;
  for (size_t index : plan.node_order_) {
    const NodeDesc& node = graph.nodes[index];
    auto op = build_op(node, opset);
    if (!op) return op.status();

    std::vector<const Value*> in;
    bool all_known = true;
    for (const auto& name : node.inputs) {
      if (name.empty()) {
        // An empty name is an omitted optional input. The null entry keeps later inputs at their
        // positions, and all_known ignores it.
        in.push_back(nullptr);
        continue;
      }
      const Value* v = plan.find(name);
      in.push_back(v);
      // Relies on the order placing producers before their readers, so that v exists by now.
      all_known = all_known && v->known;
    }
    std::vector<Value> out(node.outputs.size());
    TESSARON_ONNX_TRY((*op)->infer(in, out));
    for (size_t i = 0; i < out.size(); ++i) {
      if (!node.outputs[i].empty() && (!out[i].tensor.has_storage() || out[i].tensor.size() > options.max_elements)) {
        return Status::error(node_label(node) + ": output '" + node.outputs[i] + "' of shape " + shape_text(out[i].tensor.shape()) +
                             " has a negative dimension or is too large");
      }
    }

    bool outputs_known = !out.empty();
    for (const auto& o : out) outputs_known = outputs_known && o.known;
    // In streaming mode these nodes can give a different result on each run even from fixed
    // inputs, so they must not be computed once and dropped.
    const bool stateful = options.streaming && (node.op_type == "GRU" || node.domain == kInternalDomain);

    Step step;
    // The sizes are asked for here because the loop below moves the tensors out of out.
    step.scratch_floats = (*op)->scratch_floats(in, out);
    step.state_floats = options.streaming ? (*op)->state_floats(in, out) : 0;
    const size_t packed_floats = (*op)->packed_floats(in, {options.weight_precision});
    const auto limit = static_cast<size_t>(options.max_elements);
    if (step.scratch_floats > limit || step.state_floats > limit || packed_floats > limit) {
      return Status::error(node_label(node) + ": needs " +
                           std::to_string(std::max({step.scratch_floats, step.state_floats, packed_floats})) +
                           " floats of work memory, more than the limit of " + std::to_string(limit));
    }
    for (const Value* v : in) step.inputs.push_back(v ? &v->tensor : nullptr);
    for (size_t i = 0; i < out.size(); ++i) {
      if (node.outputs[i].empty()) {
        step.outputs.push_back(nullptr);
        continue;
      }
      Value& slot = plan.value(node.outputs[i]);
      // Stored even when no step is kept for this node, since later nodes and the requested
      // outputs look the value up by name.
      slot = std::move(out[i]);
      step.outputs.push_back(&slot.tensor);
    }
    step.op = std::move(*op);
    const PackOptions pack_options{options.weight_precision};
    step.packed.resize(packed_floats);
    if (!step.packed.empty()) step.op->pack(in, pack_options, step.packed);

    // Inference already produced every output, so there is nothing left to run.
    if (outputs_known) continue;
    if (all_known && !stateful) {
      // Everything this node reads is fixed: compute it once now.
      std::vector<float> scratch(step.scratch_floats);
      RunArgs args{step.inputs, step.outputs, scratch, {}, step.packed, false, 0};
      TESSARON_ONNX_TRY(step.op->run(args));
      // Marking the results as known lets the nodes that read them be computed now too, so a whole
      // chain fed by initializers leaves no steps.
      for (const auto& name : node.outputs) {
        if (!name.empty()) plan.value(name).known = true;
      }
      continue;
    }
    auto gate = options.start_step.find(node.name);
    step.start_step = gate == options.start_step.end() ? 0 : gate->second;
    // State slices lie end to end: steps needing 6, 0 and 4 floats get offsets 0, 6 and 6, and the
    // total is 10.
    step.state_offset = state_total;
    state_total += step.state_floats;
    // Steps run one at a time, so the largest request serves them all: 100 and 40 floats need 100,
    // not 140.
    scratch_max = std::max(scratch_max, step.scratch_floats);
    plan.steps_.push_back(std::move(step));
  }
  // Sessions dereference the result of find for each output, so an unknown name has to fail here.
  for (const auto& name : options.outputs) {
    if (!plan.find(name)) return Status::error("the graph has no value '" + name + "'");
  }
  plan.scratch_.assign(scratch_max, 0.0f);
  plan.state_.assign(state_total, 0.0f);
  return plan;
}

// A step with start_step 2 is skipped on the first two runs and sees step index 0 on the third;
// while skipped, it leaves its output tensors untouched. If a step fails, the counter does not
// advance, although the steps before it have already run.
Status Plan::run() {
  for (auto& step : steps_) {
    if (runs_ < step.start_step) continue;
    RunArgs args{step.inputs,
                 step.outputs,
                 std::span<float>(scratch_.data(), step.scratch_floats),
                 std::span<float>(state_.data() + step.state_offset, step.state_floats),
                 step.packed,
                 streaming_,
                 runs_ - step.start_step};
    TESSARON_ONNX_TRY(step.op->run(args));
  }
  ++runs_;
  return {};
}

// The counter must go back along with the state, or delayed steps would start at once on zeroed
// state. Input and output tensors keep their contents.
void Plan::reset_state() {
  std::fill(state_.begin(), state_.end(), 0.0f);
  runs_ = 0;
}

}  // namespace tessaron::onnx
