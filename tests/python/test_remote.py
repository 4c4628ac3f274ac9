"""kr508ctl serve end to end: pyvisa and the PyMeasure class on the SCPI socket, the JSON
socket replaying a kr508ctl script, bad commands, clients at once and the allow list; on the
stand-in's bridge and on kr508-board over a pseudo-terminal."""

import json
import os
import signal
import subprocess
import threading
import time

import pytest
import pyvisa

from remote_support import Board, Server, fresh_state

VERSION = subprocess.run([os.environ["KR508CTL"], "--version"], capture_output=True, text=True,
                         timeout=30, check=True).stdout.split()[-1]


@pytest.fixture(params=["standin", "pty"])
def served(request, tmp_path):
    board = Board() if request.param == "pty" else None
    server = Server(tmp_path, *(["--port", board.path] if board else []))
    yield server, board
    server.stop()
    if board and board.proc.poll() is None:
        board.stop()


@pytest.fixture
def standin(tmp_path):
    server = Server(tmp_path)
    yield server
    server.stop()


def open_visa(server):
    rm = pyvisa.ResourceManager("@py")
    return rm.open_resource(server.resource, read_termination="\n", write_termination="\n",
                            timeout=10000)


def test_pyvisa_sets_waits_and_reads_back(served):
    server, board = served
    inst = open_visa(server)
    idn = inst.query("*IDN?").split(",")
    assert len(idn) == 4 and idn[1] == "KR508" and idn[3] == VERSION
    assert idn[2] == (board.path if board else "CH347 index 0")
    table = [(7 * i) % 1024 for i in range(256)]
    inst.write("SOURce:CODE:ALL " + ",".join(map(str, table)))
    inst.write("sour:code 5,700")
    table[4] = 700
    assert inst.query("*OPC?") == "1"
    assert inst.query("SOUR:CODE? 5") == "700"
    assert [int(v) for v in inst.query("SOUR:CODE:ALL?").split(",")] == table
    assert inst.query("SYST:ERR?") == '0,"No error"'
    inst.close()

    assert server.stop() == 0
    frames = server.frames()
    assert [(f.type, f.p0, f.p1, f.ok) for f in frames] == [(3, 0xAA, 0xAA, True)] * 2
    assert frames[-1].codes == table
    if board:
        assert board.stop() == table


def test_pymeasure_instrument_drives_the_board(served):
    from kr508.instrument import KR508, KR508Error
    server, board = served
    kr = KR508(server.resource)
    assert kr.id.split(",")[1] == "KR508"
    kr.codes = 512
    kr.set_code(7, 700)
    assert kr.operation_complete == 1
    assert kr.code(7) == 700
    expected = [512] * 256
    expected[6] = 700
    assert kr.codes == expected
    kr.configure_registers(3, channel=7, en_tadc=1, trig_tadc=1, icon18=9, n_clkdiv18=2)
    regs = kr.read_registers(3)
    # The board replies with the configuration it holds and the channel's output code.
    assert (regs["CH_TEST"], regs["EN_TADC"], regs["TRIG_TADC"], regs["ICON18"],
            regs["N_CLKDIV18"], regs["ADC_OUT"], regs["EOC"]) == (7, 1, 1, 9, 2, 700, 1)
    assert kr.adc(3) == 700
    with pytest.raises(KR508Error) as refused:
        kr.set_voltage(7, 1.0)
    assert refused.value.code == -221
    with pytest.raises(ValueError):
        kr.set_code(7, 1024)  # refused before it is sent
    kr.write("SOUR:CODE 7,1024")
    with pytest.raises(KR508Error) as refused:
        kr.check_errors()
    assert refused.value.code == -222
    kr.save(4)
    kr.set_code(7, 0)
    kr.recall(4)
    assert kr.code(7) == 700
    with pytest.raises(ValueError):
        kr.save(10)
    kr.zero()
    assert kr.codes == [0] * 256
    kr.adapter.connection.close()

    assert server.stop() == 0
    types = [f.type for f in server.frames()]
    assert types == [2, 3, 4, 5, 5, 3, 3, 1]
    if board:
        assert board.stop() == [0] * 256


