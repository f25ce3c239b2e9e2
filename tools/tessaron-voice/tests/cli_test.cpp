// Runs the tessaron-voice program itself (path in argv[1]) on good and bad input.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <cmath>
#include <numbers>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

#include "tools/tessaron-voice/wav_file.h"

namespace fs = std::filesystem;

namespace {

// Set by main before the tests run; the fixture builds its command lines from it.
std::string g_program;

// Outcome of one program run. The exit code is -1 if the run did not end with a normal exit.
struct RunResult {
  int exit_code;
  std::string stderr_text;
};

// Gives each test its own scratch folder and the helpers to fill it, run the program on it and
// list what is left there.
class Cli : public testing::Test {
 protected:
  void SetUp() override {
    // The process id and the test name keep runs that happen at the same time out of each other's
    // folders.
    dir_ = fs::temp_directory_path() / ("tessaron-voice-cli-" + std::to_string(::getpid()) + "-" +
                                        testing::UnitTest::GetInstance()->current_test_info()->name());
    // A folder left by an earlier process with the same id would upset the checks on the file
    // list.
    fs::remove_all(dir_);
    fs::create_directories(dir_);
  }
  void TearDown() override {
    std::error_code ec;
    // A folder without write permission would stop remove_all from deleting its contents, so the
    // rights come back first. The error code swallows the failure in tests that have no such
    // folder.
    fs::permissions(dir_ / "locked", fs::perms::owner_all, ec);
    fs::remove_all(dir_, ec);
  }

  // Runs the program through the shell, so paths in args must already be quoted with q(). Standard
  // output is dropped and standard error goes through a file in the scratch folder.
  RunResult run(const std::string& args) {
    const fs::path err = dir_ / "stderr.txt";
    const std::string command = "'" + g_program + "' " + args + " >/dev/null 2>'" + err.string() + "'";
    const int status = std::system(command.c_str());
    std::ifstream in(err);
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // The capture file must be gone before a test calls files(), or it would show up as something
    // left behind.
    fs::remove(err);
    return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, text};
  }

  void write_bytes(const fs::path& p, const std::vector<std::uint8_t>& bytes) {
    // The temporary stream closes at the end of this statement, so the bytes are on file before
    // the program is started.
    std::ofstream(p, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()),
                                             static_cast<std::streamsize>(bytes.size()));
  }

  // Lists the top level only, as bare names. Directory order is unspecified, so the names are
  // sorted to make two listings comparable.
  std::vector<fs::path> files() const {
    std::vector<fs::path> out;
    for (const auto& e : fs::directory_iterator(dir_)) out.push_back(e.path().filename());
    std::sort(out.begin(), out.end());
    return out;
  }

  // Single quotes keep spaces and other special characters from the shell; the path itself must
  // not contain a single quote.
  std::string q(const fs::path& p) const { return "'" + p.string() + "'"; }

  fs::path dir_;
};

// Makes a 220 Hz tone whose loudness swings between 0 and 0.3 three times a second, the same in
// each channel. The frame count is cut to a whole number: 0.37 s at 22050 Hz is 8158.5, so 8158
// frames.
tessaron::tool::WavAudio speech_like(std::uint32_t rate, std::uint16_t channels, double seconds) {
  tessaron::tool::WavAudio a;
  a.format.rate = rate;
  a.format.channels = channels;
  const auto frames = static_cast<std::size_t>(seconds * rate);
  a.samples.resize(frames * channels);
  for (std::size_t f = 0; f < frames; ++f) {
    const double t = static_cast<double>(f) / rate;
    const auto v = static_cast<float>(0.3 * std::sin(2 * std::numbers::pi * 220 * t) * (0.5 + 0.5 * std::sin(2 * std::numbers::pi * 3 * t)));
    for (std::uint16_t c = 0; c < channels; ++c) a.samples[f * channels + c] = v;
  }
  return a;
}

