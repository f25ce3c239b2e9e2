// One check against the fake server with manifests signed by a key made for the test: the
// signature, every manifest rule in its order, the download limits and the hash.

#include <gtest/gtest.h>

#include <functional>

#include "tray/update/core/http_body.h"
#include "tray/update/tests/signed_release.h"

namespace tessaron::update {
namespace {

using testing::FakeClock;
using testing::FakeUpdateServer;
using testing::kTestHost;
using testing::publish;
using testing::release_json;
using testing::test_installer;
using testing::to_bytes;

// The literal contains version 1.4.1, so the tests that look up or damage the installer response
// through it also publish "1.4.1". Changing one without the other would make
// `requested(kInstallerPath)` false for the wrong reason.
const std::string kInstallerPath = "/apps/tessaron/releases/1.4.1/Tessaron.exe";

// Holds what one check needs: the fake server, the clock, the crypto, the key and the Windows
// build. A test publishes a release into `server`, optionally changes a field, then calls `run()`.
// The loops below build a new one per case, because recorded requests, edited responses and the
// progress value would otherwise carry over into the next case.
struct Check {
  FakeUpdateServer server;
  FakeClock clock;
  release::OpenSslUpdateCrypto crypto;
  // Text form of the public key against which the manifest's signature is checked. A test that
  // replaces it must do so before `run()`, which passes on whatever the string holds at that
  // moment.
  std::string key_pem = testing::test_key().public_key_pem();
  // The manifest cases rely on this number: a minimum of 26100 still gets an offer, while 26101 is
  // refused as too old a Windows.
  std::uint32_t windows_build = 26100;
  // Starts at -1, a value that is no percentage, so the 100 expected after a successful download
  // must have been stored by the check itself.
  std::atomic<int> progress{-1};

