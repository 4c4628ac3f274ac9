"""The spibridge module against the CH347 stand-in."""

import array
import ast
import os
import pathlib
import pydoc
import re
import subprocess
import threading

import numpy as np
import pytest

import spibridge

from conftest import PACKET

ALL = 0xAA


def packet(head, fill, last):
    """A 339-byte packet from its first bytes, the byte repeated up to 337, and byte 338."""
    head = bytes.fromhex(head)
    return head + bytes([fill]) * (338 - len(head)) + bytes([last])


# The two packets a new library sends first for these calls, worked out by hand from the
# packet rules: counter 0 then 1, sums over the header and over the whole packet.
WORKED = [
    ((2, ALL, ALL, 512),
     packet("9fe402aaaa" + "00" * 10 + "d9" + "0100" + "0002", 0x00, 0xB5)),
    ((3, 1, 5, [1023] * 256),
     packet("9fe40303" + "05" + "00" * 9 + "01" + "8f" + "4001", 0xFF, 0x1F)),
]


@pytest.fixture
def api(sim):
    with spibridge.SpiApi() as api:
        yield api


@pytest.fixture
def device(api):
    (found,) = api.init_usb_device()
    return found


# -- finding bridges --------------------------------------------------------------------------

def test_devices_are_listed_in_index_order_without_chip_mode_3(sim):
    sim.attach(5)
    sim.attach(3, chip_mode=3)
    with spibridge.SpiApi() as api:
        devices = api.init_usb_device()
    assert [d.index for d in devices] == [0, 5]
    first = devices[0]
    assert isinstance(first.device_id, str) and first.device_id
    assert isinstance(first.product, str) and first.product
    assert isinstance(first.manufacturer, str) and first.manufacturer
    assert isinstance(first.interface_number, int)
    assert isinstance(first.device_path, bytes) and not first.device_path.endswith(b"\0")
    text = repr(first)
    assert text.startswith("Device(index=0, ")
    for value in (first.device_id, first.product, first.device_path):
        assert repr(value) in text


def test_no_bridge_gives_an_empty_list(sim):
    sim.reset()
    with spibridge.SpiApi() as api:
        assert api.init_usb_device() == []


def test_the_module_and_ctypes_share_one_stand_in(sim):
    sim.attach(9)
    with spibridge.SpiApi() as api:
        assert 9 in [d.index for d in api.init_usb_device()]
    assert sim.calls("CH347OpenDevice", 9) >= 1


def test_device_fields_are_read_only(device):
    with pytest.raises(AttributeError):
        device.index = 3


# -- packets ----------------------------------------------------------------------------------

def test_worked_packets(api, device, sim):
    for args, _ in WORKED:
        api.apply(device, *args)
    assert sim.spi_packets(0) == [expected for _, expected in WORKED]


def run_reference(tmp_path, script):
    """Bytes per index that the C++ library wrote for the same script, and its send results."""
    helper = os.environ["KR508_PACKET_REFERENCE"]
    out = subprocess.run([helper], input=script, capture_output=True, text=True, check=True,
                         cwd=tmp_path, timeout=60).stdout.split("\n")
    written = {int(i): bytes.fromhex(h) for i, h in (l.split() for l in out if l[:1].isdigit())}
    results = next(l for l in out if l.startswith("ok"))[3:]
    return written, results


# Scripts of calls, each run once by the C++ library and once through the module.
SCRIPTS = {
    "single codes, counter and sums": [
        ("send", 0, 2, ALL, ALL, [0]), ("send", 0, 2, 1, 3, [1023]), ("send", 0, 2, 2, 5, [512]),
    ],
    "command 3 forces group 3": [("send", 0, 3, 1, 5, [7]), ("send", 0, 2, 1, 5, [7])],
    "table then single code": [
        ("send", 0, 3, 3, 20, list(range(256))), ("send", 0, 2, ALL, ALL, [513]),
    ],
    "every code of 10 bits in a table": [("send", 0, 3, 3, 1, list(range(0, 1024, 4)))],
    "two bridges share the counter": [
        ("attach", 4), ("send", 4, 2, ALL, ALL, [1]), ("send", 0, 2, ALL, ALL, [2]),
    ],
    "failed chip select keeps the counter": [
        ("fail", "CH347SPI_SetChipSelect", 1), ("send", 0, 2, ALL, ALL, [1]),
        ("send", 0, 2, ALL, ALL, [2]),
    ],
    "failed transfer advances the counter": [
        ("fail", "CH347SPI_WriteRead", 1), ("send", 0, 2, ALL, ALL, [1]),
        ("send", 0, 2, ALL, ALL, [2]),
    ],
    "counter wraps after 256 sends": [("send", 0, 2, ALL, ALL, [n]) for n in range(258)],
}


