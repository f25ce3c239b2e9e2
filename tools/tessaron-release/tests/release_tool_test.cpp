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
#include <map>

#include "tools/tessaron-release/release_signing.h"
#include "tools/tessaron-release/release_tree.h"
#include "tray/update/core/update_check.h"
#include "tray/update/tests/fake_update_server.h"
#include "tray/update/tests/signed_release.h"
#include "tray/update/tests/test_image.h"

namespace fs = std::filesystem;

namespace tessaron::release {
namespace {

// What one run left behind: the exit code taken from the shell's status, and both output streams,
// read back after the process has ended.
struct ToolRun {
  int exit_code;
  std::string out;
  std::string err;
};

// Gives each test its own folder with a fresh signing key and a 70000-byte executable, and runs
// the tool there as a separate process. The output folder "site" is not created here, so its
// absence after a run shows that the run wrote nothing.
class ReleaseTool : public ::testing::Test {
 protected:
  void SetUp() override {
    // The process id keeps test processes running side by side out of each other's folder. Tests
    // within one process share the name, so leftovers are removed before the folder is made.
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
    // The unnamed stream is destroyed at the end of the statement, which flushes and closes the
    // file, so a tool started next sees all of it.
    std::ofstream(path, std::ios::binary) << text;
  }
  static std::string read(const fs::path& path) {
    // A file that cannot be opened reads as an empty string, so a test that depends on the content
    // has to check for that itself.
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  }

  // The command goes through a shell, which splits arguments at spaces, so paths in it must
  // contain none. The captured streams land beside "site", not inside it, so tree() never picks
  // them up, and each run overwrites those of the run before.
  ToolRun run(const std::string& arguments) {
    const std::string command = std::string(TESSARON_RELEASE_TOOL) + " " + arguments + " >" + (dir_ / "out").string() +
                                " 2>" + (dir_ / "err").string();
    const int status = std::system(command.c_str());
    return {WEXITSTATUS(status), read(dir_ / "out"), read(dir_ / "err")};
  }

  // A complete, valid command line, where exe is a file name inside dir_. Tests may append options
  // after it, since the tool also takes options behind the file arguments.
  std::string standard(const std::string& version = "1.4.1", const std::string& exe = "Tessaron.exe") {
    return "--key " + (dir_ / "key.pem").string() + " --version " + version + " --host updates.example.test " +
           (dir_ / exe).string() + " " + (dir_ / "site").string();
  }

  // Every file below the output folder with its bytes.
  std::map<std::string, std::string> tree() const {
    std::map<std::string, std::string> files;
    // Before the first successful run there is no output folder, and the iterator would throw on a
    // missing one.
    if (!fs::exists(dir_ / "site")) return files;
    for (const auto& entry : fs::recursive_directory_iterator(dir_ / "site")) {
      const std::string name = fs::relative(entry.path(), dir_ / "site").string();
      // Folders are recorded too, so an empty folder left behind by a failed run makes two
      // snapshots differ.
      files[name] = entry.is_regular_file() ? read(entry.path()) : std::string("<folder>");
    }
    return files;
  }

  void write_exe(const std::string& name, const std::vector<std::uint8_t>& bytes) {
    write(dir_ / name, std::string(bytes.begin(), bytes.end()));
  }

  fs::path dir_;
  // Empty until SetUp generates it. The private half goes into key.pem, and the public half is
  // what a successful run must print.
  std::optional<SigningKey> key_;
  std::vector<std::uint8_t> exe_;
};

// Closes the loop from tool to application: the check is given only the public key the tool
// printed and the files it wrote, so key, signature, manifest and executable all have to agree.
TEST_F(ReleaseTool, WritesWhatTheApplicationAccepts) {
  const ToolRun r = run(standard());
  ASSERT_EQ(r.exit_code, 0) << r.err;
  // Standard output carries the public key and nothing else, so it can be used as a PEM file
  // unchanged.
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
  // The key span points into r.out, so r has to outlive the check. The host equals the one
  // standard() passes, and the last member answers like a machine at build 22000, which a release
  // made without --min-build must accept.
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
  // 26100 differs from the default of 22000 in ReleaseDescription, so an ignored option would
  // show. The text searched for includes the space after the colon, which ties this test to the
  // manifest's layout.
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
    // Without a cipher the key is written unencrypted, so no passphrase gets in the way and the
    // kind of key is left as the reason for refusal.
    PEM_write_bio_PrivateKey(bio, key, nullptr, nullptr, 0, nullptr, nullptr);
    BIO_free(bio);
    EVP_PKEY_free(key);
  }
  const std::string key = "--key " + (dir_ / "key.pem").string();
  const std::string exe = (dir_ / "Tessaron.exe").string();
  const std::string out = (dir_ / "site").string();
  // Each line spoils one thing in an otherwise valid call. In order: four unusable keys, three
  // malformed versions, a host with a port, a minimum build one below 22000 and one with a
  // fraction, a missing executable and a text file in its place, a missing output folder argument,
  // and an unknown option.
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
    // Exactly one newline means a one-line reason, neither silence nor a usage page.
    EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << arguments << ": " << r.err;
    EXPECT_FALSE(fs::exists(dir_ / "site")) << arguments;
  }
}

