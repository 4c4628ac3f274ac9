"""kr508ctl serve as a process for the remote suites: started on free loopback ports, stopped
with SIGTERM, on the stand-in's bridge or on kr508-board over a pseudo-terminal."""

import os
import pathlib
import re
import select
import signal
import socket
import subprocess
import time

import kr508

START_TIMEOUT = 10
LISTENING = re.compile(r"listening (scpi|json) 127\.0\.0\.1:(\d+)$")


def fresh_state(where):
    """The environment with a board-state folder and a presets folder of its own: every server
    starts from a board it has not seen, at 0, and no preset."""
    return dict(os.environ, XDG_STATE_HOME=str(pathlib.Path(where) / "state"),
                XDG_DATA_HOME=str(pathlib.Path(where) / "data"))


def read_line(stream, timeout):
    """One line of a child's output, or None when none came in time. Byte by byte from the
    descriptor, so nothing waits in a buffer that select cannot see."""
    deadline = time.monotonic() + timeout
    line = b""
    while not line.endswith(b"\n"):
        ready, _, _ = select.select([stream], [], [], max(0, deadline - time.monotonic()))
        if not ready:
            return None
        byte = os.read(stream.fileno(), 1)
        if not byte:
            return None
        line += byte
    return line.decode()


class Board:
    """kr508-board on a pseudo-terminal; codes() are what it holds, from --stats at exit."""

    def __init__(self):
        self.proc = subprocess.Popen([os.environ["KR508_BOARD"], "--stats"],
                                     stdout=subprocess.PIPE)
        self.path = read_line(self.proc.stdout, START_TIMEOUT).strip()
        assert self.path.startswith("/dev/")

    def stop(self):
        """Stops the board; returns its output codes, channel 1 first."""
        return self.stop_with_count()[1]

    def stop_with_count(self):
        """Stops the board; returns (the good frames it received, its output codes)."""
        self.proc.send_signal(signal.SIGINT)
        out, _ = self.proc.communicate(timeout=10)
        lines = out.decode().splitlines()
        good = int(lines[0].split()[2])  # "frames good N bad M"
        at = lines.index("codes")
        return good, [int(c) for line in lines[at + 1:at + 17] for c in line.split()]


class Server:
    def __init__(self, cwd, *args, env=None, whole_env=None):
        """env: variables added to the environment (with a fresh state folder); whole_env: the
        server's whole environment instead."""
        self.cwd = pathlib.Path(cwd)
        self.err = open(self.cwd / "serve.err", "w+")
        self.proc = subprocess.Popen(
            [os.environ["KR508CTL"], "serve", "--listen", "127.0.0.1:0",
             "--json-listen", "127.0.0.1:0", *args],
            cwd=self.cwd, stdout=subprocess.PIPE, stderr=self.err,
            env=whole_env if whole_env is not None else dict(fresh_state(self.cwd), **(env or {})))
        self.ports = {}
        deadline = time.monotonic() + START_TIMEOUT
        while len(self.ports) < 2 and time.monotonic() < deadline:
            line = read_line(self.proc.stdout, deadline - time.monotonic())
            if not line:
                break
            m = LISTENING.match(line.strip())
            assert m, line
            self.ports[m.group(1)] = int(m.group(2))
        if len(self.ports) < 2:
            self.proc.kill()
            self.proc.wait(timeout=10)
            raise AssertionError("kr508ctl serve did not listen: " + self.stderr())

    @property
    def resource(self):
        return f"TCPIP::127.0.0.1::{self.ports['scpi']}::SOCKET"

    def connect(self, framing="scpi", source=None, timeout=10):
        s = socket.create_connection(("127.0.0.1", self.ports[framing]), timeout=timeout,
                                     source_address=(source, 0) if source else None)
        return Lines(s)

    def stderr(self):
        if not self.err.closed:
            self.err.flush()
        return (self.cwd / "serve.err").read_text()

    def recording(self):
        (path,) = self.cwd.glob("KR508_UART_SPI_Data_Recording_*.txt")
        return path

    def records(self):
        return [r for r in kr508.read_recording(self.recording())]

    def frames(self):
        return [r for r in self.records() if r.kind == "frame"]

    def stop(self):
        """SIGTERM: the server finishes, closes the UART and exits 0."""
        if self.proc.poll() is None:
            self.proc.send_signal(signal.SIGTERM)
        code = self.proc.wait(timeout=10)
        self.err.close()
        return code


class Lines:
    """A client socket read line by line."""

    def __init__(self, sock):
        self.sock = sock
        self.buffer = b""

    def send(self, data):
        self.sock.sendall(data if isinstance(data, bytes) else data.encode() + b"\n")

    def line(self):
        while b"\n" not in self.buffer:
            chunk = self.sock.recv(65536)
            if not chunk:
                return None
            self.buffer += chunk
        line, _, self.buffer = self.buffer.partition(b"\n")
        return line.decode()

    def ask(self, text):
        self.send(text)
        return self.line()

    def closed_by_peer(self):
        """True when the server closes the connection (no bytes, then end of stream)."""
        try:
            return self.sock.recv(1) == b""
        except ConnectionResetError:
            return True

    def close(self):
        self.sock.close()