TEST_F(Cli, EachEncodingRoundTripsLengthRateAndChannels) {
  using tessaron::tool::SampleEncoding;
  struct Case {
    SampleEncoding encoding;
    std::uint32_t rate;
    std::uint16_t channels;
  };
  // Each case changes encoding, rate and channel count together, so the four runs cover four
  // sample formats without testing each combination.
  for (const Case c : {Case{SampleEncoding::Int16, 48000, 1}, Case{SampleEncoding::Int24, 44100, 2},
                       Case{SampleEncoding::Int32, 16000, 4}, Case{SampleEncoding::Float32, 22050, 8}}) {
    SCOPED_TRACE(tessaron::tool::encoding_name(c.encoding));
    tessaron::tool::WavAudio in = speech_like(c.rate, c.channels, 0.37);
    in.format.encoding = c.encoding;
    write_bytes(dir_ / "in.wav", tessaron::tool::encode_wav(in, c.encoding));
    const RunResult r = run(q(dir_ / "in.wav") + " " + q(dir_ / "out.wav"));
    ASSERT_EQ(r.exit_code, 0) << r.stderr_text;
    tessaron::tool::WavAudio out;
    std::string error;
    ASSERT_TRUE(tessaron::tool::read_wav(dir_ / "out.wav", out, error)) << error;
    EXPECT_EQ(out.format.encoding, c.encoding);
    EXPECT_EQ(out.format.rate, c.rate);
    EXPECT_EQ(out.format.channels, c.channels);
    // Only the length is compared, not the values, because the program is expected to change the
    // sound.
    EXPECT_EQ(out.samples.size(), in.samples.size());
    // --float switches the encoding and nothing else.
    ASSERT_EQ(run("--float " + q(dir_ / "in.wav") + " " + q(dir_ / "out.wav")).exit_code, 0);
    // The second run wrote to the same path, so the file is read again to see the replaced
    // version.
    ASSERT_TRUE(tessaron::tool::read_wav(dir_ / "out.wav", out, error)) << error;
    EXPECT_EQ(out.format.encoding, SampleEncoding::Float32);
    EXPECT_EQ(out.samples.size(), in.samples.size());
  }
}

// Each bad run must give the expected exit code, one line on standard error with the reason in it,
// and an unchanged folder.
TEST_F(Cli, BadInputLeavesNoOutputAndNamesTheProblem) {
  tessaron::tool::WavAudio good = speech_like(48000, 1, 0.1);
  const auto good_bytes = tessaron::tool::encode_wav(good, tessaron::tool::SampleEncoding::Int16);
  write_bytes(dir_ / "good.wav", good_bytes);
  // These 13 bytes are longer than the 12 the parser needs for its first check, so the missing
  // RIFF tag is what gets the file refused.
  write_bytes(dir_ / "text.wav", {'h', 'e', 'l', 'l', 'o', ' ', 'w', 'o', 'r', 'l', 'd', '!', '!'});
  auto cut = good_bytes;
  // The header stays intact and still declares the full data size, which is now 101 bytes more
  // than the file holds.
  cut.resize(cut.size() - 101);
  write_bytes(dir_ / "cut.wav", cut);
  auto zero = good_bytes;
  // Offset 22 is the low byte of the channel count; the high byte is already 0 in a mono file.
  zero[22] = 0;
  write_bytes(dir_ / "zero.wav", zero);
  auto slow = good_bytes;
  // Offsets 24 to 27 hold the rate, low byte first. The value is one below the lowest accepted
  // rate.
  slow[24] = 0x3F, slow[25] = 0x1F, slow[26] = 0, slow[27] = 0;  // 7999 Hz
  write_bytes(dir_ / "slow.wav", slow);
  auto alaw = good_bytes;
  // Offset 20 is the low byte of the format tag, and 6 is neither integer PCM, float nor
  // extensible.
  alaw[20] = 6;
  write_bytes(dir_ / "alaw.wav", alaw);
  fs::create_directories(dir_ / "locked");
  // Read and execute let the folder be entered and listed, but no file can be created in it.
  fs::permissions(dir_ / "locked", fs::perms::owner_read | fs::perms::owner_exec);

  struct Case {
    std::string args;
    fs::path output;
    const char* reason;
    int code;
  };
  const bool root = ::geteuid() == 0;  // root writes into read-only folders
  // Code 1 marks files that cannot be read, accepted or written; code 2 marks a command line that
  // is itself wrong.
  std::vector<Case> cases = {
      {q(dir_ / "missing.wav") + " " + q(dir_ / "o1.wav"), "o1.wav", "cannot open", 1},
      {q(dir_ / "text.wav") + " " + q(dir_ / "o2.wav"), "o2.wav", "not a RIFF/WAVE", 1},
      {q(dir_ / "cut.wav") + " " + q(dir_ / "o3.wav"), "o3.wav", "truncated data", 1},
      {q(dir_ / "zero.wav") + " " + q(dir_ / "o4.wav"), "o4.wav", "zero channels", 1},
      {q(dir_ / "slow.wav") + " " + q(dir_ / "o5.wav"), "o5.wav", "out of range", 1},
      {q(dir_ / "alaw.wav") + " " + q(dir_ / "o6.wav"), "o6.wav", "unsupported encoding", 1},
      {q(dir_ / "good.wav") + " " + q(dir_ / "nowhere" / "o7.wav"), "nowhere", "cannot write", 1},
      {q(dir_ / "good.wav") + " " + q(dir_), "", "is a directory", 1},
      {"--profile loud " + q(dir_ / "good.wav") + " " + q(dir_ / "o8.wav"), "o8.wav", "unknown profile", 2},
      {q(dir_ / "good.wav"), "", "expected an input and an output", 2},
  };
  if (!root) cases.push_back({q(dir_ / "good.wav") + " " + q(dir_ / "locked" / "o9.wav"), "", "cannot write", 1});
  // Taken after the input files and the locked folder exist, so a later difference can only come
  // from a run.
  const auto before = files();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args);
    const RunResult r = run(c.args);
    EXPECT_EQ(r.exit_code, c.code);
    EXPECT_NE(r.stderr_text.find(c.reason), std::string::npos) << r.stderr_text;
    // Exactly one newline means the reason fits on one line, with no usage text or second message
    // after it.
    EXPECT_EQ(std::count(r.stderr_text.begin(), r.stderr_text.end(), '\n'), 1) << r.stderr_text;
    EXPECT_EQ(files(), before) << "something was left behind";
  }
  if (!root) {
    // files() does not look into subfolders, so a partial file in here needs its own check.
    EXPECT_TRUE(fs::is_empty(dir_ / "locked"));
  }
}

