"""kr508.Board: the board from Python in-process, on the stand-in and on kr508-board over a
pseudo-terminal; what reached the board read from the stand-in and the recording file."""

import json
import os
import threading
import time

import pytest

import kr508
from remote_support import Board as PtyBoard


@pytest.fixture(autouse=True)
def fresh_board_state(tmp_path, monkeypatch):
    """Each test's board starts unseen, at 0: its state file in a folder of its own, and no
    preset."""
    monkeypatch.setenv("XDG_STATE_HOME", str(tmp_path / "state"))
    monkeypatch.setenv("XDG_DATA_HOME", str(tmp_path / "data"))


def outputs(sim):
    return [sim.lib.ch347sim_code(0, ch) for ch in range(1, 257)]


def frames(board):
    return [r for r in kr508.read_recording(board.record_file) if r.kind == "frame"]


def test_codes_in_every_form_reach_the_board(sim):
    np = pytest.importorskip("numpy")
    table = [(3 * i) % 1024 for i in range(256)]
    with kr508.Board(bridge=0) as board:
        board.set_codes(512)
        assert outputs(sim) == [512] * 256
        for form in (table, [table[r * 16:r * 16 + 16] for r in range(16)],
                     np.array(table, dtype=np.int32).reshape(16, 16)):
            board.set_codes([0] * 256)
            board.set_codes(form)
            assert outputs(sim) == table and board.codes == table
        board.set_code(256, 1023)
        assert outputs(sim)[255] == 1023 and board.codes[:255] == table[:255]
        sent = frames(board)
        board.zero()
        assert outputs(sim) == [0] * 256 and board.codes == [0] * 256
        sent = frames(board)
    assert [f.type for f in sent] == [2, 3, 3, 3, 3, 3, 3, 3, 1]
    assert all(f.ok for f in sent)


def test_registers_configured_and_read_back(sim):
    with kr508.Board() as board:
        board.set_code(17, 700)
        board.configure_registers(3, channel=17, en_tadc=1, fbk_en=1, trig_tadc=1, icon18=9,
                                  n_clkdiv18=2)
        regs = board.read_registers(3)
    assert list(regs) == ["CH_TEST", "EN_TADC", "FBK_EN", "TEMPTEST_EN", "TEST_TADC",
                          "TRIG_TADC", "N_CLKDIV18", "ICON18", "VCON", "EOC", "ADC_OUT", "D_FB"]
    assert regs == {"CH_TEST": 17, "EN_TADC": 1, "FBK_EN": 1, "TEMPTEST_EN": 0, "TEST_TADC": 0,
                    "TRIG_TADC": 1, "N_CLKDIV18": 2, "ICON18": 9, "VCON": 0, "EOC": 1,
                    "ADC_OUT": 700, "D_FB": 700}


@pytest.mark.parametrize("call, error", [
    (lambda b: b.set_codes(1024), ValueError),
    (lambda b: b.set_codes([1] * 255), ValueError),
    (lambda b: b.set_codes([1] * 257), ValueError),
    (lambda b: b.set_codes([1.5] * 256), TypeError),
    (lambda b: b.set_codes("512"), TypeError),
    (lambda b: b.set_code(0, 5), ValueError),
    (lambda b: b.set_code(257, 5), ValueError),
    (lambda b: b.set_code(1, -1), ValueError),
    (lambda b: b.configure_registers(21), ValueError),
    (lambda b: b.configure_registers(1, icon18=16), ValueError),
    (lambda b: b.configure_registers(1, colour=1), TypeError),
    (lambda b: b.read_registers(0), ValueError),
], ids=["code 1024", "255 codes", "257 codes", "floats", "text", "channel 0", "channel 257",
        "code -1", "dac 21", "icon18 16", "unknown field", "read dac 0"])
def test_bad_arguments_send_nothing(sim, call, error):
    with kr508.Board() as board:
        with pytest.raises(error):
            call(board)
        assert frames(board) == []
    assert sim.lib.ch347sim_frames(0, 1) == 0


def test_faults_are_errors_with_their_kind(sim, tmp_path):
    with pytest.raises(kr508.Error) as e:
        kr508.Board(bridge=3)
    assert isinstance(e.value, OSError) and e.value.kind == "no-device"
    (tmp_path / "map.json").write_text(json.dumps({"channels": {"1": {"max": 100}}}))
    board = kr508.Board(channels=tmp_path / "map.json")
    with pytest.raises(kr508.Error) as e:
        board.set_code(1, 101)
    assert e.value.kind == "refused" and "channel 1" in str(e.value)
    assert frames(board) == []
    board.close()
    with pytest.raises(kr508.Error) as e:
        board.set_code(1, 5)
    assert e.value.kind == "not-open"
    (tmp_path / "bad.json").write_text("{")
    with pytest.raises(kr508.Error):
        kr508.Board(channels=str(tmp_path / "bad.json"))


