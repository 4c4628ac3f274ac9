"""kr508-tango end to end from PyTango, without a Tango database (Tango's file database, a
loopback endpoint), on the stand-in's bridge and on kr508-board over a pseudo-terminal: the
gate's refusals as DevFailed, a ramp seen as MOVING then ON with an event a frame, Stop, a lost
board as FAULT and Reset, what the board-state record says afterwards, and writes racing the
event pushes."""

import json
import os
import signal
import subprocess
import time

import pytest
import tango

from remote_support import Board, read_line
from tango_support import DEVICE, AdcBoard, Events, TangoServer, state_env, wait_until

MAX_STEP = 50
STEP_MS = 30
LIMITED = 17  # its max is 800


@pytest.fixture
def place(tmp_path):
    (tmp_path / "map.json").write_text(json.dumps({
        "defaults": {"max_step": MAX_STEP, "step_ms": STEP_MS},
        "channels": {str(LIMITED): {"max": 800}}}))
    return tmp_path


@pytest.fixture(params=["standin", "pty"])
def served(request, place):
    board = Board() if request.param == "pty" else None
    properties = {"ChannelMap": place / "map.json"}
    if board:
        (place / "board").symlink_to(board.path)
        properties["Port"] = place / "board"
    server = TangoServer(place, **properties)
    yield server, board
    server.stop()
    if board and board.proc.poll() is None:
        board.stop()


def recorded_state(place):
    """What kr508ctl state says each board holds: identity -> codes."""
    out = subprocess.run([os.environ["KR508CTL"], "state", "--json"], env=state_env(place),
                         capture_output=True, text=True, timeout=30, check=True).stdout
    return {r["identity"]: r["codes"] for r in map(json.loads, out.splitlines())}


def assert_steps(frames, start=None):
    held = start or [0] * 256
    for codes in frames:
        worst = max(abs(a - b) for a, b in zip(codes, held))
        assert worst <= MAX_STEP, f"a frame moved {worst}"
        held = codes
    return held


def test_a_write_above_max_is_refused_with_the_gates_text(served):
    server, board = served
    dev = server.device
    assert dev.state() == tango.DevState.ON
    table = [100] * 256
    table[LIMITED - 1] = 900
    with pytest.raises(tango.DevFailed) as refused:
        dev.codes = table
    assert refused.value.args[0].desc == f"channel {LIMITED}: 900 above its max 800"
    assert refused.value.args[0].reason == "KR508_refused"
    with pytest.raises(tango.DevFailed) as one:
        dev.SetChannel([LIMITED, 801])
    assert one.value.args[0].desc == f"channel {LIMITED}: 801 above its max 800"
    assert dev.state() == tango.DevState.ON
    assert list(dev.codes) == [0] * 256
    assert server.frames() == []
    # A refused table is not kept: one channel set later moves that channel alone.
    dev.SetChannel([1, 10])
    expected = [10] + [0] * 255
    assert list(dev.codes) == expected and list(dev.targetCodes) == expected
    assert server.stop() == 0
    assert [f.codes for f in server.frames()] == [expected]
    if board:
        assert board.stop() == expected


def test_a_ramp_is_moving_then_on_with_an_event_a_frame(served):
    server, board = served
    dev = server.device
    states = Events(dev, "State")
    codes = Events(dev, "codes")
    assert wait_until(lambda: codes.seen() and states.seen())
    target = [(7 * i) % 201 for i in range(256)]
    dev.codes = target
    assert dev.state() == tango.DevState.MOVING
    assert wait_until(lambda: dev.state() == tango.DevState.ON, timeout=10)
    assert list(dev.codes) == target
    assert list(dev.targetCodes) == target
    assert "is open" in dev.status()
    frames = [f.codes for f in server.frames()]
    assert len(frames) == 4  # 200 in steps of 50
    assert assert_steps(frames) == target
    # The subscription's own first value, then each frame's codes in order.
    assert wait_until(lambda: len(codes.seen()) == 1 + len(frames))
    assert codes.seen() == [[0] * 256] + frames
    assert wait_until(lambda: states.seen()[-1:] == [tango.DevState.ON]), (states.seen(), states.errors)
    assert states.seen() == [tango.DevState.ON, tango.DevState.MOVING, tango.DevState.ON]
    recording = dev.recordingFile
    assert recording.startswith(str(server.cwd))
    states.close()
    codes.close()
    assert server.stop() == 0
    (held,) = recorded_state(server.place).values()
    assert held == target
    if board:
        assert board.stop() == target


def test_stop_ends_a_ramp_after_a_frame(served):
    server, board = served
    dev = server.device
    codes = Events(dev, "codes")
    target = [800] * 256  # 16 frames, STEP_MS apart
    dev.codes = target
    assert wait_until(lambda: len(codes.seen()) >= 3, timeout=10)
    dev.Stop()
    assert wait_until(lambda: dev.state() == tango.DevState.ON, timeout=10)
    held = list(dev.codes)
    frames = [f.codes for f in server.frames()]
    assert 2 <= len(frames) < 16
    assert assert_steps(frames) == held
    assert held != target
    assert wait_until(lambda: codes.seen()[-1] == held)
    codes.close()
    assert server.stop() == 0
    (recorded,) = recorded_state(server.place).values()
    assert recorded == held
    if board:
        assert board.stop() == held


