#include "lib/onnx/stream/convert.h"

#include <algorithm>
#include <set>

#include "lib/onnx/ops/attributes.h"
#include "lib/onnx/ops/op.h"
#include "lib/onnx/plan/plan.h"

namespace tessaron::onnx {
namespace {

// Two sequence lengths to tell the time axis apart; large enough for any time kernel the
// graph may shrink the sequence by.
constexpr int64_t kProbeA = 8;
constexpr int64_t kProbeB = 13;

struct TimeInfo {
  bool known = false;   // a constant of the prepared graph
  int64_t axis = -1;    // the time axis, -1 when the value has none
  int64_t offset = 0;   // extent along the time axis minus the sequence length
  bool mixed = false;   // follows from several frames but has no time axis: not streamable
  std::string mixed_by;  // the node where that happened, for the error
  int64_t delay = 0;    // frames behind the newest input frame
  int64_t pad_front = 0, pad_back = 0;  // time padding still to be taken up by a convolution
};

class Converter {
 public:
  Converter(const GraphDesc& graph, int64_t opset, const std::vector<StreamInput>& inputs, const std::vector<std::string>& outputs)
      : source_(graph), opset_(opset), inputs_(inputs), outputs_(outputs) {}

  Result<StreamGraph> run() {
    auto a = probe(kProbeA);
    if (!a) return a.status();
    auto b = probe(kProbeB);
    if (!b) return b.status();
    plan_a_ = &*a;
    plan_b_ = &*b;
    out_.graph = source_;
    for (const auto& in : inputs_) {
      TimeInfo& t = info_[in.name];
      t.axis = in.time_axis;
    }
    for (size_t index : a->node_order()) TESSARON_ONNX_TRY(convert_node(index));
    for (const auto& name : outputs_) {
      const TimeInfo& t = info_[name];
      if (t.mixed) {
        return Status::error("output '" + name + "' depends on the whole sequence (node '" + t.mixed_by + "') and cannot be streamed");
      }
      if (t.pad_front || t.pad_back) return Status::error("output '" + name + "' is padded along the time axis");
      out_.output_delays.push_back(t.axis >= 0 ? t.delay : 0);
    }
    return std::move(out_);
  }

 private:
  Result<Plan> probe(int64_t length) {
    PlanOptions options;
    for (const auto& in : inputs_) {
      Shape shape = in.shape;
      if (in.time_axis >= 0) shape[static_cast<size_t>(in.time_axis)] = length;
      options.inputs.push_back({in.name, shape});
    }
    options.outputs = outputs_;
    return Plan::build(source_, opset_, options);
  }

  // Reads the time axis of a node output off the two probe shapes.
  Status describe_output(const NodeDesc& node, const std::string& name, TimeInfo& t) {
    const Value* va = plan_a_->find(name);
    const Value* vb = plan_b_->find(name);
    if (!va || !vb) return {};
    if (va->known) {
      t.known = true;
      return {};
    }
    const Shape& sa = va->tensor.shape();
    const Shape& sb = vb->tensor.shape();
    if (sa.size() != sb.size()) return node_error(node, "output '" + name + "' changes rank with the sequence length");
    int64_t axis = -1;
    for (size_t d = 0; d < sa.size(); ++d) {
      if (sa[d] == sb[d]) continue;
      if (axis >= 0 || sb[d] - sa[d] != kProbeB - kProbeA) {
        return node_error(node, "output '" + name + "' does not keep the time axis as one dimension (" + shape_text(sa) + " vs " + shape_text(sb) + ")");
      }
      axis = static_cast<int64_t>(d);
    }
    t.axis = axis;
    if (axis >= 0) t.offset = sa[static_cast<size_t>(axis)] - kProbeA;
    return {};
  }

  const Shape& shape_a(const std::string& name) const { return plan_a_->find(name)->tensor.shape(); }

  std::string unique(const std::string& base) {
    std::string name = base;
    for (int i = 1; plan_a_->find(name) || used_.count(name); ++i) name = base + "_" + std::to_string(i);
    used_.insert(name);
    return name;
  }

  // Puts a Delay in front of input `slot` of node `target`.
  void insert_delay(NodeDesc& target, size_t slot, int64_t axis, int64_t history, bool window, int64_t start) {
    NodeDesc delay;
    delay.name = unique(target.name + (window ? "/stream_history" : "/stream_align"));
    delay.op_type = "Delay";
    delay.domain = kInternalDomain;
    delay.inputs = {target.inputs[slot]};
    delay.outputs = {unique(delay.name + "_output")};
    AttributeDesc a_axis, a_history, a_window;
    a_axis.name = "axis";
    a_axis.type = AttributeType::Int;
    a_axis.i = axis;
    a_history.name = "history";
    a_history.type = AttributeType::Int;
    a_history.i = history;
    a_window.name = "window";
    a_window.type = AttributeType::Int;
    a_window.i = window ? 1 : 0;
    delay.attributes = {a_axis, a_history, a_window};
    target.inputs[slot] = delay.outputs[0];
    out_.start_step[delay.name] = start;
    out_.graph.nodes.push_back(std::move(delay));
  }

