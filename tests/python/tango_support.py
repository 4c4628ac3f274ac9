"""kr508-tango as a process for the Tango suite: one device from Tango's file database, on a
free loopback port, ready once ping() answers; stopped with SIGTERM."""

import os
import pathlib
import socket
import subprocess
import threading
import time

import tango

import kr508
from remote_support import Board, read_line

START_TIMEOUT = 10
DEVICE = "test/kr508/1"


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


def wait_until(check, timeout=5.0, every=0.005):
    """check() until it is true or timeout seconds passed; its last value."""
    deadline = time.monotonic() + timeout
    while True:
        value = check()
        if value or time.monotonic() > deadline:
            return value
        time.sleep(every)


def file_database(path, devices):
    """Tango's file database: each device of class KR508 with its properties."""
    names = ", ".join(f'"{name}"' for name in devices)
    lines = [f"kr508-tango/test/DEVICE/KR508: {names}"]
    for device, properties in devices.items():
        for name, value in properties.items():
            if isinstance(value, (list, tuple)):
                text = ", ".join(map(str, value))
            elif isinstance(value, (str, pathlib.Path)):
                text = f'"{value}"'
            else:
                text = str(value)
            lines.append(f"{device}->{name}: {text}")
    path.write_text("\n".join(lines) + "\n")


class TangoServer:
    """kr508-tango INSTANCE -file=FILE -ORBendPoint giop:tcp:127.0.0.1:PORT in cwd, with the
    board-state folder state beside it."""

    def __init__(self, place, devices=None, **properties):
        self.place = pathlib.Path(place)
        self.cwd = self.place / "server"
        self.cwd.mkdir(exist_ok=True)
        db = self.place / "kr508.db"
        file_database(db, devices or {DEVICE: properties})
        self.port = free_port()
        self.err = open(self.place / "tango.err", "w+")
        self.proc = subprocess.Popen(
            [os.environ["KR508_TANGO"], "test", f"-file={db}", "-ORBendPoint",
             f"giop:tcp:127.0.0.1:{self.port}"],
            cwd=self.cwd, env=state_env(self.place), stdout=subprocess.DEVNULL, stderr=self.err)
        self.device = self.connect()

    def url(self, device=DEVICE):
        return f"tango://127.0.0.1:{self.port}/{device}#dbase=no"

    def connect(self, device=DEVICE):
        """A proxy once ping() answers; "device not defined" and refused connections come
        first while the server starts."""
        deadline = time.monotonic() + START_TIMEOUT
        while True:
            try:
                proxy = tango.DeviceProxy(self.url(device))
                proxy.ping()
                proxy.set_timeout_millis(5000)
                return proxy
            except tango.DevFailed:
                if self.proc.poll() is not None or time.monotonic() > deadline:
                    self.proc.kill()
                    self.proc.wait(timeout=10)
                    raise AssertionError("kr508-tango did not answer: " + self.stderr())
                time.sleep(0.05)

    def stderr(self):
        if not self.err.closed:
            self.err.flush()
        return (self.place / "tango.err").read_text()

    def frames(self):
        """The voltage frames recorded, in order."""
        files = sorted(self.cwd.glob("KR508_UART_SPI_Data_Recording_*.txt"))
        return [r for f in files for r in kr508.read_recording(f) if r.kind == "frame"]

    def stop(self):
        if self.proc.poll() is None:
            self.proc.terminate()
        code = self.proc.wait(timeout=10)
        self.err.close()
        return code


def state_env(place):
    return dict(os.environ, XDG_STATE_HOME=str(pathlib.Path(place) / "state"))


class Events:
    """Change events of one attribute, as they come, on the client's event thread."""

    def __init__(self, device, attribute):
        self.lock = threading.Lock()
        self.values = []
        self.errors = []
        self.device = device
        self.id = device.subscribe_event(attribute, tango.EventType.CHANGE_EVENT, self)

    def push_event(self, event):
        with self.lock:
            if event.err:
                self.errors.append(event.errors)
            else:
                value = event.attr_value.value
                self.values.append(value.tolist() if hasattr(value, "tolist") else value)

    def seen(self):
        with self.lock:
            return list(self.values)

    def close(self):
        self.device.unsubscribe_event(self.id)


class AdcBoard(Board):
    """kr508-board on a pseudo-terminal with an on-chip ADC set by its --adc text."""

    def __init__(self, adc):
        self.proc = subprocess.Popen([os.environ["KR508_BOARD"], "--stats", "--adc", adc],
                                     stdout=subprocess.PIPE)
        self.path = read_line(self.proc.stdout, START_TIMEOUT).strip()
        assert self.path.startswith("/dev/")
