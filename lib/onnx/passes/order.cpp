/*
 * Walks the graph depth-first from each requested output, using a map from value name to producing
 * node, and lists a node once its inputs are settled. The marks and the result list are shared by
 * the walks, so a node that two outputs need is listed once.
 */
#include "lib/onnx/passes/order.h"

#include <map>

namespace tessaron::onnx {

Result<std::vector<size_t>> order_needed_nodes(const GraphDesc& graph, const std::vector<std::string>& outputs,
                                               const std::set<std::string>& available) {
  std::map<std::string, size_t> producer;
  for (size_t i = 0; i < graph.nodes.size(); ++i) {
    for (const auto& o : graph.nodes[i].outputs) {
      if (o.empty()) continue;
      if (producer.count(o) || available.count(o)) return Status::error("value '" + o + "' is produced more than once");
      producer[o] = i;
    }
  }
  // Depth-first with an explicit stack, so that a long chain cannot exhaust the call stack.
  enum class Mark { None, Visiting, Done };
  std::vector<Mark> mark(graph.nodes.size(), Mark::None);
  std::vector<size_t> order;
  for (const auto& want : outputs) {
    if (available.count(want)) continue;
    auto it = producer.find(want);
    if (it == producer.end()) return Status::error("no node produces the requested output '" + want + "'");
    std::vector<std::pair<size_t, size_t>> stack{{it->second, 0}};
    while (!stack.empty()) {
      auto& [node, next_input] = stack.back();
      if (next_input == 0) {
        // Children are pushed only while unmarked, so this happens when a requested output's node
        // was already listed by an earlier walk.
        if (mark[node] == Mark::Done) {
          stack.pop_back();
          continue;
        }
        mark[node] = Mark::Visiting;
      }
      const auto& inputs = graph.nodes[node].inputs;
      if (next_input < inputs.size()) {
        // The index advances before any push, because push_back may reallocate the stack and leave
        // both references dangling.
        const std::string& name = inputs[next_input++];
        if (name.empty() || available.count(name)) continue;
        auto p = producer.find(name);
        if (p == producer.end()) {
          return Status::error("node '" + graph.nodes[node].name + "' reads '" + name + "', which nothing produces");
        }
        // Visiting nodes are the ones still on the stack, so meeting one means the path has
        // returned to itself.
        if (mark[p->second] == Mark::Visiting) return Status::error("the graph has a cycle through '" + name + "'");
        if (mark[p->second] == Mark::None) stack.push_back({p->second, 0});
        continue;
      }
      mark[node] = Mark::Done;
      order.push_back(node);
      stack.pop_back();
    }
  }
  return order;
}

}  // namespace tessaron::onnx
