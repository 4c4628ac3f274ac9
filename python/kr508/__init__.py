# The package kr508: the extension's names at the top, the PyMeasure instrument class in
# kr508.instrument (imported on demand, so PyMeasure is needed only by its users).
from kr508 import _kr508
from kr508._kr508 import *  # noqa: F401,F403

__doc__ = _kr508.__doc__
__version__ = _kr508.__version__
__all__ = [name for name in dir(_kr508) if not name.startswith("_")]
