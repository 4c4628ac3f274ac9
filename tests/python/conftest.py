"""Shared by the Python suites: the stand-in's control calls through ctypes.

ctest sets PYTHONPATH to the build tree's modules and CH347SIM_LIBRARY to the stand-in the
modules are linked with; loading that same file again gives the library already loaded, so
the control calls below shape the world the modules' bridges live in.
"""

import ctypes
import os

import pytest

PACKET = 339


class Sim:
    def __init__(self, path):
        self.lib = ctypes.CDLL(path)
        self.lib.ch347sim_attach.argtypes = [ctypes.c_int, ctypes.c_int, ctypes.c_char_p]
        self.lib.ch347sim_fail.argtypes = [ctypes.c_char_p, ctypes.c_int]
        self.lib.ch347sim_calls.argtypes = [ctypes.c_char_p, ctypes.c_int]
        self.lib.ch347sim_spi_written.argtypes = [ctypes.c_int, ctypes.c_void_p, ctypes.c_long]
        self.lib.ch347sim_spi_written.restype = ctypes.c_long

    def reset(self):
        self.lib.ch347sim_reset()

    def attach(self, index, chip_mode=1, description=None):
        assert self.lib.ch347sim_attach(index, chip_mode, description) == 1

    def fail(self, call, count=1):
        assert self.lib.ch347sim_fail(call.encode(), count) == 1

    def calls(self, call=None, index=-1):
        return self.lib.ch347sim_calls(call.encode() if call else None, index)

    def device_is_open(self, index):
        return self.lib.ch347sim_device_is_open(index) == 1

    def packets(self, index, good=1):
        return self.lib.ch347sim_packets(index, good)

    def spi_written(self, index):
        n = self.lib.ch347sim_spi_written(index, None, 0)
        buf = ctypes.create_string_buffer(n)
        self.lib.ch347sim_spi_written(index, buf, n)
        return buf.raw

    def spi_packets(self, index):
        data = self.spi_written(index)
        assert len(data) % PACKET == 0
        return [data[i:i + PACKET] for i in range(0, len(data), PACKET)]


@pytest.fixture(scope="session")
def sim_library():
    path = os.environ.get("CH347SIM_LIBRARY")
    if not path:
        pytest.fail("CH347SIM_LIBRARY is not set; run the suite through ctest")
    return Sim(path)


@pytest.fixture
def sim(sim_library, tmp_path, monkeypatch):
    """An empty world with one bridge at index 0, in a private current directory."""
    monkeypatch.chdir(tmp_path)
    sim_library.reset()
    sim_library.attach(0)
    yield sim_library
    sim_library.reset()
