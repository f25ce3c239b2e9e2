/*
 * Keeps the hot key, the stored setting and the view in step: toggle registers the key before it
 * stores an on, and reverses its key change when the write fails.
 */
#include "tray/shell/core/mic_key.h"

namespace tessaron::shell {

void MicKeySwitch::start() {
  view_ = {};
  if (platform_.read_setting().value_or(false)) {
    view_.on = platform_.register_key();
    view_.taken = !view_.on;
  }
}

MicKeySwitch::Outcome MicKeySwitch::toggle() {
  if (view_.on) {
    platform_.unregister_key();
    if (!platform_.write_setting(false)) {
      // Stay as stored: the key goes back in (it was ours a moment ago).
      view_.on = platform_.register_key();
      view_.taken = !view_.on;
      return Outcome::Failed;
    }
    view_ = {};
    return Outcome::Applied;
  }
  if (!platform_.register_key()) {
    view_ = {false, true};
    return Outcome::Taken;
  }
  if (!platform_.write_setting(true)) {
    platform_.unregister_key();
    view_.taken = false;
    return Outcome::Failed;
  }
  view_ = {true, false};
  return Outcome::Applied;
}

void MicKeySwitch::stop() {
  if (view_.on) platform_.unregister_key();
  // Clearing on makes a second stop, such as the destructor's after an explicit one, do nothing.
  view_.on = false;
}

}  // namespace tessaron::shell