def test_a_lost_board_is_a_fault_until_reset(place):
    board = Board()
    link = place / "board"
    link.symlink_to(board.path)
    server = TangoServer(place, ChannelMap=place / "map.json", Port=link)
    dev = server.device
    try:
        dev.codes = [40] * 256
        assert wait_until(lambda: dev.state() == tango.DevState.ON)
        assert board.stop() == [40] * 256
        try:
            dev.codes = [80] * 256
        except tango.DevFailed:
            pass  # refused or not written: the state says which
        assert wait_until(lambda: dev.state() == tango.DevState.FAULT, timeout=10)
        status = dev.status()
        assert "The board holds" in status and "channels 1-256 at " in status
        # Reads answer from what the session last knew.
        assert list(dev.codes)[0] in (40, 80)
        with pytest.raises(tango.DevFailed):
            dev.Reset()  # the board is still gone
        assert dev.state() == tango.DevState.FAULT

        board = Board()
        link.unlink()
        link.symlink_to(board.path)
        dev.Reset()
        assert dev.state() == tango.DevState.ON
        dev.SetChannel([1, int(dev.codes[0]) + 10])
        assert wait_until(lambda: dev.state() == tango.DevState.ON)
        left = list(dev.codes)
    finally:
        code = server.stop()
    assert code == 0
    assert recorded_state(place)[os.path.realpath(board.path)] == left
    assert board.stop() == left


def test_on_and_off_open_and_close_the_board(served):
    server, board = served
    dev = server.device
    dev.Off()
    assert dev.state() == tango.DevState.OFF
    with pytest.raises(tango.DevFailed) as closed:
        dev.codes = [10] * 256
    assert closed.value.args[0].reason == "KR508_not-open"
    # A second program may take the board while the device has it closed.
    ctl = subprocess.run([os.environ["KR508CTL"], "state"], env=state_env(server.place),
                         capture_output=True, text=True, timeout=30)
    assert ctl.returncode == 0
    dev.On()
    assert dev.state() == tango.DevState.ON
    dev.codes = [10] * 256
    assert list(dev.codes) == [10] * 256
    values, names = dev.ReadRegisters(3)
    assert len(values) == 7 + 12 and names[-2:] == ["ADC_OUT", "D_FB"]
    # Init makes the device again: a new session, the board where the record says.
    dev.Init()
    assert dev.state() == tango.DevState.ON
    assert list(dev.codes) == [10] * 256
    assert server.stop() == 0


def test_writes_racing_event_pushes_never_stall(place):
    server = TangoServer(place, ChannelMap=place / "map.json")
    dev = server.device
    codes = Events(dev, "codes")
    rounds = 2000
    worst = 0.0
    for i in range(rounds):
        table = [(i % 2) * 10] * 256
        start = time.monotonic()
        dev.codes = table
        worst = max(worst, time.monotonic() - start)
    assert wait_until(lambda: len(codes.seen()) == 1 + rounds, timeout=30)
    codes.close()
    assert worst < 0.050, f"a write took {worst * 1000:.1f} ms"
    assert server.stop() == 0
    assert len(server.frames()) == rounds


def test_a_readback_outside_its_limits_is_alarm(place):
    # The converter reads 100 above the code: channel 17 at 750 reads 850, above its max 800.
    board = AdcBoard("offset=100")
    server = TangoServer(place, ChannelMap=place / "map.json", Port=board.path,
                         ReadbackDacs=[3], ReadbackPeriodMs=20)
    dev = server.device
    try:
        adc = Events(dev, "adcOut")
        dev.ConfigureRegisters([3, LIMITED, 1, 0, 0, 0, 1, 9, 2])
        dev.SetChannel([LIMITED, 50])
        assert wait_until(lambda: adc.seen()[-1][2] == 150, timeout=10)
        assert dev.state() == tango.DevState.ON
        dev.SetChannel([LIMITED, 100])
        dev.SetChannel([LIMITED, 150])
        table = [0] * 256
        table[LIMITED - 1] = 750
        dev.codes = table
        assert wait_until(lambda: dev.state() == tango.DevState.ALARM, timeout=10)
        assert dev.status() == (f"DAC 3 reads ADC_OUT 850, outside the limits of channel "
                                f"{LIMITED} (min 0, max 800, max step {MAX_STEP}, "
                                f"{STEP_MS} ms a step).")
        reading = dev.read_attribute("adcOut")
        assert reading.value[2] == 850 and reading.quality == tango.AttrQuality.ATTR_ALARM
        assert dev.dFb[2] == 750
        dev.SetChannel([LIMITED, 700])
        assert wait_until(lambda: dev.state() == tango.DevState.ON, timeout=10)
        assert dev.adcOut[2] == 800
        adc.close()
    finally:
        code = server.stop()
        board.stop()
    assert code == 0


