#!/usr/bin/env python3
"""A same-value sweep over SPI: every DAC steps from one code to another.

    python3 sweep.py --from 0 --to 1023 --step 64 --dwell 50
    python3 sweep.py --from 512 --to 512 --table      # one 256-code table instead

Run it against the stand-in from a build tree with PYTHONPATH=build/python/modules.
"""

import argparse
import sys
import time

import spibridge

ALL = 0xAA
SAME_VALUE = 2


def code(text):
    value = int(text, 0)
    if not 0 <= value <= 1023:
        raise argparse.ArgumentTypeError(f"{text} is not a code 0 to 1023")
    return value


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    parser.add_argument("--from", dest="start", type=code, default=0)
    parser.add_argument("--to", dest="stop", type=code, default=1023)
    parser.add_argument("--step", type=int, default=64)
    parser.add_argument("--dwell", type=float, default=0, help="milliseconds at each step")
    parser.add_argument("--bridge", type=int, help="CH347 index (default: the first found)")
    parser.add_argument("--table", action="store_true",
                        help="send each step as a 256-code table, not as one code")
    args = parser.parse_args()
    if args.step <= 0:
        parser.error("--step must be positive")

    with spibridge.SpiApi() as api:
        devices = api.init_usb_device()
        if args.bridge is not None:
            devices = [d for d in devices if d.index == args.bridge]
        if not devices:
            print("no SPI bridge found", file=sys.stderr)
            return 1
        device = devices[0]
        print(f"sweeping on {device}", file=sys.stderr)
        steps = range(args.start, args.stop + 1, args.step) if args.start <= args.stop \
            else range(args.start, args.stop - 1, -args.step)
        for n, value in enumerate(steps, 1):
            try:
                if args.table:
                    api.apply(device, SAME_VALUE, ALL, ALL, [value] * 256)
                else:
                    api.apply(device, SAME_VALUE, ALL, ALL, value)
            except spibridge.Error as e:
                print(f"step {n} (code {value}) failed: {e}", file=sys.stderr)
                return 1
            print(f"{n}/{len(steps)} code {value}", file=sys.stderr)
            time.sleep(args.dwell / 1000)
    return 0


if __name__ == "__main__":
    sys.exit(main())
