#!/usr/bin/python3
"""Judges one end-to-end run of the voice path (run_voicepath_test.sh).

usage: check_voicepath.py WORK_DIR ENDPOINT_GUID
       check_voicepath.py pauses OUTPUT.wav CLEAN.wav

The stand-in's log gives, per 10 ms buffer, the word in the endpoint settings file and whether
the output equalled the input. Checked:
- the words follow the page: the installed word, the new profile, the option switched, 0;
- every buffer from the first one that read 0 on is passed through unchanged;
- while the installed word held, the noise in the recording's pauses comes out at least
  20 dB lower than it went in;
- the registry exports: the install adds exactly the keys and values of the registration
  table, and the removal restores the registry except for empty parent keys.
Prints the figures and exits 1 when a check fails.
"""
import re
import sys
import wave

import numpy as np

INSTALLED_WORD = 0x7F9
STUDIO_WORD = (INSTALLED_WORD & ~7) | 2
OPTION_WORD = STUDIO_WORD ^ (16 << 2)  # "Ровная громкость"
WORDS = [INSTALLED_WORD, STUDIO_WORD, OPTION_WORD, 0]
PERIOD = 480
SETTLE_BUFFERS = 300  # the denoiser's worker starts and its estimates settle
REQUIRED_DB = 20.0

CLASS_VALUES = {"@", "Endpoint", "AddedModes"}
INPROC_VALUES = {"@", "ThreadingModel"}
APO_VALUES = {"FriendlyName", "Copyright", "MajorVersion", "MinorVersion", "Flags", "MinInputConnections",
              "MaxInputConnections", "MinOutputConnections", "MaxOutputConnections", "MaxInstances",
              "NumAPOInterfaces", "APOInterface0"}
FX_VALUES = {"{d04e05a6-594b-4fb6-a80d-01af5eed7d1d},14", "{d3993a3f-99c2-4402-b5ec-a92a0367664b},6"}
PARENTS = {r"HKEY_LOCAL_MACHINE\Software\Classes\AudioEngine",
           r"HKEY_LOCAL_MACHINE\Software\Classes\AudioEngine\AudioProcessingObjects"}

failures = []


def check(ok, what):
    print(("ok: " if ok else "FAILED: ") + what)
    if not ok:
        failures.append(what)


def read_wav(path):
    """Float or 16-bit PCM as float32 frames x channels."""
    with open(path, "rb") as f:
        data = f.read()
    pos, fmt, samples = 12, None, None
    while pos + 8 <= len(data):
        tag, size = data[pos:pos + 4], int.from_bytes(data[pos + 4:pos + 8], "little")
        body = data[pos + 8:pos + 8 + size]
        if tag == b"fmt ":
            fmt = (int.from_bytes(body[0:2], "little"), int.from_bytes(body[2:4], "little"),
                   int.from_bytes(body[14:16], "little"))
        elif tag == b"data":
            samples = body
        pos += 8 + size + (size & 1)
    code, channels, bits = fmt
    if bits == 32:
        x = np.frombuffer(samples, dtype="<f4")
    else:
        x = np.frombuffer(samples, dtype="<i2").astype(np.float32) / 32768.0
    return x.reshape(-1, channels)


def level_db(x):
    power = float(np.mean(np.square(x, dtype=np.float64))) if x.size else 0.0
    return 10 * np.log10(power) if power > 0 else -200.0


def pause_mask(clean, frames):
    """10 ms frames whose clean speech is below -60 dBFS with 300 ms of pause on either side:
    the middle of the pauses, where neither the chain's latency, nor the speech's tails, nor the
    pause gate's hold after the last word (the denoiser's own reduction for 80 to 250 ms, so
    that word endings are not cut, then a close over a few frames) count. The speech loops as
    the stand-in loops the recording."""
    clean = np.tile(clean, int(np.ceil(frames / len(clean))))[:frames]
    n = frames // PERIOD
    quiet = np.array([level_db(clean[i * PERIOD:(i + 1) * PERIOD]) < -60.0 for i in range(n)])
    margin = 30
    return quiet, np.array([quiet[max(0, i - margin):i + margin + 1].all() for i in range(n)])


