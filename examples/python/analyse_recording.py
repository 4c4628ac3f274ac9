#!/usr/bin/env python3
"""A short analysis of recording files: frames per type, failed checks, counter gaps,
malformed lines, and the code table of the last voltage frame.

    python3 analyse_recording.py KR508_UART_SPI_Data_Recording_20240102_030405.txt

Exit status 0 when every line was a record and every check held, else 1.
"""

import collections
import sys

import kr508

TYPE_NAMES = {1: "zero parameters", 2: "same value", 3: "different values",
              4: "register configuration", 5: "register read"}


def analyse(path):
    types = collections.Counter()
    bad_checks, malformed, missing, replies = [], [], 0, 0
    last_table = None
    first = last = None
    for record in kr508.read_recording(path):
        if record.error:
            malformed.append(f"{record.file}:{record.line}: {record.error}")
            continue
        first = first or record.time
        last = record.time
        if record.kind == "register_reply":
            replies += 1
        if record.kind != "frame":
            continue
        types[record.type] += 1
        missing += record.missing_frames
        if not record.ok:
            failed = [name for name, ok in (("header sum", record.header_sum_ok),
                                            ("CRC", record.crc_ok),
                                            ("frame sum", record.frame_sum_ok)) if not ok]
            bad_checks.append(f"{record.file}:{record.line}: {', '.join(failed)} wrong")
        if record.type in (2, 3):
            last_table = record

    print(f"{path}: {sum(types.values())} frames from {first} to {last}")
    for frame_type, count in sorted(types.items()):
        print(f"  {count:6d}  {TYPE_NAMES.get(frame_type, f'type {frame_type}')}")
    if replies:
        print(f"  {replies:6d}  register replies")
    print(f"  frames missing by the counters: {missing}")
    for problem in bad_checks + malformed:
        print(f"  {problem}")
    if last_table is not None and last_table.codes is not None:
        grid = kr508.codes_grid(last_table)
        codes = last_table.codes
        print(f"  last voltage frame, line {last_table.line}: codes {min(codes)} to {max(codes)},"
              f" mean {sum(codes) / len(codes):.1f}")
        for row in grid:
            print("   " + " ".join(f"{code:4d}" for code in row))
    return not (bad_checks or malformed)


def main(paths):
    if not paths:
        print(__doc__, file=sys.stderr)
        return 2
    ok = True
    for path in paths:
        try:
            ok = analyse(path) and ok
        except OSError as e:
            print(f"{path}: {e.strerror}", file=sys.stderr)
            ok = False
    return 0 if ok else 1


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
