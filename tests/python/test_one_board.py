"""One board, one owner, one truth, on kr508-board over a pseudo-terminal: every name of the
board is one board (one record, one lock), a second program is refused whatever name it uses,
and a program killed in the middle of a ramp leaves the record with the board."""

import json
import os
import pathlib
import random
import signal
import subprocess
import time

import pytest

import kr508
from remote_support import Board as PtyBoard, Server, START_TIMEOUT

pytestmark = pytest.mark.skipif("KR508_BOARD" not in os.environ, reason="no kr508-board")

MAX_STEP = 50


@pytest.fixture
def place(tmp_path):
    """A state folder for every program of the test, a channel map, a link to the board."""
    (tmp_path / "map.json").write_text(json.dumps({"defaults": {"max_step": MAX_STEP}}))
    return tmp_path


def env(place):
    return dict(os.environ, XDG_STATE_HOME=str(place / "state"))


def ctl(place, cwd, *args, timeout=30):
    cwd = place / cwd
    cwd.mkdir(exist_ok=True)
    return subprocess.run([os.environ["KR508CTL"], *args], cwd=cwd, env=env(place),
                          capture_output=True, text=True, timeout=timeout)


def sent_frames(folder):
    """The voltage frames a program in folder recorded, in order."""
    files = sorted(pathlib.Path(folder).glob("KR508_UART_SPI_Data_Recording_*.txt"))
    return [r.codes for f in files for r in kr508.read_recording(f) if r.kind == "frame"]


def assert_steps(start, frames):
    held = start
    for codes in frames:
        worst = max(abs(a - b) for a, b in zip(codes, held))
        assert worst <= MAX_STEP, f"a frame moved {worst} from {held[0]} to {codes[0]}"
        held = codes
    return held


def spellings(place, pty):
    os.symlink(pty, place / "board-link")
    # As /dev/serial/by-id/... names a port: a link in a folder of links.
    (place / "by-id").mkdir()
    os.symlink(pty, place / "by-id" / "kr508-board")
    return {
        "the pty's path": pty,
        "a link": str(place / "by-id" / "kr508-board"),
        "./link": "./board-link",
        "$PWD/link": str(place / "board-link"),
        "../dir/link": f"../{place.name}/board-link",
    }


def test_every_spelling_is_one_board(place):
    board = PtyBoard()
    try:
        names = spellings(place, board.path)
        held = [0] * 256
        for n, (what, name) in enumerate(names.items()):
            value = 1000 if n % 2 == 0 else 20
            # Relative names are taken from where the program runs: the place itself.
            run = subprocess.run(
                [os.environ["KR508CTL"], "send", "--port", name, "--command", "same",
                 "--value", str(value), "--channels", "map.json"],
                cwd=place, env=env(place), capture_output=True, text=True, timeout=30)
            assert run.returncode == 0, f"{what}: {run.stderr}"
            assert "no record" not in run.stderr or n == 0, f"{what}: {run.stderr}"
            # Out of the way of the next program, which may start within the same second.
            (place / f"run{n}").mkdir()
            for f in place.glob("KR508_*"):
                f.rename(place / f"run{n}" / f.name)
            frames = sent_frames(place / f"run{n}")
            assert len(frames) > 1, f"{what}: not a ramp"
            held = assert_steps(held, frames)
            assert held == [value] * 256
        state = ctl(place, "state", "state", "--json")
        assert state.returncode == 0, state.stderr
        records = [json.loads(line) for line in state.stdout.splitlines()]
        assert [r["identity"] for r in records] == [os.path.realpath(board.path)]
        assert not any(p.name.startswith(".") for p in (place / "state" / "kr508").iterdir())
    finally:
        good, codes = board.stop_with_count()
    assert codes == held


