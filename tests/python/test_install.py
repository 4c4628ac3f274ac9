"""The modules as installed by `cmake --install`: found below the prefix, loading the installed
library rather than the build tree's."""

import os
import pathlib
import subprocess
import sys

import pytest


@pytest.fixture(scope="module")
def prefix(tmp_path_factory):
    prefix = tmp_path_factory.mktemp("prefix")
    subprocess.run([os.environ["CMAKE_COMMAND"], "--install", os.environ["KR508_BUILD_DIR"],
                    "--prefix", str(prefix)], check=True, capture_output=True, timeout=120)
    return prefix


def run_installed(prefix, code):
    env = {k: v for k, v in os.environ.items() if k not in ("PYTHONPATH", "LD_LIBRARY_PATH")}
    env["PYTHONPATH"] = str(prefix / os.environ["KR508_PYTHON_INSTALL_DIR"])
    return subprocess.run([sys.executable, "-c", code], env=env, cwd=prefix, check=True,
                          capture_output=True, text=True, timeout=60).stdout


def test_spibridge_imports_from_the_prefix_and_finds_the_bridge(prefix):
    out = run_installed(prefix, "\n".join([
        "import spibridge",
        "print(spibridge.__file__)",
        "with spibridge.SpiApi() as api:",
        "    print([d.index for d in api.init_usb_device()])",
        "import os",
        "print(*sorted({l.split()[-1] for l in open('/proc/self/maps') if 'spibridge' in l}))",
    ])).split("\n")
    assert pathlib.Path(out[0]).is_relative_to(prefix)
    assert out[1] == "[0]"  # the stand-in's world as loaded
    assert out[2] and all(pathlib.Path(p).is_relative_to(prefix) for p in out[2].split())


def test_the_stubs_are_installed_beside_the_modules(prefix):
    site = prefix / os.environ["KR508_PYTHON_INSTALL_DIR"]
    for module in os.environ["KR508_PYTHON_MODULES"].split(","):
        # a module's stub beside it, a package's inside it
        assert (site / f"{module}.pyi").is_file() or (site / module / "__init__.pyi").is_file()


def test_every_module_imports_from_the_prefix(prefix):
    modules = os.environ["KR508_PYTHON_MODULES"].split(",")
    out = run_installed(prefix, "\n".join(
        ["import importlib"]
        + [f"print(importlib.import_module({m!r}).__file__)" for m in modules])).split()
    assert len(out) == len(modules)
    assert all(pathlib.Path(p).is_relative_to(prefix) for p in out)