// The executable must declare the version it is published as: a 1.4.0 build published as
// 1.4.1 would find 1.4.1 newer than itself after every start and install it again.
TEST_F(ReleaseTool, RefusesAnExecutableThatIsNotTheVersionGiven) {
  // Only the first two bytes look like an executable, so this input stands for a file in which no
  // version can be found.
  std::vector<std::uint8_t> unversioned(70000, 3);
  unversioned[0] = 'M';
  unversioned[1] = 'Z';
  write_exe("unversioned.exe", unversioned);
  write_exe("1.4.0.exe", update::testing::versioned_image(1, 4, 0, 70000));
  // The first three parts match the version given, so only the nonzero fourth part can cause the
  // refusal.
  write_exe("1.4.1.1.exe",
            update::testing::make_image({{{16, 1}, update::testing::version_block({1, 4, 1, 1}, {1, 4, 1, 1})}}).bytes);
  // The expected fragment of the message proves that a run failed for its own reason and not for
  // some other one.
  const struct {
    const char* exe;
    const char* version;
    const char* says;
  } cases[] = {
      {"unversioned.exe", "1.4.1", "has no version resource"},
      {"1.4.0.exe", "1.4.1", "is version 1.4.0, not 1.4.1"},
      {"Tessaron.exe", "1.4.2", "is version 1.4.1, not 1.4.2"},
      {"1.4.1.1.exe", "1.4.1", "not one X.Y.Z.0"},
  };
  for (const auto& c : cases) {
    const ToolRun r = run(standard(c.version, c.exe));
    EXPECT_EQ(r.exit_code, 2) << c.exe;
    EXPECT_NE(r.err.find(c.says), std::string::npos) << c.exe << ": " << r.err;
    EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
    EXPECT_FALSE(fs::exists(dir_ / "site")) << c.exe;
  }
}

TEST_F(ReleaseTool, RefusesAVersionNotNewerThanThePublishedOne) {
  // Each executable declares the version it is offered as, so a refusal cannot come from a
  // mismatch between the two.
  write_exe("1.4.0.exe", update::testing::versioned_image(1, 4, 0, 70000));
  write_exe("1.4.2.exe", update::testing::versioned_image(1, 4, 2, 70000));
  ASSERT_EQ(run(standard()).exit_code, 0);
  const auto published = tree();
  // An equal version is refused as well as an older one: 1.4.1 over 1.4.1, then 1.4.0 over 1.4.1.
  for (const auto& [version, exe] : {std::pair{"1.4.1", "Tessaron.exe"}, std::pair{"1.4.0", "1.4.0.exe"}}) {
    const ToolRun r = run(standard(version, exe));
    EXPECT_EQ(r.exit_code, 2) << version;
    EXPECT_NE(r.err.find("is not newer than 1.4.1"), std::string::npos) << r.err;
    EXPECT_EQ(tree(), published) << version;
  }
  const ToolRun next = run(standard("1.4.2", "1.4.2.exe"));
  ASSERT_EQ(next.exit_code, 0) << next.err;
  EXPECT_NE(read(dir_ / "site" / "updates" / "stable.json").find("\"version\": \"1.4.2\""), std::string::npos);
  // Publishing 1.4.2 replaces the manifest but keeps the earlier executable in its own version
  // folder.
  EXPECT_TRUE(fs::exists(dir_ / "site" / "releases" / "1.4.1" / "Tessaron.exe"));

  // A manifest in the tree that does not say which version it published stops the tool too.
  for (const std::string broken : {"{\"version\": 3}", "not json", "{\"version\": \"1.4\"}"}) {
    write(dir_ / "site" / "updates" / "stable.json", broken);
    const auto before = tree();
    // The executable is 1.4.2 but is offered as 1.4.3, which would be refused too. The message
    // expected below therefore also fixes the order: the published manifest is read before the
    // executable's version is compared.
    const ToolRun r = run(standard("1.4.3", "1.4.2.exe"));
    EXPECT_EQ(r.exit_code, 2) << broken;
    EXPECT_NE(r.err.find("cannot read the version already published"), std::string::npos) << r.err;
    EXPECT_EQ(tree(), before) << broken;
  }
}

