"""spibridge for Python: SpiApi.apply with a table of 256 codes as a list, a tuple, 16 rows and
an array('H'), and one code, with the stand-in's transfers returning at once, so what is timed
is the module's work and the library's besides the transfer. The target: a list at most 1.5 x
the same call with array('H').

Run by scripts/bench.sh: PYTHONPATH holds the build's modules and CH347SIM_LIBRARY the stand-in
they are linked with. Exits 2 when the target is missed.
"""

import array
import ctypes
import os
import statistics
import sys
import timeit

import spibridge

LIMIT = 1.5
CALLS = 20000
RUNS = 7


def main():
    sim = ctypes.CDLL(os.environ["CH347SIM_LIBRARY"])
    sim.ch347sim_default()
    sim.ch347sim_instant_transfers(1)
    table = [(i * 37) % 1024 for i in range(256)]
    cases = {
        "list of 256": table,
        "tuple of 256": tuple(table),
        "16 rows of 16": [table[r * 16:r * 16 + 16] for r in range(16)],
        "array('H') of 256": array.array("H", table),
        "one int": 512,
    }
    with spibridge.SpiApi() as api:
        (device,) = api.init_usb_device()
        per_call = {}
        for name, values in cases.items():
            command = 2 if name == "one int" else 3
            runs = timeit.repeat(lambda: api.apply(device, command, 3, 1, values),
                                 number=CALLS, repeat=RUNS)
            per_call[name] = statistics.median(runs) / CALLS
    sim.ch347sim_instant_transfers(0)

    print(f"spibridge.SpiApi.apply, transfers returning at once, median of {RUNS} runs "
          f"of {CALLS} calls")
    for name, seconds in per_call.items():
        print(f"  {name:<22} {seconds * 1e6:8.2f} us a call")
    ratio = per_call["list of 256"] / per_call["array('H') of 256"]
    met = ratio <= LIMIT
    print(f"  list / array('H')      {ratio:8.2f} x   (<= {LIMIT} x) {'met' if met else 'MISSED'}")
    return 0 if met else 2


if __name__ == "__main__":
    sys.exit(main())
