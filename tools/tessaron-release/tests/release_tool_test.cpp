// The release tool as its user runs it: what it writes passes the application's check against
// a server that serves exactly that tree, and bad input writes nothing.

#include <gtest/gtest.h>
#include <openssl/evp.h>
#include <openssl/pem.h>

#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "tools/tessaron-release/release_signing.h"
#include "tray/update/core/update_check.h"
#include "tray/update/tests/fake_update_server.h"
#include "tray/update/tests/signed_release.h"

namespace fs = std::filesystem;

namespace tessaron::release {
namespace {

struct ToolRun {
  int exit_code;
  std::string out;
  std::string err;
};

class ReleaseTool : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = fs::temp_directory_path() / ("tessaron-release-test-" + std::to_string(::getpid()));
    fs::remove_all(dir_);
    fs::create_directories(dir_);
    key_ = SigningKey::generate();
    write(dir_ / "key.pem", key_->private_key_pem());
    exe_ = update::testing::test_installer(70000);
    write(dir_ / "Tessaron.exe", std::string(exe_.begin(), exe_.end()));
  }
  void TearDown() override { fs::remove_all(dir_); }

  static void write(const fs::path& path, const std::string& text) {
    std::ofstream(path, std::ios::binary) << text;
  }
  static std::string read(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  }

  ToolRun run(const std::string& arguments) {
    const std::string command = std::string(TESSARON_RELEASE_TOOL) + " " + arguments + " >" + (dir_ / "out").string() +
                                " 2>" + (dir_ / "err").string();
    const int status = std::system(command.c_str());
    return {WEXITSTATUS(status), read(dir_ / "out"), read(dir_ / "err")};
  }

  std::string standard(const std::string& version = "1.4.1") {
    return "--key " + (dir_ / "key.pem").string() + " --version " + version + " --host updates.example.test " +
           (dir_ / "Tessaron.exe").string() + " " + (dir_ / "site").string();
  }

  fs::path dir_;
  std::optional<SigningKey> key_;
  std::vector<std::uint8_t> exe_;
};

TEST_F(ReleaseTool, WritesWhatTheApplicationAccepts) {
  const ToolRun r = run(standard());
  ASSERT_EQ(r.exit_code, 0) << r.err;
  EXPECT_EQ(r.out, key_->public_key_pem());
  EXPECT_TRUE(r.err.empty());

  // The server serves the tree exactly as written.
  update::testing::FakeUpdateServer server;
  for (const char* path : {"updates/stable.json", "updates/stable.sig", "releases/1.4.1/Tessaron.exe"}) {
    const std::string body = read(dir_ / "site" / path);
    ASSERT_FALSE(body.empty()) << path;
    server.serve(std::string("/apps/tessaron/") + path, {body.begin(), body.end()});
  }
  update::testing::FakeClock clock;
  OpenSslUpdateCrypto crypto;
  update::CheckEnvironment env{server, crypto, clock, "updates.example.test",
                               std::span(reinterpret_cast<const std::uint8_t*>(r.out.data()), r.out.size()),
                               [](std::uint32_t build) { return build <= 22000; }};
  std::atomic<int> progress{-1};
  const update::CheckOutcome outcome = update::run_update_check(env, progress);
  ASSERT_EQ(outcome.failure, update::CheckFailure::None);
  EXPECT_EQ(outcome.result.new_version, L"1.4.1");
  EXPECT_EQ(outcome.result.installer, exe_);
  EXPECT_EQ(fs::file_size(dir_ / "site" / "releases" / "1.4.1" / "Tessaron.exe"), exe_.size());
}

TEST_F(ReleaseTool, MinimumBuildGoesIntoTheManifest) {
  ASSERT_EQ(run(standard() + " --min-build 26100").exit_code, 0);
  EXPECT_NE(read(dir_ / "site" / "updates" / "stable.json").find("\"minimumWindowsBuild\": 26100"), std::string::npos);
}

TEST_F(ReleaseTool, BadInputGetsOneLineAndWritesNothing) {
  // Keys of another curve and of another algorithm.
  EVP_PKEY* p384 = EVP_PKEY_Q_keygen(nullptr, nullptr, "EC", "P-384");
  EVP_PKEY* rsa = EVP_PKEY_Q_keygen(nullptr, nullptr, "RSA", static_cast<size_t>(2048));
  for (auto [key, name] : {std::pair{p384, "p384.pem"}, std::pair{rsa, "rsa.pem"}}) {
    ASSERT_TRUE(key);
    BIO* bio = BIO_new_file((dir_ / name).string().c_str(), "w");
    PEM_write_bio_PrivateKey(bio, key, nullptr, nullptr, 0, nullptr, nullptr);
    BIO_free(bio);
    EVP_PKEY_free(key);
  }
  const std::string key = "--key " + (dir_ / "key.pem").string();
  const std::string exe = (dir_ / "Tessaron.exe").string();
  const std::string out = (dir_ / "site").string();
  const std::string cases[] = {
      "--key " + (dir_ / "missing.pem").string() + " --version 1.4.1 --host h.test " + exe + " " + out,
      "--key " + (dir_ / "p384.pem").string() + " --version 1.4.1 --host h.test " + exe + " " + out,
      "--key " + (dir_ / "rsa.pem").string() + " --version 1.4.1 --host h.test " + exe + " " + out,
      "--key " + exe + " --version 1.4.1 --host h.test " + exe + " " + out,
      key + " --version 1.4 --host h.test " + exe + " " + out,
      key + " --version 1.4.01 --host h.test " + exe + " " + out,
      key + " --version v1.4.1 --host h.test " + exe + " " + out,
      key + " --version 1.4.1 --host h.test:8443 " + exe + " " + out,
      key + " --version 1.4.1 --host h.test --min-build 21999 " + exe + " " + out,
      key + " --version 1.4.1 --host h.test --min-build 26100.5 " + exe + " " + out,
      key + " --version 1.4.1 --host h.test " + (dir_ / "missing.exe").string() + " " + out,
      key + " --version 1.4.1 --host h.test " + (dir_ / "key.pem").string() + " " + out,
      key + " --version 1.4.1 --host h.test " + exe,
      key + " --version 1.4.1 --host h.test --sign-anyway " + exe + " " + out,
  };
  for (const auto& arguments : cases) {
    const ToolRun r = run(arguments);
    EXPECT_NE(r.exit_code, 0) << arguments;
    EXPECT_TRUE(r.out.empty()) << arguments;
    EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << arguments << ": " << r.err;
    EXPECT_FALSE(fs::exists(dir_ / "site")) << arguments;
  }
}

}  // namespace
}  // namespace tessaron::release
