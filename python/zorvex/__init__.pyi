# Type hints of the zorvex package.
import datetime
import os
from typing import Any, Iterable, List, Mapping, NamedTuple, Optional, Union

import numpy as np

from ._zorvex import ElementSet as ElementSet, Station as Station

TimeLike = Union[str, float, int, datetime.datetime, datetime.date, np.datetime64]
FORMATS: tuple
PASS_DTYPE: np.dtype

class PassArray(np.ndarray):
    def to_pandas(self) -> Any: ...

class Ephemeris(NamedTuple):
    position: np.ndarray
    velocity: np.ndarray
    error: np.ndarray

class Look(NamedTuple):
    az: np.ndarray
    el: np.ndarray
    range: np.ndarray
    range_rate: np.ndarray

def load_elements(path_or_text: Any, format: Optional[str] = None,
                  verify_checksums: bool = True) -> List[ElementSet]: ...
def load_stations(path: Union[str, os.PathLike]) -> List[Station]: ...
def to_mjd(value: TimeLike, option: str = "time") -> float: ...
def passes(elements: Union[ElementSet, Iterable[ElementSet]], stations: Union[Station, Iterable[Station]],
           start: TimeLike, end: TimeLike, model: str = "sgp4", horizon: float = 0.0, min_el: Optional[float] = None,
           visible: bool = False, twilight: float = -6.0, threads: Optional[int] = None,
           magnitudes: Union[str, os.PathLike, Mapping[int, float], None] = None, max_mag: Optional[float] = None,
           refraction: bool = False, pressure: float = 1010.0, temperature: float = 10.0,
           all_epochs: bool = False) -> PassArray: ...
def ephemeris(elements: Union[ElementSet, Iterable[ElementSet]], times: Any) -> Ephemeris: ...
def look(elements: Union[ElementSet, Iterable[ElementSet]], station: Station, times: Any,
         model: str = "sgp4") -> Look: ...