def pause_levels(fed, out, chosen):
    idx = np.concatenate([np.arange(i * PERIOD, (i + 1) * PERIOD) for i in chosen])
    return level_db(fed[idx, 0]), level_db(out[idx, 0])


def stream_checks(work):
    lines = open(f"{work}/standin-log.txt").read().split("\n")
    rows = [tuple(int(v) for v in line.split()) for line in lines if re.fullmatch(r"\d+ -?\d+ [01]", line)]
    check(len(rows) >= 2000, f"the stand-in logged {len(rows)} buffers")
    words = [w for _, w, _ in rows]
    seen = [w for i, w in enumerate(words) if i == 0 or w != words[i - 1]]
    check(seen == WORDS, "words in the settings file during the stream: " + ", ".join(hex(w) for w in seen)
          + " (expected " + ", ".join(hex(w) for w in WORDS) + ")")
    firsts = {w: next((i for i, x in enumerate(words) if x == w), None) for w in WORDS}
    print("first buffer of each word: " + ", ".join(f"{hex(w)}@{i}" for w, i in firsts.items()))
    off = firsts.get(0)
    if off is not None:
        passed = [identical for _, w, identical in rows[off:]]
        check(all(passed), f"passed through unchanged from the first buffer that read 0 ({off}) on: "
              f"{sum(passed)} of {len(passed)} buffers")
    processing = [identical for i, (_, w, identical) in enumerate(rows) if w & 0x400 and i >= SETTLE_BUFFERS]
    check(processing and sum(processing) == 0,
          f"processed (output differs from input) in every settled buffer with bit 10: "
          f"{len(processing) - sum(processing)} of {len(processing)}")

    fed = read_wav(f"{work}/processed-input.wav")
    out = read_wav(f"{work}/processed.wav")
    frames = min(len(fed), len(out))
    quiet, pause = pause_mask(read_wav(f"{work}/speech.wav")[:, 0], frames)
    n = len(pause)
    start = SETTLE_BUFFERS
    end = firsts.get(STUDIO_WORD) or n
    chosen = [i for i in range(start, min(end, n)) if pause[i]]
    check(len(chosen) >= 50, f"{len(chosen)} pause buffers under the installed word")
    if chosen:
        in_db, out_db = pause_levels(fed, out, chosen)
        check(out_db <= in_db - REQUIRED_DB,
              f"noise in the pauses: {in_db:.1f} dBFS in, {out_db:.1f} dBFS out ({in_db - out_db:.1f} dB lower, "
              f"at least {REQUIRED_DB:.0f} required)")
        speech = [i for i in range(start, min(end, n)) if not quiet[i]]
        if speech:
            sidx = np.concatenate([np.arange(i * PERIOD, (i + 1) * PERIOD) for i in speech])
            print(f"speech: {level_db(fed[sidx, 0]):.1f} dBFS in, {level_db(out[sidx, 0]):.1f} dBFS out")


def read_reg(path):
    """Key -> {value name: data text} from a regedit export."""
    raw = open(path, "rb").read()
    text = raw.decode("utf-16") if raw[:2] in (b"\xff\xfe", b"\xfe\xff") else raw.decode("utf-8", "replace")
    keys, key, pending = {}, None, ""
    for line in text.splitlines():
        line = pending + line.strip() if pending else line.rstrip()
        if line.endswith("\\") and key is not None and not line.startswith("["):
            pending = line[:-1]
            continue
        pending = ""
        if line.startswith("[") and line.endswith("]"):
            key = line[1:-1]
            keys.setdefault(key, {})
        elif key is not None and "=" in line:
            if line.startswith("@="):
                keys[key]["@"] = line[2:]
            else:
                m = re.match(r'"((?:[^"\\]|\\.)*)"=(.*)', line)
                if m:
                    keys[key][m.group(1).replace('\\\\', '\\').replace('\\"', '"')] = m.group(2)
    return keys


