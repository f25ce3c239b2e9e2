#pragma once
// The programs' rows under the device cards: which rows each card has, when their windows are
// made, refreshed, focused and destroyed, what the session events do to them, and what a
// change from the page does. The windows live on the platform side behind SessionWindows.

#include <array>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "tray/devices/core/device_rows.h"
#include "tray/devices/core/session_source.h"

namespace tessaron::devices {

// A program row's two controls, in Tab order.
enum class SessionControl { Mute = 0, Volume = 1 };
inline constexpr int kSessionControlCount = 2;

// Height of one program row, and the gap above the first one, DIP.
inline constexpr int kSessionRowDip = 32;
inline constexpr int kSessionGapDip = 2;

inline constexpr std::wstring_view kSessionChangeFailed = L"Не удалось изменить громкость приложения.";

struct SessionRowValues {
  int slider_position = 0;
  bool muted = false;
  std::wstring mute_text{};
  std::wstring volume_text{};
};

SessionRowValues session_row_values(const SessionRow& row);

// The sessions under one card.
struct CardSessions {
  std::wstring endpoint_id{};
  std::vector<SessionRow> rows{};
  HResult result = kOk;    // of the last enumeration; a failure shows nothing and is not retried
  bool watched = false;    // the source follows the endpoint
  bool stale = false;      // an event asked for a new read
};

class SessionWindows {
 public:
  virtual ~SessionWindows() = default;
  // Makes and shows the two windows of a new row under the card of endpoint_id.
  virtual void create_row(int section, std::wstring_view endpoint_id, std::size_t index, const SessionRow& row) = 0;
  // Destroys every program row window under that card.
  virtual void destroy_rows(int section, std::wstring_view endpoint_id) = 0;
  struct Focus {
    std::wstring endpoint_id{};
    std::size_t index = 0;
    SessionControl control = SessionControl::Mute;
  };
  // The focused control when it is a program row's in the section.
  virtual std::optional<Focus> focused(int section) const = 0;
  virtual void focus(int section, std::wstring_view endpoint_id, std::size_t index, SessionControl control) = 0;
  // Brings the windows to the values; writes a text or a position only when it differs.
  virtual void show_values(int section, std::wstring_view endpoint_id, std::size_t index,
                           const SessionRowValues& values) = 0;
};

class SessionPageModel {
 public:
  SessionPageModel(SessionSource& source, SessionWindows& windows) : source_(source), windows_(windows) {}
  SessionPageModel(const SessionPageModel&) = delete;
  SessionPageModel& operator=(const SessionPageModel&) = delete;

  // The cards of a section as they are now: a card that went away loses its rows and the
  // source forgets its endpoint; every card's sessions are read anew. Returns whether any
  // card's rows were made again (the layout changes).
  bool sync(int section, const std::vector<DeviceRow>& cards);
  // Reads again the cards that an event marked stale; whether any rows were made again.
  bool reread_stale();
  bool has_stale() const;

  // What one event does: nothing (dropped: a session that is not shown, or our own change
  // coming back), new values on a shown row, or a new read of its card (reread_stale).
  enum class Effect { None, Values, Reread };
  Effect handle(const SessionEvent& event);

  struct Outcome {
    bool acted = false;
    std::optional<std::wstring_view> failure{};
  };
  // The slider moved: every member of the row follows. A refused change puts the row back to
  // the values read and reports kSessionChangeFailed.
  Outcome apply_slider(int section, std::wstring_view endpoint_id, std::size_t index, int position);
  Outcome toggle_mute(int section, std::wstring_view endpoint_id, std::size_t index);

  // Destroys every row and lets the source go (the popup hides).
  void release();

  const CardSessions* card(int section, std::wstring_view endpoint_id) const;
  // The room a card's program rows take under it, DIP (0 without rows).
  int below_dip(int section, std::wstring_view endpoint_id) const;

 private:
  CardSessions* find(int section, std::wstring_view endpoint_id, int* section_out = nullptr);
  // Reads one card; whether its rows were made again.
  bool read_card(int section, CardSessions& card);
  void show_row(int section, const CardSessions& card, std::size_t index);
  // Applies change to every member of the row; commit takes the new value into the row when
  // all of them took it, else the row is read back.
  Outcome change_row(int section, CardSessions& card, std::size_t index,
                     const std::function<HResult(const std::wstring&)>& change,
                     const std::function<void(SessionRow&)>& commit);
  // Puts the row back to what its shown member reads.
  void reread_row(int section, CardSessions& card, std::size_t index);

  SessionSource& source_;
  SessionWindows& windows_;
  std::array<std::vector<CardSessions>, kDeviceSectionCount> cards_{};
};

}  // namespace tessaron::devices