# What kr508.Board refuses as a code, the PyMeasure class refuses the same way (its TypeError and
# text), before anything is sent.
NOT_CODES = [
    (lambda kr: kr.set_code(7, 5.7), "a code is an int, not float"),
    (lambda kr: setattr(kr, "codes", 5.7), "a code is an int, not float"),
    (lambda kr: setattr(kr, "codes", [1.5] * 256), "a code is an int, not float"),
    (lambda kr: setattr(kr, "codes", "512"), "a code is an int, not str"),
    (lambda kr: kr.set_code(7, True), "a code is an int, not bool"),
    (lambda kr: kr.set_code(7.9, 5), "a channel is an int, not float"),
]


@pytest.mark.parametrize("call, message", NOT_CODES,
                         ids=["5.7", "all 5.7", "floats", "text", "True", "channel 7.9"])
def test_pymeasure_refuses_what_is_not_an_integer(standin, call, message):
    from kr508.instrument import KR508
    kr = KR508(standin.resource)
    with pytest.raises(TypeError, match=message):
        call(kr)
    assert kr.operation_complete == 1
    kr.adapter.connection.close()
    assert standin.frames() == []


def test_pymeasure_takes_a_table_in_every_form(standin):
    from kr508.instrument import KR508
    np = pytest.importorskip("numpy")
    kr = KR508(standin.resource)
    table = [(5 * i) % 1024 for i in range(256)]
    for form in (table, [table[r * 16:r * 16 + 16] for r in range(16)],
                 np.array(table, dtype=np.int32).reshape(16, 16)):
        kr.codes = [0] * 256
        kr.codes = form
        assert kr.codes == table
    kr.adapter.connection.close()


SCRIPT = """\
send --value 512 --command same
set 1 5 700
send --command different
regs --dac 3 --channel 17 --en-tadc 1 --fbk-en 0 --temptest-en 1 --test-tadc 0 --trig-tadc 1 --icon18 1001 --n-clkdiv18 10
read 3
send --command zero
"""
REQUESTS = [
    ("SOURce:CODE:ALL", [512]),
    ("SOURce:CODE", [5, 700]),
    ("CONFigure:REGister", [3, 17, 1, 0, 1, 0, 1, 9, 2]),
    ("MEASure:REGister?", [3]),
    ("SOURce:ZERO", []),
]


def test_json_socket_replays_a_kr508ctl_script(tmp_path):
    ctl_dir = tmp_path / "ctl"
    ctl_dir.mkdir()
    (ctl_dir / "steps.kr5").write_text(SCRIPT)
    subprocess.run([os.environ["KR508CTL"], "run", "steps.kr5"], cwd=ctl_dir, check=True,
                   capture_output=True, timeout=60, env=fresh_state(ctl_dir))
    (ctl_recording,) = ctl_dir.glob("KR508_UART_SPI_Data_Recording_*.txt")

    served_dir = tmp_path / "served"
    served_dir.mkdir()
    server = Server(served_dir)
    client = server.connect("json")
    for n, (command, params) in enumerate(REQUESTS, 1):
        reply = json.loads(client.ask(json.dumps({"id": n, "command": command,
                                                  "params": params})))
        assert reply["id"] == n and "error" not in reply, reply
        assert (reply["result"] != []) == command.endswith("?")
    client.close()
    assert server.stop() == 0

    import kr508

    def lines(path):
        return [(r.kind, r.direction, r.bytes) for r in kr508.read_recording(path)]
    assert lines(server.recording()) == lines(ctl_recording)
    assert len(lines(ctl_recording)) == 6  # five frames and the register reply


BAD = [
    ("unknown header", b"SOUR:FOO 1\n", -113),
    ("missing parameter", b"SOUR:CODE 5\n", -109),
    ("extra parameter", b"SOUR:CODE 5,6,7\n", -108),
    ("code 1024", b"SOUR:CODE 5,1024\n", -222),
    ("channel 0", b"SOUR:CODE 0,5\n", -222),
    ("channel 257", b"SOUR:CODE 257,5\n", -222),
    ("volts without calibration", b"SOUR:VOLT 5,1.5\n", -221),
    ("binary garbage", bytes(b for b in range(256) if b != 0x0A) + b"\n", -102),
    ("a good command before a bad one", b"SOUR:CODE 5,9;SOUR:FOO\n", -113),
    ("a 100 KiB line", b"SOUR:CODE:ALL " + b"1," * (50 * 1024) + b"1\n", "closed"),
    ("a line without its end, then close", b"SOUR:CODE 5,9", "client closes"),
]


