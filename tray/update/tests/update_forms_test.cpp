// The texts the update reads before any cryptography: versions, Base64, the key and signature
// forms, host names, and the start command lines with their GUIDs.

#include <gtest/gtest.h>

#include <cwctype>
#include <string>

#include "tray/update/core/base64.h"
#include "tray/update/core/release_key.h"
#include "tray/update/core/restart_names.h"
#include "tray/update/core/update_server.h"
#include "tray/update/core/version.h"
#include "tray/shell/core/app_constants.h"

namespace tessaron::update {
namespace {

// Gives a view of the text without copying it, so the text must outlive the span. Passing a
// temporary such as `text + "\n"` works below because it lives until the end of the full
// expression in which the span is used.
std::span<const std::uint8_t> bytes(std::string_view s) {
  return {reinterpret_cast<const std::uint8_t*>(s.data()), s.size()};
}

// The version resource is made from the build's one version (CMake's project version); the
// texts the code compares and shows must be that same version.
TEST(VersionText, EveryCopyInTheCodeIsTheBuildsVersion) {
  const std::string build = TESSARON_PROJECT_VERSION;
  // Copying character by character is a valid conversion here only because a version consists of
  // ASCII digits and dots.
  const std::wstring wide(build.begin(), build.end());
  EXPECT_EQ(kCurrentVersionText, build);
  // The parsed value is an optional. An unreadable text would compare unequal to the constant, so
  // this line also proves that the text can be parsed.
  EXPECT_EQ(parse_version(kCurrentVersionText), kCurrentVersion);
  EXPECT_EQ(kUserAgent, L"Tessaron/" + wide);
  EXPECT_EQ(shell::kVersionText, wide);
}

TEST(VersionText, AcceptsExactlyThreeCanonicalFields) {
  struct Case {
    const char* text;
    bool ok;
  };
  // Each field runs from 0 to 65535 and has one spelling only, so leading zeros and signs are
  // refused along with missing, empty or extra fields. Nothing may follow the last digit, not even
  // a blank. One spelling per version means that comparing texts and comparing numbers for
  // equality agree.
  const Case cases[] = {
      {"1.4.0", true},    {"1.4.1", true},     {"0.0.0", true},    {"65535.65535.65535", true},
      {"1.4.00", false},  {"01.4.1", false},   {"1.4", false},     {"1.4.1.0", false},
      {"1.4.a", false},   {"1.4.65536", false}, {"1..4", false},   {"", false},
      {"1.4.", false},    {".1.4", false},     {"1.4.1 ", false},  {"+1.4.1", false},
      {"1.4.-1", false},  {"1.4.100000", false}, {"1.4.99999", false},
  };
  for (const auto& c : cases) EXPECT_EQ(parse_version(c.text).has_value(), c.ok) << c.text;
  EXPECT_EQ(*parse_version("2.10.3"), (Version{2, 10, 3}));
  EXPECT_LT(*parse_version("1.4.0"), *parse_version("1.4.1"));
  EXPECT_LT(*parse_version("1.9.9"), *parse_version("1.10.0"));  // numbers, not text
}

TEST(Base64, RoundTripsAndRefusesEverythingElse) {
  // Lengths 0 to 7 cover each remainder of a division by three several times, and with it the
  // endings with no, two and one '=' character.
  for (std::size_t n = 0; n < 8; ++n) {
    std::vector<std::uint8_t> data(n);
    // Cut to a byte, the values run 0xF7, 0xEE, 0xE5 and so on. They have the high bit set, which
    // would expose a sign error in the shifts.
    for (std::size_t i = 0; i < n; ++i) data[i] = static_cast<std::uint8_t>(0xF7 * (i + 1));
    const std::string text = encode_base64(data);
    EXPECT_EQ(decode_base64(text), data) << text;
  }
  // A fixed pair is needed beside the round trip, because an encoder and a decoder with the same
  // mistake would still agree with each other.
  EXPECT_EQ(encode_base64(bytes("foob")), "Zm9vYg==");
  EXPECT_EQ(decode_base64("Zm9v\r\nYmFy\n"), std::vector<std::uint8_t>({'f', 'o', 'o', 'b', 'a', 'r'}));
  // Line breaks are skipped, but a blank or a tab is refused. In "Zm9vYh==" the final 'h' has a
  // bit set that belongs to no output byte. It would decode to the same four bytes as "Zm9vYg==",
  // so accepting it would give one value two spellings.
  for (const char* bad : {"Zm9", "Zm9vY", "Zm=v", "Z===", "Zm9vYh==", "Zm9 v", "Zm9v\t", "Zm9v====", "Zm-v"}) {
    EXPECT_FALSE(decode_base64(bad).has_value()) << bad;
  }
}

TEST(ReleaseKey, ReadsOnlyAnUncompressedP256Key) {
  P256PublicKey key;
  // The two coordinates follow different patterns, rising from 0 and falling from 200, so swapped
  // or shifted halves would be noticed. They are chosen for that and not as a point on the curve,
  // since this test is about the form of the key.
  for (int i = 0; i < 32; ++i) {
    key.x[i] = static_cast<std::uint8_t>(i);
    key.y[i] = static_cast<std::uint8_t>(200 - i);
  }
  std::vector<std::uint8_t> der = p256_public_key_der(key);
  // 26 bytes of header, one byte for the point's form and two coordinates of 32 bytes each make
  // 91. The edits below use fixed offsets into this layout, so the test stops here if the length
  // differs.
  ASSERT_EQ(der.size(), 91u);
  const auto back = read_p256_public_key(der);
  ASSERT_TRUE(back);
  EXPECT_EQ(back->x, key.x);
  EXPECT_EQ(back->y, key.y);

  auto changed = der;
  changed[22] = 0x08;  // the curve identifier's last byte: another curve
  EXPECT_FALSE(read_p256_public_key(changed));
  changed = der;
  changed[26] = 0x02;  // a compressed point
  EXPECT_FALSE(read_p256_public_key(changed));
  changed = der;
  // A complete key followed by one extra byte is refused, so the reader must account for the whole
  // input.
  changed.push_back(0);
  EXPECT_FALSE(read_p256_public_key(changed));

  // The 91 bytes become 124 Base64 characters, and the break after the 64th gives lines of 64 and
  // 60, the usual PEM layout. Reading it depends on the decoder skipping line breaks.
  const std::string pem = "-----BEGIN PUBLIC KEY-----\n" + encode_base64(der).insert(64, "\n") + "\n-----END PUBLIC KEY-----\n";
  EXPECT_TRUE(read_p256_public_key_pem(bytes(pem)));
  EXPECT_FALSE(read_p256_public_key_pem(bytes("-----EN")));                         // shorter than 8 bytes
  EXPECT_FALSE(read_p256_public_key_pem(bytes(pem.substr(0, pem.find("-----END")))));  // no footer
  EXPECT_FALSE(read_p256_public_key_pem(bytes("-----END PUBLIC KEY-----\n" + pem)));   // footer first
}

TEST(SignatureFile, MustDecodeToExactly64Bytes) {
  for (std::size_t n : {0u, 63u, 64u, 65u}) {
    const std::string text = encode_base64(std::vector<std::uint8_t>(n, 0x5A));
    // The decoded length has to be checked, because the text length is not enough: 64 and 65 bytes
    // both encode to 88 characters.
    EXPECT_EQ(decode_signature(bytes(text)).has_value(), n == 64) << n;
    EXPECT_EQ(decode_signature(bytes(text + "\n")).has_value(), n == 64) << n;
  }
  EXPECT_FALSE(decode_signature(bytes("not base64 at all")));
}

TEST(HostName, OnlyPlainNames) {
  for (const char* ok : {"updates.tessaron.app", "localhost", "127.0.0.1", "a-b.c"}) EXPECT_TRUE(valid_host_name(ok)) << ok;
  // A port, a path or a user part would change where an address built from the name points. Empty
  // labels, hyphens at the edge of a label, blanks and non-ASCII bytes are refused as well.
  for (const char* bad : {"", "host:8443", "host/path", "user@host", "a..b", "-a.b", "a-.b", ".a", "a.", "a b", "h\xC3\xA9"}) {
    EXPECT_FALSE(valid_host_name(bad)) << bad;
  }
  EXPECT_EQ(installer_url("h.example", "1.4.1"), "https://h.example/apps/tessaron/releases/1.4.1/Tessaron.exe");
}

TEST(StartCommand, RecognisesTheExactForms) {
  // The bytes differ from one another, so a wrong byte order in any of the fields would show up in
  // the text.
  const Guid guid{0x0123ABCD, 0x4567, 0x89EF, {0xFE, 0xDC, 0xBA, 0x98, 0x76, 0x54, 0x32, 0x10}};
  const std::wstring text = guid_text(guid);
  EXPECT_EQ(text, L"{0123ABCD-4567-89EF-FEDC-BA9876543210}");
  EXPECT_EQ(parse_guid_text(text), guid);
  // "--updated " has 10 characters and the GUID with its braces has 38, which makes 48.
  EXPECT_EQ(restart_arguments(text).size(), 48u);

  const StartCommand updated = interpret_start_command(L"--updated " + text);
  EXPECT_EQ(updated.kind, StartKind::Updated);
  EXPECT_EQ(updated.guid, text);

  std::wstring lower = text;
  for (auto& c : lower) c = static_cast<wchar_t>(std::towlower(c));
  struct Case {
    std::wstring arguments;
    StartKind kind;
  };
  // Anything that is not exactly one of the two known forms starts the application normally and is
  // not reported as an error. Blanks are significant, `substr(1, 36)` drops the braces, and 'G' is
  // not a hexadecimal digit.
  const Case cases[] = {
      {L"--update-retry", StartKind::UpdateRetry},
      {L"--update-retry ", StartKind::Normal},
      {L"--Update-Retry", StartKind::Normal},
      {L"--updated " + lower, StartKind::Normal},  // formats back in upper case
      {L"--updated " + text + L" ", StartKind::Normal},
      {L"--updated  " + text, StartKind::Normal},
      {L"--updated " + text.substr(1, 36), StartKind::Normal},
      {L"--updated {0123ABCD-4567-89EF-FEDC-BA987654321G}", StartKind::Normal},
      {L"--updated (0123ABCD-4567-89EF-FEDC-BA9876543210)", StartKind::Normal},
      {L"", StartKind::Normal},
      {L"--background", StartKind::Normal},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(interpret_start_command(c.arguments).kind, c.kind) << std::string(c.arguments.begin(), c.arguments.end());
  }
}

TEST(RestartNames, BackupNameGivesItsGuidBack) {
  // Both names are made by appending to the full path, so the files lie in the executable's own
  // folder and can be matched to it by their beginning.
  const std::wstring exe = L"C:\\Users\\u\\Tessaron.exe";
  const std::wstring guid = L"{0123ABCD-4567-89EF-FEDC-BA9876543210}";
  EXPECT_EQ(temporary_file_name(exe, guid), exe + guid + L".tmp");
  const std::wstring backup = backup_file_name(exe, guid);
  EXPECT_EQ(backup, exe + guid + L".previous");
  EXPECT_EQ(guid_of_backup(exe, backup), guid);
  // The inverse function checks both ends of the name. Another executable's path or the ".tmp"
  // ending gives an empty text and not an error.
  EXPECT_EQ(guid_of_backup(L"C:\\Other.exe", backup), L"");
  EXPECT_EQ(guid_of_backup(exe, exe + guid + L".tmp"), L"");
}

}  // namespace
}  // namespace tessaron::update
