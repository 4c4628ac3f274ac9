"""The kr508 module: recording files and frames read back."""

import datetime
import json
import os
import pathlib
import random
import re
import shutil
import subprocess

import pytest

import kr508

# The first frame of the service's worked example ("zero parameters" to all DACs, counter 1),
# as its recording line shows it: header sum D9, CRC D5 80, frame sum 07.
WORKED = bytes.fromhex("9fe401aaaa" + "00" * 9 + "01d9" + "00") + bytes(320) + \
    bytes.fromhex("d58007")
TIME = "2024-01-02 03:04:05"
DECODE_JSON_KEYS = {"file", "line", "time", "direction", "type", "p0", "p1", "counter", "mode",
                    "header_sum_ok", "crc_ok", "frame_sum_ok", "codes"}
# What the journal beside a file the program wrote adds to a frame's keys.
JOURNAL_KEYS = {"time_ms", "session", "written"}


def hex_line(data, time=TIME, tag=" tx data: "):
    return time + tag + " ".join(f"{b:02X}" for b in data)


def flipped(data, at):
    """One byte one higher; the frame sum (byte 339, over bytes 0 to 338) follows it, so that
    only the check of that byte fails."""
    data = bytearray(data)
    data[at] = (data[at] + 1) % 256
    if at != 339:
        data[339] = (data[339] + 1) % 256
    return bytes(data)


@pytest.fixture(scope="module")
def written(tmp_path_factory, sim_library):
    """A recording file the command service wrote, with the frames it put on the wire."""
    where = tmp_path_factory.mktemp("recording")
    env = dict(os.environ, QT_QPA_PLATFORM="offscreen")
    out = subprocess.run([os.environ["KR508_RECORDING_WRITER"]], cwd=where, env=env, check=True,
                         capture_output=True, text=True, timeout=60).stdout.splitlines()
    name = out[0].split(" ", 1)[1]
    frames = [bytes.fromhex(l.split()[1]) for l in out if l.startswith("frame ")]
    tables = [[int(c) for c in l.split()[1:]] for l in out if l.startswith("codes ")]
    return where / name, frames, tables


# -- files the program wrote ------------------------------------------------------------------

def test_every_frame_the_service_sent_reads_back(written):
    path, frames, tables = written
    records = list(kr508.read_recording(path))
    assert len(frames) == 6 and len(records) == 6
    for n, (record, frame, table) in enumerate(zip(records, frames, tables), 1):
        assert (record.kind, record.direction, record.error, record.ok) == ("frame", "tx", None,
                                                                           True)
        assert record.line == n and record.file == str(path)
        assert record.bytes == frame
        assert (record.type, record.p0, record.p1, record.counter) == \
            (frame[2], frame[3], frame[4], frame[14])
        assert record.codes == table
        assert record.missing_frames == 0
    # What was sent, in order: type, group and subgroup selectors.
    assert [(r.type, r.p0, r.p1) for r in records[:4]] == \
        [(1, 0xAA, 0xAA), (2, 0xAA, 0xAA), (3, 3, 7), (2, 1, 2)]
    assert [r.mode for r in records[1:3]] == [1, 2]  # type - 1 for the value commands
    assert [r.counter for r in records] == [(records[0].counter + i) % 256 for i in range(6)]


def test_the_codes_grid_is_row_major(written):
    path, _, _ = written
    record = list(kr508.read_recording(path))[2]
    grid = kr508.codes_grid(record)
    assert len(grid) == 16 and all(len(row) == 16 for row in grid)
    for row in range(16):
        for column in range(16):
            channel = row * 16 + column + 1
            assert grid[row][column] == (channel * 37) % 1024
    assert kr508.codes_grid(record.as_dict()) == grid
    assert kr508.codes_grid(record.codes) == grid


def test_as_dict_has_the_keys_of_decode_json(written):
    path, _, _ = written
    record = next(iter(kr508.read_recording(path)))
    d = record.as_dict()
    assert set(d) == DECODE_JSON_KEYS | JOURNAL_KEYS
    assert (d["file"], d["line"], d["direction"], d["crc_ok"]) == (str(path), 1, "tx", True)
    assert d["codes"] == record.codes