@pytest.mark.parametrize("call", [
    lambda b: b.set_code(17, 900),
    lambda b: b.set_codes(900),
    lambda b: b.set_codes([0] * 16 + [900] + [0] * 239),
], ids=["one channel", "same value", "a table"])
def test_a_code_above_the_map_sends_nothing(sim, tmp_path, call):
    (tmp_path / "map.json").write_text(json.dumps({"channels": {"17": {"max": 800}}}))
    with kr508.Board(channels=str(tmp_path / "map.json")) as board:
        with pytest.raises(kr508.Error) as e:
            call(board)
        assert e.value.kind == "refused" and "900 above its max 800" in str(e.value)
        assert frames(board) == []
        assert board.codes[16] == 0
    assert sim.lib.ch347sim_frames(0, 1) == 0
    assert outputs(sim)[16] == 0


def test_a_ramp_lets_other_threads_run(sim, tmp_path):
    (tmp_path / "map.json").write_text(json.dumps(
        {"channels": {"1": {"max_step": 100, "step_ms": 30}}}))
    ticks = []
    stop = threading.Event()

    def tick():
        while not stop.is_set():
            ticks.append(time.monotonic())
            time.sleep(0.005)

    with kr508.Board(channels=str(tmp_path / "map.json")) as board:
        t = threading.Thread(target=tick)
        t.start()
        start = time.monotonic()
        board.set_code(1, 800)  # eight frames, seven waits of 30 ms
        end = time.monotonic()
        stop.set()
        t.join(timeout=10)
        sent = frames(board)
    assert [f.codes[0] for f in sent] == [100 * k for k in range(1, 9)]
    assert sum(start < s < end for s in ticks) >= 5  # the GIL was free meanwhile


def test_presets_saved_compared_and_applied_through_the_gate(sim, tmp_path):
    (tmp_path / "map.json").write_text(json.dumps(
        {"defaults": {"max": 800, "max_step": 50, "step_ms": 10, "volts_per_code": 0.01}}))
    with kr508.Board(channels=str(tmp_path / "map.json")) as board:
        board.set_codes(300)
        path = board.save_preset("rest", note="after cool-down")
        assert path == str(tmp_path / "data/kr508/presets/rest.json")
        saved = json.loads(open(path).read())
        assert saved["codes"] == [300] * 256 and saved["origin"]["note"] == "after cool-down"
        board.set_codes(600)
        diff = board.diff_preset("rest")
        assert not diff["equal"] and len(diff["changes"]) == 256
        assert diff["changes"][0] == {"channel": 1, "from": 600, "to": 300,
                                      "from_volts": 6.0, "to_volts": 3.0}
        assert (diff["largest_step"], diff["frames"], diff["ms"]) == (300, 6, 50)
        before = len(frames(board))
        assert board.apply_preset("rest", dry_run=True)["frames"] == 6
        assert len(frames(board)) == before and outputs(sim) == [600] * 256
        board.apply_preset("rest")
        sent = [f.codes[0] for f in frames(board)[before:]]
        assert sent == [550, 500, 450, 400, 350, 300] and outputs(sim) == [300] * 256
        assert board.diff_preset("rest")["equal"]
        # Above the map's max: refused whole, naming the channel.
        saved["codes"][9] = 900
        (tmp_path / "hot.json").write_text(json.dumps(saved))
        with pytest.raises(kr508.Error) as refused:
            board.apply_preset(str(tmp_path / "hot.json"))
        assert refused.value.kind == "refused" and "channel 10: 900 above its max 800" in str(
            refused.value)
        assert outputs(sim) == [300] * 256
        with pytest.raises(ValueError):
            board.save_preset("../x")


@pytest.mark.skipif("KR508_BOARD" not in os.environ, reason="no kr508-board")
def test_a_system_port_over_a_pty(tmp_path, monkeypatch):
    monkeypatch.chdir(tmp_path)
    pty = PtyBoard()
    try:
        with kr508.Board(port=pty.path) as board:
            assert board.identity == pty.path
            board.set_codes(list(range(256)))
            board.configure_registers(2, channel=9, en_tadc=1)
            assert board.read_registers(2)["ADC_OUT"] == 8
    finally:
        held = pty.stop()
    assert held == list(range(256))