def diff(before, after):
    """(keys only in after, {key: value names added or changed}, keys or values of before that are gone)."""
    new_keys = set(after) - set(before)
    changed, gone = {}, []
    for key, values in after.items():
        old = before.get(key, {})
        names = {name for name, data in values.items() if old.get(name) != data}
        if names:
            changed[key] = names
    for key, values in before.items():
        if key not in after:
            gone.append(key)
            continue
        gone += [f"{key} [{name}]" for name in values if name not in after[key]]
    return new_keys, changed, gone


def registry_checks(work, guid):
    endpoint = r"HKEY_LOCAL_MACHINE\Software\Microsoft\Windows\CurrentVersion\MMDevices\Audio\Capture" + "\\" + guid
    fx = endpoint + r"\FxProperties"
    exports = {}
    for stage in ("before", "installed", "removed"):
        merged = read_reg(f"{work}/{stage}-classes.reg")
        merged.update(read_reg(f"{work}/{stage}-endpoint.reg"))
        exports[stage] = {k.lower(): v for k, v in merged.items()}
        exports[stage + "-names"] = {k.lower(): k for k in merged}
    before, installed, removed = exports["before"], exports["installed"], exports["removed"]
    check(fx.lower() in before, "the endpoint's FxProperties key is in the export")

    new_keys, changed, gone = diff(before, installed)
    class_ids = {k.rsplit("\\", 1)[1] for k in new_keys if k.startswith(r"hkey_local_machine\software\classes\clsid\{b53e643f-598a-4c71-") and k.count("\\") == 4}
    check(len(class_ids) == 1, f"one class registered: {sorted(class_ids)}")
    cid = next(iter(class_ids), "?")
    cls = r"hkey_local_machine\software\classes\clsid" + "\\" + cid
    apo = r"hkey_local_machine\software\classes\audioengine\audioprocessingobjects" + "\\" + cid
    table_keys = {cls, cls + r"\inprocserver32", apo}
    parents = {p.lower() for p in PARENTS} - set(before)
    check(new_keys == table_keys | parents,
          "keys the install added: " + ", ".join(sorted(exports["installed-names"][k] for k in new_keys)))
    expected = {cls: CLASS_VALUES, cls + r"\inprocserver32": INPROC_VALUES, apo: APO_VALUES, fx.lower(): FX_VALUES}
    check(changed == expected, "values the install added, by key: "
          + "; ".join(f"{exports['installed-names'][k]}: {', '.join(sorted(v))}" for k, v in sorted(changed.items())))
    check(not gone, "nothing that was there is gone after the install" + (": " + ", ".join(gone) if gone else ""))
    dll = installed.get(cls + r"\inprocserver32", {}).get("@", "")
    check("Tessaron Voice\\\\TessaronVoice-1.4.0.dll" in dll, f"InprocServer32 names the installed DLL: {dll}")

    left_keys, left_values, lost = diff(before, removed)
    check(left_keys <= parents and all(not removed[k] for k in left_keys),
          "after removal only empty parents remain: " + ", ".join(sorted(exports["removed-names"][k] for k in left_keys)))
    check(not left_values, "no value is left or changed after removal: " + repr(left_values))
    check(not lost, "nothing that was there before is gone after removal" + (": " + ", ".join(lost) if lost else ""))


def main():
    if sys.argv[1] == "pauses":
        # pauses OUTPUT.wav CLEAN.wav: the pause noise of one stand-in run, settled, in and out.
        out = read_wav(sys.argv[2])
        fed = read_wav(sys.argv[2][:-4] + "-input.wav")
        _, pause = pause_mask(read_wav(sys.argv[3])[:, 0], min(len(fed), len(out)))
        in_db, out_db = pause_levels(fed, out, [i for i in range(SETTLE_BUFFERS, len(pause)) if pause[i]])
        print(f"{in_db:.1f} {out_db:.1f} {in_db - out_db:.1f}")
        return 0
    work, guid = sys.argv[1], sys.argv[2]
    stream_checks(work)
    registry_checks(work, guid)
    print(f"{len(failures)} check(s) failed")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