def test_the_journal_gives_datetimes_to_the_millisecond(written, tmp_path):
    path, _, _ = written
    records = list(kr508.read_recording(path))
    assert all(r.written is True and r.session == 1 for r in records)
    for r in records:
        assert isinstance(r.timestamp, datetime.datetime)
        assert r.time_ms.startswith(r.time) and len(r.time_ms) == len(r.time) + 4
        assert r.timestamp == datetime.datetime.fromisoformat(r.time_ms)
    assert [r.timestamp for r in records] == sorted(r.timestamp for r in records)
    # The same lines without their journal: the line's own second, nothing known of sending.
    alone = tmp_path / path.name
    alone.write_bytes(path.read_bytes())
    bare = list(kr508.read_recording(alone))
    assert [r.timestamp for r in bare] == \
        [datetime.datetime.fromisoformat(r.time) for r in records]
    assert all(r.written is None and r.session is None and r.time_ms is None for r in bare)


def test_to_numpy_of_codes_and_fields(written, tmp_path):
    np = pytest.importorskip("numpy")
    path, _, tables = written
    frame = list(kr508.read_recording(path))[2]
    codes = frame.to_numpy()
    assert codes.dtype == np.uint16 and codes.shape == (256,)
    assert codes.tolist() == tables[2]
    reply = tmp_path / "reply.txt"
    reply.write_text(hex_line(bytes.fromhex("12834567A9E700"), tag=" rx data: ") + "\n")
    fields = next(iter(kr508.read_recording(reply))).to_numpy()
    # The worked decode of 12 83 45 67 A9 E7 00.
    assert (int(fields["CH_TEST"]), int(fields["ADC_OUT"]), int(fields["D_FB"]),
            int(fields["ICON18"])) == (359, 837, 18, 9)
    with pytest.raises(ValueError):
        next(iter(kr508.read_recording(path, codes=False))).to_numpy()


def test_without_codes(written):
    path, _, _ = written
    record = next(iter(kr508.read_recording(path, codes=False)))
    assert record.codes is None and "codes" not in record.as_dict()
    with pytest.raises(ValueError):
        kr508.codes_grid(record)


def test_records_held_while_reading_keep_their_own_line(written):
    # A record let go of takes the next line; one still held must not.
    path, _, _ = written
    held = list(kr508.read_recording(path))
    one_by_one = [(r.line, r.counter, r.codes, r.as_dict()) for r in kr508.read_recording(path)]
    assert len({r.line for r in held}) == len(held) > 1
    assert [(r.line, r.counter, r.codes, r.as_dict()) for r in held] == one_by_one


# -- malformed files --------------------------------------------------------------------------

GOOD = hex_line(WORKED)

# Lines of a file after a good first line and before a good last one: whether each is a
# record (None: skipped), and what is wrong with it.
LINES = [
    pytest.param(GOOD[:-4], "malformed", id="truncated hex"),
    pytest.param(GOOD + "0", "malformed", id="odd digit count"),
    pytest.param(hex_line(WORKED[:339]), "malformed", id="339 bytes"),
    pytest.param(hex_line(WORKED, tag=" tz data: "), "malformed", id="wrong direction word"),
    pytest.param(hex_line(WORKED, time="2024-13-02 03:04:05"), "malformed", id="bad time"),
    pytest.param(hex_line(WORKED).replace(" 00", " G0", 1), "malformed", id="not hex"),
    pytest.param("\x00\xff garbage", "malformed", id="binary garbage"),
    pytest.param(hex_line(flipped(WORKED, 337)), "crc", id="CRC flipped"),
    pytest.param(hex_line(flipped(WORKED, 339)), "frame_sum", id="frame sum flipped"),
    pytest.param(hex_line(flipped(WORKED, 15)), "header_sum", id="header sum flipped"),
    pytest.param("", None, id="blank line"),
    pytest.param("   ", None, id="blanks only"),
    pytest.param(GOOD + "\r", "good", id="CRLF"),
]


