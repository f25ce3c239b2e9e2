#include "apo/src/denoise/platform/worker_thread.h"

#include <windows.h>

#include <new>

namespace tessaron::denoise::platform {
namespace {

struct Launch {
  WorkerThread::Entry entry;
  void* arg;
};

DWORD WINAPI trampoline(LPVOID raw) {
  const Launch launch = *static_cast<Launch*>(raw);
  delete static_cast<Launch*>(raw);
  launch.entry(launch.arg);
  return 0;
}

// SetThreadDescription exists from Windows 10 version 1607 on, so it is looked up rather than
// imported; older systems simply show an unnamed thread.
using SetThreadDescriptionFn = HRESULT(WINAPI*)(HANDLE thread, PCWSTR description);

void name_thread(HANDLE thread, const char* name) noexcept {
  HMODULE kernel = GetModuleHandleW(L"kernel32.dll");
  if (kernel == nullptr) return;
  FARPROC proc = GetProcAddress(kernel, "SetThreadDescription");
  if (proc == nullptr) return;
  // Through the generic function pointer type, which converts to any other without a warning.
  auto set_description = reinterpret_cast<SetThreadDescriptionFn>(reinterpret_cast<void (*)()>(proc));
  wchar_t wide[64];
  std::size_t i = 0;
  for (; name[i] != '\0' && i + 1 < sizeof(wide) / sizeof(wide[0]); ++i) {
    wide[i] = static_cast<wchar_t>(static_cast<unsigned char>(name[i]));
  }
  wide[i] = L'\0';
  set_description(thread, wide);
}

}  // namespace

WorkerThread::~WorkerThread() { join(); }

bool WorkerThread::start(Entry entry, void* arg, std::size_t stack_bytes, const char* name) noexcept {
  if (started_) return false;
  Launch* launch = new (std::nothrow) Launch{entry, arg};
  if (launch == nullptr) return false;
  // The size is the stack's reservation; pages are committed as the thread uses them.
  HANDLE thread = CreateThread(nullptr, stack_bytes, &trampoline, launch,
                               CREATE_SUSPENDED | STACK_SIZE_PARAM_IS_A_RESERVATION, nullptr);
  if (thread == nullptr) {
    delete launch;
    return false;
  }
  name_thread(thread, name);
  ResumeThread(thread);
  handle_ = reinterpret_cast<std::uintptr_t>(thread);
  started_ = true;
  return true;
}

void WorkerThread::join() noexcept {
  if (!started_) return;
  HANDLE thread = reinterpret_cast<HANDLE>(handle_);
  WaitForSingleObject(thread, INFINITE);
  CloseHandle(thread);
  started_ = false;
  handle_ = 0;
}

}  // namespace tessaron::denoise::platform