@pytest.mark.parametrize("name", SCRIPTS)
def test_packets_equal_the_cpp_library(name, sim, tmp_path):
    steps = SCRIPTS[name]
    attach = [s for s in steps if s[0] == "attach"]
    lines = ["attach 0"] + [f"attach {s[1]}" for s in attach] + ["init"]
    for step in steps:
        if step[0] == "fail":
            lines.append(f"fail {step[1]} {step[2]}")
        elif step[0] == "send":
            lines.append("send " + " ".join(map(str, step[1:5] + tuple(step[5]))))
    expected, expected_results = run_reference(tmp_path, "\n".join(lines) + "\n")

    for step in attach:
        sim.attach(step[1])
    results = ""
    with spibridge.SpiApi() as api:
        api.init_usb_device()
        for step in steps:
            if step[0] == "fail":
                sim.fail(step[1], step[2])
            elif step[0] == "send":
                values = step[5][0] if len(step[5]) == 1 else step[5]
                try:
                    api.apply(*step[1:5], values)
                    results += "1"
                except spibridge.Error:
                    results += "0"
    assert results == expected_results
    assert {i: sim.spi_written(i) for i in expected} == expected
    assert sum(len(sim.spi_written(i)) for i in range(16)) == sum(map(len, expected.values()))


PATTERN = [1, 2, 3, 4] * 64  # packs to 00 40 20 0c 04, 64 times


@pytest.mark.parametrize("values", [
    pytest.param(PATTERN, id="list"),
    pytest.param(tuple(PATTERN), id="tuple"),
    pytest.param(iter(PATTERN), id="iterator"),
    pytest.param(array.array("H", PATTERN), id="array-H"),
    pytest.param(array.array("q", PATTERN), id="array-q"),
    pytest.param(np.array(PATTERN, dtype=np.uint16), id="numpy-uint16"),
    pytest.param(np.array(PATTERN, dtype=">u2"), id="numpy-big-endian"),
    pytest.param(np.array(PATTERN, dtype=np.int64), id="numpy-int64"),
    pytest.param(np.array(PATTERN, dtype=np.uint16).reshape(16, 16), id="numpy-16x16"),
    pytest.param([PATTERN[r * 16:r * 16 + 16] for r in range(16)], id="16 rows of a list"),
    pytest.param(tuple(tuple(PATTERN[r * 16:r * 16 + 16]) for r in range(16)), id="tuple rows"),
    pytest.param(np.repeat(np.array(PATTERN, dtype=np.uint16), 2)[::2], id="numpy-strided"),
    pytest.param([np.uint16(v) for v in PATTERN], id="numpy-scalars"),
])
def test_values_of_every_kind_send_the_same_table(values, api, device, sim):
    api.apply(device, 3, 3, 1, values)
    (sent,) = sim.spi_packets(0)
    assert sent[16:18] == bytes([0x40, 0x01])
    assert sent[18:338] == bytes.fromhex("004020 0c04".replace(" ", "")) * 64


@pytest.mark.parametrize("value", [
    pytest.param(1023, id="int"),
    pytest.param(np.uint16(1023), id="numpy-scalar"),
    pytest.param([1023], id="list"),
    pytest.param(array.array("H", [1023]), id="array-H"),
    pytest.param(np.array([1023], dtype=np.uint16), id="numpy-array"),
])
def test_one_code_of_every_kind(value, api, device, sim):
    api.apply(device, 2, ALL, ALL, value)
    (sent,) = sim.spi_packets(0)
    assert sent[16:20] == bytes([0x01, 0x00, 0xFF, 0x03])


def test_device_may_be_given_by_its_index(api, device, sim):
    api.apply(0, 2, ALL, ALL, 5)
    assert len(sim.spi_packets(0)) == 1


