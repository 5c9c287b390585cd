#!/usr/bin/env python3
"""Signals and checks for scripts/host-check (Ardour, headless).

  hostcheck.py takes TAKE_L TAKE_R INPUT      writes the test signal over a recorded take (two
                                              mono files) and as one stereo INPUT for wimbfx
  hostcheck.py host-values FORMAT PARAMS ID=VALUE...
                                              "Label=value;..." in the host's units (VST3:
                                              normalised) from `wimbfx params` output
  hostcheck.py pad IN OUT N                   writes IN with N samples of silence before it
  hostcheck.py report PARAMS BLOCK REFERENCE PAD ID=VALUE... -- FORMAT LUA_LOG EXPORT [...]
                                              compares what Ardour read back and rendered with
                                              REFERENCE (a render of the input padded by PAD),
                                              prints a table; exits 1 if a check fails
"""
import math
import os
import random
import struct
import sys

RATE = 48000
# The signal starts after this much silence: Ardour's region fades then touch only silence, and
# the plug-in's state has settled as it has in a host that ran it before the region.
LEAD = 94 * 256
# The takes of the two sessions differ in length; the signal does not, so the exports can be
# compared with each other, and the rest of a take is silence.
SIGNAL = 3 * RATE // 2


def read_wav(path):
    data = open(path, "rb").read()
    if data[:4] != b"RIFF" or data[8:12] != b"WAVE":
        raise SystemExit(f"{path}: not a WAV file")
    pos, channels, bits, fmt, raw = 12, 0, 0, 0, None
    while pos + 8 <= len(data):
        cid, size = data[pos:pos + 4], struct.unpack("<I", data[pos + 4:pos + 8])[0]
        body = data[pos + 8:pos + 8 + size]
        if cid == b"fmt ":
            fmt, channels = struct.unpack("<HH", body[:4])
            bits = struct.unpack("<H", body[14:16])[0]
            if fmt == 0xFFFE:
                fmt = struct.unpack("<H", body[24:26])[0]
        elif cid == b"data":
            raw = body
        pos += 8 + size + (size & 1)
    if fmt != 3 or bits != 32 or raw is None:
        raise SystemExit(f"{path}: not 32-bit float PCM")
    values = struct.unpack(f"<{len(raw) // 4}f", raw[: len(raw) // 4 * 4])
    return [list(values[c::channels]) for c in range(channels)]


def write_wav(path, channels):
    frames = len(channels[0])
    raw = struct.pack(f"<{frames * len(channels)}f", *[ch[i] for i in range(frames) for ch in channels])
    fmt = struct.pack("<HHIIHH", 3, len(channels), RATE, RATE * 4 * len(channels), 4 * len(channels), 32)
    body = b"WAVE" + b"fmt " + struct.pack("<I", 16) + fmt + b"fact" + struct.pack("<II", 4, frames)
    body += b"data" + struct.pack("<I", len(raw)) + raw
    temporary = path + ".tmp"
    with open(temporary, "wb") as out:
        out.write(b"RIFF" + struct.pack("<I", len(body)) + body)
    os.replace(temporary, path)


def takes(take_l, take_r, stereo):
    frames = len(read_wav(take_l)[0])
    if frames < LEAD + SIGNAL + RATE // 4:
        raise SystemExit(f"{take_l}: the take is too short ({frames} frames)")
    rng = random.Random(7)
    signal = [[0.0] * frames for _ in range(2)]
    for i in range(LEAD, LEAD + SIGNAL):
        tone = 0.4 * math.sin(2 * math.pi * 110 * i / RATE)
        for c in range(2):
            signal[c][i] = tone + rng.uniform(-0.2, 0.2)
    write_wav(take_l, [signal[0]])
    write_wav(take_r, [signal[1]])
    write_wav(stereo, signal)


def parameters(path):
    """id -> (name, min, max) from `wimbfx params`."""
    table = {}
    for line in open(path):
        fields = line.rstrip("\n").split("\t")
        if len(fields) >= 5:
            table[fields[0]] = (fields[1], float(fields[2]), float(fields[3]))
    return table


def to_host(fmt, spec, value):
    _, low, high = spec
    return (value - low) / (high - low) if fmt == "VST3" else value


def to_plain(fmt, spec, value):
    _, low, high = spec
    return low + value * (high - low) if fmt == "VST3" else value


def settings(args):
    return {k: float(v) for k, v in (a.split("=", 1) for a in args)}


def host_values(fmt, params_path, args):
    table = parameters(params_path)
    return ";".join(f"{table[i][0]}={to_host(fmt, table[i], v):.9g}" for i, v in settings(args).items())


def lua_log(path):
    """stage -> {label: value}, plus the latencies, errors and category the session script printed."""
    stages, latencies, errors, unset, category, bypasses, exports = {}, [], [], 0, "?", 0, 0
    for line in open(path):
        fields = line.rstrip("\n").split("\t")
        if fields[0] == "param" and len(fields) == 4:
            stages.setdefault(fields[1], {})[fields[2]] = float(fields[3])
            bypasses += fields[1] == "inserted" and fields[2] == "Bypass"
        elif fields[0] == "category":
            category = fields[1]
        elif fields[0] == "latency":
            latencies.append(int(fields[1]))
        elif fields[0] == "error" and fields[1].startswith("cannot set "):
            unset += 1
        elif fields[0] == "error":
            errors.append(fields[1])
        elif fields[0] == "export":
            exports = int(fields[2])
            if fields[1] != "0":
                errors.append(f"export exited with status {fields[1]}")
    if unset:
        errors.append(f"{unset} not settable")
    return stages, latencies, errors, category, bypasses, exports


def plain_stage(fmt, table, stage):
    """id -> plain value for one stage; parameters the host does not show are left out."""
    values = {}
    for pid, spec in table.items():
        if spec[0] in stage:
            values[pid] = to_plain(fmt, spec, stage[spec[0]])
    return values


def close(a, b, spec):
    return abs(a - b) <= 1e-4 * max(1.0, spec[2] - spec[1])


def first_sound(audio):
    return min((n for ch in audio for n, v in enumerate(ch) if v != 0), default=-1)


def db(x):
    return "-inf dB" if x == 0 else f"{20 * math.log10(x):.1f} dB"


def report(argv):
    split = argv.index("--")
    params_path, block, reference_path, pad = argv[0], int(argv[1]), argv[2], int(argv[3])
    wanted = settings(argv[4:split])
    runs = argv[split + 1:]
    table = parameters(params_path)
    reference = [ch[pad:] for ch in read_wav(reference_path)]
    known = {"mod0_amt": 0.60, "mod0_p1": 0.18, "chain_mix": 1.0}

    rows, failed, exports, inserted = {}, False, {}, {}
    formats = []
    for i in range(0, len(runs), 3):
        fmt, log, export = runs[i:i + 3]
        formats.append(fmt)
        stages, latencies, errors, category, bypasses, attempts = lua_log(log)
        values = {name: plain_stage(fmt, table, stages.get(name, {})) for name in ("inserted", "set", "recall")}
        inserted[fmt] = values["inserted"]
        row = {}
        row["errors"] = "; ".join(errors) if errors else "none"
        row["export attempts"] = str(attempts)
        row["Ardour's category"] = category
        row["controls named Bypass"] = str(bypasses)
        row["latency (inserted / reopened)"] = "/".join(map(str, latencies)) or "?"
        row["program 0 after insertion"] = f"{sum(close(values['inserted'].get(k, -1), v, table[k]) for k, v in known.items())}/{len(known)}"
        row["values set, read back"] = f"{sum(close(values['set'].get(k, -1), v, table[k]) for k, v in wanted.items())}/{len(wanted)}"
        recalled = sum(k in values["recall"] and close(values["recall"][k], v, table[k]) for k, v in values["set"].items())
        row["all parameters after reopening"] = f"{recalled}/{len(table)}"

        audio = read_wav(export) if os.path.exists(export) else None
        exports[fmt] = audio
        if audio is None:
            row[f"render vs wimbfx --block {block}"] = "no export"
        else:
            # The signal starts after exact silence in the input and in the reference, so the
            # first sound in each marks the offset.
            offset = first_sound(audio) - first_sound(reference)
            frames = min(len(audio[0]) - max(offset, 0), len(reference[0]))
            if offset < 0 or frames <= 0:
                row[f"render vs wimbfx --block {block}"] = "no signal"
            else:
                worst = max(abs(audio[c][offset + n] - reference[c][n]) for c in range(2) for n in range(frames))
                row[f"render vs wimbfx --block {block}"] = f"{db(worst)} max diff"
                row["_render_ok"] = worst <= 1e-5 and offset == 0
            row["render offset (samples)"] = str(offset)
        rows[fmt] = row

    for fmt in formats:
        row = rows[fmt]
        failed |= row["errors"] != "none"
        failed |= row["controls named Bypass"] != "1"
        for key in ("program 0 after insertion", "values set, read back", "all parameters after reopening"):
            got, total = row[key].split("/")
            failed |= got != total
        failed |= not row.get("_render_ok", False)

    # One latency everywhere; whether hosts compensate it shows in the render offset.
    failed |= len({x for f in formats for x in rows[f]["latency (inserted / reopened)"].split("/")}) != 1

    keys = [k for k in rows[formats[0]] if not k.startswith("_")]
    width = max(map(len, keys)) + 2
    columns = [max(len(f), *(len(str(rows[f].get(k, ""))) for k in keys)) + 2 for f in formats]
    print("check".ljust(width) + "".join(f.ljust(w) for f, w in zip(formats, columns)))
    for key in keys:
        print(key.ljust(width) + "".join(str(rows[f].get(key, "")).ljust(w) for f, w in zip(formats, columns)))

    if len(formats) == 2:
        a, b = (inserted[f] for f in formats)
        agree = sum(k in a and k in b and close(a[k], b[k], table[k]) for k in table)
        print(f"{formats[0]} and {formats[1]} agree after insertion on {agree}/{len(table)} parameters")
        failed |= agree != len(table)
        if all(exports[f] is not None for f in formats):
            a, b = exports[formats[0]], exports[formats[1]]
            frames = min(len(a[0]), len(b[0]))
            same = frames > 0 and all(a[c][:frames] == b[c][:frames] for c in range(2))
            print(f"{formats[0]} and {formats[1]} exports bit-identical over their common length: {'yes' if same else 'no'}")
            failed |= not same
    return 1 if failed else 0


def main(argv):
    if len(argv) >= 4 and argv[0] == "takes":
        takes(*argv[1:4])
        return 0
    if len(argv) == 4 and argv[0] == "pad":
        write_wav(argv[2], [[0.0] * int(argv[3]) + ch for ch in read_wav(argv[1])])
        return 0
    if len(argv) >= 3 and argv[0] == "host-values":
        print(host_values(argv[1], argv[2], argv[3:]))
        return 0
    if len(argv) >= 4 and argv[0] == "report" and "--" in argv:
        return report(argv[1:])
    print(__doc__, file=sys.stderr)
    return 2


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