@pytest.mark.parametrize("line, outcome", [b[1:] for b in BAD], ids=[b[0] for b in BAD])
def test_a_bad_command_sends_nothing_and_the_server_serves_on(standin, line, outcome):
    before = standin.connect()
    before.send("SOUR:CODE 5,3")
    assert before.ask("*OPC?") == "1"
    frames = len(standin.frames())

    client = standin.connect()
    client.send(line)
    if outcome == "closed":
        assert client.closed_by_peer()
    elif outcome == "client closes":
        client.close()
    else:
        assert client.ask("SYST:ERR?").startswith(f"{outcome},\"")
        assert client.ask("SYST:ERR?") == '0,"No error"'
        assert client.ask("*OPC?") == "1"

    assert before.ask("*OPC?") == "1"
    assert before.ask("SOUR:CODE? 5") == "3"
    assert len(standin.frames()) == frames


def test_four_clients_at_once(standin):
    per_client = 25
    answers = {}

    def client(k):
        c = standin.connect()
        # Everything sent first, then every answer read: the server interleaves the clients.
        for i in range(per_client):
            c.send(f"SOUR:CODE {k * 64 + i + 1},{k * 100 + i + 1};CODE? {k * 64 + i + 1}")
        answers[k] = [c.line() for _ in range(per_client)]
        c.close()

    threads = [threading.Thread(target=client, args=(k,)) for k in range(4)]
    for t in threads:
        t.start()
    for t in threads:
        t.join(timeout=60)
    assert not any(t.is_alive() for t in threads)
    for k in range(4):
        assert answers[k] == [str(k * 100 + i + 1) for i in range(per_client)]

    assert standin.stop() == 0
    frames = standin.frames()
    assert len(frames) == 4 * per_client and all(f.ok and f.type == 3 for f in frames)
    # Each frame is the one before with one channel changed: every command applied once.
    applied = []
    previous = [0] * 256
    for f in frames:
        changed = [(ch + 1, code) for ch, code in enumerate(f.codes) if code != previous[ch]]
        assert len(changed) == 1
        applied += changed
        previous = f.codes
    assert sorted(applied) == sorted((k * 64 + i + 1, k * 100 + i + 1)
                                     for k in range(4) for i in range(per_client))


def test_a_peer_outside_allow_is_closed_at_once(tmp_path):
    server = Server(tmp_path, "--allow", "127.0.0.1/32")
    outside = server.connect(source="127.0.0.2")
    outside.send("SOUR:CODE 1,5")
    assert outside.closed_by_peer()
    inside = server.connect(source="127.0.0.1")
    assert inside.ask("SOUR:CODE? 1") == "0"
    inside.close()
    assert server.stop() == 0
    assert "refused 127.0.0.2:" in server.stderr()
    assert server.frames() == []


def test_listening_beyond_loopback_needs_allow(tmp_path):
    done = subprocess.run([os.environ["KR508CTL"], "serve", "--listen", "0.0.0.0:0"],
                          cwd=tmp_path, capture_output=True, text=True, timeout=30,
                          env=fresh_state(tmp_path / "elsewhere"))
    assert done.returncode == 2 and "--allow" in done.stderr
    assert list(tmp_path.iterdir()) == []  # no UART opened, no recording started


def test_sigint_stops_the_server_too(standin):
    c = standin.connect()
    assert c.ask("SOUR:CODE:ALL 9;*OPC?") == "1"
    standin.proc.send_signal(signal.SIGINT)
    assert standin.proc.wait(timeout=10) == 0
    assert c.closed_by_peer()
    assert [f.codes for f in standin.frames()] == [[9] * 256]


CHANNELS = {
    "defaults": {"volts_per_code": 0.01, "volts_at_zero": 0.0},
    "channels": {"1": {"min": 0, "max": 800, "max_step": 100, "step_ms": 20}},
}


@pytest.fixture
def mapped(tmp_path):
    (tmp_path / "channels.json").write_text(json.dumps(CHANNELS))
    server = Server(tmp_path, "--channels", "channels.json")
    yield server
    server.stop()


@pytest.mark.parametrize("where", ["option", "environment"])
def test_a_code_above_the_map_is_refused_and_nothing_sent(tmp_path, where):
    (tmp_path / "channels.json").write_text(json.dumps(CHANNELS))
    if where == "option":
        server = Server(tmp_path, "--channels", "channels.json")
    else:
        server = Server(tmp_path, env={"KR508_CHANNELS": "channels.json"})
    c = server.connect()
    c.send("SOUR:CODE:ALL 900")  # channel 1 may not go above 800
    assert c.ask("SYST:ERR?").startswith('-222,"')
    assert c.ask("*OPC?") == "1"
    assert server.frames() == []
    assert server.stop() == 0