# -- errors -----------------------------------------------------------------------------------

def endless():
    while True:
        yield 1


@pytest.mark.parametrize("args, error", [
    pytest.param((0, 2, ALL, ALL, []), ValueError, id="no code"),
    pytest.param((0, 2, ALL, ALL, [1, 2]), ValueError, id="2 codes"),
    pytest.param((0, 2, ALL, ALL, [1] * 255), ValueError, id="255 codes"),
    pytest.param((0, 2, ALL, ALL, [1] * 257), ValueError, id="257 codes"),
    pytest.param((0, 2, ALL, ALL, np.zeros(255, np.uint16)), ValueError, id="255 in numpy"),
    pytest.param((0, 2, ALL, ALL, endless()), ValueError, id="endless iterator"),
    pytest.param((0, 2, ALL, ALL, 0x10000), ValueError, id="code above 0xFFFF"),
    pytest.param((0, 2, ALL, ALL, 1024), ValueError, id="code 1024"),
    pytest.param((0, 2, ALL, ALL, [1024]), ValueError, id="code 1024 in a list"),
    pytest.param((0, 3, 3, 1, [0] * 255 + [1024]), ValueError, id="last code 1024"),
    pytest.param((0, 3, 3, 1, tuple([1] * 128 + [65535] + [1] * 127)), ValueError,
                 id="65535 in a tuple"),
    pytest.param((0, 3, 3, 1, array.array("H", [1024] * 256)), ValueError, id="1024 in array-H"),
    pytest.param((0, 3, 3, 1, np.full((16, 16), 1024, np.uint16)), ValueError,
                 id="1024 in a numpy grid"),
    pytest.param((0, 3, 3, 1, [[1023] * 16] * 15 + [[1024] * 16]), ValueError,
                 id="1024 in the last row"),
    pytest.param((0, 0, ALL, ALL, 1), ValueError, id="command 0"),
    pytest.param((0, 1, ALL, ALL, 1), ValueError, id="command 1"),
    pytest.param((0, 4, ALL, ALL, 1), ValueError, id="command 4"),
    pytest.param((0, 0xAA, ALL, ALL, [1] * 256), ValueError, id="command 0xAA"),
    pytest.param((0, 2, ALL, ALL, -1), ValueError, id="negative code"),
    pytest.param((0, 2, ALL, ALL, [1] * 255 + [0x10000]), ValueError, id="last code too big"),
    pytest.param((0, 2, ALL, ALL, [[1] * 16] * 15), ValueError, id="15 rows"),
    pytest.param((0, 2, ALL, ALL, [[1] * 16] * 17), ValueError, id="17 rows"),
    pytest.param((0, 2, ALL, ALL, [[[1] * 16]] * 16), TypeError, id="rows nested twice"),
    pytest.param((0, 2, ALL, ALL, np.full(256, 70000, np.uint32)), ValueError,
                 id="numpy code too big"),
    pytest.param((0, 2, ALL, ALL, np.full(256, -1, np.int16)), ValueError,
                 id="numpy negative"),
    pytest.param((0, 256, ALL, ALL, 1), ValueError, id="command 256"),
    pytest.param((0, 2, -1, ALL, 1), ValueError, id="group -1"),
    pytest.param((0, 2, ALL, 0x1AA, 1), ValueError, id="subgroup 0x1AA"),
    pytest.param((256, 2, ALL, ALL, 1), ValueError, id="index 256"),
    pytest.param((0, 2, ALL, ALL, 1.0), TypeError, id="float code"),
    pytest.param((0, 2, ALL, ALL, [1.0] * 256), TypeError, id="floats in a list"),
    pytest.param((0, 2, ALL, ALL, np.ones(256)), TypeError, id="numpy floats"),
    pytest.param((0, 2, ALL, ALL, "1"), TypeError, id="text code"),
    pytest.param((0, 2, ALL, ALL, True), TypeError, id="bool code"),
    pytest.param((0, 2, ALL, ALL, None), TypeError, id="no values"),
    pytest.param((0, "2", ALL, ALL, 1), TypeError, id="text command"),
    pytest.param((0, 2, 1.5, ALL, 1), TypeError, id="float group"),
    pytest.param((0, 2, ALL, None, 1), TypeError, id="no subgroup"),
    pytest.param(("0", 2, ALL, ALL, 1), TypeError, id="text device"),
    pytest.param((False, 2, ALL, ALL, 1), TypeError, id="bool device"),
])
def test_bad_arguments_raise_before_any_device_call(args, error, api, device, sim):
    calls = sim.calls()
    with pytest.raises(error):
        api.apply(*args)
    assert sim.calls() == calls
    assert api.last_error == ""