@pytest.mark.parametrize("line, what", LINES)
def test_a_bad_line_becomes_a_record_and_reading_goes_on(line, what, tmp_path):
    path = tmp_path / "mixed.txt"
    path.write_bytes((GOOD + "\n" + line + "\n" + GOOD + "\n").encode("latin-1"))
    records = list(kr508.read_recording(path))
    assert records[0].ok and records[-1].ok
    assert records[-1].line == 3
    if what is None:
        assert len(records) == 2
        return
    (record,) = records[1:-1]
    assert record.line == 2
    if what == "malformed":
        assert record.kind == "malformed" and not record.ok
        assert isinstance(record.error, str) and record.error
        assert record.type is None and record.codes is None and record.time is None
        assert set(record.as_dict()) == {"file", "line", "error"}
    else:
        assert record.kind == "frame" and record.error is None
        checks = {"header_sum": record.header_sum_ok, "crc": record.crc_ok,
                  "frame_sum": record.frame_sum_ok}
        assert record.ok == (what == "good")
        assert [k for k, ok in checks.items() if not ok] == ([] if what == "good" else [what])


def test_receive_lines(tmp_path):
    path = tmp_path / "rx.txt"
    path.write_text(hex_line(bytes([0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07]), tag=" rx data: ")
                    + "\n" + hex_line(b"\x01", tag=" rx data: ") + "\n")
    reply, short = kr508.read_recording(path)
    assert (reply.kind, reply.direction, reply.ok) == ("register_reply", "rx", True)
    assert set(reply.fields) == {"EN_TADC", "N_CLKDIV18", "VCON", "CH_TEST", "FBK_EN",
                                 "TEMPTEST_EN", "TRIG_TADC", "TEST_TADC", "ICON18", "ADC_OUT",
                                 "EOC", "D_FB"}
    assert reply.as_dict()["fields"] == reply.fields
    assert reply.type is None and reply.codes is None
    assert (short.kind, short.bytes) == ("received", b"\x01")


def test_register_fields_name_a_reply_in_its_order(tmp_path):
    path = tmp_path / "rx.txt"
    path.write_text(hex_line(bytes.fromhex("12 83 45 67 A9 E7 00"), tag=" rx data: ") + "\n")
    reply = next(iter(kr508.read_recording(path)))
    assert kr508.register_fields() == (
        "CH_TEST", "EN_TADC", "FBK_EN", "TEMPTEST_EN", "TEST_TADC", "TRIG_TADC", "N_CLKDIV18",
        "ICON18", "VCON", "EOC", "ADC_OUT", "D_FB")
    assert tuple(reply.fields) == kr508.register_fields()
    assert reply.to_numpy().dtype.names == kr508.register_fields()


def test_counter_gaps_are_counted(tmp_path):
    later = bytearray(WORKED)
    later[14] = 4  # three frames (2, 3, 4 less one) left out after counter 1
    path = tmp_path / "gap.txt"
    path.write_text(GOOD + "\n" + hex_line(bytes(later)) + "\n")
    first, second = kr508.read_recording(path)
    assert (first.missing_frames, second.missing_frames) == (0, 2)
    assert second.as_dict()["missing_frames"] == 2


def test_a_last_line_without_line_end_is_read(tmp_path):
    path = tmp_path / "open.txt"
    path.write_text(GOOD)
    assert [r.ok for r in kr508.read_recording(path)] == [True]


def test_a_path_given_as_bytes_is_named_as_text(tmp_path):
    path = tmp_path / "bytes.txt"
    path.write_text(GOOD + "\n")
    (record,) = kr508.read_recording(os.fsencode(path))
    assert record.file == str(path)


@pytest.mark.parametrize("name", ["rec_\U0001F600.txt", "\U00020000\u8bb0\u5f55.txt"],
                         ids=["emoji", "CJK extension B"])