  Status convert_node(size_t index) {
    const NodeDesc& node = source_.nodes[index];
    NodeDesc& target = out_.graph.nodes[index];
    std::vector<TimeInfo> outs(node.outputs.size());
    bool all_known = true;
    for (size_t i = 0; i < node.outputs.size(); ++i) {
      if (node.outputs[i].empty()) continue;
      TESSARON_ONNX_TRY(describe_output(node, node.outputs[i], outs[i]));
      all_known = all_known && outs[i].known;
    }
    if (all_known) {
      for (size_t i = 0; i < node.outputs.size(); ++i) info_[node.outputs[i]] = outs[i];
      return {};
    }
    std::vector<TimeInfo> ins;
    bool any_time = false;
    for (const auto& name : node.inputs) {
      TimeInfo t;
      if (!name.empty()) {
        auto it = info_.find(name);
        if (it != info_.end()) t = it->second;
        else t.known = true;  // an initializer
      }
      if (t.mixed) {
        return node_error(node, "reads '" + name + "', which depends on the whole sequence (node '" + t.mixed_by + "')");
      }
      any_time = any_time || t.axis >= 0;
      ins.push_back(t);
    }
    if (!any_time) {
      // Nothing here moves along time: the same in every frame.
      for (size_t i = 0; i < node.outputs.size(); ++i) {
        if (outs[i].axis >= 0) return node_error(node, "makes a time axis out of values that have none");
        info_[node.outputs[i]] = outs[i];
      }
      return {};
    }
    // The probe built every node, so each has its operator's spec.
    const OpSpec* spec = find_op(node.domain, node.op_type);
    if (!spec) return node_error(node, "has no operator to stream");
    const StreamRule& rule = spec->stream;
    switch (rule.kind) {
      case Streaming::Local: return convert_local(node, target, ins, outs, false);
      case Streaming::Regroup: return convert_local(node, target, ins, outs, true);
      case Streaming::Padding: return convert_pad(node, target, ins, outs);
      case Streaming::TimeWindow: return convert_window(node, target, ins, outs, rule);
      case Streaming::Recurrent: return convert_recurrent(node, ins, outs, rule);
    }
    return node_error(node, "cannot be streamed");
  }

  // A node that works on each frame by itself: line the inputs up and pass the delay on. A
  // node that regroups dimensions must also keep what lies before the time axis, or frames
  // would interleave.
  Status convert_local(const NodeDesc& node, NodeDesc& target, const std::vector<TimeInfo>& ins, std::vector<TimeInfo>& outs,
                       bool regroups) {
    int64_t delay = 0;
    for (size_t i = 0; i < ins.size(); ++i) {
      if (ins[i].axis < 0) continue;
      if (ins[i].pad_front || ins[i].pad_back) {
        return node_error(node, "reads '" + node.inputs[i] + "', padded along the time axis, but only a convolution can take that up");
      }
      if (ins[i].offset != 0) return node_error(node, "reads '" + node.inputs[i] + "', whose length differs from the sequence");
      delay = std::max(delay, ins[i].delay);
    }
    for (size_t i = 0; i < ins.size(); ++i) {
      if (ins[i].axis >= 0 && ins[i].delay < delay) {
        insert_delay(target, i, ins[i].axis, delay - ins[i].delay, false, ins[i].delay);
      }
    }
    for (size_t i = 0; i < outs.size(); ++i) {
      if (node.outputs[i].empty()) continue;
      TimeInfo& t = outs[i];
      if (t.axis < 0 && !t.known) {
        t.mixed = true;
        t.mixed_by = node.name;
      } else if (t.axis >= 0) {
        if (t.offset != 0) return node_error(node, "changes the number of frames");
        if (regroups) {
          const Shape& in = shape_a(node.inputs[0]);
          const Shape& out = shape_a(node.outputs[i]);
          const int64_t before_in = element_count(Shape(in.begin(), in.begin() + ins[0].axis));
          const int64_t before_out = element_count(Shape(out.begin(), out.begin() + t.axis));
          if (before_in != before_out) return node_error(node, "mixes the time axis with other dimensions");
        }
        t.delay = delay;
      }
      info_[node.outputs[i]] = t;
    }
    return {};
  }