def test_opc_answers_once_every_frame_of_a_ramp_is_recorded(mapped):
    c = mapped.connect()
    # Channel 1 moves by at most 100 a frame: 0 to 500 is five frames, 20 ms apart.
    c.send("SOUR:CODE 1,500")
    assert c.ask("*OPC?") == "1"
    assert [f.codes[0] for f in mapped.frames()] == [100, 200, 300, 400, 500]
    assert c.ask("SOUR:VOLT? 1") == "5"
    c.send("SOUR:VOLT 2,1.23")
    assert c.ask("SOUR:CODE? 2;SYST:ERR?") == '123;0,"No error"'
    c.send("SOUR:CODE 1,801")  # above the channel's max: refused whole
    assert c.ask("SYST:ERR?").startswith('-222,"')
    assert len(mapped.frames()) == 6


def test_a_client_gone_mid_ramp_leaves_the_ramp_whole(mapped):
    gone = mapped.connect()
    gone.send("SOUR:CODE 1,800")  # eight frames, 140 ms of waits
    gone.close()
    other = mapped.connect()
    assert other.ask("*OPC?") == "1"
    assert [f.codes[0] for f in mapped.frames()] == [100 * k for k in range(1, 9)]
    assert other.ask("SOUR:CODE? 1") == "800"


def test_sav_and_rcl_ramp_back_within_max_step(tmp_path):
    (tmp_path / "channels.json").write_text(json.dumps(CHANNELS))
    board = Board()
    server = Server(tmp_path, "--channels", "channels.json", "--port", board.path)
    try:
        c = server.connect()
        c.send("SOUR:CODE 1,300")
        assert c.ask("*OPC?") == "1"
        c.send("*SAV 1")
        assert c.ask("SYST:ERR?") == '0,"No error"'
        assert (tmp_path / "data" / "kr508" / "presets" / "slot1.json").exists()
        c.send("SOUR:CODE 1,700")
        assert c.ask("MEM:DIFF? \"slot1\"") == "1,400,4,60"
        before = len(server.frames())
        # Back from 700 to 300 by at most 100 a frame; *OPC? answers once it is there.
        assert c.ask("*RCL 1;*OPC?") == "1"
        assert [f.codes[0] for f in server.frames()[before:]] == [600, 500, 400, 300]
        assert c.ask("SOUR:CODE? 1;MEM:CAT?") == '300;"slot1"'
        # A preset above the channel's max is refused whole; nothing is sent.
        assert c.ask('MEM:SAVE "high";*OPC?') == "1"
        saved = json.loads((tmp_path / "data/kr508/presets/high.json").read_text())
        saved["codes"][0] = 801
        (tmp_path / "data/kr508/presets/high.json").write_text(json.dumps(saved))
        sent = len(server.frames())
        c.send('MEM:REC "high"')
        error = c.ask("SYST:ERR?")
        assert error.startswith('-222,"') and "channel 1: 801 above its max 800" in error
        assert len(server.frames()) == sent
        # The JSON framing means the same.
        j = server.connect("json")
        j.send(json.dumps({"id": 1, "command": "MEMory:CATalog?"}))
        assert json.loads(j.line()) == {"id": 1, "result": ["high", "slot1"]}
    finally:
        server.stop()
        held = board.stop()
    assert held == [300] + [0] * 255


def test_sigterm_mid_ramp_finishes_the_frame_in_flight(tmp_path):
    (tmp_path / "slow.json").write_text(json.dumps(
        {"channels": {"1": {"max_step": 100, "step_ms": 200}}}))
    server = Server(tmp_path, "--channels", "slow.json")
    c = server.connect()
    c.send("SOUR:CODE 1,800")  # eight frames, 1.4 s of waits
    for _ in range(200):
        if server.frames():
            break
        time.sleep(0.01)
    server.proc.send_signal(signal.SIGTERM)
    assert server.proc.wait(timeout=10) == 0
    frames = server.frames()
    # Stopped between two frames: every frame recorded whole, the ramp short of its end.
    assert 1 <= len(frames) < 8 and all(f.ok for f in frames)
    assert [f.codes[0] for f in frames] == [100 * k for k in range(1, len(frames) + 1)]
    server.stop()


STOPS = [
    ("ABORt from another client", "other", "scpi", "ABOR"),
    ("*RST from another client", "other", "scpi", "*RST"),
    ("ABORt from the client itself", "self", "scpi", "abort"),
    ("ABORt on the JSON socket", "other", "json", '{"id": 1, "command": "ABORt"}'),
]


