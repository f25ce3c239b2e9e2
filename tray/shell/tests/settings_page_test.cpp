// The settings page's items for the switch, setup and update states.

#include <gtest/gtest.h>

#include "tray/shell/core/settings_page.h"

namespace tessaron::shell {
namespace {

// The result points into the vector, so the tests keep the items in a named variable while they
// use it. An id that is not on the page gives nullptr.
const ItemSpec* find(const std::vector<ItemSpec>& items, int id) {
  for (const ItemSpec& s : items) {
    if (s.id == id) return &s;
  }
  return nullptr;
}

// Each pair is available, then checked. Index 0 is autostart (220), and 1 to 3 are the appearance
// switches 221 to 223.
SettingsView installed() {
  SettingsView v;
  v.switches = {{{true, true}, {true, false}, {true, true}, {true, false}}};
  return v;
}

TEST(SettingsPage, AppearanceNotInstalled) {
  SettingsView v;
  // Only autostart is available, so the other three switches show the state before the setup.
  v.switches[0] = {true, false};
  const auto items = settings_items(v);
  for (int id = 221; id <= 223; ++id) {
    const ItemSpec* s = find(items, id);
    ASSERT_NE(s, nullptr);
    EXPECT_FALSE(s->enabled) << id;
    // The hint to run the setup first takes the place of the switch's own subtitle.
    EXPECT_EQ(s->subtitle, kSetupFirstText) << id;
  }
  EXPECT_TRUE(find(items, 220)->enabled);
  EXPECT_EQ(find(items, 220)->subtitle, L"Значок Tessaron появляется при входе.");
  ASSERT_NE(find(items, 231), nullptr);
  EXPECT_EQ(find(items, 231)->title, L"Подключить оформление · 142 МБ");
  EXPECT_TRUE(find(items, 231)->enabled);
  // The microphone key's switch under autostart moves everything below it by 50.
  EXPECT_EQ(find(items, 232)->top_dip, 336);
  // The update row takes 56 DIP: 336 + 56.
  EXPECT_EQ(find(items, 234)->top_dip, 392);
  EXPECT_EQ(find(items, 233), nullptr) << "no message yet";
}

TEST(SettingsPage, InstalledHasNoSetupButton) {
  const auto items = settings_items(installed());
  EXPECT_EQ(find(items, 231), nullptr);
  // Without the setup button the rows below move up by its 44 DIP: 336 - 44.
  EXPECT_EQ(find(items, 232)->top_dip, 292);
  EXPECT_EQ(find(items, 234)->top_dip, 348);
  EXPECT_TRUE(find(items, 221)->enabled);
  EXPECT_FALSE(find(items, 221)->checked);
  EXPECT_TRUE(find(items, 222)->checked);
  EXPECT_EQ(find(items, 222)->title, L"Прозрачное меню «Пуск»");
  EXPECT_EQ(find(items, 223)->subtitle, L"Дублировать значки и часы.");
  // Ids in order, with the geometry of the table.
  std::vector<int> ids;
  for (const ItemSpec& s : items) ids.push_back(s.id);
  // This is the order on the page, not numeric order: the microphone key's 224 stands between
  // autostart and the appearance switches.
  EXPECT_EQ(ids, (std::vector<int>{220, 224, 221, 222, 223, 230, 232, 234}));
  EXPECT_EQ(find(items, 224)->top_dip, 50);
  EXPECT_EQ(find(items, 221)->top_dip, 100);
  EXPECT_EQ(find(items, 223)->top_dip, 200);
  // The switches are 50 DIP apart, but the link after the last one is 52 below it: 200 + 52. It
  // ends at 288, 4 above the update row.
  EXPECT_EQ(find(items, 230)->top_dip, 252);
  EXPECT_EQ(find(items, 230)->height_dip, 36);
  EXPECT_EQ(find(items, 230)->title, L"Значки трея в Windows");
}

// One unavailable switch out of three is enough to bring the button back, while the others stay
// usable.
TEST(SettingsPage, OneMissingModKeepsTheSetupButton) {
  SettingsView v = installed();
  v.switches[3].available = false;
  const auto items = settings_items(v);
  ASSERT_NE(find(items, 231), nullptr);
  EXPECT_FALSE(find(items, 223)->enabled);
  EXPECT_TRUE(find(items, 222)->enabled);
}

// Everything is installed in this view, so the button would normally be absent. A running setup
// shows it anyway, as the way to cancel.
TEST(SettingsPage, WhileTheSetupRuns) {
  SettingsView v = installed();
  v.setup_running = true;
  v.setup_message = L"Подключаем оформление. Первая загрузка займёт около 142 МБ.";
  auto items = settings_items(v);
  EXPECT_EQ(find(items, 231)->title, L"Отменить установку");
  EXPECT_TRUE(find(items, 231)->enabled);
  // 234, the exit item, is locked together with the appearance switches.
  for (int id : {221, 222, 223, 234}) EXPECT_FALSE(find(items, id)->enabled) << id;
  EXPECT_TRUE(find(items, 220)->enabled) << "autostart does not depend on the setup";
  // The message sits under the button and moves the rest down by 40.
  EXPECT_EQ(find(items, 233)->top_dip, 336);
  // 38 DIP of text and 2 of spacing make up the 40 by which the rows below move.
  EXPECT_EQ(find(items, 233)->height_dip, 38);
  EXPECT_EQ(find(items, 233)->kind, PageItemKind::Text);
  // 292 for the installed page, 44 for the button and 40 for the message.
  EXPECT_EQ(find(items, 232)->top_dip, 376);
  EXPECT_EQ(find(items, 234)->top_dip, 432);

  v.setup_cancel_requested = true;
  items = settings_items(v);
  EXPECT_FALSE(find(items, 231)->enabled) << "cancelling: the button waits";
}

// A running setup blocks the row only when an update is ready to install. Checking for updates
// stays possible meanwhile, as the last row shows.
TEST(SettingsPage, UpdateRowByState) {
  struct Case {
    UpdateState state;
    bool setup_running;
    const wchar_t* title;
    const wchar_t* subtitle;
    bool enabled;
  };
  const Case cases[] = {
      {UpdateState::Idle, false, L"Проверить обновления", L"Текущая версия 1.4.0", true},
      {UpdateState::Checking, false, L"Проверяем обновления…", L"", false},
      {UpdateState::Downloading, false, L"Скачиваем обновление", L"37%", false},
      {UpdateState::UpToDate, false, L"Проверить обновления", L"Новых версий нет", true},
      {UpdateState::Failed, false, L"Повторить проверку", L"Не удалось обновить. Повторим попытку автоматически.", true},
      {UpdateState::ReadyToInstall, false, L"Установить и перезапустить Tessaron", L"", true},
      {UpdateState::ReadyToInstall, true, L"Установить и перезапустить Tessaron", L"", false},
      {UpdateState::Idle, true, L"Проверить обновления", L"Текущая версия 1.4.0", true},
  };
  for (const Case& c : cases) {
    SettingsView v = installed();
    v.update_state = c.state;
    // Set for each state, so the table also proves that only Downloading shows the percentage.
    v.update_percent = 37;
    v.setup_running = c.setup_running;
    const auto items = settings_items(v);
    const ItemSpec* row = find(items, 232);
    ASSERT_NE(row, nullptr);
    EXPECT_EQ(row->kind, PageItemKind::UpdateRow);
    EXPECT_EQ(row->title, c.title);
    EXPECT_EQ(row->subtitle, c.subtitle);
    EXPECT_EQ(row->enabled, c.enabled) << static_cast<int>(c.state);
  }
  // Installing goes through hiding the popup first, while a retry after a failure is posted
  // directly.
  EXPECT_EQ(update_row_action(UpdateState::ReadyToInstall), UpdateRowAction::HidePopup);
  EXPECT_EQ(update_row_action(UpdateState::Failed), UpdateRowAction::PostUpdateAction);
}

// The search goes down the page from the lost item first and turns upwards only when nothing
// enabled is left below. Text such as the message is passed over.
TEST(SettingsPage, FocusStaysNearAnItemThatDisablesItself) {
  SettingsView v = installed();
  v.switches[1].available = false;
  v.setup_running = true;
  v.setup_cancel_requested = true;
  v.setup_message = L"Завершаем текущую операцию…";
  // The cancel press disables the button: the update row below takes the focus.
  EXPECT_EQ(focus_after_losing(settings_items(v), 231), 232);
  // Checking: the row is disabled, and so is the exit item while the setup runs; the nearest
  // enabled item above is the link.
  v.update_state = UpdateState::Checking;
  EXPECT_EQ(focus_after_losing(settings_items(v), 231), 230);
  // The setup ended with everything installed: the button is gone, the row below takes it.
  SettingsView done = installed();
  done.setup_message = L"Оформление подключено.";
  // 231 is not among these items any more, so its place on the page has to be known without
  // finding it there.
  EXPECT_EQ(focus_after_losing(settings_items(done), 231), 232);
  // 0 means that there is nothing to focus.
  EXPECT_EQ(focus_after_losing(settings_items(done), 999), 0) << "not an item of this page";
}

// The view's two flags are on and taken. Being taken changes only the subtitle: the switch stays
// enabled, so the user can try again once the combination is free.
TEST(SettingsPage, MicrophoneKeySwitch) {
  struct Case {
    MicKeyView key;
    std::wstring_view subtitle;
  } cases[] = {{{false, false}, L"Работает во всех программах."},
               {{true, false}, L"Работает во всех программах."},
               {{false, true}, L"Сочетание занято другой программой."}};
  for (const auto& c : cases) {
    SettingsView v = installed();
    v.mic_key = c.key;
    v.setup_running = true;  // the key does not wait for the appearance setup
    const auto items = settings_items(v);
    const ItemSpec* s = find(items, settings_id::kMicKey);
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(s->kind, PageItemKind::Switch);
    EXPECT_EQ(s->title, L"Выключать микрофон по Ctrl+Alt+M");
    EXPECT_EQ(s->subtitle, c.subtitle);
    EXPECT_EQ(s->checked, c.key.on);
    EXPECT_TRUE(s->enabled);
    EXPECT_EQ(s->height_dip, 48);
  }
  // It takes part in the focus order between autostart and the appearance switches.
  SettingsView v = installed();
  v.switches[0].available = false;
  // Autostart is the first item, so the next one below it takes the focus.
  EXPECT_EQ(focus_after_losing(settings_items(v), 220), 224);
}

// The in-place update is for progress within Downloading, where only the percentage changes. A new
// state can change titles and enabled items, so it needs the whole layout, and so does a changed
// percentage in another state.
TEST(SettingsPage, UpdateRefresh) {
  EXPECT_EQ(update_refresh(UpdateState::Idle, 0, UpdateState::Idle, 0), UpdateRefresh::Nothing);
  EXPECT_EQ(update_refresh(UpdateState::Downloading, 10, UpdateState::Downloading, 11), UpdateRefresh::UpdateRowInPlace);
  EXPECT_EQ(update_refresh(UpdateState::Checking, 0, UpdateState::Downloading, 0), UpdateRefresh::Relayout);
  EXPECT_EQ(update_refresh(UpdateState::Downloading, 99, UpdateState::ReadyToInstall, 100), UpdateRefresh::Relayout);
  EXPECT_EQ(update_refresh(UpdateState::Idle, 0, UpdateState::Idle, 5), UpdateRefresh::Relayout);
}

}  // namespace
}  // namespace tessaron::shell
