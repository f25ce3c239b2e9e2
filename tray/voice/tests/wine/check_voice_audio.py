"""Judges the voice check's real-audio run (run_voice_audio_test.sh).

usage: check_voice_audio.py meters OUT_DIR
       check_voice_audio.py playback OUT_DIR RECORDER_STOPPED_MS
meters:   the probe's report of the live meter and the recording (OUT_DIR/probe.txt).
playback: the output sink's recording (played.wav) against the preview of the same recording
          (expected.wav), looked for only where the probe played the first (Economy) playback:
          between the moment its buffer went to waveOut and the moment the next playback's did.
          RECORDER_STOPPED_MS (Unix milliseconds) is when the recorder was told to stop, which
          places the probe's times in the recording. Exit 3 when the output stream was starved
          (runs of inserted digital silence) and the comparison failed, so that the caller may
          play again.
"""
import sys
import wave

import numpy as np

RATE = 48000


def load(path):
    with wave.open(path) as w:
        assert w.getframerate() == RATE and w.getnchannels() == 1 and w.getsampwidth() == 2, path
        return np.frombuffer(w.readframes(w.getnframes()), dtype='<i2').astype(np.float64) / 32768.0


failures = 0


def check(what, ok):
    global failures
    print(('ok: ' if ok else 'FAILED: ') + what)
    failures += 0 if ok else 1


def report(out):
    # Later lines (the playback runs) override earlier keys; the meter keys appear once.
    return dict(kv.split('=', 1) for line in open(f'{out}/probe.txt') for kv in line.split() if '=' in kv)


def meters(out):
    probe = report(out)
    before, after = float(probe['mean_before_db']), float(probe['mean_after_db'])
    check(f"capture path {probe['capture_path']} at {probe['rate']} Hz", probe['capture_path'] in ('raw', 'normal'))
    print(f"meters while processing: mean before {before:.1f} dB, mean after {after:.1f} dB "
          f"over {probe['polls_processing']} polls")
    pb, pa = float(probe['pause_before_db']), float(probe['pause_after_db'])
    check(f"in the pauses the noise is suppressed: before {pb:.1f} dB, after {pa:.1f} dB (at least 10 dB lower)",
          int(probe['polls_processing']) > 100 and int(probe['pause_polls']) >= 10 and pb - pa >= 10.0)
    for side in ('before', 'after'):
        if int(probe[f'{side}_delay_count']) > 0:
            print(f"meter delay, {side}: median {probe[side + '_delay_median_ms']} ms, "
                  f"max {probe[side + '_delay_max_ms']} ms over {probe[side + '_delay_count']} onsets")
    check(f"speech peaks reach the meters: before max {probe['max_before_db']} dB, "
          f"after max {probe['max_after_db']} dB",
          int(probe['max_before_db']) >= -12 and int(probe['max_after_db']) >= -20)
    check(f"a real five-second recording: {probe['samples']} samples, peak {probe['recording_peak']}",
          probe['samples'] == '240000' and float(probe['recording_peak']) > 0.3)
    return 1 if failures else 0


def silence_runs(x, at_least):
    """Runs of exact zeros of at least `at_least` samples: (start, length)."""
    zero = np.concatenate(([0], (x == 0).astype(np.int8), [0]))
    edges = np.flatnonzero(np.diff(zero))
    starts, ends = edges[0::2], edges[1::2]
    keep = ends - starts >= at_least
    return list(zip(starts[keep], (ends - starts)[keep]))


def playbacks(out):
    """The probe's playback lines in the order played: word, and the Unix time (ms) at which
    its buffer went to waveOut, before which none of its sound can be in the output."""
    runs = []
    for line in open(f'{out}/probe.txt'):
        if line.startswith('playback '):
            kv = dict(item.split('=', 1) for item in line.split() if '=' in item)
            runs.append((int(kv['word'], 16), float(kv['clicked_unix_ms']) + float(kv['start_to_write_ms'])))
    return runs


def economy_window(out, played_len, recorder_stopped):
    """Sample range of the recording that can hold the Economy playback and nothing else.

    The recording is placed by its end: its last sample is at most a fragment (20 ms) older than
    the moment the recorder was stopped, so a sound that reached the output at Unix time t sits
    at or after played_len - (recorder_stopped - t). Its start is no anchor: the sound server
    drops what the monitor held while the sink had never run, a second or two of silence. The
    window runs from that bound for the Economy playback to the same bound for the next one, so
    no sound of the next playback can lie inside it.
    """
    runs = playbacks(out)
    if not runs or not runs[0][0] & 8:
        return None, 'the probe reported no Economy playback first'

    def at(t):
        return played_len - (recorder_stopped - t) * RATE / 1000

    first = at(runs[0][1] - 50)  # room for the two processes reading the clock
    end = at(runs[1][1]) if len(runs) > 1 else played_len
    return (max(0, int(first)), min(played_len, int(end))), None


