#include "tray/update/win/winhttp_transport.h"

#include <algorithm>
#include <atomic>

#include "tray/update/core/update_server.h"

namespace tessaron::update {

namespace {

constexpr int kResolveTimeoutMs = 5000;
constexpr int kConnectTimeoutMs = 30000;
constexpr int kSendTimeoutMs = 10000;
constexpr int kReceiveTimeoutMs = 30000;

std::uint32_t at_most(std::uint64_t limit, int value) {
  return static_cast<std::uint32_t>(std::min<std::uint64_t>(limit, static_cast<std::uint64_t>(value)));
}

// One request and its deadline, enforced twice over. A timer of the process's timer queue
// closes the request handle when the deadline passes, which is how WinHTTP cancels a
// synchronous call blocked on it. And before every call that waits, WinHTTP's own timeouts
// are cut to the time left: Wine's WinHTTP neither ends a call in progress when its handle is
// closed nor limits the wait for the response's headers at all. The body is read as it
// arrives (WinHttpReadData waits until the whole buffer is filled), so a server that answers
// a byte at a time ends at the deadline too. Exactly one of the timer and the owner closes
// the handle.
class WinHttpBody final : public HttpBody {
 public:
  WinHttpBody(const WinHttpTransport::Api& api, HINTERNET request) : api_(api), request_(request) {}
  ~WinHttpBody() override {
    // Waits for a callback that is running, so that nothing touches this object afterwards.
    if (timer_) DeleteTimerQueueTimer(nullptr, timer_, INVALID_HANDLE_VALUE);
    close();
  }
  WinHttpBody(const WinHttpBody&) = delete;
  WinHttpBody& operator=(const WinHttpBody&) = delete;

  // Starts the deadline; false when no timer can be made (the request is then not made).
  bool arm(std::uint32_t deadline_ms) {
    ends_at_ = GetTickCount64() + deadline_ms;
    return CreateTimerQueueTimer(&timer_, nullptr, &WinHttpBody::expire, this, deadline_ms, 0, WT_EXECUTEONLYONCE) !=
           FALSE;
  }

  // The request handle, with every wait of the next call bounded by the time left; null once
  // the deadline has passed.
  HINTERNET before_wait() {
    const std::uint64_t now = GetTickCount64();
    if (closed_.load(std::memory_order_acquire) || now >= ends_at_) return nullptr;
    const std::uint64_t left = ends_at_ - now;
    DWORD response_ms = static_cast<DWORD>(left);
    if (!api_.set_timeouts(request_, static_cast<int>(at_most(left, kResolveTimeoutMs)),
                           static_cast<int>(at_most(left, kConnectTimeoutMs)),
                           static_cast<int>(at_most(left, kSendTimeoutMs)),
                           static_cast<int>(at_most(left, kReceiveTimeoutMs))) ||
        !api_.set_option(request_, WINHTTP_OPTION_RECEIVE_RESPONSE_TIMEOUT, &response_ms, sizeof(response_ms))) {
      return nullptr;
    }
    return request_;
  }

  std::optional<std::size_t> read(std::span<std::uint8_t> into) override {
    HINTERNET request = before_wait();
    DWORD available = 0;
    if (!request || !api_.query_data_available(request, &available)) return std::nullopt;
    if (available == 0) return 0;
    request = before_wait();
    DWORD got = 0;
    const DWORD wanted = static_cast<DWORD>(std::min<std::size_t>(available, into.size()));
    if (!request || !api_.read_data(request, into.data(), wanted, &got)) return std::nullopt;
    return got;
  }

 private:
  static void CALLBACK expire(void* self, BOOLEAN) { static_cast<WinHttpBody*>(self)->close(); }
  void close() {
    if (!closed_.exchange(true, std::memory_order_acq_rel)) api_.close_handle(request_);
  }

