// A test build of the shell with pages filled by a gallery owner: every item kind on the
// settings page, and small voice, profile and gain pages to navigate through. The GUI test
// drives it to check navigation and to take screenshots of every page. Not a product file.

#include <windows.h>

#include "tray/shell/core/app_constants.h"
#include "tray/shell/win/run_tessaron.h"

namespace tessaron::shell {
namespace {

// An item is added under one of these ids, and command() tells the items apart by the same number,
// so the values must stay distinct across all the pages.
enum GalleryId {
  kOpenVoice = 901,
  kOpenGain = 902,
  kHeading = 903,
  kSwitchOn = 904,
  kSwitchOff = 905,
  kLinkValue = 906,
  kCheckOn = 907,
  kCheckOff = 908,
  kNote = 909,
  kUpdate = 910,
  kLeft = 911,
  kRight = 912,
  // Ids are computed from this one by adding the profile's index, so the next four numbers must
  // stay unused.
  kChoiceFirst = 920,  // 920..924 on the profile page
  kMeter = 930,
  kVoiceSwitch = 931,
  kGainHeading = 940,
  kGainLess = 941,
  kGainMore = 942,
  kGainNote = 943,
};

// Fills every page except Devices and reacts to its items. start() must run first, because it
// stores the shell that command() uses to change pages and registers this object as a page owner
// by reference. The build functions read the profile and switch fields that command() changes, so
// a page shows a new state only when it is built again.
class GalleryOwner final : public Area, public PageOwner {
 public:
  bool start(Shell& shell) override {
    popup_actions_ = &shell;
    shell.add_page_owner(*this);
    // The footer and the update row show a download in progress.
    shell.set_update_progress(UpdateState::Downloading, 42);
    return true;
  }
  // Devices is declined here, which is why its case in build() is empty.
  bool builds(Page page) const override { return page != Page::Devices; }

  void build(Page page, PageBuilder& b) override {
    switch (page) {
      case Page::Settings: build_settings(b); break;
      case Page::Voice: build_voice(b); break;
      case Page::ProfileChoice:
        for (int i = 0; i < 5; ++i) {
          // Rows are 48 high at a step of 50, so their tops are 0, 50, 100, 150 and 200 with a gap
          // of 2. Only the row whose index equals profile_ is checked.
          add(b, kChoiceFirst + i, i * 50, 48, PageItemKind::Choice, kProfiles[i], kProfileNotes[i], profile_ == i, true);
        }
        break;
      case Page::MicrophoneGain:
        add(b, kGainHeading, 0, 44, PageItemKind::Heading, L"Усиление", L"Сейчас +12 дБ", false, false);
        add(b, kGainLess, 48, 40, PageItemKind::Button, L"Тише", L"", false, true, 0, 50);
        // Shares the top of the item before it; the percentages split the width, 0 to 50 and 50 to
        // 100.
        add(b, kGainMore, 48, 40, PageItemKind::AccentButton, L"Громче", L"", false, true, 50, 100);
        b.add_text(kGainNote, 96, 38, L"Уровень запоминается и возвращается после перезагрузки.");
        break;
      case Page::Devices: break;
    }
  }

  // Returns false after asking for a page switch and true in every other case, including ids that
  // change nothing here.
  bool command(int id) override {
    if (id == kOpenVoice) {
      // The microphone is selected before the switch, so the choice is already made when the page
      // is requested.
      popup_actions_->select_microphone(L"{0.0.1.00000000}.{gallery}", L"Микрофон (USB Audio Device)");
      popup_actions_->switch_page(Page::Voice, nullptr);
      return false;
    }
    // Both the settings and the voice page carry an item with this id, so one branch serves them.
    if (id == kOpenGain) {
      popup_actions_->select_microphone(L"{0.0.1.00000000}.{gallery}", L"Микрофон (USB Audio Device)");
      popup_actions_->switch_page(Page::MicrophoneGain, nullptr);
      return false;
    }
    if (id == kProfileItemId) {
      popup_actions_->switch_page(Page::ProfileChoice, nullptr);
      return false;
    }
    // Maps the id back to an index: 922 gives 2. The range check keeps profile_ within 0 to 4,
    // which the lookups in kProfiles rely on. The 5 must agree with the loop in build() and with
    // the sizes of both arrays.
    if (id >= kChoiceFirst && id < kChoiceFirst + 5) profile_ = id - kChoiceFirst;
    if (id == kSwitchOn) switch_on_ = !switch_on_;
    if (id == kCheckOn) check_on_ = !check_on_;
    return true;
  }

  std::optional<StatusPill> status_pill() const override { return StatusPill{L"Включено для звонков", true}; }