// The appearance setup script as the build embeds it (resource RCDATA 2), with its digests as
// the repository holds them, and with every digest filled in.
TEST_F(ReleaseTool, WarnsWhenTheSetupScriptStillHoldsPlaceholderDigests) {
  const std::string script = read(TESSARON_SETUP_SCRIPT);
  const std::string placeholder = "'sha256-not-yet-known'";
  std::size_t unset = 0;
  std::string filled = script;
  for (std::size_t at = filled.find("Sha256 = " + placeholder); at != std::string::npos;
       at = filled.find("Sha256 = " + placeholder, at)) {
    // "Sha256 = " is 9 characters long, so the replacement starts at the opening quote. The new
    // value is 64 hex digits, the length of a SHA-256 digest, and no longer matches, so searching
    // again from the same position moves on to the next entry.
    filled.replace(at + 9, placeholder.size(), "'" + std::string(64, 'a') + "'");
    ++unset;
  }
  // With no placeholder in the script both images would be the same and the test would prove
  // nothing.
  ASSERT_GT(unset, 0u);
  // The placeholder's own definition stays in a filled script.
  ASSERT_NE(filled.find(placeholder), std::string::npos);
  // Resource type 16 with id 1 is the version block, which the tool insists on, and type 10 with
  // id 2 is RCDATA 2, where the script is looked up.
  const auto image = [](const std::string& text) {
    return update::testing::make_image({{{16, 1}, update::testing::version_block(1, 4, 1)},
                                        {{10, 2}, std::vector<std::uint8_t>(text.begin(), text.end())}})
        .bytes;
  };
  write_exe("placeholders.exe", image(script));
  write_exe("filled.exe", image(filled));

  const ToolRun warned = run(standard("1.4.1", "placeholders.exe"));
  ASSERT_EQ(warned.exit_code, 0) << warned.err;
  // The warning must give the exact count of unset digests, without counting the placeholder's own
  // definition. It does not stop the release: the exit code is 0 and the files are written.
  EXPECT_EQ(warned.err, "tessaron-release: warning: the appearance setup script in " + (dir_ / "placeholders.exe").string() +
                            " still holds " + std::to_string(unset) +
                            " placeholder digest(s); its setup will refuse every download\n");
  EXPECT_TRUE(fs::exists(dir_ / "site" / "updates" / "stable.json"));
  // Without this the second run would be refused, because 1.4.1 is not newer than the 1.4.1 just
  // published.
  fs::remove_all(dir_ / "site");
  const ToolRun quiet = run(standard("1.4.1", "filled.exe"));
  ASSERT_EQ(quiet.exit_code, 0) << quiet.err;
  EXPECT_EQ(quiet.err, "");
}

// A failure while the files are written leaves the published pair as it was: nothing is
// renamed before all three are complete.
TEST_F(ReleaseTool, AFailedWriteLeavesThePublishedReleaseAlone) {
  write_exe("1.4.0.exe", update::testing::versioned_image(1, 4, 0, 70000));
  ASSERT_EQ(run(standard("1.4.0", "1.4.0.exe")).exit_code, 0);
  // The manifest's temporary name is taken by a folder, so its write fails last of the three.
  fs::create_directories(dir_ / "site" / "updates" / "stable.json.partial" / "x");
  const auto before = tree();
  // 1.4.1 is newer than the published 1.4.0, so the run gets past the version check and fails only
  // while writing.
  const ToolRun r = run(standard());
  EXPECT_EQ(r.exit_code, 2);
  EXPECT_NE(r.err.find("stable.json.partial"), std::string::npos) << r.err;
  // The snapshot was taken with the blocking folder in place, so equality means that the temporary
  // files and any new version folder are gone and the 1.4.0 files are unchanged.
  EXPECT_EQ(tree(), before);
}

// A rename that fails after the signature is in place puts the old signature back.
TEST_F(ReleaseTool, AFailedManifestRenameRestoresTheSignature) {
  const fs::path site = dir_ / "site";
  // A folder that is not empty sits at the manifest's final name, so the temporary files can all
  // be written and only the last rename fails.
  fs::create_directories(site / "updates" / "stable.json" / "x");
  write(site / "updates" / "stable.sig", "old signature\n");
  const auto before = tree();
  ReleaseFiles files;
  files.manifest = "{}\n";
  files.signature = "new signature\n";
  files.executable = {'M', 'Z'};
  files.version_text = "1.4.1";
  std::string error;
  // Called directly, without the tool's checks on key, version and executable, so these stub
  // contents are enough.
  EXPECT_FALSE(write_release_tree(files, site, error));
  EXPECT_FALSE(error.empty());
  EXPECT_EQ(tree(), before);
}

}  // namespace
}  // namespace tessaron::release
