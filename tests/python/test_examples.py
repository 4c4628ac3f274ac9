"""The scripts in examples/python, run as a user would against the stand-in."""

import os
import pathlib
import subprocess
import sys

import pytest

EXAMPLES = pathlib.Path(__file__).resolve().parents[2] / "examples" / "python"
WORKED = bytes.fromhex("9fe401aaaa" + "00" * 9 + "01d9" + "00") + bytes(320) + \
    bytes.fromhex("d58007")


def run(script, *args, cwd):
    return subprocess.run([sys.executable, str(EXAMPLES / script), *map(str, args)], cwd=cwd,
                          capture_output=True, text=True, timeout=60)


@pytest.mark.parametrize("args, codes", [
    pytest.param(("--from", 0, "--to", 300, "--step", 100), [0, 100, 200, 300], id="up"),
    pytest.param(("--from", 1023, "--to", 1000, "--step", 10), [1023, 1013, 1003], id="down"),
    pytest.param(("--from", 7, "--to", 7, "--table"), [7], id="table"),
])
def test_sweep_sends_one_packet_a_step(args, codes, tmp_path):
    done = run("sweep.py", *args, cwd=tmp_path)
    assert done.returncode == 0, done.stderr
    assert [l.split()[-1] for l in done.stderr.splitlines() if " code " in l] == \
        [str(c) for c in codes]


def test_sweep_without_the_bridge_fails(tmp_path):
    done = run("sweep.py", "--bridge", 9, cwd=tmp_path)
    assert done.returncode == 1 and "no SPI bridge" in done.stderr


def line(frame):
    return "2024-01-02 03:04:05 tx data: " + " ".join(f"{b:02X}" for b in frame)


def test_analysis_of_a_file_with_a_bad_line(tmp_path):
    same = bytearray(WORKED)
    same[2] = 2
    path = tmp_path / "rec.txt"
    path.write_text(line(WORKED) + "\nnot a record\n" + line(same) + "\n")
    done = run("analyse_recording.py", path, cwd=tmp_path)
    assert done.returncode == 1
    out = done.stdout
    assert "2 frames" in out and "zero parameters" in out and "same value" in out
    assert f"{path}:2: " in out
    assert "header sum, frame sum wrong" in out  # the type changed, the sums did not
    assert len([l for l in out.splitlines() if l.startswith("      0    0")]) == 16


def test_analysis_of_a_clean_file(tmp_path):
    path = tmp_path / "rec.txt"
    path.write_text(line(WORKED) + "\n")
    done = run("analyse_recording.py", path, cwd=tmp_path)
    assert done.returncode == 0, done.stdout + done.stderr
