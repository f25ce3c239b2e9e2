// tessaron-voice: runs the voice chain on a WAV recording and reports levels and speed.
#include <cstdio>
#include <string>
#include <vector>

#include "tools/tessaron-voice/atomic_write.h"
#include "tools/tessaron-voice/options.h"
#include "tools/tessaron-voice/process.h"
#include "tools/tessaron-voice/wav_file.h"

// Exit codes tell the failures apart: 2 for a bad command line, 1 when the input cannot be read or
// the output cannot be written, 0 for success and for --help.
int main(int argc, char** argv) {
  using namespace tessaron::tool;
  const std::vector<std::string> args(argv + 1, argv + argc);
  Options options;
  std::string error;
  if (!parse_options(args, options, error)) {
    std::fprintf(stderr, "tessaron-voice: %s (try --help)\n", error.c_str());
    return 2;
  }
  if (options.help) {
    std::fputs(usage_text().c_str(), stdout);
    return 0;
  }
  WavAudio audio;
  if (!read_wav(options.input, audio, error)) {
    std::fprintf(stderr, "tessaron-voice: %s\n", error.c_str());
    return 1;
  }
  // The output keeps the input's encoding unless --float was given. The choice affects only the
  // file written, since audio.format still names the input's encoding in the report below.
  const SampleEncoding encoding = options.float_output ? SampleEncoding::Float32 : audio.format.encoding;
  const ProcessReport report = process_audio(audio, options.word);
  if (!write_file_atomically(options.output, encode_wav(audio, encoding), error)) {
    std::fprintf(stderr, "tessaron-voice: %s\n", error.c_str());
    return 1;
  }
  // Printed only once the output file is in place, so a report on standard output means the result
  // was written.
  std::printf("tessaron-voice  %s -> %s\n", options.input.c_str(), options.output.c_str());
  std::printf("format          %u Hz, %u channel(s), %s -> %s\n", audio.format.rate, audio.format.channels,
              encoding_name(audio.format.encoding), encoding_name(encoding));
  std::printf("word            0x%03X: %s\n", options.word, describe_word(options.word).c_str());
  std::fputs(format_report(report).c_str(), stdout);
  return 0;
}