  Status convert_pad(const NodeDesc& node, NodeDesc& target, const std::vector<TimeInfo>& ins, std::vector<TimeInfo>& outs) {
    const TimeInfo& x = ins[0];
    if (x.axis < 0) return convert_local(node, target, ins, outs, false);
    const auto rank = static_cast<int64_t>(shape_a(node.inputs[0]).size());
    std::vector<int64_t> pads;
    const bool from_input = node.inputs.size() > 1 && !node.inputs[1].empty();
    if (from_input) {
      const Value* p = plan_a_->find(node.inputs[1]);
      if (!p || !p->known) return node_error(node, "pads must be constant to stream");
      pads.assign(p->tensor.ints().begin(), p->tensor.ints().end());
    } else {
      pads = attr_ints(node, "pads");
    }
    if (static_cast<int64_t>(pads.size()) != 2 * rank) return node_error(node, "pads do not match the input rank");
    const auto a = static_cast<size_t>(x.axis);
    const int64_t front = pads[a], back = pads[a + static_cast<size_t>(rank)];
    if (front == 0 && back == 0) return convert_local(node, target, ins, outs, false);
    if (front < 0 || back < 0) return node_error(node, "crops along the time axis");
    if (x.offset != 0) return node_error(node, "reads a value whose length differs from the sequence");
    pads[a] = 0;
    pads[a + static_cast<size_t>(rank)] = 0;
    if (from_input) {
      InitializerDesc init;
      init.name = unique(node.name + "/stream_pads");
      init.value = Tensor::from_ints({2 * rank}, pads);
      target.inputs[1] = init.name;
      out_.graph.initializers.push_back(std::move(init));
    } else {
      set_attr_ints(target, "pads", pads);
    }
    TimeInfo& t = outs[0];
    t = x;
    t.offset = 0;
    t.pad_front = x.pad_front + front;
    t.pad_back = x.pad_back + back;
    info_[node.outputs[0]] = t;
    return {};
  }

  // A node that reads a window of frames (see TimeWindow): the padding along time in front
  // of it (its own and what earlier Pads left) must add up to the window's history; a Delay
  // then holds those past frames, and padding at the end is look-ahead.
  Status convert_window(const NodeDesc& node, NodeDesc& target, const std::vector<TimeInfo>& ins, std::vector<TimeInfo>& outs,
                        const StreamRule& rule) {
    const TimeInfo& x = ins[0];
    if (ins.size() < 2 || node.inputs[1].empty() || !rule.window) return node_error(node, "cannot be streamed");
    for (size_t i = 1; i < ins.size(); ++i) {
      if (ins[i].axis >= 0) return node_error(node, "weights change along the time axis");
    }
    const Shape& w = shape_a(node.inputs[1]);
    auto window = rule.window(node, w, x.axis);
    if (!window) return window.status();
    const int64_t history = window->history;
    const int64_t front = x.pad_front + window->pad_front;
    const int64_t back = x.pad_back + window->pad_back;
    if (history == 0 && front == 0 && back == 0 && window->stride == 1) return convert_local(node, target, ins, outs, false);
    if (window->stride != 1) return node_error(node, "a stride along the time axis cannot be streamed");
    if (front + back != history) return node_error(node, "changes the number of frames");
    if (x.offset != 0) return node_error(node, "reads a value whose length differs from the sequence");
    if (window->pad_front != 0 || window->pad_back != 0) {
      if (!rule.drop_padding) return node_error(node, "cannot drop its padding along the time axis");
      rule.drop_padding(target, w, x.axis);
    }
    insert_delay(target, 0, x.axis, history, true, x.delay);
    TimeInfo& t = outs[0];
    if (t.axis != x.axis || t.offset != 0) return node_error(node, "changes the number of frames");
    // Frame n of the output needs input frames up to n + back: that is the look-ahead.
    t.delay = x.delay + back;
    info_[node.outputs[0]] = t;
    return {};
  }

  // A node that carries state from frame to frame: it waits for its first real frame behind a
  // delayed branch, its first output follows the frames and the others sum up the sequence.
  Status convert_recurrent(const NodeDesc& node, const std::vector<TimeInfo>& ins, std::vector<TimeInfo>& outs,
                           const StreamRule& rule) {
    const TimeInfo& x = ins[0];
    if (!rule.sequence_axis) return node_error(node, "cannot be streamed");
    auto seq_axis = rule.sequence_axis(node);
    if (!seq_axis) return seq_axis.status();
    if (x.axis != *seq_axis) return node_error(node, "the time axis is not the sequence axis");
    if (x.pad_front || x.pad_back || x.offset) return node_error(node, "reads a value whose length differs from the sequence");
    for (size_t i = 1; i < ins.size(); ++i) {
      if (ins[i].axis >= 0) return node_error(node, "weights or initial state change along the time axis");
    }
    out_.start_step[node.name] = x.delay;
    if (!outs.empty() && !node.outputs[0].empty()) {
      outs[0].delay = x.delay;
      info_[node.outputs[0]] = outs[0];
    }
    for (size_t i = 1; i < outs.size(); ++i) {
      if (node.outputs[i].empty()) continue;
      outs[i].mixed = true;
      outs[i].mixed_by = node.name;
      info_[node.outputs[i]] = outs[i];
    }
    return {};
  }

  const GraphDesc& source_;
  int64_t opset_;
  const std::vector<StreamInput>& inputs_;
  const std::vector<std::string>& outputs_;
  const Plan* plan_a_ = nullptr;
  const Plan* plan_b_ = nullptr;
  std::map<std::string, TimeInfo> info_;
  std::set<std::string> used_;
  StreamGraph out_;
};

}  // namespace

Result<StreamGraph> convert_to_streaming(const GraphDesc& graph, int64_t opset, const std::vector<StreamInput>& inputs,
                                         const std::vector<std::string>& outputs) {
  Converter converter(graph, opset, inputs, outputs);
  return converter.run();
}

}  // namespace tessaron::onnx
