#pragma once
// The voice tests' lookup of a capture endpoint by its name.

#include <string>

namespace tessaron::voice::testing {

// The id of the first active capture endpoint whose friendly name contains `part`, or empty.
// With `list`, every endpoint's name is printed on the way ("capture endpoint: NAME").
// COM must be initialised on the calling thread.
std::wstring find_capture_endpoint(const std::wstring& part, bool list);

}  // namespace tessaron::voice::testing