 private:
  // Items take the full width unless a caller passes percentages. The strings come in by value and
  // are moved into the spec.
  static void add(PageBuilder& b, int id, int top, int height, PageItemKind kind, std::wstring title,
                  std::wstring subtitle, bool checked, bool enabled, int left = 0, int right = 100) {
    ItemSpec s;
    s.id = id;
    s.top_dip = top;
    s.height_dip = height;
    s.kind = kind;
    s.title = std::move(title);
    s.subtitle = std::move(subtitle);
    s.checked = checked;
    s.enabled = enabled;
    s.left_percent = left;
    s.right_percent = right;
    b.add_item(s);
  }

  // Tops are written by hand, so inserting a row or changing a height means shifting every top
  // below it. For example, the link at 150 is 36 high and ends at 186, and the next row starts at
  // 190. The last row ends at 554.
  void build_settings(PageBuilder& b) {
    add(b, kHeading, 0, 44, PageItemKind::Heading, L"Все виды элементов", L"Заголовок с подписью", false, false);
    add(b, kSwitchOn, 48, 48, PageItemKind::Switch, L"Запускать вместе с Windows",
        L"Значок Tessaron появляется при входе.", switch_on_, true);
    add(b, kSwitchOff, 98, 48, PageItemKind::Switch, L"Прозрачная панель задач", L"Сначала подключите оформление.",
        false, false);
    add(b, kTaskbarLinkId, 150, 36, PageItemKind::Link, L"Значки трея в Windows", L"", false, true);
    add(b, kLinkValue, 190, 48, PageItemKind::Link, L"Профиль голоса", L"Естественный", false, true);
    add(b, kCheckOn, 242, 40, PageItemKind::Check, L"Подавлять щелчки клавиатуры", L"", check_on_, true);
    add(b, kCheckOff, 284, 40, PageItemKind::Check, L"Смягчать шипящие", L"", false, false);
    add(b, kOpenVoice, 328, 40, PageItemKind::Button, L"Открыть «Улучшение голоса»", L"", false, true);
    add(b, kOpenGain, 372, 40, PageItemKind::AccentButton, L"Открыть «Усиление микрофона»", L"", false, true);
    b.add_text(kNote, 416, 38,
               L"Длинный поясняющий текст переносится по словам и центрируется по высоте, если помещается в две "
               L"строки.");
    // The percentage is literal text, separate from the 42 passed to the shell in start(); change
    // both together to keep them in step.
    add(b, kUpdate, 458, 52, PageItemKind::UpdateRow, L"Скачиваем обновление", L"42%", false, false);
    add(b, kLeft, 514, 40, PageItemKind::Button, L"Слева", L"", false, true, 0, 50);
    add(b, kRight, 514, 40, PageItemKind::Button, L"Справа", L"", false, true, 50, 100);
  }

  void build_voice(PageBuilder& b) {
    // The subtitle names the current profile, so a choice made on the profile page appears here at
    // the next build.
    add(b, kProfileItemId, 0, 48, PageItemKind::Link, L"Профиль голоса", kProfiles[profile_], false, true);
    add(b, kMeter, 52, 64, PageItemKind::MeterPanel, L"Уровни", L"", false, false);
    add(b, kVoiceSwitch, 120, 48, PageItemKind::Switch, L"Шумоподавление", L"Высокое качество", true, true);
    add(b, kOpenGain, 172, 40, PageItemKind::Button, L"Открыть «Усиление микрофона»", L"", false, true);
  }

  static constexpr int kTaskbarLinkId = 230;
  static constexpr const wchar_t* kProfiles[5] = {L"Естественный", L"Для общения", L"Студия", L"Шумная комната",
                                                  L"Слабый микрофон"};
  // Parallel to kProfiles: the same index gives a profile's name and its note.
  static constexpr const wchar_t* kProfileNotes[5] = {L"Без окраски", L"Разборчивая речь", L"Полный тембр",
                                                      L"Сильнее убирает шум", L"Больше усиления"};
  // Null until start() runs, and command() uses it without a check.
  PopupActions* popup_actions_ = nullptr;
  // An index into kProfiles, not an item id.
  int profile_ = 1;
  bool switch_on_ = true;
  bool check_on_ = true;
};

// Ignores its argument and answers each call with an error code, since this build supplies no
// voice helper of its own.
int no_voice_helper(std::wstring_view) { return ERROR_INVALID_PARAMETER; }

}  // namespace
}  // namespace tessaron::shell

int WINAPI wWinMain(HINSTANCE instance, HINSTANCE, PWSTR, int) {
  using namespace tessaron::shell;
  // The callback hands over a list that owns the gallery as its single area, and it ignores the
  // text it receives.
  return run_tessaron(instance, &no_voice_helper, [](std::wstring_view) {
    AreaList areas;
    areas.push_back(std::make_unique<GalleryOwner>());
    return areas;
  });
}
