#!/usr/bin/env python3
"""Writes gaps.sr: a sigrok session (the zip archive PulseView and sigrok-cli -o write) whose
enabled channels have gaps in their numbers: probes 1, 3, 4 and 6 of 8 (rst, clk, data, cs), 1 kHz,
100 samples. clk (bit 2) toggles every 3 samples from low; rst (bit 0) is high at samples 40 to 44;
data (bit 3) is clk divided by two; cs (bit 5) is high from sample 50.

Usage: make_gaps_sr.py OUT.sr [OUT.vcd]   (the VCD holds the same capture, for comparison)
"""
import sys
import zipfile

SAMPLES = 100
BITS = {"rst": 0, "clk": 2, "data": 3, "cs": 5}


def levels(n):
    clk = (n // 3) % 2
    return {"rst": int(40 <= n <= 44), "clk": clk, "data": (n // 6) % 2, "cs": int(n >= 50)}


def main():
    data = bytes(sum(v << BITS[name] for name, v in levels(n).items()) for n in range(SAMPLES))
    metadata = ("[global]\nsigrok version=0.5.2\n\n[device 1]\ncapturefile=logic-1\n"
                "total probes=8\nsamplerate=1 kHz\ntotal analog=0\nprobe1=rst\nprobe3=clk\n"
                "probe4=data\nprobe6=cs\nunitsize=1\n")
    with zipfile.ZipFile(sys.argv[1], "w", zipfile.ZIP_DEFLATED) as out:
        out.writestr("version", "2")
        out.writestr("metadata", metadata)
        out.writestr("logic-1-1", data)
    if len(sys.argv) > 2:
        ids = {"rst": "!", "clk": '"', "data": "#", "cs": "$"}
        lines = ["$timescale 1 ms $end", "$scope module gaps $end"]
        lines += ["$var wire 1 %s %s $end" % (ids[name], name) for name in BITS]
        lines += ["$upscope $end", "$enddefinitions $end"]
        previous = None
        for n in range(SAMPLES):
            now = levels(n)
            changes = [("%d%s" % (v, ids[k])) for k, v in now.items()
                       if previous is None or previous[k] != v]
            if changes:
                lines.append("#%d" % n)
                lines += changes
            previous = now
        lines.append("#%d" % SAMPLES)
        with open(sys.argv[2], "w") as out:
            out.write("\n".join(lines) + "\n")


if __name__ == "__main__":
    main()
