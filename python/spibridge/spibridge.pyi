"""Drive the KR508 board over the SPI side of a CH347 USB bridge."""

from typing import Iterable, Literal, Sequence, SupportsIndex, Union

# One code, or 256: array('H') and numpy integer arrays are iterables of ints too; a grid is
# 16 rows of 16.
Codes = Union[SupportsIndex, Iterable[SupportsIndex], Iterable[Sequence[SupportsIndex]]]

class Error(OSError):
    """A send the bridge refused; str(e) is the library's last error text."""

class Device:
    """One bridge found by SpiApi.init_usb_device(). Read-only."""

    @property
    def index(self) -> int: ...
    @property
    def device_id(self) -> str: ...
    @property
    def product(self) -> str: ...
    @property
    def manufacturer(self) -> str: ...
    @property
    def interface_number(self) -> int: ...
    @property
    def device_path(self) -> bytes: ...

class SpiApi:
    """The library's SpiApi; a context manager that closes its bridges on exit."""

    def __init__(self) -> None: ...
    def init_usb_device(self) -> list[Device]: ...
    def debug(self, on: bool) -> None: ...
    def apply(
        self,
        device: Union[Device, int],
        command: int,
        group: int,
        subgroup: int,
        values: Codes,
    ) -> None: ...
    @property
    def last_error(self) -> str: ...
    def close(self) -> None: ...
    @property
    def closed(self) -> bool: ...
    def __enter__(self) -> "SpiApi": ...
    def __exit__(self, *exc: object) -> Literal[False]: ...

__version__: str
