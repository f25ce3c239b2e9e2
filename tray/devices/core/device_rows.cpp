#include "tray/devices/core/device_rows.h"

#include <algorithm>
#include <cmath>

#include "tray/shell/core/geometry.h"

namespace tessaron::devices {

using shell::dip;

RowValues row_values(const DeviceRow& row, bool is_default) {
  const std::wstring& name = row.endpoint.friendlyName;
  RowValues v;
  if (row.state.volumePercent >= 0) v.slider_position = row.state.volumePercent;
  v.slider_enabled = row.state.volumePercent >= 0;
  v.mute_enabled = row.state.muteAvailable;
  v.select_text = is_default ? name + L" — по умолчанию" : name;
  v.mute_text = (row.state.muted ? L"Включить звук — " : L"Выключить звук — ") + name;
  v.volume_text = L"Громкость — " + name;
  v.gain_text = L"Усиление — " + name + L", " + format_gain(row.state.gainDb);
  v.voice_text = L"Улучшение голоса — " + name;
  return v;
}

std::wstring_view empty_section_text(int section, HResult list_result) {
  if (!succeeded(list_result)) return L"Не удалось получить устройства";
  return section == kMicrophones ? L"Нет подключённых микрофонов" : L"Нет подключённых динамиков";
}

bool same_endpoints(const EndpointList& a, const EndpointList& b) { return a.endpoints == b.endpoints; }

int meter_level(float peak, bool muted, int previous) {
  const float p = muted ? 0.0f : peak;
  int level = 0;
  if (p > 0) level = std::clamp(static_cast<int>(std::floor(std::log10(p) * 5.0f)) + 16, 0, 16);
  return std::max(level, previous - 1);
}

std::optional<GainPageEntry> gain_page_entry(const EndpointState& state) {
  if (!(state.gainStepDb > 0)) return std::nullopt;
  const long d = std::lroundf((state.gainDb - state.gainMinDb) / state.gainStepDb);
  if (d < 1) return GainPageEntry{0, 500};
  return GainPageEntry{static_cast<int>(d - d % 32), 500 + static_cast<int>(d % 32)};
}

DevicePageModel::DevicePageModel(EndpointSource& source, RowWindows& windows) : source_(source), windows_(windows) {
  sections_[kSpeakers].flow = Flow::Render;
  sections_[kMicrophones].flow = Flow::Capture;
}

DevicePageModel::~DevicePageModel() = default;

bool DevicePageModel::rebuild_rows() {
  bool recreated = false;
  for (int s = 0; s < kDeviceSectionCount; ++s) {
    DeviceSection& section = sections_[static_cast<std::size_t>(s)];
    EndpointList list = source_.enumerate(section.flow);
    if (same_endpoints(list, section.list)) {
      section.list = std::move(list);
    } else {
      recreate(s, std::move(list));
      recreated = true;
    }
  }
  refresh_values();
  return recreated;
}

void DevicePageModel::recreate(int s, EndpointList list) {
  DeviceSection& section = sections_[static_cast<std::size_t>(s)];
  std::optional<std::pair<std::wstring, RowControl>> remembered;
  if (const auto focus = windows_.focused(s); focus && focus->index < section.rows.size()) {
    remembered.emplace(section.rows[focus->index].endpoint.id, focus->control);
  }
  windows_.destroy_rows(s);
  section.rows.clear();
  section.list = std::move(list);
  section.rows.reserve(section.list.endpoints.size());
  for (const Endpoint& endpoint : section.list.endpoints) {
    DeviceRow row;
    row.endpoint = endpoint;
    row.control = source_.open_control(endpoint, section.flow, ControlWatch::Everything);
    row.state = row.control->read_state();
    row.hasGainButton = row.state.gainStepDb > 0;
    row.hasVoiceButton = s == kMicrophones;
    section.rows.push_back(std::move(row));
    const std::size_t index = section.rows.size() - 1;
    windows_.create_row(s, index, section.rows[index]);
    if (remembered && remembered->first == endpoint.id && section.rows[index].has(remembered->second)) {
      windows_.focus(s, index, remembered->second);
    }
  }
}

void DevicePageModel::refresh_values() {
  for (int s = 0; s < kDeviceSectionCount; ++s) {
    DeviceSection& section = sections_[static_cast<std::size_t>(s)];
    for (std::size_t i = 0; i < section.rows.size(); ++i) {
      DeviceRow& row = section.rows[i];
      row.state = row.control->read_state();
      windows_.show_values(s, i, row_values(row, section.is_default(row)));
    }
  }
}

void DevicePageModel::release() {
  for (int s = 0; s < kDeviceSectionCount; ++s) {
    DeviceSection& section = sections_[static_cast<std::size_t>(s)];
    windows_.destroy_rows(s);
    section.rows.clear();
    section.list = EndpointList{};
    section.contentHeight = 0;
  }
}

int DevicePageModel::assign_geometry(int s, int dpi, const BelowCard& below) {
  DeviceSection& section = sections_[static_cast<std::size_t>(s)];
  int n = 0;
  for (DeviceRow& row : section.rows) {
    row.top = dip(n, dpi);
    n += row.hasGainButton ? 103 : 75;
    row.height = dip(n + (row.hasVoiceButton ? 31 : 0), dpi) - row.top;
    n += row.hasVoiceButton ? 35 : 4;
    if (below) n += below(row);
  }
  section.contentHeight = n >= 5 ? dip(n - 4, dpi) : 0;
  return section.contentHeight;
}

std::vector<std::size_t> DevicePageModel::meter_tick(int scroll_position, int view_height) {
  std::vector<std::size_t> changed;
  DeviceSection& section = sections_[kMicrophones];
  for (std::size_t i = 0; i < section.rows.size(); ++i) {
    DeviceRow& row = section.rows[i];
    if (!row.hasVoiceButton) continue;
    if (row.top + row.height <= scroll_position || row.top >= scroll_position + view_height) continue;
    const int level = meter_level(row.state.muted ? 0.0f : row.control->peak(), row.state.muted, row.meterLevel);
    if (level != row.meterLevel) {
      row.meterLevel = level;
      changed.push_back(i);
    }
  }
  return changed;
}

DevicePageModel::Outcome DevicePageModel::select(int s, std::size_t index) {
  const DeviceSection& section = sections_[static_cast<std::size_t>(s)];
  if (index >= section.rows.size()) return {};
  const std::wstring id = section.rows[index].endpoint.id;
  const HResult hr = source_.set_default(section.flow, id);
  return {true, succeeded(hr) ? std::nullopt : std::optional(kSetDefaultFailed)};
}

DevicePageModel::Outcome DevicePageModel::toggle_mute(int s, std::size_t index) {
  DeviceSection& section = sections_[static_cast<std::size_t>(s)];
  if (index >= section.rows.size()) return {};
  const HResult hr = section.rows[index].control->toggle_mute();
  refresh_values();
  return {true, succeeded(hr) ? std::nullopt : std::optional(kMuteFailed)};
}

DevicePageModel::Outcome DevicePageModel::apply_slider(int s, std::size_t index, int position) {
  DeviceSection& section = sections_[static_cast<std::size_t>(s)];
  if (index >= section.rows.size()) return {};
  DeviceRow& row = section.rows[index];
  if (position == row.state.volumePercent) return {};
  const HResult hr = row.control->set_volume(position);
  row.state = row.control->read_state();
  if (succeeded(hr)) return {true, std::nullopt};
  // A refused change leaves the slider where it was dropped; it goes back to what the device
  // reports, so that it never disagrees with the percentage beside it.
  windows_.show_values(s, index, row_values(row, section.is_default(row)));
  return {true, kVolumeFailed};
}

DeviceRow* DevicePageModel::find_row(int s, std::wstring_view id) {
  for (DeviceRow& row : sections_[static_cast<std::size_t>(s)].rows) {
    if (row.endpoint.id == id) return &row;
  }
  return nullptr;
}

const DeviceRow* DevicePageModel::find_row(int s, std::wstring_view id) const {
  return const_cast<DevicePageModel*>(this)->find_row(s, id);
}

}  // namespace tessaron::devices
