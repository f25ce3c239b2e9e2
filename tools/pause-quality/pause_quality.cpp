// pause-quality: runs a tessaron-voice program on the fixtures of make_pause_fixture.sh and
// measures, for each fixture and settings word, against the clean speech:
//   - pauses: how much the noise is lowered in the middle of the pauses (input over output
//     energy in the 10 ms frames with no speech within 300 ms, from 2 s on);
//   - speech: the output energy on the speech frames over the clean speech's, in dB;
//   - SI-SDR of the output against the clean speech;
//   - onsets: the energy of the first 50 ms of every word over the clean speech's, in dB,
//     averaged over the words; firsts: the same for the first words after a pause alone.
// The chain's delay comes from its output on the clean speech (the lag of the largest
// correlation). --record writes the figures to a file; --baseline reads such a file, recorded
// with an earlier program, prints both and checks the targets against it (exit code 1 when
// one is missed). The program under test is any build of tessaron-voice, so that an older
// build gives the "before" figures in the same measurement.
//
// usage: pause-quality [--subset | --fixture NOISE_SNR_RATE...] [--jobs N] [--record FILE] [--baseline FILE]
//                      TESSARON_VOICE FIXTURE_DIR
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

#include "tools/tessaron-voice/wav_file.h"

extern char** environ;

