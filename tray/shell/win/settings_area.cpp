/*
 * Builds the settings page, runs its commands and keeps what the page shows in step with the
 * switches, the appearance setup, the microphone key and the updater. start() takes the shell's
 * roles and registers the routes; before it the role pointers are null. The items come from
 * view(), a snapshot of the current state, so a handler changes or re-reads that state first and
 * asks for a relayout afterwards. Setup progress is polled by a timer, while click-through changes
 * and update requests go through the window as posted messages.
 */
#include "tray/shell/win/settings_area.h"

#include <shellapi.h>

#include "tray/appearance/core/appearance_texts.h"
#include "tray/appearance/win/appearance_system_win.h"
#include "tray/appearance/win/setup_runner_win.h"
#include "tray/shell/core/app_constants.h"
#include "tray/shell/win/mic_key_win.h"

namespace tessaron::shell {

namespace {

constexpr UINT msg(AppMessage m) { return message_number(m); }

}  // namespace

SettingsArea::SettingsArea()
    : SettingsArea(std::make_unique<appearance::Win32RunnerPlatform>(),
                   std::make_unique<appearance::Win32AppearanceSystem>(), &make_uia_element_source) {}

// runner_ is built on the platform object, so runner_platform_ has to be declared before it. The
// initializer uses the member because the parameter is already empty after the move.
SettingsArea::SettingsArea(std::unique_ptr<appearance::RunnerPlatform> runner_platform,
                           std::unique_ptr<appearance::AppearanceSystem> system,
                           TaskbarRegionWorker::SourceFactory elements)
    : runner_platform_(std::move(runner_platform)),
      system_(std::move(system)),
      runner_(*runner_platform_),
      click_through_(std::move(elements)) {}

SettingsArea::~SettingsArea() = default;

bool SettingsArea::start(Shell& shell) {
  routes_ = &shell;
  popup_state_ = &shell;
  popup_actions_ = &shell;
  status_line_ = &shell;
  shell.add_page_owner(*this);
  // The key is tied to the shell's window, so it can't be made in the constructor; mic_key_ in
  // turn works on *mic_keys_, which is declared first and so outlives it.
  mic_keys_ = std::make_unique<Win32MicKeys>(shell.window());
  mic_key_ = std::make_unique<MicKeySwitch>(*mic_keys_);
  mic_key_->start();
  shell.on_timer(timer::kAppearanceSetup, [this] { poll_setup(); });
  shell.on_message(msg(AppMessage::ClickThroughSwitch),
                   [this](WPARAM on, LPARAM) { click_through_.set_click_through(on != 0); });
  // Windhawk is made to run for the mods that are on; the taskbar is shaped only when that
  // worked and the transparent taskbar is one of them.
  if (appearance::click_through_at_start(*system_)) click_through_.set_click_through(true);
  return true;
}

void SettingsArea::stop() {
  if (mic_key_) mic_key_->stop();
  click_through_.set_click_through(false);
  // routes_ and mic_key_ are null if start() has not run, hence the checks.
  if (routes_) routes_->kill_timer(timer::kAppearanceSetup);
  runner_.shutdown_setup();
}

void SettingsArea::enter_page(Page page) {
  if (page != Page::Settings) return;
  // Must come before the Windhawk check below, which uses the root_ found here.
  refresh_switches();
  // Windhawk may have ended since a switch was turned on; the page must not claim "on" for a
  // mod that nothing applies. The shell cleared the status line before this entry.
  if (!appearance::windhawk_for_settings_page(*system_, root_)) status_line_->set_status(false, kSwitchFailedText);
}

void SettingsArea::refresh_switches() {
  root_ = appearance::find_appearance_root(*system_);
  for (int i = 0; i < appearance::kSwitchCount; ++i) {
    const appearance::SwitchState s = appearance::read_switch(*system_, root_, i);
    switches_[static_cast<std::size_t>(i)] = {s.available, s.on};
  }
}

SettingsView SettingsArea::view() const {
  SettingsView v;
  v.switches = switches_;
  // Before start() there is no key, and the view keeps its default for it.
  if (mic_key_) v.mic_key = mic_key_->view();
  v.setup_running = runner_.is_running();
  v.setup_cancel_requested = runner_.cancel_requested();
  v.setup_message = runner_.setup_message();
  v.update_state = update_state_;
  v.update_percent = update_percent_;
  return v;
}

void SettingsArea::build(Page page, PageBuilder& builder) {
  if (page != Page::Settings) return;
  for (const ItemSpec& item : settings_items(view())) builder.add_item(item);
}

// The branches that change the page lay it out themselves and return false, so the shell does not
// do it a second time; only an unknown id returns true.
bool SettingsArea::command(int id) {
  if (id >= settings_id::kAutostart && id <= settings_id::kTrayOnOtherScreens) {
    const int index = id - settings_id::kAutostart;
    // The switch's index is its distance from kAutostart, so the first id gives 0. The new value
    // is the opposite of the state last read into switches_.
    const bool ok = appearance::set_switch(*system_, root_, index, !switches_[static_cast<std::size_t>(index)].on);
    // Read back instead of assumed, so that the page and the message below carry the state the
    // system reports, also after a failure.
    refresh_switches();
    if (ok && id == settings_id::kTransparentTaskbar) {
      PostMessageW(routes_->window(), msg(AppMessage::ClickThroughSwitch), switches_[1].on ? 1 : 0, 0);
    }
    status_line_->set_status(ok, kSwitchFailedText);
    relayout_keeping_place();
    return false;
  }
  switch (id) {
    case settings_id::kMicKey:
      // A key held by another program is no failure: the switch's subtitle tells it.
      status_line_->set_status(mic_key_->toggle() != MicKeySwitch::Outcome::Failed, kSwitchFailedText);
      relayout_keeping_place();
      return false;
    case settings_id::kTaskbarSettingsLink:
      ShellExecuteW(nullptr, L"open", kTaskbarSettingsUri.data(), nullptr, nullptr, SW_SHOWNORMAL);
      return false;
    case settings_id::kSetupButton:
      // One button starts and cancels. Cancelling leaves the timer armed, so that poll_setup()
      // still sees the run end.
      if (runner_.is_running()) {
        runner_.cancel_setup();
      } else if (runner_.start_setup()) {
        routes_->set_timer(timer::kAppearanceSetup, timer::kAppearanceSetupMs);
      } else {
        runner_.set_setup_message(appearance::kSetupStartFailedText);
      }
      // Asked again here, since the branches above may have changed whether the setup runs.
      status_line_->set_appearance_setup_running(runner_.is_running());
      relayout_keeping_place();
      return false;
    case settings_id::kUpdateRow:
      // Ready: the update waits for the popup to be out of use, so the press closes it.
      if (update_row_action(update_state_) == UpdateRowAction::HidePopup) {
        popup_actions_->hide_popup();
      } else {
        PostMessageW(routes_->window(), msg(AppMessage::UpdateAction), 0, 0);
      }
      return false;
    case settings_id::kExit: PostMessageW(routes_->window(), msg(AppMessage::ExitRequest), 0, 0); return false;
    default: return true;
  }
}

void SettingsArea::poll_setup() {
  // False leaves the timer running for another poll; true ends the polling and is followed by one
  // refresh of everything the setup may have changed.
  if (!runner_.poll_setup()) return;
  routes_->kill_timer(timer::kAppearanceSetup);
  status_line_->set_appearance_setup_running(false);
  refresh_switches();
  if (popup_state_->popup_visible()) relayout_keeping_place();
}

void SettingsArea::relayout_keeping_place() {
  // Taken before the relayout, which may hide or disable the focused item.
  const HWND focused = GetFocus();
  const int id = focused ? GetDlgCtrlID(focused) : 0;
  // The id alone is not enough, as a control elsewhere could carry the same number; the window
  // must also be the one the popup holds for that item.
  const bool ours = id >= settings_id::kAutostart && id <= settings_id::kExit && popup_state_->item_window(id) == focused;
  popup_actions_->relayout_keep_focus();
  if (!ours || (IsWindowVisible(focused) && IsWindowEnabled(focused))) return;
  // Works on the items as they are after the relayout; 0 means that no item can take the focus,
  // which then stays where it is.
  if (const int next = focus_after_losing(settings_items(view()), id)) {
    if (const HWND w = popup_state_->item_window(next)) SetFocus(w);
  }
}

void SettingsArea::on_update_state(UpdateState state, int percent) {
  const UpdateRefresh refresh = update_refresh(update_state_, update_percent_, state, percent);
  if (refresh == UpdateRefresh::Nothing) return;
  // Stored before the visibility checks, so that a page built later shows the current state even
  // if nothing is repainted now.
  update_state_ = state;
  update_percent_ = percent;
  // Other pages show the download in the footer, which the shell repaints itself.
  if (!popup_state_ || !popup_state_->popup_visible() || popup_state_->page() != Page::Settings) return;
  if (refresh == UpdateRefresh::UpdateRowInPlace) {
    // The row is taken from the full item list, so an update in place shows the same texts as a
    // full build would.
    for (const ItemSpec& item : settings_items(view())) {
      if (item.id == settings_id::kUpdateRow) popup_actions_->update_item(item);
    }
    return;
  }
  popup_actions_->relayout_keep_focus();
}

}  // namespace tessaron::shell
