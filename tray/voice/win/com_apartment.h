#pragma once
// Enters the multithreaded COM apartment for a worker thread's lifetime (the capture thread,
// the playback task) and leaves it only if entering succeeded.

#include <objbase.h>

namespace tessaron::voice {

class MtaApartment {
 public:
  MtaApartment() : hr_(CoInitializeEx(nullptr, COINIT_MULTITHREADED)) {}
  ~MtaApartment() {
    if (SUCCEEDED(hr_)) CoUninitialize();
  }
  MtaApartment(const MtaApartment&) = delete;
  MtaApartment& operator=(const MtaApartment&) = delete;
  bool ok() const { return SUCCEEDED(hr_); }

 private:
  HRESULT hr_;
};

}  // namespace tessaron::voice
