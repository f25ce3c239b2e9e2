#pragma once
// The update server over WinHTTP: one session and connection per check, TLS only, no proxy
// settings of our own, no cache, no redirects, and a deadline for each request.

#include <windows.h>

#include <winhttp.h>

#include <string>

#include "tray/update/core/update_ports.h"
#include "tray/update/win/system_library.h"

namespace tessaron::update {

class WinHttpTransport final : public UpdateTransport {
 public:
  explicit WinHttpTransport(std::wstring host);
  ~WinHttpTransport() override;
  WinHttpTransport(const WinHttpTransport&) = delete;
  WinHttpTransport& operator=(const WinHttpTransport&) = delete;

  bool connect() override;
  std::unique_ptr<HttpBody> get(std::string_view full_path, std::uint32_t deadline_ms) override;

  struct Api {
    decltype(&WinHttpOpen) open = nullptr;
    decltype(&WinHttpSetTimeouts) set_timeouts = nullptr;
    decltype(&WinHttpConnect) connect = nullptr;
    decltype(&WinHttpOpenRequest) open_request = nullptr;
    decltype(&WinHttpSetOption) set_option = nullptr;
    decltype(&WinHttpSendRequest) send_request = nullptr;
    decltype(&WinHttpReceiveResponse) receive_response = nullptr;
    decltype(&WinHttpQueryHeaders) query_headers = nullptr;
    decltype(&WinHttpQueryDataAvailable) query_data_available = nullptr;
    decltype(&WinHttpReadData) read_data = nullptr;
    decltype(&WinHttpCloseHandle) close_handle = nullptr;
  };

 private:
  SystemLibrary library_{L"winhttp.dll"};
  Api api_;
  bool ready_ = false;
  std::wstring host_;
  HINTERNET session_ = nullptr;
  HINTERNET connection_ = nullptr;
};

}  // namespace tessaron::update