  const WinHttpTransport::Api& api_;
  HINTERNET request_;
  HANDLE timer_ = nullptr;
  std::uint64_t ends_at_ = 0;
  std::atomic<bool> closed_{false};
};

}  // namespace

WinHttpTransport::WinHttpTransport(std::wstring host) : host_(std::move(host)) {
  ready_ = library_.resolve("WinHttpOpen", api_.open) && library_.resolve("WinHttpSetTimeouts", api_.set_timeouts) &&
           library_.resolve("WinHttpConnect", api_.connect) &&
           library_.resolve("WinHttpOpenRequest", api_.open_request) &&
           library_.resolve("WinHttpSetOption", api_.set_option) &&
           library_.resolve("WinHttpSendRequest", api_.send_request) &&
           library_.resolve("WinHttpReceiveResponse", api_.receive_response) &&
           library_.resolve("WinHttpQueryHeaders", api_.query_headers) &&
           library_.resolve("WinHttpQueryDataAvailable", api_.query_data_available) &&
           library_.resolve("WinHttpReadData", api_.read_data) &&
           library_.resolve("WinHttpCloseHandle", api_.close_handle);
}

WinHttpTransport::~WinHttpTransport() {
  if (connection_) api_.close_handle(connection_);
  if (session_) api_.close_handle(session_);
}

bool WinHttpTransport::connect() {
  if (!ready_ || host_.empty() || session_) return false;
  session_ = api_.open(kUserAgent.data(), WINHTTP_ACCESS_TYPE_AUTOMATIC_PROXY, WINHTTP_NO_PROXY_NAME,
                       WINHTTP_NO_PROXY_BYPASS, 0);
  if (!session_) {
    // Systems before Windows 8.1 lack automatic proxy selection; the registry's settings are
    // the nearest equivalent there.
    session_ = api_.open(kUserAgent.data(), WINHTTP_ACCESS_TYPE_DEFAULT_PROXY, WINHTTP_NO_PROXY_NAME,
                         WINHTTP_NO_PROXY_BYPASS, 0);
  }
  if (!session_) return false;
  if (!api_.set_timeouts(session_, kResolveTimeoutMs, kConnectTimeoutMs, kSendTimeoutMs, kReceiveTimeoutMs)) {
    return false;
  }
  connection_ = api_.connect(session_, host_.c_str(), kServerPort, 0);
  return connection_ != nullptr;
}

std::unique_ptr<HttpBody> WinHttpTransport::get(std::string_view full_path, std::uint32_t deadline_ms) {
  if (!connection_) return nullptr;
  // The paths are ASCII by construction (prefix, fixed names and a checked version text).
  const std::wstring path(full_path.begin(), full_path.end());
  HINTERNET request = api_.open_request(connection_, L"GET", path.c_str(), nullptr, WINHTTP_NO_REFERER,
                                        WINHTTP_DEFAULT_ACCEPT_TYPES, WINHTTP_FLAG_SECURE | WINHTTP_FLAG_REFRESH);
  if (!request) return nullptr;
  auto body = std::make_unique<WinHttpBody>(api_, request);
  if (!body->arm(deadline_ms)) return nullptr;
  DWORD policy = WINHTTP_OPTION_REDIRECT_POLICY_NEVER;
  if (!api_.set_option(request, WINHTTP_OPTION_REDIRECT_POLICY, &policy, sizeof(policy))) return nullptr;
  HINTERNET live = body->before_wait();
  if (!live || !api_.send_request(live, WINHTTP_NO_ADDITIONAL_HEADERS, 0, WINHTTP_NO_REQUEST_DATA, 0, 0, 0)) {
    return nullptr;
  }
  live = body->before_wait();
  if (!live || !api_.receive_response(live, nullptr)) return nullptr;
  DWORD status = 0;
  DWORD size = sizeof(status);
  live = body->before_wait();
  if (!live || !api_.query_headers(live, WINHTTP_QUERY_STATUS_CODE | WINHTTP_QUERY_FLAG_NUMBER,
                                   WINHTTP_HEADER_NAME_BY_INDEX, &status, &size, WINHTTP_NO_HEADER_INDEX)) {
    return nullptr;
  }
  if (status != 200) return nullptr;
  return body;
}

}  // namespace tessaron::update