@pytest.mark.parametrize("values, text", [
    pytest.param([0] * 255 + [1024], "values[255] 1024 is out of range 0 to 1023", id="list"),
    pytest.param(array.array("H", [7] * 3 + [2000] + [7] * 252),
                 "values[3] 2000 is out of range 0 to 1023", id="array-H"),
    pytest.param([0] * 17 + [True] + [0] * 238, "values[17] must be an int, not bool", id="bool"),
])
def test_a_refused_code_is_named(values, text, api, device):
    with pytest.raises((ValueError, TypeError), match=re.escape(text)):
        api.apply(device, 3, 3, 1, values)


def test_a_list_shrunk_while_it_is_read_is_refused(api, device, sim):
    table = [1] * 256

    class Shrinking:
        def __index__(self):
            del table[10:]
            return 1

    table[5] = Shrinking()
    calls = sim.calls()
    with pytest.raises(ValueError, match="10 codes given"):
        api.apply(device, 3, 3, 1, table)
    assert sim.calls() == calls


# Vendor calls made to fail, in order, one per send; the text each failed send raises.
FAILURES = [
    pytest.param(["CH347SPI_SetChipSelect"], ["Chip select error"], id="chip select"),
    pytest.param(["CH347SPI_WriteRead"], ["SPI transfer failed"], id="transfer"),
    pytest.param(["CH347SPI_SetChipSelect", "CH347SPI_SetChipSelect"],
                 ["Chip select error", "Chip select error"], id="chip select twice"),
    pytest.param(["CH347SPI_SetChipSelect", "CH347SPI_WriteRead"],
                 ["Chip select error", "SPI transfer failed"], id="transfer after chip select"),
]


@pytest.mark.parametrize("calls, texts", FAILURES)
def test_a_failed_send_raises_error_with_its_text(calls, texts, api, device, sim):
    for call, text in zip(calls, texts):
        sim.fail(call)
        with pytest.raises(spibridge.Error) as raised:
            api.apply(device, 2, ALL, ALL, 1)
        assert isinstance(raised.value, OSError)
        assert str(raised.value) == text
    api.apply(device, 2, ALL, ALL, 1)  # the next one goes through
    assert api.last_error == ("Chip select error" if "CH347SPI_SetChipSelect" in calls else "")


def test_an_index_never_opened_raises(api, device, sim):
    with pytest.raises(spibridge.Error, match="Chip select error"):
        api.apply(7, 2, ALL, ALL, 1)
    assert sim.calls("CH347SPI_SetChipSelect", 7) == 1


def test_a_failed_set_up_is_listed_and_kept_in_last_error(sim):
    sim.fail("CH347SPI_Init", 1)
    with spibridge.SpiApi() as api:
        assert [d.index for d in api.init_usb_device()] == [0]
        assert api.last_error == "init SPI error"


# -- lifetime ---------------------------------------------------------------------------------

def test_an_unused_object_touches_nothing(sim, tmp_path, capfd):
    api = spibridge.SpiApi()
    api.close()
    del api
    assert sim.calls() == 0
    assert list(tmp_path.iterdir()) == []
    assert capfd.readouterr().out == ""


def test_the_context_manager_closes_every_bridge(sim):
    sim.attach(2)
    with spibridge.SpiApi() as api:
        api.init_usb_device()
        assert sim.device_is_open(0) and sim.device_is_open(2)
    assert api.closed
    assert not sim.device_is_open(0) and not sim.device_is_open(2)


def test_an_exception_in_the_block_still_closes(sim):
    with pytest.raises(RuntimeError):
        with spibridge.SpiApi() as api:
            api.init_usb_device()
            raise RuntimeError("stop")
    assert not sim.device_is_open(0)


