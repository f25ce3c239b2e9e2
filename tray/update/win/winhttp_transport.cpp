#include "tray/update/win/winhttp_transport.h"

#include "tray/update/core/update_server.h"

namespace tessaron::update {

namespace {

constexpr int kResolveTimeoutMs = 5000;
constexpr int kConnectTimeoutMs = 30000;
constexpr int kSendTimeoutMs = 10000;
constexpr int kReceiveTimeoutMs = 30000;

class WinHttpBody final : public HttpBody {
 public:
  WinHttpBody(const WinHttpTransport::Api& api, HINTERNET request) : api_(api), request_(request) {}
  ~WinHttpBody() override { api_.close_handle(request_); }
  WinHttpBody(const WinHttpBody&) = delete;
  WinHttpBody& operator=(const WinHttpBody&) = delete;

  std::optional<std::size_t> read(std::span<std::uint8_t> into) override {
    DWORD got = 0;
    if (!api_.read_data(request_, into.data(), static_cast<DWORD>(into.size()), &got)) return std::nullopt;
    return got;
  }

 private:
  const WinHttpTransport::Api& api_;
  HINTERNET request_;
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

std::unique_ptr<HttpBody> WinHttpTransport::get(std::string_view full_path) {
  if (!connection_) return nullptr;
  // The paths are ASCII by construction (prefix, fixed names and a checked version text).
  const std::wstring path(full_path.begin(), full_path.end());
  HINTERNET request = api_.open_request(connection_, L"GET", path.c_str(), nullptr, WINHTTP_NO_REFERER,
                                        WINHTTP_DEFAULT_ACCEPT_TYPES, WINHTTP_FLAG_SECURE | WINHTTP_FLAG_REFRESH);
  if (!request) return nullptr;
  auto body = std::make_unique<WinHttpBody>(api_, request);
  DWORD policy = WINHTTP_OPTION_REDIRECT_POLICY_NEVER;
  if (!api_.set_option(request, WINHTTP_OPTION_REDIRECT_POLICY, &policy, sizeof(policy))) return nullptr;
  if (!api_.send_request(request, WINHTTP_NO_ADDITIONAL_HEADERS, 0, WINHTTP_NO_REQUEST_DATA, 0, 0, 0)) return nullptr;
  if (!api_.receive_response(request, nullptr)) return nullptr;
  DWORD status = 0;
  DWORD size = sizeof(status);
  if (!api_.query_headers(request, WINHTTP_QUERY_STATUS_CODE | WINHTTP_QUERY_FLAG_NUMBER, WINHTTP_HEADER_NAME_BY_INDEX,
                          &status, &size, WINHTTP_NO_HEADER_INDEX)) {
    return nullptr;
  }
  if (status != 200) return nullptr;
  return body;
}

}  // namespace tessaron::update