// The output path already holds a file. A failed run must leave its bytes alone, and a good run
// must replace it without leaving extra files.
TEST_F(Cli, ExistingOutputIsKeptWholeOnFailureAndReplacedWholeOnSuccess) {
  const std::vector<std::uint8_t> old_content = {'o', 'l', 'd', ' ', 'f', 'i', 'l', 'e'};
  write_bytes(dir_ / "out.wav", old_content);
  // The file ends right after the "fmt " tag, with no chunk size. It passes the RIFF/WAVE check
  // and then fails because no complete chunk header follows.
  write_bytes(dir_ / "bad.wav", {'R', 'I', 'F', 'F', 0, 0, 0, 0, 'W', 'A', 'V', 'E', 'f', 'm', 't', ' '});
  EXPECT_NE(run(q(dir_ / "bad.wav") + " " + q(dir_ / "out.wav")).exit_code, 0);
  // Read as raw bytes, since the old content is not a WAV file and read_wav would refuse it.
  std::ifstream in(dir_ / "out.wav", std::ios::binary);
  std::vector<std::uint8_t> now((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  EXPECT_EQ(now, old_content);

  tessaron::tool::WavAudio good = speech_like(48000, 1, 0.2);
  write_bytes(dir_ / "good.wav", tessaron::tool::encode_wav(good, tessaron::tool::SampleEncoding::Int16));
  ASSERT_EQ(run(q(dir_ / "good.wav") + " " + q(dir_ / "out.wav")).exit_code, 0);
  tessaron::tool::WavAudio out;
  std::string error;
  ASSERT_TRUE(tessaron::tool::read_wav(dir_ / "out.wav", out, error)) << error;
  EXPECT_EQ(out.samples.size(), good.samples.size());
  // An exact list also catches a temporary file that was not renamed or removed.
  EXPECT_EQ(files(), (std::vector<fs::path>{"bad.wav", "good.wav", "out.wav"}));
}

}  // namespace

int main(int argc, char** argv) {
  // GoogleTest takes its own flags out of argv here, so the check below sees just the remaining
  // arguments.
  testing::InitGoogleTest(&argc, argv);
  if (argc < 2) {
    std::fprintf(stderr, "usage: %s PATH-TO-tessaron-voice\n", argv[0]);
    return 2;
  }
  // An absolute path keeps the command valid whatever form the argument had.
  g_program = fs::absolute(argv[1]).string();
  return RUN_ALL_TESTS();
}