namespace {

namespace fs = std::filesystem;
using tessaron::tool::WavAudio;

constexpr std::uint32_t kWords[] = {0x7F9, 0x7F1, 0x41B};
constexpr std::uint32_t kEconomyDefault = 0x7F9;
constexpr std::uint32_t kHighQualityDefault = 0x7F1;
const char* const kNoises[] = {"pink", "white", "brown", "fan", "keys"};
constexpr int kSnrs[] = {0, 5, 10, 15, 20};
constexpr std::uint32_t kRates[] = {48000, 44100};

struct Fixture {
  std::string noise;
  int snr;
  std::uint32_t rate;
  std::string name() const { return "mix_" + noise + "_" + std::to_string(snr) + "_" + std::to_string(rate); }
};

// The representative subset: pink over the whole targeted range, and one of every other noise,
// spread over the levels and both rates.
std::vector<Fixture> subset() {
  return {{"pink", 5, 48000},   {"pink", 10, 44100}, {"pink", 15, 48000}, {"pink", 20, 44100},
          {"white", 5, 44100},  {"brown", 10, 48000}, {"fan", 0, 48000},  {"fan", 15, 44100},
          {"keys", 10, 44100}};
}

std::vector<Fixture> all_fixtures() {
  std::vector<Fixture> f;
  for (std::uint32_t rate : kRates) {
    for (const char* noise : kNoises) {
      for (int snr : kSnrs) f.push_back({noise, snr, rate});
    }
  }
  return f;
}

std::string hex(std::uint32_t word) {
  char b[16];
  std::snprintf(b, sizeof b, "0x%X", word);
  return b;
}

[[noreturn]] void fail(const std::string& what) {
  std::fprintf(stderr, "pause-quality: %s\n", what.c_str());
  std::exit(2);
}

std::vector<float> read_mono(const fs::path& path, std::uint32_t rate) {
  WavAudio audio;
  std::string error;
  if (!tessaron::tool::read_wav(path, audio, error)) fail(path.string() + ": " + error);
  if (audio.format.channels != 1 || audio.format.rate != rate) fail(path.string() + ": not mono at " + std::to_string(rate) + " Hz");
  return std::move(audio.samples);
}

// The program on one file; its output as samples.
std::vector<float> run_voice(const std::string& program, const fs::path& in, const fs::path& out, std::uint32_t word,
                             std::uint32_t rate) {
  const std::string word_text = hex(word), in_text = in.string(), out_text = out.string();
  std::vector<char*> argv = {const_cast<char*>(program.c_str()), const_cast<char*>("--word"),
                             const_cast<char*>(word_text.c_str()), const_cast<char*>("--float"),
                             const_cast<char*>(in_text.c_str()),  const_cast<char*>(out_text.c_str()), nullptr};
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
  pid_t pid = 0;
  const int rc = posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (rc != 0) fail("cannot start " + program);
  int status = 0;
  if (waitpid(pid, &status, 0) != pid || !WIFEXITED(status) || WEXITSTATUS(status) != 0) {
    fail(program + " failed on " + in_text + " with word " + word_text);
  }
  std::vector<float> y = read_mono(out, rate);
  fs::remove(out);
  return y;
}

double energy(const std::vector<float>& x, std::size_t begin, std::size_t end) {
  double e = 0.0;
  for (std::size_t i = begin; i < std::min(end, x.size()); ++i) e += static_cast<double>(x[i]) * x[i];
  return e;
}

double db(double ratio) { return 10.0 * std::log10(std::max(ratio, 1e-30)); }

// The lag (0 to 100 ms) at which the output correlates best with the clean speech, over the
// two seconds from the first sentence on.
std::size_t find_lag(const std::vector<float>& out, const std::vector<float>& clean, std::uint32_t rate) {
  const std::size_t begin = rate * 3 / 2, end = std::min(clean.size(), begin + 2 * rate);
  std::size_t best_lag = 0;
  double best = -1e300;
  for (std::size_t lag = 0; lag < rate / 10; ++lag) {
    double c = 0.0;
    for (std::size_t i = begin; i < end && i + lag < out.size(); ++i) c += static_cast<double>(clean[i]) * out[i + lag];
    if (c > best) {
      best = c;
      best_lag = lag;
    }
  }
  return best_lag;
}

// What the clean speech says about each part of the recording.
struct Labels {
  std::size_t frame = 0;
  std::vector<bool> speech;  // per frame
  std::vector<bool> pause;   // per frame: no speech within 300 ms, from 2 s on
  std::vector<std::size_t> onsets;  // first sample of every word
  std::vector<bool> first;          // per onset: after a pause of a second or more
};

Labels label(const std::vector<float>& clean, std::uint32_t rate) {
  Labels l;
  l.frame = rate / 100;
  const std::size_t frames = clean.size() / l.frame;
  l.speech.resize(frames);
  l.pause.resize(frames);
  std::vector<bool> sound(frames);
  for (std::size_t n = 0; n < frames; ++n) {
    const double ms = energy(clean, n * l.frame, (n + 1) * l.frame) / static_cast<double>(l.frame);
    l.speech[n] = ms >= std::pow(10.0, -3.7);  // -37 dBFS, 14 dB under the speech's level
    sound[n] = ms >= 1e-9;
  }
  constexpr std::size_t kAway = 30;
  for (std::size_t n = std::max<std::size_t>(kAway, 200); n + kAway < frames; ++n) {
    bool quiet = true;
    for (std::size_t m = n - kAway; m <= n + kAway && quiet; ++m) quiet = !sound[m];
    l.pause[n] = quiet;
  }
  // A word starts where a 2.5 ms stretch rises above -50 dBFS after at least 60 ms below
  // -65 dBFS.
  const std::size_t step = rate / 400, quiet_steps = 24, pause_steps = 400;
  std::size_t below = pause_steps;
  for (std::size_t i = 0; i + step <= clean.size(); i += step) {
    const double ms = energy(clean, i, i + step) / static_cast<double>(step);
    if (ms >= 1e-5 && below >= quiet_steps) {
      l.onsets.push_back(i);
      l.first.push_back(below >= pause_steps);
    }
    below = ms < std::pow(10.0, -6.5) ? below + 1 : 0;
  }
  return l;
}

double si_sdr_db(const std::vector<float>& y, const std::vector<float>& ref) {
  const std::size_t n = std::min(y.size(), ref.size());
  const double scale = energy(ref, 0, n) > 0.0 ? [&] {
    double yr = 0.0;
    for (std::size_t i = 0; i < n; ++i) yr += static_cast<double>(y[i]) * ref[i];
    return yr / energy(ref, 0, n);
  }() : 0.0;
  double target = 0.0, error = 0.0;
  for (std::size_t i = 0; i < n; ++i) {
    const double t = scale * ref[i];
    target += t * t;
    error += (y[i] - t) * (y[i] - t);
  }
  return db(target / std::max(error, 1e-30));
}

struct Figures {
  double pauses = 0, speech = 0, si_sdr = 0, onsets = 0, firsts = 0;
};

Figures measure(const Labels& l, const std::vector<float>& clean, const std::vector<float>& input,
                const std::vector<float>& y, std::size_t lag) {
  const std::vector<float> out(y.begin() + static_cast<std::ptrdiff_t>(std::min(lag, y.size())), y.end());
  double noise_in = 0, noise_out = 0, speech_out = 0, speech_clean = 0;
  for (std::size_t n = 0; n < l.speech.size(); ++n) {
    const std::size_t b = n * l.frame, e = b + l.frame;
    if (l.pause[n]) {
      noise_in += energy(input, b, e);
      noise_out += energy(out, b, e);
    }
    if (l.speech[n]) {
      speech_out += energy(out, b, e);
      speech_clean += energy(clean, b, e);
    }
  }
  double onset_sum = 0, first_sum = 0;
  std::size_t firsts = 0;
  const std::size_t window = l.frame * 5;
  for (std::size_t k = 0; k < l.onsets.size(); ++k) {
    const std::size_t at = l.onsets[k];
    const double d = db(energy(out, at, at + window) / energy(clean, at, at + window));
    onset_sum += d;
    if (l.first[k]) {
      first_sum += d;
      ++firsts;
    }
  }
  Figures f;
  f.pauses = db(noise_in / std::max(noise_out, 1e-30));
  f.speech = db(speech_out / speech_clean);
  f.si_sdr = si_sdr_db(out, clean);
  f.onsets = l.onsets.empty() ? 0.0 : onset_sum / static_cast<double>(l.onsets.size());
  f.firsts = firsts == 0 ? 0.0 : first_sum / static_cast<double>(firsts);
  return f;
}

using Key = std::tuple<std::string, std::uint32_t>;  // fixture name, word

std::map<Key, Figures> read_figures(const std::string& path) {
  std::ifstream in(path);
  if (!in) fail("cannot read " + path);
  std::map<Key, Figures> m;
  std::string line;
  while (std::getline(in, line)) {
    if (line.empty() || line[0] == '#') continue;
    std::istringstream s(line);
    std::string name, word;
    Figures f;
    if (!(s >> name >> word >> f.pauses >> f.speech >> f.si_sdr >> f.onsets >> f.firsts)) fail(path + ": bad line: " + line);
    m[{name, static_cast<std::uint32_t>(std::stoul(word, nullptr, 16))}] = f;
  }
  return m;
}

// The figures are recorded to three decimals: "not less than before" is to that precision.
constexpr double kRecorded = 0.0005;

// The targets against the figures of the program before; every miss is one line.
std::vector<std::string> check(const Fixture& fx, std::uint32_t word, const Figures& now, const Figures& before) {
  std::vector<std::string> misses;
  const std::string where = fx.name() + " " + hex(word) + ": ";
  const auto need = [&](bool ok, const std::string& what, double a, double b) {
    if (ok) return;
    char text[160];
    std::snprintf(text, sizeof text, "%.2f against %.2f", a, b);
    misses.push_back(where + what + " " + text);
  };
  if (word == kEconomyDefault) {
    if (fx.noise == "pink" && fx.snr >= 5) need(now.pauses >= 30.0, "pauses lowered less than 30 dB", now.pauses, 30.0);
    need(now.pauses >= before.pauses - kRecorded, "pauses lowered less than before", now.pauses, before.pauses);
    need(std::abs(now.speech - before.speech) <= 0.5, "speech level moved more than 0.5 dB", now.speech, before.speech);
    // At 0 dB SNR the first 50 ms of a word hold as much noise as speech: there the figure
    // measures the noise let through, which is meant to fall.
    if (fx.snr >= 5) need(std::abs(now.onsets - before.onsets) <= 1.0, "onsets moved more than 1 dB", now.onsets, before.onsets);
    need(now.firsts >= before.firsts - 1.0, "first words more than 1 dB lower than before", now.firsts, before.firsts);
  } else if (word == kHighQualityDefault) {
    need(now.pauses >= before.pauses - 0.1, "pauses lowered less than before", now.pauses, before.pauses);
    need(std::abs(now.speech - before.speech) <= 0.5, "speech level moved more than 0.5 dB", now.speech, before.speech);
    need(now.si_sdr >= before.si_sdr - 0.1, "SI-SDR lower than before", now.si_sdr, before.si_sdr);
    need(now.onsets >= before.onsets - 1.0, "onsets more than 1 dB lower than before", now.onsets, before.onsets);
    need(now.firsts >= before.firsts - 1.0, "first words more than 1 dB lower than before", now.firsts, before.firsts);
  }
  return misses;
}

}  // namespace