def test_a_name_outside_the_bmp_round_trips(name, tmp_path):
    """Characters outside the Basic Multilingual Plane come back whole, not as "??", from the
    module and from kr508ctl decode --json alike."""
    path = tmp_path / name
    path.write_text(GOOD + "\n" + GOOD[:-4] + "\n")
    records = list(kr508.read_recording(path, codes=False))
    assert [r.file for r in records] == [str(path)] * 2
    assert [r.as_dict()["file"] for r in records] == [str(path)] * 2
    if "KR508CTL" not in os.environ:
        return
    done = subprocess.run([os.environ["KR508CTL"], "decode", "--json", str(path)],
                          capture_output=True, timeout=60,
                          env=dict(os.environ, QT_QPA_PLATFORM="offscreen"))
    assert "\U0001F600".encode() in done.stdout or "\U00020000".encode() in done.stdout
    decoded = [json.loads(line) for line in done.stdout.decode().splitlines()]
    assert [d["file"] for d in decoded] == [str(path)] * 2
    assert decoded == [r.as_dict() for r in records]


def test_an_empty_file_has_no_records(tmp_path):
    path = tmp_path / "empty.txt"
    path.write_bytes(b"")
    assert list(kr508.read_recording(str(path))) == []


@pytest.mark.parametrize("make, error", [
    pytest.param(lambda p: p / "missing.txt", FileNotFoundError, id="missing"),
    pytest.param(lambda p: p, IsADirectoryError, id="directory"),
])
def test_a_file_that_cannot_be_read_raises_oserror(make, error, tmp_path):
    with pytest.raises(error):
        list(kr508.read_recording(make(tmp_path)))


@pytest.mark.parametrize("name", [
    pytest.param("rec.txt\0other", id="text"),
    pytest.param(b"rec.txt\0other", id="bytes"),
])
def test_a_path_holding_a_nul_raises_valueerror_as_open_does(name, tmp_path, monkeypatch):
    monkeypatch.chdir(tmp_path)
    (tmp_path / "rec.txt").write_text(GOOD + "\n")
    with pytest.raises(ValueError) as raised:
        open(name)
    with pytest.raises(ValueError, match=str(raised.value)):
        kr508.read_recording(name)


def test_a_line_too_long_to_decode_keeps_the_later_numbers(tmp_path):
    # 300 MiB of NUL bytes between two lines, as a sparse file: one record with its length.
    path = tmp_path / "long.txt"
    length = 300 << 20
    with open(path, "wb") as f:
        f.write(b"x\n")
        f.seek(length, 1)
        f.write(b"\n" + GOOD.encode() + b"\n")
    records = list(kr508.read_recording(path))
    assert [r.line for r in records] == [1, 2, 3]
    assert records[1].error == (
        f"a line of {length} bytes; a record line has at most 268435456 (256 MiB)")
    assert records[2].ok


def test_the_reader_closes(tmp_path):
    path = tmp_path / "two.txt"
    path.write_text(GOOD + "\n" + GOOD + "\n")
    with kr508.read_recording(path) as reader:
        assert next(reader).line == 1
    assert list(reader) == []


def test_next_and_the_loop_step_the_same_reader(tmp_path):
    path = tmp_path / "three.txt"
    path.write_text("\n".join([GOOD] * 3) + "\n")
    reader = kr508.read_recording(path)
    assert next(reader).line == 1
    assert reader.__next__().line == 2
    assert [r.line for r in reader] == [3]
    for _ in range(2):
        with pytest.raises(StopIteration):
            next(reader)


@pytest.mark.skipif(not hasattr(os, "mkfifo"), reason="no named pipes")
def test_a_pipe_reads_as_the_file_does(mixed_file, tmp_path):
    # A file is read mapped, a pipe (which cannot be) read through: the same records.
    pipe = tmp_path / "pipe.txt"
    os.mkfifo(pipe)
    writer = subprocess.Popen(["cp", str(mixed_file), str(pipe)])
    try:
        piped = [(r.line, r.kind, r.error, r.ok) for r in kr508.read_recording(pipe)]
    finally:
        assert writer.wait(timeout=30) == 0
    assert piped == [(r.line, r.kind, r.error, r.ok) for r in kr508.read_recording(mixed_file)]
    assert len(piped) > 3