def playback(out, recorder_stopped):
    expected, played = load(f'{out}/expected.wav'), load(f'{out}/played.wav')
    # Where the expected sound sits in the recording of the output: the lag of the best match,
    # among the lags that keep it inside the Economy playback's window. Another playback of the
    # same recording (the HighQuality one) matches nearly as well; taking it would judge the
    # wrong sound.
    n = 1 << int(np.ceil(np.log2(len(played) + len(expected))))
    xc = np.fft.irfft(np.fft.rfft(played, n) * np.conj(np.fft.rfft(expected, n)), n)[:len(played)]
    bounds, why = economy_window(out, len(played), recorder_stopped)
    anywhere = int(np.argmax(xc))
    if bounds is None:
        check(why, False)
        return 1
    first, end = bounds
    print(f"the Economy playback can only be at {first / 48.0:.0f}..{end / 48.0:.0f} ms of the {len(played) / 48.0:.0f} ms "
          f"recording; best match "
          f"anywhere at {anywhere / 48.0:.0f} ms, {'inside' if first <= anywhere <= end - len(expected) else 'outside'}")
    if end - first < len(expected):
        check(f"the Economy playback is in the recording of the output: its window ({(end - first) / 48.0:.0f} ms) "
              f"is shorter than the preview ({len(expected) / 48.0:.0f} ms)", False)
        return 1
    inside = played[first:end]
    loud = 20 * np.log10(np.max(np.abs(inside)) + 1e-12)
    if loud < -40:
        check(f"the Economy playback is in the recording of the output: missing, nothing louder than "
              f"{max(loud, -96):.0f} dBFS where the probe played it", False)
        return 1
    lag = first + int(np.argmax(xc[first:end - len(expected) + 1]))
    seg = played[lag:lag + len(expected)]
    m = min(len(seg), len(expected))
    whole = float(np.dot(seg[:m], expected[:m]) / np.sqrt(np.dot(seg[:m], seg[:m]) * np.dot(expected[:m], expected[:m])))
    # The preview never holds 2 ms of exact zeros where it has sound; the sink only does when
    # Wine's stream ran dry.
    gaps = [g for g in silence_runs(seg[:m], 96) if np.any(expected[g[0]:g[0] + g[1]] != 0)]
    # Each quarter second is matched on its own within 100 ms of the global lag.
    W, S = 12000, 4800
    corrs, e_played, e_expected = [], 0.0, 0.0
    for k in range(0, len(expected) - W, W):
        ref = expected[k:k + W]
        if np.sqrt(np.mean(ref ** 2)) < 10 ** (-50 / 20):
            continue  # silence: nothing to compare
        lo = max(0, lag + k - S)
        window = played[lo:lag + k + W + S]
        if len(window) < W:
            corrs.append(0.0)
            continue
        at = lo + int(np.argmax(np.correlate(window, ref, 'valid')))
        got = played[at:at + W]
        corrs.append(float(np.dot(got, ref) / np.sqrt(np.dot(got, got) * np.dot(ref, ref) + 1e-30)))
        e_played += float(np.dot(got, got))
        e_expected += float(np.dot(ref, ref))
    corrs = np.array(corrs)
    level = 10 * np.log10(e_played / e_expected) if e_expected > 0 and e_played > 0 else -99.0
    print(f"played back: lag {lag / 48.0:.0f} ms, whole-signal correlation {whole:.4f}; {len(corrs)} quarter "
          f"seconds: median correlation {np.median(corrs):.4f}, {np.mean(corrs >= 0.95) * 100:.0f}% at 0.95 or "
          f"more, level difference {level:+.2f} dB; gaps in the output stream: "
          f"{[(round(a / 48.0), int(b)) for a, b in gaps]} (ms, samples)")
    check("the played sound is the preview of the recording (median quarter-second correlation >= 0.99, "
          ">= 80% of them >= 0.95; the unprocessed recording scores about 0.9 and 0%)",
          len(corrs) >= 10 and np.median(corrs) >= 0.99 and np.mean(corrs >= 0.95) >= 0.8)
    check("at the same level (within 0.5 dB)", abs(level) <= 0.5)
    if failures and gaps:
        return 3
    return 1 if failures else 0


if __name__ == '__main__':
    mode, out = sys.argv[1], sys.argv[2]
    sys.exit(meters(out) if mode == 'meters' else playback(out, float(sys.argv[3])))
