#pragma once
// Making an endpoint the default device for all three roles, with a full rollback when the
// system refuses one of them part way.

#include <string>
#include <string_view>

#include "tray/devices/core/endpoint.h"

namespace tessaron::devices {

// The platform's ERole values.
enum class Role { Console = 0, Multimedia = 1, Communications = 2 };
inline constexpr Role kRoles[] = {Role::Console, Role::Multimedia, Role::Communications};

class DefaultRolePort {
 public:
  virtual ~DefaultRolePort() = default;
  // The id of the role's current default; kNotFound when there is none.
  virtual HResult current_default(Role role, std::wstring& id) = 0;
  // Prepares the policy object that sets defaults.
  virtual HResult open_policy() = 0;
  virtual HResult make_default(std::wstring_view id, Role role) = 0;
};

// Sets id as the default of every role that has another one. Does nothing (and opens no
// policy object) when id already is the default of all three. When one role fails, every role
// that had a default gets it back, and the failure is returned.
HResult set_default_roles(DefaultRolePort& port, std::wstring_view id);

}  // namespace tessaron::devices
