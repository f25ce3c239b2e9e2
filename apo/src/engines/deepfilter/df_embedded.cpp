/*
 * Exposes the model package compiled into the binary as a read-only byte view.
 */
#include "apo/src/engines/deepfilter/df_package.h"
#include "embedded/deepfilter_package.h"

namespace tessaron::deepfilter {

std::span<const std::uint8_t> embedded_package() noexcept { return deepfilter_package_bytes(); }

}  // namespace tessaron::deepfilter
