#pragma once
// A joinable thread with a chosen stack size and a name that debuggers and profilers show.
// The standard thread type cannot set the stack size, and the worker needs a large one for
// the engines' frame code.

#include <cstddef>
#include <cstdint>

namespace tessaron::denoise::platform {

class WorkerThread {
 public:
  using Entry = void (*)(void* arg) noexcept;

  WorkerThread() = default;
  WorkerThread(const WorkerThread&) = delete;
  WorkerThread& operator=(const WorkerThread&) = delete;
  // Joins a thread that is still attached.
  ~WorkerThread();

  // Runs entry(arg) on a new thread with a stack of `stack_bytes` and the given name (ASCII;
  // natively cut to the 15 characters the system keeps). False when the thread cannot be
  // created; entry then never runs and arg stays the caller's.
  bool start(Entry entry, void* arg, std::size_t stack_bytes, const char* name) noexcept;
  // Waits for the thread to end. Nothing happens when no thread was started.
  void join() noexcept;
  bool started() const noexcept { return started_; }

 private:
  std::uintptr_t handle_ = 0;  // pthread_t natively, HANDLE on Windows
  bool started_ = false;
};

}  // namespace tessaron::denoise::platform
