#include "tray/update/win/image_lock.h"

namespace tessaron::update {

ImageLock::ImageLock(std::wstring path) : path_(std::move(path)) { acquire(); }

void ImageLock::release() { file_.reset(); }

bool ImageLock::acquire() {
  if (held()) return true;
  if (path_.empty()) return false;
  // Sharing reading only: a writer, a rename and a delete all need a share this handle does
  // not give, while starting the file needs only reading.
  file_.reset(CreateFileW(path_.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL,
                           nullptr));
  return held();
}

}  // namespace tessaron::update
