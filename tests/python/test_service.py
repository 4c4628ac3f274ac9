"""kr508ctl serve as packaging/kr508-serve@.service runs it: a dynamic user whose home is / (no
XDG folders), the unit's own Environment= lines, its state directories given the way systemd
gives them (STATE_DIRECTORY) and its working directory. What the board holds survives a
restart; a state folder that cannot be written refuses the start."""

import os
import pathlib
import shlex
import subprocess
import urllib.parse

import pytest

from remote_support import Server

UNIT = pathlib.Path(__file__).resolve().parents[2] / "packaging" / "kr508-serve@.service"
INSTANCE = "0"
RECORD = urllib.parse.quote("sim://ch347/0", safe="") + ".json"
HOME_RECORD = pathlib.Path("/.local/state/kr508") / RECORD


def unit_settings():
    """The [Service] section's settings, each name with its values in order."""
    settings = {}
    section = None
    for line in UNIT.read_text().splitlines():
        line = line.strip()
        if not line or line.startswith(("#", ";")):
            continue
        if line.startswith("["):
            section = line
            continue
        if section == "[Service]":
            name, _, value = line.partition("=")
            settings.setdefault(name, []).append(value)
    return settings


def expand(text, state_root):
    """The unit's specifiers this suite meets: the instance, the state root and a plain %."""
    return (text.replace("%%", "\0").replace("%i", INSTANCE).replace("%S", str(state_root))
            .replace("\0", "%"))


def service_env(state_root):
    """The environment systemd gives the service, its folders made as systemd makes them;
    returns it with the working directory."""
    settings = unit_settings()
    env = {k: v for k, v in os.environ.items()
           if not k.startswith("XDG_") and k not in ("KR508_STATE_DIR", "KR508_CHANNELS")}
    env["HOME"] = "/"
    for line in settings.get("Environment", []):
        for assignment in shlex.split(expand(line, state_root)):
            name, _, value = assignment.partition("=")
            env[name] = value
    folders = [state_root / expand(d, state_root)
               for line in settings["StateDirectory"] for d in line.split()]
    for folder in folders:
        folder.mkdir(parents=True, exist_ok=True)
    env["STATE_DIRECTORY"] = ":".join(str(f) for f in folders)
    (workdir,) = settings["WorkingDirectory"]
    return env, pathlib.Path(expand(workdir, state_root))


def serve_args():
    """ExecStart's options after the subcommand, with the instance."""
    (line,) = unit_settings()["ExecStart"]
    words = shlex.split(expand(line, "/"))
    assert words[:2] == ["/usr/bin/kr508ctl", "serve"], words
    return words[2:]


@pytest.fixture
def home_untouched():
    """The suite may run as root, for whom / is writable: a server that ignored its state
    directory would keep its record under /.local; that is checked, and undone."""
    folder = HOME_RECORD.parent
    made = [f for f in (folder, folder.parent, folder.parent.parent) if not f.exists()]
    before = HOME_RECORD.exists()
    yield
    wrote = not before and HOME_RECORD.exists()
    if made and folder.is_dir():
        for leftover in folder.iterdir():  # the record and its temporary
            leftover.unlink()
    for f in made:
        if f.is_dir():
            f.rmdir()
    assert not wrote, "the record went to the home folder, not the state directory"


def ask(client, line):
    reply = client.ask(line)
    assert reply is not None, line
    return reply


def test_record_kept_across_a_restart(tmp_path, home_untouched):
    env, workdir = service_env(tmp_path / "var-lib")
    state = pathlib.Path(env["STATE_DIRECTORY"].split(":")[0])
    # A step of 100 at most: a board known to hold 100 goes to 200 in one frame, a board taken
    # to be at 0 in two.
    channels = tmp_path / "map.json"
    channels.write_text('{"defaults": {"max_step": 100}}')
    args = [*serve_args(), "--channels", str(channels)]

    first = Server(workdir, *args, whole_env=env)
    client = first.connect()
    assert ask(client, "SOUR:CODE:ALL 100;*OPC?") == "1"
    assert ask(client, "SYST:ERR?") == '0,"No error"'
    client.close()
    assert first.stop() == 0
    assert [f.codes[0] for f in first.frames()] == [100]
    assert (state / RECORD).is_file()
    before = workdir / "first"
    before.mkdir()
    first.recording().rename(before / first.recording().name)

    second = Server(workdir, *args, whole_env=env)
    client = second.connect()
    assert ask(client, "SOUR:CODE:ALL 200;*OPC?") == "1"
    assert ask(client, "SYST:ERR?") == '0,"No error"'
    assert ask(client, "SOUR:CODE? 256") == "200"
    client.close()
    assert second.stop() == 0
    assert [f.codes[0] for f in second.frames()] == [200]


def unwritable(kind, root):
    """A state folder that cannot be written, as root too."""
    if kind == "a file in its place":
        root.mkdir()
        (root / "kr508").write_text("")
        return root / "kr508"
    if kind == "under a file":
        root.mkdir()
        (root / "file").write_text("")
        return root / "file" / "kr508"
    if os.geteuid() == 0:
        pytest.skip("root writes in a folder without write permission")
    root.mkdir(mode=0o500)
    return root / "kr508"


@pytest.mark.parametrize("kind", ["a file in its place", "under a file", "read-only parent"])
def test_unwritable_state_folder_refuses_the_start(tmp_path, kind, home_untouched):
    env, workdir = service_env(tmp_path / "var-lib")
    folder = unwritable(kind, tmp_path / "bad")
    env["STATE_DIRECTORY"] = f"{folder}:{workdir}"
    done = subprocess.run([os.environ["KR508CTL"], "serve", *serve_args(), "--listen",
                           "127.0.0.1:0", "--json-listen", "127.0.0.1:0"],
                          cwd=workdir, env=env, capture_output=True, text=True, timeout=10)
    assert done.returncode == 1
    assert done.stdout == ""
    lines = done.stderr.splitlines()
    assert len(lines) == 1, done.stderr
    assert f"the state folder {folder} cannot be written" in lines[0]
    # Nothing was opened: no recording file.
    assert not list(workdir.glob("KR508_UART_SPI_Data_Recording_*.txt"))