@pytest.fixture
def mixed_file(tmp_path):
    path = tmp_path / "mixed.txt"
    later = bytearray(WORKED)
    later[14] = 9
    path.write_bytes("\n".join(p.values[0] for p in LINES).encode("latin-1") + b"\n"
                     + (hex_line(bytes(later)) + "\n").encode()
                     + (hex_line(bytes(range(1, 8)), tag=" rx data: ") + "\n").encode())
    return path


@pytest.mark.parametrize("codes", [True, False], ids=["with codes", "without codes"])
@pytest.mark.parametrize("which", ["written", "mixed"])
def test_records_equal_the_json_of_kr508ctl_decode(which, codes, request):
    if "KR508CTL" not in os.environ:
        pytest.skip("kr508ctl is not built")
    path = request.getfixturevalue("written")[0] if which == "written" else \
        request.getfixturevalue("mixed_file")
    args = [os.environ["KR508CTL"], "decode", "--json"] + (["--codes"] if codes else [])
    done = subprocess.run(args + [str(path)], capture_output=True, text=True, timeout=60,
                          env=dict(os.environ, QT_QPA_PLATFORM="offscreen"))
    expected = [json.loads(line) for line in done.stdout.splitlines()]
    assert expected, done.stderr
    assert [r.as_dict() for r in kr508.read_recording(path, codes=codes)] == expected


# -- one frame --------------------------------------------------------------------------------

def test_decode_frame_of_the_worked_frame():
    record = kr508.decode_frame(WORKED)
    assert (record.kind, record.type, record.p0, record.p1, record.counter, record.mode) == \
        ("frame", 1, 0xAA, 0xAA, 1, 0)
    assert (record.header_sum_ok, record.crc_ok, record.frame_sum_ok, record.ok) == \
        (True, True, True, True)
    assert record.codes == [0] * 256
    assert record.time is None and record.file is None and record.line is None
    assert set(record.as_dict()) == DECODE_JSON_KEYS - {"file", "line", "time"}


@pytest.mark.parametrize("frame", [
    pytest.param(bytearray(WORKED), id="bytearray"),
    pytest.param(memoryview(WORKED), id="memoryview"),
    pytest.param(memoryview(bytes(b for b in WORKED for _ in (0, 1)))[::2], id="strided view"),
])
def test_decode_frame_takes_any_bytes(frame):
    assert kr508.decode_frame(frame).ok


@pytest.mark.parametrize("frame", [
    pytest.param(b"", id="empty"),
    pytest.param(WORKED[:339], id="339 bytes"),
    pytest.param(WORKED + b"\0", id="341 bytes"),
    pytest.param(b"\x9f\xe5" + WORKED[2:], id="wrong header"),
])
def test_decode_frame_of_a_non_frame_gives_an_error_record(frame):
    record = kr508.decode_frame(frame)
    assert record.kind == "malformed" and record.error and not record.ok


@pytest.mark.parametrize("value", ["9F E4", 340, [0] * 340])
def test_decode_frame_wants_bytes(value):
    with pytest.raises(TypeError):
        kr508.decode_frame(value)


@pytest.mark.parametrize("source", [
    pytest.param([1] * 255, id="255 codes"),
    pytest.param({"line": 1}, id="dict without codes"),
    pytest.param(kr508.decode_frame(b""), id="malformed record"),
])
def test_codes_grid_refuses_what_has_no_256_codes(source):
    with pytest.raises(ValueError):
        kr508.codes_grid(source)


def test_help_reads_as_a_manual():
    import pydoc
    text = pydoc.render_doc(kr508, renderer=pydoc.plaintext)
    for words in ("read_recording(path, codes=True)", "decode_frame(frame: bytes)",
                  "codes_grid(record)", "error set", "kr508ctl decode --json", "as_dict()"):
        assert words in text


def test_the_stub_names_what_the_module_has():
    import ast
    stub = pathlib.Path(kr508.__file__).with_name("__init__.pyi")
    tree = ast.parse(stub.read_text())
    names = {n.name for n in tree.body if isinstance(n, (ast.ClassDef, ast.FunctionDef))}
    assert {n for n in dir(kr508) if not n.startswith("_")} == names