  CheckOutcome run() {
    // The key goes in as a span over `key_pem` without a copy, and the lambda reads
    // `windows_build` through `this`. Both stay valid because the members outlive the call.
    // Building the environment here rather than in a constructor is what lets tests change those
    // fields after creating the object.
    CheckEnvironment env{server, crypto, clock, kTestHost, std::span(reinterpret_cast<const std::uint8_t*>(key_pem.data()), key_pem.size()),
                         [this](std::uint32_t n) { return windows_build >= n; }};
    return run_update_check(env, progress);
  }
};

TEST(UpdateCheck, NewerReleaseIsDownloadedAndVerified) {
  Check c;
  const auto exe = test_installer();
  // The manifest is passed as finished text because the signature covers bytes, not JSON values.
  // This test uses the indented form and the next one the compact form, and both must be accepted.
  publish(c.server, release_json("1.4.1", exe).dump(2), "1.4.1", exe);
  const CheckOutcome out = c.run();
  // A fatal assertion, because the result fields compared below mean nothing after a failure.
  ASSERT_EQ(out.failure, CheckFailure::None);
  EXPECT_EQ(out.result.new_version, L"1.4.1");
  EXPECT_EQ(out.result.installer, exe);
  EXPECT_EQ(c.progress.load(), 100);
  // The order matters as well as the paths: manifest first, then its signature, and the executable
  // only once both have been accepted.
  EXPECT_EQ(c.server.requests, (std::vector<std::string>{"/apps/tessaron/updates/stable.json",
                                                         "/apps/tessaron/updates/stable.sig", kInstallerPath}));
  // Each request ends at a deadline of its own: a minute for the small files, the download's
  // fifteen minutes for the executable.
  EXPECT_EQ(c.server.deadlines, (std::vector<std::uint32_t>{60000, 60000, 900000}));
}

TEST(UpdateCheck, SameOrLowerVersionIsUpToDateWithoutDownload) {
  // Covers an equal version, a lower last field and a lower first field. In 0.9.99 the later
  // fields are larger than those of 1.4.0, yet the first field decides. Together with the test
  // above, this ties the literals to a running version of 1.4.0, so they have to move when the
  // build's version does.
  for (const char* version : {"1.4.0", "1.3.9", "0.9.99"}) {
    Check c;
    const auto exe = test_installer();
    publish(c.server, release_json(version, exe).dump(), version, exe);
    const CheckOutcome out = c.run();
    EXPECT_EQ(out.failure, CheckFailure::None) << version;
    EXPECT_TRUE(out.result.installer.empty());
    EXPECT_TRUE(out.result.new_version.empty());
    // The two requests are the manifest and the signature. The version comparison ends the check
    // before the executable is asked for.
    EXPECT_EQ(c.server.requests.size(), 2u) << "no installer request for " << version;
  }
}

// One manifest change each; the expected failure names the rule that must catch it.
TEST(UpdateCheck, ManifestRulesInTheirOrder) {
  using J = nlohmann::ordered_json;
  // `change` edits an otherwise valid 1.4.1 manifest before it is signed. The signature therefore
  // matches the edited text, and only a manifest rule can refuse it. `check` names that rule, or
  // is `Offer` when the edit must be accepted.
  struct Case {
    const char* what;
    std::function<void(J&)> change;
    ManifestCheck check;
  };
  // Many entries sit right at a limit. Builds 21999 and 100001 are out of range, while 100000 is
  // in range and fails only the later comparison with the running build. A size of 33554433 is one
  // more than 32 MiB (33554432). Cut to 32 bits, 4294989296 would become 22000 and 4295067296
  // would become 100000, both plausible values, so the range has to be tested before any
  // narrowing. Whole numbers written as 1.0 or 26100.0 count as integers, but 26100.5 does not.
  const Case cases[] = {
      {"schema 2", [](J& j) { j["schemaVersion"] = 2; }, ManifestCheck::SchemaVersion},
      {"schema as text", [](J& j) { j["schemaVersion"] = "1"; }, ManifestCheck::SchemaVersion},
      {"schema 1.0 is the number 1", [](J& j) { j["schemaVersion"] = 1.0; }, ManifestCheck::Offer},
      {"appId case", [](J& j) { j["appId"] = "Tessaron"; }, ManifestCheck::AppId},
      {"appId missing", [](J& j) { j.erase("appId"); }, ManifestCheck::AppId},
      {"channel", [](J& j) { j["channel"] = "beta"; }, ManifestCheck::Channel},
      {"platform", [](J& j) { j["platform"] = "windows-arm64"; }, ManifestCheck::Platform},
      {"appId before channel", [](J& j) { j["appId"] = "x"; j["channel"] = "x"; }, ManifestCheck::AppId},
      {"version 1.4.00", [](J& j) { j["version"] = "1.4.00"; }, ManifestCheck::VersionText},
      {"version 01.4.1", [](J& j) { j["version"] = "01.4.1"; }, ManifestCheck::VersionText},
      {"version 1.4", [](J& j) { j["version"] = "1.4"; }, ManifestCheck::VersionText},
      {"version 1.4.1.0", [](J& j) { j["version"] = "1.4.1.0"; }, ManifestCheck::VersionText},
      {"version 1.4.a", [](J& j) { j["version"] = "1.4.a"; }, ManifestCheck::VersionText},
      {"version 1.4.65536", [](J& j) { j["version"] = "1.4.65536"; }, ManifestCheck::VersionText},
      {"version as number", [](J& j) { j["version"] = 141; }, ManifestCheck::VersionText},
      {"build 21999", [](J& j) { j["minimumWindowsBuild"] = 21999; }, ManifestCheck::MinimumWindowsBuild},
      {"build 100001", [](J& j) { j["minimumWindowsBuild"] = 100001; }, ManifestCheck::MinimumWindowsBuild},
      {"build 26100.5", [](J& j) { j["minimumWindowsBuild"] = 26100.5; }, ManifestCheck::MinimumWindowsBuild},
      {"build 2^32 + 22000 must not wrap", [](J& j) { j["minimumWindowsBuild"] = 4294989296ull; },
       ManifestCheck::MinimumWindowsBuild},
      {"build negative", [](J& j) { j["minimumWindowsBuild"] = -26100; }, ManifestCheck::MinimumWindowsBuild},
      {"build 26100.0", [](J& j) { j["minimumWindowsBuild"] = 26100.0; }, ManifestCheck::Offer},
      {"build 100000", [](J& j) { j["minimumWindowsBuild"] = 100000; }, ManifestCheck::WindowsTooOld},
      {"build above the running one", [](J& j) { j["minimumWindowsBuild"] = 26101; }, ManifestCheck::WindowsTooOld},
      {"build equal to the running one", [](J& j) { j["minimumWindowsBuild"] = 26100; }, ManifestCheck::Offer},
      {"installer as array", [](J& j) { j["installer"] = J::array(); }, ManifestCheck::InstallerObject},
      {"bytes 0", [](J& j) { j["installer"]["bytes"] = 0; }, ManifestCheck::InstallerBytes},
      {"bytes 33554433", [](J& j) { j["installer"]["bytes"] = 33554433; }, ManifestCheck::InstallerBytes},
      {"bytes 2^32 + 100000 must not wrap", [](J& j) { j["installer"]["bytes"] = 4295067296ull; },
       ManifestCheck::InstallerBytes},
      {"bytes 1e5 + 0.5", [](J& j) { j["installer"]["bytes"] = 100000.5; }, ManifestCheck::InstallerBytes},
      {"name", [](J& j) { j["installer"]["name"] = "tessaron.exe"; }, ManifestCheck::InstallerName},
      {"url of another host", [](J& j) { j["installer"]["url"] = "https://evil.test/apps/tessaron/releases/1.4.1/Tessaron.exe"; },
       ManifestCheck::InstallerUrl},
      {"url with a trailing blank",
       [](J& j) { j["installer"]["url"] = j["installer"]["url"].get<std::string>() + " "; }, ManifestCheck::InstallerUrl},
      {"uppercase sha256",
       [](J& j) {
         // The hash keeps its value and changes only its spelling, so this case tests the form
         // rule and not the comparison with the file. The cast to `unsigned char` is needed
         // because `std::toupper` is undefined for negative `char` values.
         std::string h = j["installer"]["sha256"];
         for (auto& ch : h) ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
         j["installer"]["sha256"] = h;
       },
       ManifestCheck::InstallerHash},
      {"short sha256", [](J& j) { j["installer"]["sha256"] = "abc"; }, ManifestCheck::InstallerHash},
      {"other keys are ignored", [](J& j) { j["notes"] = "x"; j["installer"]["mirror"] = 1; }, ManifestCheck::Offer},
  };
  for (const auto& cs : cases) {
    Check c;
    const auto exe = test_installer();
    J j = release_json("1.4.1", exe);
    // Must come before `publish`, which receives the final text. An edit made after signing would
    // fail as an invalid signature and never reach the rule under test.
    cs.change(j);
    // The executable is still published as 1.4.1 even if the edit gave the manifest another
    // version, so the path checked below stays the same for each case.
    publish(c.server, j.dump(), "1.4.1", exe);
    const CheckOutcome out = c.run();
    // `Offer` is used here as the marker for success. Such a case must run through to the
    // downloaded bytes, not merely pass the manifest rules.
    if (cs.check == ManifestCheck::Offer) {
      EXPECT_EQ(out.failure, CheckFailure::None) << cs.what;
      EXPECT_EQ(out.result.installer, exe) << cs.what;
    } else {
      EXPECT_EQ(out.failure, CheckFailure::Manifest) << cs.what;
      // Tells apart rules that share one failure code. In "appId before channel" both fields are
      // wrong, and the result must be `AppId`, which fixes the order of the two rules.
      EXPECT_EQ(out.manifest_check, cs.check) << cs.what;
      // A refused manifest must stop the check before the download, not after it.
      EXPECT_FALSE(c.server.requested(kInstallerPath)) << cs.what;
    }
  }
}

TEST(UpdateCheck, SignatureGuardsTheExactBytes) {
  const auto exe = test_installer();
  const std::string manifest = release_json("1.4.1", exe).dump(2);
  const std::string good = testing::sign_text(manifest);
  // Manifest and signature are chosen separately here, so a case can pair a text with a signature
  // that was made for another one.
  struct Case {
    const char* what;
    std::string manifest;
    std::string signature;
    CheckFailure failure;
  };
  std::string one_byte = manifest;
  // The first "1.4.1" in the text becomes "2.4.1". The JSON stays well formed, so it is the
  // signature that has to catch the change.
  one_byte[one_byte.find("1.4.1")] = '2';  // a manifest changed by one byte after signing
  std::string trailing = manifest + " ";   // still the same JSON, but other bytes
  std::string flipped = good;
  // Choosing between 'A' and 'B' makes sure the character really changes, whatever it was. The
  // result is still Base64 of the same length, so it passes the format check and fails at the
  // verification itself.
  flipped[10] = flipped[10] == 'A' ? 'B' : 'A';
  // The failures show how far each case gets. Signatures of 63 and 65 bytes decode but have the
  // wrong length. Line breaks are ignored by the Base64 reader, so the newline padding leaves the
  // signature intact and tests only the file limit: 256 bytes pass and 257 do not. In the last
  // case the signature is valid for a text that is not JSON, so the check gets past the signature
  // and fails at the manifest.
  const Case cases[] = {
      {"changed byte", one_byte, good, CheckFailure::SignatureInvalid},
      {"trailing blank", trailing, good, CheckFailure::SignatureInvalid},
      {"other signature", manifest, flipped, CheckFailure::SignatureInvalid},
      {"63 bytes", manifest, encode_base64(std::vector<std::uint8_t>(63, 1)), CheckFailure::SignatureFormat},
      {"65 bytes", manifest, encode_base64(std::vector<std::uint8_t>(65, 1)), CheckFailure::SignatureFormat},
      {"257-byte file", manifest, good + std::string(257 - good.size(), '\n'), CheckFailure::SignatureBody},
      {"256-byte file", manifest, good + std::string(256 - good.size(), '\n'), CheckFailure::None},
      {"signature of garbage over garbage", "{not json", testing::sign_text("{not json"), CheckFailure::Manifest},
  };
  for (const auto& cs : cases) {
    Check c;
    // The last argument makes the server deliver this signature. Without it, the changed manifests
    // would be published with a matching signature and the cases could not fail as expected.
    publish(c.server, cs.manifest, "1.4.1", exe, &cs.signature);
    EXPECT_EQ(c.run().failure, cs.failure) << cs.what;
  }
}

TEST(UpdateCheck, AnotherKeyOrABrokenKeyResourceFails) {
  const auto exe = test_installer();
  const std::string manifest = release_json("1.4.1", exe).dump(2);
  {
    Check c;
    // A well-formed key that simply did not make the signature. It has to be reported as
    // `SignatureInvalid`, whereas the unreadable texts below count as a `KeyResource` failure.
    c.key_pem = release::SigningKey::generate()->public_key_pem();
    publish(c.server, manifest, "1.4.1", exe);
    EXPECT_EQ(c.run().failure, CheckFailure::SignatureInvalid);
  }
  // Three texts that hold no key: nothing at all, a cut-off header, and lines without any PEM
  // markers. The release they are paired with is valid, so the key is the only possible cause of
  // the failure.
  for (const std::string& pem : {std::string(), std::string("-----BE"), std::string("no pem\nat all")}) {
    Check c;
    c.key_pem = pem;
    publish(c.server, manifest, "1.4.1", exe);
    EXPECT_EQ(c.run().failure, CheckFailure::KeyResource);
  }
}

TEST(UpdateCheck, TransportFailures) {
  const auto exe = test_installer();
  const std::string manifest = release_json("1.4.1", exe).dump(2);
  // `change` receives the whole `Check`, so a case can make the server unreachable as well as
  // damage, shorten or remove a single response.
  struct Case {
    const char* what;
    std::function<void(Check&)> change;
    CheckFailure failure;
  };
  // Ordered by how far the check gets. The last three separate similar faults in the executable.
  // One byte too many exceeds the announced size while the body is being read, so it is a body
  // failure. One byte too few reads to the end without error and is noticed by the size
  // comparison. A flipped bit at offset 500 keeps the size, so only the hash can reveal it.
  const Case cases[] = {
      {"unreachable", [](Check& c) { c.server.reachable = false; }, CheckFailure::Connect},
      {"redirect on the manifest", [](Check& c) { c.server.responses["/apps/tessaron/updates/stable.json"].ok = false; },
       CheckFailure::ManifestRequest},
      {"manifest of 65537 bytes",
       [](Check& c) { c.server.responses["/apps/tessaron/updates/stable.json"].body.resize(65537, ' '); },
       CheckFailure::ManifestBody},
      {"signature missing", [](Check& c) { c.server.responses.erase("/apps/tessaron/updates/stable.sig"); },
       CheckFailure::SignatureRequest},
      {"installer missing", [](Check& c) { c.server.responses.erase(kInstallerPath); }, CheckFailure::InstallerRequest},
      {"read fails", [](Check& c) { c.server.responses[kInstallerPath].fail_at_read = 2; }, CheckFailure::InstallerBody},
      {"one byte more than bytes", [](Check& c) { c.server.responses[kInstallerPath].body.push_back(0); },
       CheckFailure::InstallerBody},
      {"one byte less than bytes", [](Check& c) { c.server.responses[kInstallerPath].body.pop_back(); },
       CheckFailure::InstallerSize},
      {"same size, other bytes", [](Check& c) { c.server.responses[kInstallerPath].body[500] ^= 1; },
       CheckFailure::InstallerHash},
  };
  for (const auto& cs : cases) {
    Check c;
    publish(c.server, manifest, "1.4.1", exe);
    // Has to follow `publish`, since the changes edit responses that must already exist.
    // `pop_back()` on a body that had not been filled yet would be undefined behaviour.
    cs.change(c);
    EXPECT_EQ(c.run().failure, cs.failure) << cs.what;
  }
}

// The executable must be the version the manifest publishes it as: a 1.4.0 build published
// as 1.4.1 would install, start, find 1.4.1 newer than itself and install again, forever.
TEST(UpdateCheck, TheExecutableMustDeclareTheManifestsVersion) {
  // `exe` is a complete file image. The manifest's version stays 1.4.1 in each case, and only the
  // version inside the image varies.
  struct Case {
    const char* what;
    std::vector<std::uint8_t> exe;
    CheckFailure failure;
  };
  // Starts with the letters of an executable but has no version resource behind them. A missing
  // version must be refused just like a wrong one.
  std::vector<std::uint8_t> unversioned(100000, 7);
  unversioned[0] = 'M';
  unversioned[1] = 'Z';
  const Case cases[] = {
      {"1.4.1 as 1.4.1", testing::versioned_image(1, 4, 1, 100000), CheckFailure::None},
      {"1.4.0 as 1.4.1", testing::versioned_image(1, 4, 0, 100000), CheckFailure::InstallerVersion},
      {"1.4.2 as 1.4.1", testing::versioned_image(1, 4, 2, 100000), CheckFailure::InstallerVersion},
      {"1.5.1 as 1.4.1", testing::versioned_image(1, 5, 1, 100000), CheckFailure::InstallerVersion},
      {"no version resource", unversioned, CheckFailure::InstallerVersion},
      {"product version differs",
       testing::make_image({{{16, 1}, testing::version_block({1, 4, 1, 0}, {1, 4, 0, 0})}}, 100000).bytes,
       CheckFailure::InstallerVersion},
      {"fourth number set",
       testing::make_image({{{16, 1}, testing::version_block({1, 4, 1, 3}, {1, 4, 1, 3})}}, 100000).bytes,
       CheckFailure::InstallerVersion},
  };
  for (const auto& cs : cases) {
    Check c;
    // The manifest is generated from the same image that is served, so size and hash match and the
    // version comparison is the only rule left that can fail.
    publish(c.server, release_json("1.4.1", cs.exe).dump(2), "1.4.1", cs.exe);
    const CheckOutcome out = c.run();
    EXPECT_EQ(out.failure, cs.failure) << cs.what;
    // The bytes may be handed out only on success. A caller that looked at the installer alone
    // must not find a refused file there.
    EXPECT_EQ(out.result.installer.empty(), cs.failure != CheckFailure::None) << cs.what;
  }
}

TEST(BodyReading, ProgressPiecesAndTheFifteenMinuteLimit) {
  FakeClock clock;
  testing::FakeResponse r;
  r.body = test_installer(100000);
  // Delivers the 100000 bytes in four pieces, so progress, limit and time are tested across
  // several reads and not on one.
  r.piece_bytes = 25000;
  FakeUpdateServer server;
  server.responses["/x"] = r;
  {
    auto body = server.get("/x", 1000);
    std::atomic<int> progress{-1};
    // The limit of 200000 is twice the body, so the progress ends at 100 * 100000 / 200000 = 50
    // and not at 100. In a full check the expected size is the limit, which is why that one
    // reaches 100.
    const BodyResult got = read_body(*body, 200000, clock, &progress);
    EXPECT_EQ(got.error, BodyError::None);
    EXPECT_EQ(progress.load(), 50);  // 100 * received / limit
    // Room for the whole limit is expected from the start, so the buffer need not move while
    // pieces are appended.
    EXPECT_GE(got.bytes.capacity(), 200000u);
  }
  // Three pieces; the clock moves on by one step at each reading: the start, then once per
  // piece. Exactly 15 minutes at the last piece is too late, a millisecond less is in time.
  r.body.resize(75000);
  // "/x" keeps the 100000-byte body stored earlier, and only "/y" gets the shortened one. The last
  // block relies on this.
  server.responses["/y"] = r;
  // Three steps of 300000 ms make 900000 ms, exactly fifteen minutes, which is already too late.
  // Three steps of 299999 ms make 899997 ms and pass. The time counts from the first reading, so
  // the clock need not be reset between the two rounds.
  for (const auto& [step_ms, error] : {std::pair{300000ull, BodyError::TimeLimit}, std::pair{299999ull, BodyError::None}}) {
    clock.step_ms = step_ms;
    auto body = server.get("/y", 1000);
    // The progress pointer may be null, and the body is then read without reporting.
    EXPECT_EQ(read_body(*body, 200000, clock, nullptr).error, error) << step_ms;
  }
  {
    // Stops the clock, so the time limit cannot be the reason for the failure below.
    clock.step_ms = 0;
    auto body = server.get("/x", 1000);
    // After three pieces 75000 bytes have arrived, and the fourth makes 100000, one more than the
    // limit. A body longer than allowed is an error and is not cut to fit.
    EXPECT_EQ(read_body(*body, 99999, clock, nullptr).error, BodyError::TooLarge);
  }
}

}  // namespace
}  // namespace tessaron::update
