#pragma once
// Diagnostic texts of the DeepFilterNet engine go to a sink. The product connects none (it
// writes no log); tests connect one to see what the engine said.

#include <string>

namespace tessaron::deepfilter {

using DiagnosticSink = void (*)(void* context, const std::string& text);

struct Diagnostics {
  DiagnosticSink sink = nullptr;
  void* context = nullptr;

  // Texts are only put together when someone listens: the model runs on a worker that must
  // not allocate per frame.
  bool connected() const { return sink != nullptr; }
  void emit(const std::string& text) const {
    if (sink != nullptr) sink(context, text);
  }
};

}  // namespace tessaron::deepfilter
