#pragma once
// An in-memory update server and clock for the native update tests: answers by full path,
// hands bodies out in pieces of a chosen size and records what was asked.

#include <algorithm>
#include <map>
#include <string>
#include <vector>

#include "tray/update/core/update_ports.h"

namespace tessaron::update::testing {

struct FakeResponse {
  bool ok = true;  // false: anything but a 200 answer (a redirect, an error status)
  std::vector<std::uint8_t> body;
  std::size_t piece_bytes = 32768;
  int fail_at_read = -1;  // the read with this index fails
};

class FakeClock final : public MonotonicClock {
 public:
  std::uint64_t now_ms() override {
    const std::uint64_t t = now;
    now += step_ms;
    return t;
  }
  std::uint64_t now = 1000;
  std::uint64_t step_ms = 0;  // how far each reading of the clock moves it on
};

class FakeUpdateServer final : public UpdateTransport {
 public:
  bool connect() override {
    ++connects;
    return reachable;
  }

  std::unique_ptr<HttpBody> get(std::string_view full_path, std::uint32_t deadline_ms) override {
    requests.emplace_back(full_path);
    deadlines.push_back(deadline_ms);
    const auto it = responses.find(std::string(full_path));
    if (it == responses.end() || !it->second.ok) return nullptr;
    return std::make_unique<Body>(it->second);
  }

  void serve(const std::string& full_path, std::vector<std::uint8_t> body) {
    FakeResponse r;
    r.body = std::move(body);
    responses[full_path] = std::move(r);
  }

  bool requested(const std::string& full_path) const {
    return std::find(requests.begin(), requests.end(), full_path) != requests.end();
  }

  bool reachable = true;
  int connects = 0;
  std::map<std::string, FakeResponse> responses;
  std::vector<std::string> requests;
  std::vector<std::uint32_t> deadlines;  // one per request

 private:
  class Body final : public HttpBody {
   public:
    explicit Body(const FakeResponse& r) : r_(r) {}
    std::optional<std::size_t> read(std::span<std::uint8_t> into) override {
      if (reads_++ == r_.fail_at_read) return std::nullopt;
      const std::size_t n = std::min({into.size(), r_.piece_bytes, r_.body.size() - offset_});
      std::copy_n(r_.body.begin() + static_cast<std::ptrdiff_t>(offset_), n, into.begin());
      offset_ += n;
      return n;
    }

   private:
    const FakeResponse& r_;
    std::size_t offset_ = 0;
    int reads_ = 0;
  };
};

}  // namespace tessaron::update::testing