@pytest.mark.parametrize("call", [
    lambda api: api.init_usb_device(),
    lambda api: api.apply(0, 2, ALL, ALL, 1),
    lambda api: api.debug(True),
    lambda api: api.last_error,
], ids=["init_usb_device", "apply", "debug", "last_error"])
def test_a_closed_object_raises_value_error(call, sim):
    api = spibridge.SpiApi()
    api.close()
    api.close()  # twice is fine
    calls = sim.calls()
    with pytest.raises(ValueError, match="closed"):
        call(api)
    assert sim.calls() == calls


def test_debug_dumps_each_packet_to_debug_log(api, device, sim, tmp_path, capfd):
    api.debug(True)
    api.apply(device, *WORKED[0][0])
    api.close()
    log = (tmp_path / "debug.log").read_text()
    dump = " ".join(f"{b:02x}" for b in WORKED[0][1]) + " "
    assert log.count("turn on debug output") == 1
    assert "send message is :\n" + dump + "\n" in log
    assert "=== End logging ===" in log
    assert dump in capfd.readouterr().out


# -- threads ----------------------------------------------------------------------------------

def test_two_threads_two_objects_two_bridges(sim):
    """Each thread its own SpiApi and bridge; the first closes its object while the second
    still sends, which must not disturb the second."""
    sim.attach(1)
    sends = 100
    barrier = threading.Barrier(2)
    first_done = threading.Event()
    failures = {0: 0, 1: 0}
    raised = []

    def work(index):
        try:
            send_all(index)
        except Exception as e:  # reported below, with the thread's bridge
            raised.append((index, e))
            first_done.set()

    def send_all(index):
        with spibridge.SpiApi() as api:
            (device,) = [d for d in api.init_usb_device() if d.index == index]
            barrier.wait(timeout=30)
            for n in range(sends):
                try:
                    api.apply(device, 2, ALL, ALL, n)
                except spibridge.Error:
                    failures[index] += 1
            if index == 1:
                assert first_done.wait(timeout=30)
                for n in range(sends):
                    try:
                        api.apply(device, 2, ALL, ALL, n)
                    except spibridge.Error:
                        failures[index] += 1
        if index == 0:
            first_done.set()

    threads = [threading.Thread(target=work, args=(i,)) for i in (0, 1)]
    for t in threads:
        t.start()
    for t in threads:
        t.join(timeout=60)
    assert not any(t.is_alive() for t in threads)
    assert raised == []
    assert failures == {0: 0, 1: 0}
    assert (sim.packets(0), sim.packets(1)) == (sends, 2 * sends)


def test_threads_sharing_one_object_take_turns(api, device, sim):
    """The module serialises the calls on one object: every packet arrives whole."""
    threads, sends = 4, 100
    raised = []

    def work(n):
        try:
            for i in range(sends):
                api.apply(device, 2, ALL, ALL, [(n * sends + i) % 1024] * 256)
        except Exception as e:
            raised.append(e)

    pool = [threading.Thread(target=work, args=(n,)) for n in range(threads)]
    for t in pool:
        t.start()
    for t in pool:
        t.join(timeout=60)
    assert raised == []
    assert (sim.packets(0, 1), sim.packets(0, 0)) == (threads * sends, 0)
    counters = [p[14] for p in sim.spi_packets(0)]
    assert counters == [n % 256 for n in range(threads * sends)]


# -- documentation ----------------------------------------------------------------------------

def test_help_reads_as_a_manual():
    text = pydoc.render_doc(spibridge, renderer=pydoc.plaintext)
    for words in ("init_usb_device", "apply(device, command, group, subgroup, values)",
                  "one thread at a time", "debug.log", "OSError", "last_error", "closed"):
        assert words in text


def test_the_stub_names_what_the_module_has():
    stub = pathlib.Path(spibridge.__file__).with_name("spibridge.pyi")
    tree = ast.parse(stub.read_text())
    classes = {n.name: n for n in tree.body if isinstance(n, ast.ClassDef)}
    public = {n for n in dir(spibridge) if not n.startswith("_")}
    assert public == set(classes)
    for name, node in classes.items():
        members = {m.name for m in node.body if isinstance(m, ast.FunctionDef)}
        have = {m for m in vars(getattr(spibridge, name)) if not m.startswith("_")}
        assert have <= members, name