@pytest.mark.parametrize("who, framing, line", [s[1:] for s in STOPS], ids=[s[0] for s in STOPS])
def test_a_stop_ends_a_ramp_of_minute_waits_after_its_frame(tmp_path, who, framing, line):
    (tmp_path / "slow.json").write_text(json.dumps(
        {"defaults": {"max_step": 50, "step_ms": 60000}}))
    server = Server(tmp_path, "--channels", "slow.json")
    ramping = server.connect(timeout=10)  # far below the minute to the next frame
    ramping.send("SOUR:CODE:ALL 500;*OPC?")  # ten frames: one now, the next a minute later
    for _ in range(500):
        if server.frames():
            break
        time.sleep(0.01)
    stopper = ramping if who == "self" else server.connect(framing)
    stopper.send(line)
    # The ramp's line ends with its first frame the last: *OPC? answers, the error says where.
    assert ramping.line() == "1"
    if framing == "json":
        assert json.loads(stopper.line()) == {"id": 1, "result": []}
    error = ramping.ask("SYST:ERR?")
    assert error.startswith('-200,"Execution error; stopped after frame 1 of 10'), error
    assert ramping.ask("SOUR:CODE? 256") == "50"
    assert [f.codes[0] for f in server.frames()] == [50]
    assert server.stop() == 0


def test_sigterm_ends_a_ramp_of_minute_waits_at_once(tmp_path):
    (tmp_path / "slow.json").write_text(json.dumps(
        {"defaults": {"max_step": 50, "step_ms": 60000}}))
    server = Server(tmp_path, "--channels", "slow.json")
    c = server.connect()
    c.send("SOUR:CODE:ALL 500")
    for _ in range(500):
        if server.frames():
            break
        time.sleep(0.01)
    server.proc.send_signal(signal.SIGTERM)
    # Bounded far below the minute to the next frame.
    assert server.proc.wait(timeout=10) == 0
    assert [f.codes[0] for f in server.frames()] == [50]
    server.stop()


def test_a_client_closed_mid_line_leaves_its_errors_behind(mapped):
    gone = mapped.connect()
    # Five frames to 500, then 900 over the channel's max: refused after its client has gone.
    gone.send("SOUR:CODE 1,500;SOUR:CODE 1,900")
    gone.close()
    other = mapped.connect()
    assert other.ask("*OPC?;SYST:ERR?") == '1;0,"No error"'
    assert [f.codes[0] for f in mapped.frames()] == [100, 200, 300, 400, 500]
    assert other.ask("SOUR:CODE? 1") == "500"


def resident_mib(pid):
    with open(f"/proc/{pid}/status") as status:
        for line in status:
            if line.startswith("VmRSS:"):
                return int(line.split()[1]) / 1024
    raise AssertionError("no VmRSS")


# The bound docs/remote.md states for what waits, with the connections' buffers.
MEMORY_BOUND_MIB = 64


def test_reconnecting_clients_stay_within_the_memory_bound(tmp_path):
    # 80 frames 100 ms apart: eight seconds in which every line waits.
    (tmp_path / "slow.json").write_text(json.dumps(
        {"channels": {"1": {"max_step": 10, "step_ms": 100}}}))
    server = Server(tmp_path, "--channels", "slow.json")
    idle = resident_mib(server.proc.pid)
    ramp = server.connect()
    ramp.send("SOUR:CODE 1,800")
    line = ("*WAI" + " " * 64995 + "\n").encode()  # 65,000 bytes
    most = idle
    fresh = []
    for k in range(36):
        flood = server.connect()
        try:
            for _ in range(4000):
                flood.sock.sendall(line)
        except OSError:
            pass  # closed by the server: over its budget
        flood.close()
        most = max(most, resident_mib(server.proc.pid))
        if k % 12 == 11:
            client = server.connect()
            client.send("*OPC?")
            fresh.append(client)
    assert len(server.frames()) < 80, "the ramp ended before the flood did"
    assert most - idle < MEMORY_BOUND_MIB, (idle, most)
    for client in fresh:
        assert client.line() == "1"
    assert ramp.ask("SOUR:CODE? 1") == "800"
    assert [f.codes[0] for f in server.frames()] == [10 * k for k in range(1, 81)]
    assert "dropped" in server.stderr()
    assert server.stop() == 0
