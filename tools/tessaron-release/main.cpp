// tessaron-release: makes the update server's files for a built Tessaron.exe.
//
//   tessaron-release --key PRIVATE.pem --version X.Y.Z --host HOST [--min-build N] Tessaron.exe OUTDIR
//
// Writes OUTDIR/releases/X.Y.Z/Tessaron.exe, OUTDIR/updates/stable.sig and
// OUTDIR/updates/stable.json, and prints the public key's PEM (the application's resource 3).
// The executable's version resource must say X.Y.Z, and X.Y.Z must be newer than the release
// already in OUTDIR. Bad input gets one line on stderr, exit code 2, and nothing is written.
// An executable whose appearance setup script still holds placeholder digests is published
// with a warning on stderr.

#include <cstdio>
#include <fstream>
#include <iostream>
#include <iterator>
#include <string>
#include <string_view>
#include <vector>

#include "tools/tessaron-release/release_tree.h"
#include "tray/update/core/version.h"

namespace {

constexpr std::string_view kUsage =
    "usage: tessaron-release --key PRIVATE.pem --version X.Y.Z --host HOST [--min-build N] Tessaron.exe OUTDIR";

int fail(const std::string& message) {
  std::cerr << "tessaron-release: " << message << "\n";
  return 2;
}

bool read_file(const std::string& path, std::vector<std::uint8_t>& out) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  out.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  return !in.bad();
}

bool parse_build(const std::string& text, std::uint32_t& out) {
  if (text.empty() || text.size() > 6) return false;
  std::uint32_t value = 0;
  for (const char c : text) {
    if (c < '0' || c > '9') return false;
    value = value * 10 + static_cast<std::uint32_t>(c - '0');
  }
  out = value;
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  std::string key_path, version, host, build_text = "22000";
  std::vector<std::string> positional;
  for (int i = 1; i < argc; ++i) {
    const std::string_view arg = argv[i];
    std::string* target = nullptr;
    if (arg == "--key") target = &key_path;
    if (arg == "--version") target = &version;
    if (arg == "--host") target = &host;
    if (arg == "--min-build") target = &build_text;
    if (target) {
      if (i + 1 >= argc) return fail(std::string(arg) + " needs a value; " + std::string(kUsage));
      *target = argv[++i];
    } else if (arg.starts_with("--")) {
      return fail("unknown option " + std::string(arg) + "; " + std::string(kUsage));
    } else {
      positional.emplace_back(arg);
    }
  }
  if (key_path.empty() || version.empty() || host.empty() || positional.size() != 2) return fail(std::string(kUsage));

  std::vector<std::uint8_t> key_pem;
  if (!read_file(key_path, key_pem)) return fail("cannot read the key file " + key_path);
  std::string error;
  const auto key = tessaron::release::SigningKey::from_private_pem(key_pem, error);
  if (!key) return fail(key_path + ": " + error);

  std::uint32_t minimum_build = 0;
  if (!parse_build(build_text, minimum_build)) return fail("--min-build '" + build_text + "' is not a number");

  std::vector<std::uint8_t> executable;
  if (!read_file(positional[0], executable)) return fail("cannot read the executable " + positional[0]);
  if (executable.size() < 2 || executable[0] != 'M' || executable[1] != 'Z') {
    return fail(positional[0] + " is not a Windows executable");
  }

  const auto published = tessaron::release::published_version(positional[1], error);
  if (!published) return fail(error);
  const auto next = tessaron::update::parse_version(version);
  if (next && !published->empty() && *next <= *tessaron::update::parse_version(*published)) {
    return fail("the version " + version + " is not newer than " + *published + ", already published in " +
                positional[1]);
  }

  const std::size_t placeholders = tessaron::release::placeholder_digests(executable);
  const auto files = tessaron::release::make_release(*key, version, host, minimum_build, std::move(executable), error);
  if (!files) return fail(error);
  if (!tessaron::release::write_release_tree(*files, positional[1], error)) return fail(error);
  if (placeholders > 0) {
    std::cerr << "tessaron-release: warning: the appearance setup script in " << positional[0] << " still holds "
              << placeholders << " placeholder digest(s); its setup will refuse every download\n";
  }

  std::cout << key->public_key_pem();
  return 0;
}
