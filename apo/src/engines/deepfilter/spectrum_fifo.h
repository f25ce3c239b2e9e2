#pragma once
// A fixed number of spectra, oldest first; pushing recycles the oldest slot, so no frame
// allocates.

#include <complex>
#include <cstddef>
#include <vector>

namespace tessaron::deepfilter {

class SpectrumFifo {
 public:
  using Spectrum = std::vector<std::complex<float>>;

  SpectrumFifo(std::size_t count, std::size_t bins) : slots_(count, Spectrum(bins)) {}

  std::size_t size() const noexcept { return slots_.size(); }
  // i = 0 is the oldest, size() - 1 the newest.
  const Spectrum& operator[](std::size_t i) const noexcept { return slots_[(head_ + i) % slots_.size()]; }
  Spectrum& operator[](std::size_t i) noexcept { return slots_[(head_ + i) % slots_.size()]; }

  // Drops the oldest entry and returns the slot that is now the newest, for the caller to fill.
  Spectrum& push() noexcept {
    Spectrum& slot = slots_[head_];
    head_ = (head_ + 1) % slots_.size();
    return slot;
  }

 private:
  std::vector<Spectrum> slots_;
  std::size_t head_ = 0;
};

}  // namespace tessaron::deepfilter