class Owner:
    """A program holding the board: kr508ctl serve, a kr508ctl send in a long ramp, or a
    kr508.Board in this process."""

    def __init__(self, kind, place, port):
        self.kind, self.proc, self.board = kind, None, None
        if kind == "serve":
            # In the place, so its state folder is everybody's here.
            self.proc = Server(place, "--port", port).proc
            self.name = "kr508ctl serve"
        elif kind == "send":
            slow = place / "slow.json"
            slow.write_text(json.dumps({"defaults": {"max_step": 1, "step_ms": 60000}}))
            (place / "owner-send").mkdir()
            self.proc = subprocess.Popen(
                [os.environ["KR508CTL"], "send", "--port", port, "--command", "same",
                 "--value", "5", "--channels", str(slow)],
                cwd=place / "owner-send", env=env(place), stdout=subprocess.DEVNULL,
                stderr=subprocess.PIPE, text=True)
            self.name = "kr508ctl send"
            # Its first frame is out once the record of the board holds it.
            deadline = time.monotonic() + START_TIMEOUT
            while not list((place / "owner-send").glob("KR508_UART_SPI_Data_Recording_*")) \
                    and time.monotonic() < deadline:
                time.sleep(0.02)
        else:
            os.environ["XDG_STATE_HOME"] = str(place / "state")
            self.board = kr508.Board(port=port)
            self.name = "python3 kr508.Board"
        self.pid = self.proc.pid if self.proc else os.getpid()

    def end(self):
        if self.proc:
            self.proc.kill()
            self.proc.wait(timeout=10)
        if self.board:
            self.board.close()


def second_tries(kind, place, port):
    """What the second program said, and whether it was refused."""
    if kind == "board":
        try:
            kr508.Board(port=port).close()
        except kr508.Error as e:
            return e.kind, str(e)
        return "opened", ""
    args = ["serve", "--listen", "127.0.0.1:0", "--json-listen", "127.0.0.1:0"] \
        if kind == "serve" else ["send", "--command", "same", "--value", "9"]
    run = ctl(place, "second-" + kind, *args, "--port", port, timeout=20)
    return ("in-use" if run.returncode == 1 else f"exit {run.returncode}"), run.stderr


@pytest.mark.parametrize("owner", ["serve", "send", "board"])
@pytest.mark.parametrize("second", ["serve", "send", "board"])
def test_a_second_program_is_refused(place, monkeypatch, owner, second):
    monkeypatch.setenv("XDG_STATE_HOME", str(place / "state"))
    board = PtyBoard()
    try:
        names = spellings(place, board.path)
        holder = Owner(owner, place, names["a link"])
        try:
            said, text = second_tries(second, place, board.path)
            identity = os.path.realpath(board.path)
            assert said == "in-use", text
            assert f"KR508: {identity} is in use by {holder.name} (pid {holder.pid})" in text
            # Refused before anything was opened: no recording, no frame.
            assert not list((place / f"second-{second}").glob("KR508_UART_SPI_Data_*"))
        finally:
            holder.end()
        # Once the owner is gone (killed, even), the next program opens.
        run = ctl(place, "after", "send", "--port", board.path, "--command", "zero")
        assert run.returncode == 0, run.stderr
    finally:
        board.stop()


@pytest.mark.parametrize("seed", range(24))
def test_a_program_killed_in_a_ramp_leaves_the_record_with_the_board(place, seed):
    rng = random.Random(seed)
    (place / "ramp.json").write_text(json.dumps(
        {"defaults": {"max_step": MAX_STEP, "step_ms": 4}}))
    (place / "first").mkdir()
    board = PtyBoard()
    try:
        first = subprocess.Popen(
            [os.environ["KR508CTL"], "send", "--port", board.path, "--command", "same",
             "--value", "1000", "--channels", "../ramp.json"],
            cwd=place / "first", env=env(place),
            stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        time.sleep(rng.uniform(0.0, 0.25))
        first.send_signal(signal.SIGKILL)
        first.wait(timeout=10)
        down = ctl(place, "second", "send", "--port", board.path, "--command", "same",
                   "--value", "0", "--channels", "../ramp.json")
        assert down.returncode == 0, down.stderr
        frames = sent_frames(place / "second")
    finally:
        good, codes = board.stop_with_count()
    # The first program's frames were 50, 100, ... (one ramp); the rest are the second's.
    held_before = [min(MAX_STEP * (good - len(frames)), 1000)] * 256
    assert_steps(held_before, frames)
    assert codes == [0] * 256
