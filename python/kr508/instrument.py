"""KR508 as a PyMeasure instrument, over the SCPI socket of ``kr508ctl serve`` (or the window's
remote control)::

    from kr508.instrument import KR508
    board = KR508("TCPIP::127.0.0.1::5025::SOCKET")
    board.codes = 512                  # a same-value command to all DACs
    board.set_code(7, 700)             # one channel, through a different-value command
    board.operation_complete           # 1 once everything before has finished
    assert board.code(7) == 700
    board.configure_registers(3, channel=17, en_tadc=1, icon18=9)
    print(board.read_registers(3)["ADC_OUT"])

Every command is checked with SYSTem:ERRor? afterwards; a refusal raises ``KR508Error`` with
the server's code and text.
"""

import operator

from pymeasure.adapters import VISAAdapter
from pymeasure.instruments import Instrument

from kr508._kr508 import register_fields

CHANNELS = 256
DACS = 20
MAX_CODE = 1023
# MEASure:REGister? answers these, in this order.
REGISTER_FIELDS = register_fields()
REGISTER_SETTINGS = ("en_tadc", "fbk_en", "temptest_en", "test_tadc", "trig_tadc", "icon18",
                     "n_clkdiv18")


class KR508Error(IOError):
    """A command the server refused or could not carry out: code is the SCPI error code."""

    def __init__(self, code, message):
        super().__init__(f"{code}: {message}")
        self.code = code
        self.message = message


def _integer(value, what):
    """An int or an integer type such as numpy's, as kr508.Board takes it; a bool, a float or a
    text is refused, where int() would quietly make 5 of 5.7."""
    if isinstance(value, bool) or not hasattr(value, "__index__"):
        raise TypeError(f"{what} is an int, not {type(value).__name__}")
    return operator.index(value)


def _sequence(value):
    return hasattr(value, "__iter__") and not isinstance(value, (str, bytes))


def _check_code(value):
    code = _integer(value, "a code")
    if not 0 <= code <= MAX_CODE:
        raise ValueError(f"code {code} outside 0-{MAX_CODE}")
    return code


def _check_codes(value):
    if not _sequence(value):
        return [_check_code(value)]
    # A flat table or its 16 rows.
    codes = [_check_code(c) for row in value for c in (row if _sequence(row) else [row])]
    if len(codes) not in (1, CHANNELS):
        raise ValueError(f"{len(codes)} codes; give one or {CHANNELS}")
    return codes


def _codes_text(value):
    return ",".join(str(c) for c in _check_codes(value))


def _check_channel(channel):
    channel = _integer(channel, "a channel")
    if not 1 <= channel <= CHANNELS:
        raise ValueError(f"channel {channel} outside 1-{CHANNELS}")
    return channel


def _check_slot(n):
    n = int(n)
    if not 0 <= n <= 9:
        raise ValueError(f"preset slot {n} outside 0-9")
    return n


def _check_dac(dac):
    dac = _integer(dac, "a DAC")
    if not 1 <= dac <= DACS:
        raise ValueError(f"DAC {dac} outside 1-{DACS}")
    return dac


class KR508(Instrument):
    """The KR508 board: 256 DAC channels of 10-bit codes, registers of 20 DACs with an ADC."""

    codes = Instrument.control(
        "SOURce:CODE:ALL?", "SOURce:CODE:ALL %s",
        """The 256 codes the board holds, channel 1 first. Set one int for a same-value command
        to all DACs, or 256 ints (a list, a 16 x 16 nested list or a numpy array) for a
        different-values table.""",
        set_process=_codes_text,
        get_process=lambda values: [int(v) for v in values],
        check_set_errors=True,
    )

    operation_complete = Instrument.measurement(
        "*OPC?",
        """1 once every command sent before it has finished: every frame written and
        recorded.""",
        cast=int,
    )

    def __init__(self, adapter, name="KR508", **kwargs):
        kwargs.setdefault("read_termination", "\n")
        kwargs.setdefault("write_termination", "\n")
        kwargs.setdefault("timeout", 10000)
        if isinstance(adapter, str):
            adapter = VISAAdapter(adapter, visa_library=kwargs.pop("visa_library", "@py"),
                                  **kwargs)
        super().__init__(adapter, name, includeSCPI=True)

    # -- errors -------------------------------------------------------------------------------

    def check_errors(self):
        """Raises KR508Error for the oldest error the server queued for this client, after
        emptying the queue; returns [] when there is none."""
        errors = []
        for _ in range(64):  # the queue holds at most 32
            code, _, message = self.ask("SYSTem:ERRor?").strip().partition(",")
            if int(code) == 0:
                break
            errors.append(KR508Error(int(code), message.strip('"')))
        if errors:
            raise errors[0]
        return []

    def _set(self, command):
        self.write(command)
        self.check_errors()

    def _ask(self, command):
        # A query the server refuses gives no answer; the error query after it always answers,
        # and an error reply is the only answer with a quoted text.
        self.write(command)
        self.write("SYSTem:ERRor?")
        first = self.read().strip()
        if ',"' in first:
            code, _, message = first.partition(",")
            raise KR508Error(int(code), message.strip('"'))
        self.read()  # 0,"No error"
        return first

    # -- outputs ------------------------------------------------------------------------------

    def set_code(self, channel, code):
        """Channel 1-256 to code 0-1023; the other channels keep what the board holds."""
        code = _check_code(code)
        self._set(f"SOURce:CODE {_check_channel(channel)},{code}")

    def code(self, channel):
        """The code the board holds on this channel."""
        return int(self._ask(f"SOURce:CODE? {_check_channel(channel)}"))

    def set_voltage(self, channel, volts):
        """Through the server's channel map; refused (-221) when it has no calibration."""
        self._set(f"SOURce:VOLTage {_check_channel(channel)},{float(volts)!r}")

    def zero(self):
        """The zero-parameters command: every output to 0."""
        self._set("SOURce:ZERO")

    # -- registers ----------------------------------------------------------------------------

    def configure_registers(self, dac, channel=1, en_tadc=0, fbk_en=0, temptest_en=0,
                            test_tadc=0, trig_tadc=0, icon18=0, n_clkdiv18=0):
        """One DAC's register configuration (DAC 1-20, channel 1-256, five 0/1 switches,
        icon18 0-15, n_clkdiv18 0-3)."""
        values = (_check_dac(dac), _check_channel(channel), en_tadc, fbk_en, temptest_en,
                  test_tadc, trig_tadc, icon18, n_clkdiv18)
        self._set("CONFigure:REGister " + ",".join(str(_integer(v, "a field")) for v in values))

    def read_registers(self, dac):
        """The twelve register fields of one DAC, read back now, as a dict."""
        values = self._ask(f"MEASure:REGister? {_check_dac(dac)}").split(",")
        return dict(zip(REGISTER_FIELDS, (int(v) for v in values)))

    def adc(self, dac):
        """The ADC output of one DAC, read back now."""
        return int(self._ask(f"MEASure:ADC? {_check_dac(dac)}"))

    def voltage(self, channel):
        """The volts of the code the board holds on this channel, through the channel map."""
        return float(self._ask(f"SOURce:VOLTage? {_check_channel(channel)}"))

    # -- presets ------------------------------------------------------------------------------

    def save(self, n):
        """Saves what the board holds as preset slot n (0-9), *SAV n."""
        self._set(f"*SAV {_check_slot(n)}")

    def recall(self, n):
        """Applies preset slot n (0-9) through the gate, *RCL n; returns once the board holds it."""
        self.write(f"*RCL {_check_slot(n)}")
        self.ask("*OPC?")
        self.check_errors()