def test_one_server_serves_two_boards(place):
    board = Board()
    second = "test/kr508/2"
    for folder in ("one", "two"):
        (place / folder).mkdir()
    server = TangoServer(place, devices={
        DEVICE: {"ChannelMap": place / "map.json", "RecordingDirectory": place / "one"},
        second: {"ChannelMap": place / "map.json", "Port": board.path,
                 "RecordingDirectory": place / "two"}})
    try:
        first, other = server.device, server.connect(second)
        first.codes = [30] * 256
        other.codes = [20] * 256
        assert wait_until(lambda: first.state() == other.state() == tango.DevState.ON)
        assert first.recordingFile.startswith(str(place / "one"))
        assert other.recordingFile.startswith(str(place / "two"))
        assert list(first.codes) == [30] * 256 and list(other.codes) == [20] * 256
    finally:
        code = server.stop()
    assert code == 0
    held = recorded_state(place)
    assert held[os.path.realpath(board.path)] == [20] * 256
    assert held["sim://ch347/0"] == [30] * 256
    assert board.stop() == [20] * 256


def test_two_devices_never_share_a_recording_folder(place):
    board = Board()
    second = "test/kr508/2"
    server = TangoServer(place, devices={
        DEVICE: {}, second: {"Port": board.path}})
    try:
        first, other = server.device, server.connect(second)
        states = {first.state(), other.state()}
        assert states == {tango.DevState.ON, tango.DevState.FAULT}
        refused = other if other.state() == tango.DevState.FAULT else first
        assert "is where" in refused.status() and "a folder of its own" in refused.status()
    finally:
        code = server.stop()
        board.stop()
    assert code == 0


@pytest.mark.parametrize("signal_name", ["SIGTERM", "SIGINT"])
def test_a_stop_signal_mid_ramp_finishes_the_frame_and_exits_0(place, signal_name):
    board = Board()
    server = TangoServer(place, ChannelMap=place / "map.json", Port=board.path)
    codes = Events(server.device, "codes")
    server.device.codes = [800] * 256
    assert wait_until(lambda: len(codes.seen()) >= 3, timeout=10)
    server.proc.send_signal(getattr(signal, signal_name))
    # One signal only: libtango 9.3 can crash on a second one during its own shutdown.
    assert server.proc.wait(timeout=10) == 0
    server.stop()
    frames = [f.codes for f in server.frames()]
    assert 2 <= len(frames) < 16
    last = assert_steps(frames)
    (recorded,) = recorded_state(place).values()
    assert recorded == last
    assert board.stop() == last


def ctl(place, *args):
    cwd = place / "ctl"
    cwd.mkdir(exist_ok=True)
    return subprocess.run([os.environ["KR508CTL"], *args], cwd=cwd, env=state_env(place),
                          capture_output=True, text=True, timeout=30)


def test_one_owner_at_a_time_with_kr508ctl(place):
    server = TangoServer(place)
    dev = server.device
    try:
        taken = ctl(place, "send", "--command", "same", "--value", "5")
        assert taken.returncode != 0
        assert "sim://ch347/0 is in use by kr508-tango (pid " in taken.stderr
        dev.Off()
        sent = ctl(place, "send", "--command", "same", "--value", "5")
        assert sent.returncode == 0, sent.stderr
        holder = subprocess.Popen([os.environ["KR508CTL"], "serve", "--listen", "127.0.0.1:0",
                                   "--json-listen", "127.0.0.1:0"], cwd=place / "ctl",
                                  env=state_env(place), stdout=subprocess.PIPE,
                                  stderr=subprocess.DEVNULL)
        try:
            assert read_line(holder.stdout, 10).startswith("listening")
            with pytest.raises(tango.DevFailed) as refused:
                dev.On()
            assert refused.value.args[0].reason == "KR508_in-use"
            assert dev.state() == tango.DevState.FAULT
            assert "sim://ch347/0 is in use by kr508ctl serve (pid " in dev.status()
        finally:
            holder.terminate()
            assert holder.wait(timeout=10) == 0
        dev.Reset()
        assert dev.state() == tango.DevState.ON
        # The record the other program left is where this one starts.
        assert list(dev.codes) == [5] * 256
    finally:
        assert server.stop() == 0


def test_volts_go_through_the_map(place):
    # 10 mV a code from -1 V: 0.5 V is code 150.
    (place / "volts.json").write_text(json.dumps({
        "defaults": {"max_step": 1023, "volts_per_code": 0.01, "volts_at_zero": -1.0},
        "channels": {str(LIMITED): {"max": 800}}}))
    server = TangoServer(place, ChannelMap=place / "volts.json")
    dev = server.device
    try:
        dev.volts = [0.5] * 256
        assert list(dev.codes) == [150] * 256
        assert dev.volts == pytest.approx([0.5] * 256)
        high = [0.5] * 256
        high[LIMITED - 1] = 8.0  # code 900
        with pytest.raises(tango.DevFailed) as refused:
            dev.volts = high
        assert refused.value.args[0].desc.startswith(f"channel {LIMITED}: ")
        assert list(dev.codes) == [150] * 256
    finally:
        assert server.stop() == 0
    assert len(server.frames()) == 1