int main(int argc, char** argv) {
  bool only_subset = false;
  std::vector<Fixture> chosen;
  unsigned jobs = 4;
  std::string record, baseline;
  std::vector<std::string> positional;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    const auto value = [&] {
      if (i + 1 >= argc) fail(arg + " needs a value");
      return std::string(argv[++i]);
    };
    if (arg == "--subset") {
      only_subset = true;
    } else if (arg == "--fixture") {
      const std::string v = value();
      const std::size_t a = v.find('_'), b = v.rfind('_');
      char* end = nullptr;
      const long snr = a == std::string::npos || b == a ? -1 : std::strtol(v.c_str() + a + 1, &end, 10);
      const unsigned long rate = b == std::string::npos ? 0 : std::strtoul(v.c_str() + b + 1, nullptr, 10);
      if (snr < 0 || end != v.c_str() + b || (rate != 48000 && rate != 44100)) {
        fail("--fixture takes NOISE_SNR_RATE, such as pink_10_48000");
      }
      chosen.push_back({v.substr(0, a), static_cast<int>(snr), static_cast<std::uint32_t>(rate)});
    } else if (arg == "--jobs") {
      const std::string v = value();
      jobs = static_cast<unsigned>(std::strtoul(v.c_str(), nullptr, 10));
      if (jobs == 0 || jobs > 64) fail("--jobs takes 1 to 64");
    } else if (arg == "--record") {
      record = value();
    } else if (arg == "--baseline") {
      baseline = value();
    } else if (!arg.empty() && arg[0] == '-') {
      fail("unknown option " + arg);
    } else {
      positional.push_back(arg);
    }
  }
  if (positional.size() != 2) {
    fail("usage: pause-quality [--subset | --fixture NOISE_SNR_RATE...] [--jobs N] [--record FILE] [--baseline FILE] "
         "TESSARON_VOICE FIXTURE_DIR");
  }
  const std::string program = fs::absolute(positional[0]).string();
  const fs::path dir = positional[1];
  const std::vector<Fixture> fixtures = !chosen.empty() ? chosen : only_subset ? subset() : all_fixtures();
  std::vector<std::uint32_t> rates;
  for (const Fixture& fx : fixtures) {
    if (std::find(rates.begin(), rates.end(), fx.rate) == rates.end()) rates.push_back(fx.rate);
  }
  const std::map<Key, Figures> before = baseline.empty() ? std::map<Key, Figures>{} : read_figures(baseline);

  char scratch_name[] = "/tmp/pause-quality.XXXXXX";
  if (mkdtemp(scratch_name) == nullptr) fail("cannot make a scratch folder");
  const fs::path scratch = scratch_name;

  // The clean speech per rate, its labels, and the chain's delay per rate and word.
  std::map<std::uint32_t, std::vector<float>> clean;
  std::map<std::uint32_t, Labels> labels;
  std::map<std::pair<std::uint32_t, std::uint32_t>, std::size_t> lags;
  for (std::uint32_t rate : rates) {
    const fs::path path = dir / ("clean_" + std::to_string(rate) + ".wav");
    clean[rate] = read_mono(path, rate);
    labels[rate] = label(clean[rate], rate);
    for (std::uint32_t word : kWords) lags[{rate, word}] = 0;
  }

  // Every run, the clean ones first (the delays come from them), on `jobs` threads.
  struct Job {
    Fixture fx;
    std::uint32_t word;
    bool clean;
    Figures figures;
  };
  std::vector<Job> clean_jobs, mix_jobs;
  for (std::uint32_t rate : rates) {
    for (std::uint32_t word : kWords) clean_jobs.push_back({{"clean", 0, rate}, word, true, {}});
  }
  for (const Fixture& fx : fixtures) {
    for (std::uint32_t word : kWords) mix_jobs.push_back({fx, word, false, {}});
  }
  const auto run_all = [&](std::vector<Job>& list) {
    std::atomic<std::size_t> next{0};
    std::vector<std::thread> threads;
    for (unsigned t = 0; t < jobs; ++t) {
      threads.emplace_back([&, t] {
        for (std::size_t k; (k = next.fetch_add(1)) < list.size();) {
          Job& job = list[k];
          const std::uint32_t rate = job.fx.rate;
          const fs::path in = dir / ((job.clean ? "clean_" + std::to_string(rate) : job.fx.name()) + ".wav");
          const fs::path out = scratch / ("out" + std::to_string(t) + ".wav");
          const std::vector<float> y = run_voice(program, in, out, job.word, rate);
          if (job.clean) {
            lags.at({rate, job.word}) = find_lag(y, clean.at(rate), rate);
          } else {
            const std::vector<float> x = read_mono(in, rate);
            job.figures = measure(labels.at(rate), clean.at(rate), x, y, lags.at({rate, job.word}));
          }
        }
      });
    }
    for (std::thread& t : threads) t.join();
  };
  run_all(clean_jobs);
  run_all(mix_jobs);
  fs::remove_all(scratch);

  std::printf("# %s on %s (onsets: %zu words, %zu of them after a pause)\n", program.c_str(),
              dir.string().c_str(), labels.begin()->second.onsets.size(),
              static_cast<std::size_t>(std::count(labels.begin()->second.first.begin(), labels.begin()->second.first.end(), true)));
  std::printf("# delays:");
  for (const auto& [key, lag] : lags) std::printf(" %u/%s %zu", key.first, hex(key.second).c_str(), lag);
  std::printf("\n");
  std::printf("%-22s %-6s %8s %8s %8s %8s %8s", "fixture", "word", "pauses", "speech", "si-sdr", "onsets", "firsts");
  if (!before.empty()) std::printf("   | before: %8s %8s %8s %8s %8s", "pauses", "speech", "si-sdr", "onsets", "firsts");
  std::printf("\n");
  std::vector<std::string> misses;
  std::FILE* rec = record.empty() ? nullptr : std::fopen(record.c_str(), "w");
  if (!record.empty() && rec == nullptr) fail("cannot write " + record);
  if (rec != nullptr) std::fprintf(rec, "# fixture word pauses_db speech_db si_sdr_db onsets_db firsts_db\n");
  for (const Job& job : mix_jobs) {
    const Figures& f = job.figures;
    std::printf("%-22s %-6s %8.2f %8.2f %8.2f %8.2f %8.2f", job.fx.name().c_str(), hex(job.word).c_str(), f.pauses,
                f.speech, f.si_sdr, f.onsets, f.firsts);
    if (rec != nullptr) {
      std::fprintf(rec, "%s %s %.3f %.3f %.3f %.3f %.3f\n", job.fx.name().c_str(), hex(job.word).c_str(), f.pauses,
                   f.speech, f.si_sdr, f.onsets, f.firsts);
    }
    if (!before.empty()) {
      const auto it = before.find({job.fx.name(), job.word});
      if (it == before.end()) fail("the baseline has no figures for " + job.fx.name() + " " + hex(job.word));
      const Figures& b = it->second;
      std::printf("   |         %8.2f %8.2f %8.2f %8.2f %8.2f", b.pauses, b.speech, b.si_sdr, b.onsets, b.firsts);
      for (std::string& m : check(job.fx, job.word, f, b)) misses.push_back(std::move(m));
    }
    std::printf("\n");
  }
  if (rec != nullptr) std::fclose(rec);
  for (const std::string& m : misses) std::printf("MISSED %s\n", m.c_str());
  if (!before.empty()) std::printf("%zu targets missed\n", misses.size());
  return misses.empty() ? 0 : 1;
}
