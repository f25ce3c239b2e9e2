/*
 * Runs an entry function on a pthread, handing it over in a heap-allocated Launch that trampoline
 * copies and frees before the entry runs. The thread id is kept as raw bytes in handle_; join,
 * which the destructor also calls, clears it, so the object can start again.
 */
#include "apo/src/denoise/platform/worker_thread.h"

#include <pthread.h>

#include <cstring>
#include <new>

namespace tessaron::denoise::platform {
namespace {

static_assert(sizeof(pthread_t) <= sizeof(std::uintptr_t));

struct Launch {
  WorkerThread::Entry entry;
  void* arg;
  char name[16];  // the kernel keeps 15 characters and the terminator
};

void* trampoline(void* raw) {
  Launch launch = *static_cast<Launch*>(raw);
  delete static_cast<Launch*>(raw);
  pthread_setname_np(pthread_self(), launch.name);
  launch.entry(launch.arg);
  return nullptr;
}

}  // namespace

WorkerThread::~WorkerThread() { join(); }

bool WorkerThread::start(Entry entry, void* arg, std::size_t stack_bytes, const char* name) noexcept {
  if (started_) return false;
  Launch* launch = new (std::nothrow) Launch{entry, arg, {}};
  if (launch == nullptr) return false;
  // At most 15 characters are copied into the zeroed array, so the terminator survives:
  // "TessaronDenoise" just fits.
  std::strncpy(launch->name, name, sizeof(launch->name) - 1);

  pthread_attr_t attr;
  if (pthread_attr_init(&attr) != 0) {
    delete launch;
    return false;
  }
  pthread_t thread{};
  int rc = pthread_attr_setstacksize(&attr, stack_bytes);
  if (rc == 0) rc = pthread_create(&thread, &attr, &trampoline, launch);
  pthread_attr_destroy(&attr);
  if (rc != 0) {
    // No thread was created to free the record, so it is still owned here.
    delete launch;
    return false;
  }
  handle_ = 0;
  std::memcpy(&handle_, &thread, sizeof(thread));
  started_ = true;
  return true;
}

void WorkerThread::join() noexcept {
  if (!started_) return;
  pthread_t thread{};
  std::memcpy(&thread, &handle_, sizeof(thread));
  pthread_join(thread, nullptr);
  started_ = false;
  handle_ = 0;
}

}  // namespace tessaron::denoise::platform