# -- files that change or are named in bytes --------------------------------------------------

@pytest.fixture(scope="module")
def large(tmp_path_factory, written):
    """64 MB of the service's lines, more than a decode parses ahead of what it hands out."""
    text = written[0].read_bytes()
    path = tmp_path_factory.mktemp("large") / "large.txt"
    path.write_bytes(text * (64_000_000 // len(text) + 1))
    return path


CUT = re.compile(r"the file got shorter while it was read \((\d+) bytes, was (\d+)\)")
READERS = ["decode", "decode --json", "read_recording"]


def cut_while_read(reader, source, path, to, after):
    """Reads path with reader, cuts the file to `to` bytes once `after` bytes of output (or
    records) came, reads on; returns the exit status (None for the module), the error text and
    the line numbers read."""
    shutil.copyfile(source, path)
    if reader == "read_recording":
        lines = []
        with pytest.raises(OSError) as raised:
            for record in kr508.read_recording(path, codes=False):
                lines.append(record.line)
                if len(lines) == after // 200:
                    os.truncate(path, to)
        return None, str(raised.value), lines
    proc = subprocess.Popen([os.environ["KR508CTL"], *reader.split(), str(path)],
                            stdout=subprocess.PIPE, stderr=subprocess.PIPE)
    # Standard output is a pipe read slowly: the decode waits on it, in the middle of the file.
    out = proc.stdout.read(after)
    os.truncate(path, to)
    out += proc.stdout.read()
    err = proc.stderr.read().decode()
    status = proc.wait(timeout=60)
    if reader == "decode --json":
        lines = [json.loads(line)["line"] for line in out.splitlines()]
    else:
        lines = [int(line.split(b":")[1]) for line in out.splitlines()]
    return status, err, lines


@pytest.mark.skipif("KR508CTL" not in os.environ, reason="kr508ctl not built")
@pytest.mark.parametrize("reader", READERS)
@pytest.mark.parametrize("half", [False, True], ids=["to zero", "to half"])
def test_a_file_cut_while_read_ends_the_read_not_the_process(reader, half, large, tmp_path):
    size = large.stat().st_size
    line_bytes = size / large.read_bytes().count(b"\n")
    rng = random.Random(f"{reader} {half}")
    for turn in range(2):
        to = size // 2 if half else 0
        status, err, lines = cut_while_read(reader, large, tmp_path / "cut.txt", to,
                                            rng.randrange(10_000, 1_000_000))
        assert status in (None, 1), err  # never a signal
        m = CUT.search(err)
        assert m, err
        assert (int(m.group(1)), int(m.group(2))) == (to, size)
        # The records before the cut, in order, none of what the cut took away: those handed
        # out already, and after a cut to half those before it, up to the block the cut fell
        # in (a megabyte at most).
        assert lines == list(range(1, len(lines) + 1))
        assert len(lines) * line_bytes < size
        if half:
            assert to - (1 << 20) - line_bytes < len(lines) * line_bytes <= to


@pytest.mark.parametrize("given", [bytes, os.fsdecode], ids=["bytes", "text"])
def test_a_name_that_is_not_utf8_opens(given, tmp_path):
    path = os.fsencode(tmp_path) + b"/rec\xff.txt"
    with open(path, "wb") as f:
        f.write((GOOD + "\n" + GOOD + "\n").encode())
    shown = str(tmp_path) + "/rec\\xff.txt"
    records = list(kr508.read_recording(given(path)))
    assert [(r.file, r.line, r.ok) for r in records] == [(shown, 1, True), (shown, 2, True)]
    if "KR508CTL" not in os.environ:
        return
    done = subprocess.run([os.environ["KR508CTL"], "decode", "--json", path],
                          capture_output=True, timeout=60)
    assert done.returncode == 0, done.stderr
    assert [json.loads(line)["file"] for line in done.stdout.splitlines()] == [shown] * 2
    done = subprocess.run([os.environ["KR508CTL"], "decode", path + b".missing"],
                          capture_output=True, timeout=60)
    assert done.returncode == 1
    assert b"rec\\xff.txt.missing: No such file" in done.stderr
