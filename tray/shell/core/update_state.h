#pragma once
// The updater's states as the shell shows them (footer text, the update row's progress mode).

namespace tessaron::shell {

enum class UpdateState { Idle = 0, Checking = 1, Downloading = 2, UpToDate = 3, Failed = 4, ReadyToInstall = 5 };

}  // namespace tessaron::shell
