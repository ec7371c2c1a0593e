"""The passes of satellites over ground stations, from the planner's core.

Element sets come from two- and three-line files, OMM (CSV, JSON, XML),
VX.ORB or numpy/pandas columns (:func:`load_elements`); stations from
:class:`Station` or station lists (:func:`load_stations`). :func:`passes`
gives the pass list of ``vxpass --format csv`` as a numpy structured
array, :func:`ephemeris` TEME states and :func:`look` what a station
sees. Bad input raises ValueError, unreadable files OSError, each with
the message the command line prints. ``zorvex.dask`` spreads a pass
list over a Dask cluster.

>>> import zorvex
>>> iss = zorvex.load_elements('''ISS (ZARYA)
... 1 25544U 98067A   18020.89808844  .00002078  00000-0  38550-4 0  9992
... 2 25544  51.6424  32.9776 0003646  28.7227  39.5332 15.54190080 95614
... ''')
>>> greenwich = zorvex.Station(51.48, 0.0, 46.0, "Greenwich")
>>> p = zorvex.passes(iss, [greenwich], "2018-01-21", "2018-01-22")
>>> len(p), str(p["aos"][0]), round(float(p["tca_el"][0]), 2)
(7, '2018-01-21T00:40:09.636', 89.02)
"""

from __future__ import annotations

import datetime as _dt
import os
import warnings
from typing import Any, Iterable, NamedTuple, Optional, Sequence, Union

import numpy as np

from ._zorvex import ElementSet, Station
from . import _zorvex

__all__ = [
    "ElementSet",
    "Station",
    "PassArray",
    "Ephemeris",
    "Look",
    "PASS_DTYPE",
    "load_elements",
    "load_stations",
    "passes",
    "ephemeris",
    "look",
    "to_mjd",
]

TimeLike = Union[str, float, int, _dt.datetime, _dt.date, np.datetime64]

#: The formats load_elements reads; None recognises the format by content.
FORMATS = ("tle", "omm-csv", "omm-json", "omm-xml", "vx.orb")

_MS_PER_SECOND = 1000
_COUNTS_PER_SECOND = {"s": 1, "ms": 1000, "us": 1000000, "ns": 1000000000}


# The points of a visible part, in the order of the columns.
_PART_POINTS = ("start", "highest", "end", "brightest")


def _pass_dtype(satellite_chars: int = 1, station_chars: int = 1, flag_chars: int = 1) -> np.dtype:
    return np.dtype(
        [
            ("satellite", f"U{max(1, satellite_chars)}"),
            ("catalog_number", "i8"),
            ("station", f"U{max(1, station_chars)}"),
            ("aos", "datetime64[ms]"),
            ("aos_az", "f8"),
            ("tca", "datetime64[ms]"),
            ("tca_el", "f8"),
            ("tca_az", "f8"),
            ("los", "datetime64[ms]"),
            ("los_az", "f8"),
            ("duration_s", "f8"),
            ("sunlit_fraction", "f8"),
            ("visible_start", "datetime64[ms]"),
            ("visible_end", "datetime64[ms]"),
            ("flags", f"U{max(1, flag_chars)}"),
            ("visible_parts", "i8"),
        ]
        + [
            field
            for point in _PART_POINTS
            for field in [(f"part_{point}", "datetime64[ms]"), (f"part_{point}_az", "f8"),
                          (f"part_{point}_el", "f8"), (f"part_{point}_mag", "f8")]
            + ([(f"part_{point}_edge", "U8")] if point in ("start", "end") else [])
        ]
        + [("std_mag", "f8"), ("sun_el", "f8"), ("moon_el", "f8"), ("moon_fraction", "f8")]
    )


#: The columns of a pass list, as the CSV of ``vxpass --format csv`` names
#: them (the text columns' widths grow with the names of a result).
PASS_DTYPE = _pass_dtype(59, 19, 31)
_TIME_FIELDS = ("aos", "tca", "los", "visible_start", "visible_end") + tuple(f"part_{p}" for p in _PART_POINTS)
_NUMBER_FIELDS = (
    ("aos_az", "tca_el", "tca_az", "los_az", "duration_s", "sunlit_fraction", "visible_parts")
    + tuple(f"part_{p}_{x}" for p in _PART_POINTS for x in ("az", "el", "mag"))
    + ("std_mag", "sun_el", "moon_el", "moon_fraction")
)


class PassArray(np.ndarray):
    """A pass list: a numpy structured array with the CSV's columns.

    Times are ``datetime64[ms]`` in UTC (``NaT`` for a pass without a
    visible part); angles in degrees, durations in seconds;
    ``catalog_number`` is 0 for satellites of VX.ORB, which keeps none;
    ``flags`` holds the CSV's words (``in-progress``, ``window-end``,
    ``always-up``) joined by ``;``. The ``part_`` columns give the
    longest visible part's start, highest point, end and brightest point
    (``NaT`` and NaN where the CSV's cells are empty; the ``_edge``
    columns ``rise``, ``set``, ``window``, ``shadow`` or ``twilight``, or
    empty); ``std_mag`` the standard magnitude used (NaN for none);
    ``sun_el``, ``moon_el`` and ``moon_fraction`` the sky at the
    culmination.
    """

    def to_pandas(self) -> "Any":
        """The passes as a pandas DataFrame, times as UTC timestamps.

        Returns
        -------
        pandas.DataFrame
            One row a pass, the columns of the array.

        Raises
        ------
        ImportError
            When pandas is not installed.
        """
        import pandas as pd

        frame = pd.DataFrame({name: np.asarray(self[name]) for name in self.dtype.names})
        for name in _TIME_FIELDS:
            frame[name] = pd.to_datetime(frame[name]).dt.tz_localize("UTC")
        return frame


class Ephemeris(NamedTuple):
    """States in TEME: position (km), velocity (km/s), SGP4's error code
    (0 where the state is good, NaN in the states elsewhere)."""

    position: np.ndarray
    velocity: np.ndarray
    error: np.ndarray


class Look(NamedTuple):
    """What a station sees: azimuth and elevation (degrees), range (km)
    and range rate (km/s, positive receding); NaN where the model has no
    position."""

    az: np.ndarray
    el: np.ndarray
    range: np.ndarray
    range_rate: np.ndarray


def _is_columns(value: Any) -> bool:
    if isinstance(value, np.ndarray) and value.dtype.names:
        return True
    if isinstance(value, dict):
        return True
    return type(value).__name__ == "DataFrame" and hasattr(value, "columns")


def _cell_text(value: Any) -> str:
    """A column's value as the text an OMM file would hold."""
    if value is None:
        return ""
    if isinstance(value, (float, np.floating)):
        return "" if np.isnan(value) else repr(float(value))
    if isinstance(value, (bool, np.bool_)):
        return str(int(value))
    if isinstance(value, (int, np.integer)):
        return str(int(value))
    if isinstance(value, np.datetime64):
        return "" if np.isnat(value) else str(np.datetime_as_string(value, unit="us"))
    if isinstance(value, _dt.datetime):
        if value.tzinfo is not None:
            value = value.astimezone(_dt.timezone.utc).replace(tzinfo=None)
        return value.isoformat(timespec="microseconds")
    if type(value).__name__ in ("NaTType",):
        return ""
    return str(value)


def _elements_of_columns(columns: Any) -> list:
    if isinstance(columns, np.ndarray):
        names = list(columns.dtype.names)
        data = {name: columns[name] for name in names}
    elif isinstance(columns, dict):
        names = list(columns)
        data = columns
    else:
        names = [str(c) for c in columns.columns]
        data = {str(c): columns[c].to_numpy() for c in columns.columns}
    keywords = [str(n).upper() for n in names]
    arrays = [np.asarray(data[n]) for n in names]
    length = len(arrays[0]) if arrays else 0
    for n, a in zip(names, arrays):
        if len(a) != length:
            raise ValueError(f"column {n} has {len(a)} values, the first column {length}")
    rows = [[_cell_text(a[i]) for a in arrays] for i in range(length)]
    return _zorvex.elements_of_columns(keywords, rows, "<columns>")


def load_elements(path_or_text: Any, format: Optional[str] = None, verify_checksums: bool = True) -> list:
    """Element sets from a file, a text or columns.

    Parameters
    ----------
    path_or_text : str, os.PathLike, bytes, dict, numpy structured array or pandas.DataFrame
        A file name (two- and three-line sets, OMM as CSV, JSON or XML, or
        a VX.ORB), the text of such a file (a str holding a line break, or
        bytes), or columns named by OMM keywords (``OBJECT_NAME``,
        ``NORAD_CAT_ID``, ``EPOCH``, ``MEAN_MOTION``, ... in any case),
        one set a row, read and checked as an OMM file's rows are.
    format : {None, 'tle', 'omm-csv', 'omm-json', 'omm-xml', 'vx.orb'}
        None recognises the format by the content, as vxpass does.
    verify_checksums : bool
        Two-line sets: compare each line's checksum (column 69); False
        reads test sets whose checksums are broken.

    Returns
    -------
    list of ElementSet
        In the order of the input.

    Raises
    ------
    ValueError
        A set that breaks a rule, an unknown format, an input without
        sets: the message of the command line ("FILE:LINE: what").
    OSError
        A file that cannot be read.

    Examples
    --------
    >>> sets = load_elements({"OBJECT_NAME": ["ISS (ZARYA)"], "NORAD_CAT_ID": [25544],
    ...     "EPOCH": ["2018-01-20T21:33:14.841216"], "MEAN_MOTION": [15.5419008],
    ...     "ECCENTRICITY": [0.0003646], "INCLINATION": [51.6424], "RA_OF_ASC_NODE": [32.9776],
    ...     "ARG_OF_PERICENTER": [28.7227], "MEAN_ANOMALY": [39.5332], "BSTAR": [3.855e-05],
    ...     "MEAN_MOTION_DOT": [2.078e-05], "MEAN_MOTION_DDOT": [0.0]})
    >>> sets[0].name, sets[0].catalog_number
    ('ISS (ZARYA)', 25544)
    """
    if format is not None and format not in FORMATS:
        raise ValueError(f"format must be one of {', '.join(FORMATS)} or None, not {format!r}")
    if _is_columns(path_or_text):
        return _elements_of_columns(path_or_text)
    if isinstance(path_or_text, bytes):
        return _zorvex.elements_of_text(path_or_text, "<text>", _core_format(format), verify_checksums)
    if isinstance(path_or_text, str) and ("\n" in path_or_text or "\r" in path_or_text):
        return _zorvex.elements_of_text(path_or_text, "<text>", _core_format(format), verify_checksums)
    if isinstance(path_or_text, (str, os.PathLike)):
        return _zorvex.read_elements(os.fspath(path_or_text), format or "", verify_checksums)
    raise TypeError(f"load_elements takes a path, a text or columns, not {type(path_or_text).__name__}")


def _core_format(format: Optional[str]) -> str:
    if format == "vx.orb":
        raise ValueError("a VX.ORB is read from its file: give its path")
    return format or ""


def load_stations(path: Union[str, os.PathLike]) -> list:
    """The stations of a station list.

    Parameters
    ----------
    path : str or os.PathLike
        A list of ``name, latitude, longitude, height`` lines (degrees
        north and east, metres), ``#`` comments, as vxpass --stations reads;
        a line may go on with what the station can do, such as its horizon
        mask (``mask=0:5,90:12,180:3,270:8``: elevation by azimuth,
        degrees, linear between the points) and its lowest culmination
        (``min_el=10``). passes() then gives, at such a station, the parts
        of each pass above the mask (AOS and LOS where the satellite
        crosses it), as vxpass does.

    Returns
    -------
    list of Station
        Each with its ``mask`` (a list of (azimuth, elevation) pairs, empty
        without one) and ``min_el`` (-90 without one).

    Raises
    ------
    ValueError
        A line that breaks the list's rules ("FILE:LINE: what").
    OSError
        A file that cannot be read.
    """
    return _zorvex.read_stations(os.fspath(path))


def to_mjd(value: TimeLike, option: str = "time") -> float:
    """A time as MJD (UTC).

    Parameters
    ----------
    value : str, float, int, datetime.datetime, datetime.date or numpy.datetime64
        ISO 8601 text ("2018-01-21T06:00Z", offsets such as "+02:00") or
        an MJD as text; an MJD as a number; a datetime with a time zone;
        a date (0h UTC); a numpy.datetime64 (UTC).
    option : str
        The name the messages give the value.

    Returns
    -------
    float
        The MJD, the same bits vxpass reads for the same time as text.

    Raises
    ------
    ValueError
        Text that is no time, a datetime without a time zone, NaT.

    Examples
    --------
    >>> import datetime
    >>> to_mjd("2018-01-21T12:00Z"), to_mjd(datetime.datetime(2018, 1, 21, 12, tzinfo=datetime.timezone.utc))
    (58139.5, 58139.5)
    """
    if isinstance(value, str):
        return _zorvex.mjd_of_text(value, option)
    if isinstance(value, (bool, np.bool_)):
        raise TypeError(f"{option}: a time, not a bool")
    if isinstance(value, (int, float, np.integer, np.floating)):
        return float(value)
    if isinstance(value, np.datetime64):
        return float(_mjd_of_datetime64(np.asarray(value))[()])
    if isinstance(value, _dt.datetime):
        if value.tzinfo is None or value.utcoffset() is None:
            raise ValueError(
                f"{option}: a datetime without a time zone is ambiguous: give one (tzinfo=datetime.timezone.utc)"
            )
        epoch = _dt.datetime(1970, 1, 1, tzinfo=_dt.timezone.utc)
        micro = (value - epoch) // _dt.timedelta(microseconds=1)
        return float(_zorvex.mjd_of_counts(np.array([micro], dtype=np.int64), 1000000)[0])
    if isinstance(value, _dt.date):
        return to_mjd(_dt.datetime(value.year, value.month, value.day, tzinfo=_dt.timezone.utc), option)
    raise TypeError(f"{option}: a time as text, MJD, datetime or numpy.datetime64, not {type(value).__name__}")


def _mjd_of_datetime64(a: np.ndarray) -> np.ndarray:
    unit = np.datetime_data(a.dtype)[0]
    if unit not in _COUNTS_PER_SECOND:
        a = a.astype("datetime64[s]") if unit in ("D", "h", "m", "W") else a.astype("datetime64[ns]")
        unit = np.datetime_data(a.dtype)[0]
    return _zorvex.mjd_of_counts(a.view(np.int64), _COUNTS_PER_SECOND[unit])


def _mjd_array(times: Any) -> np.ndarray:
    """Times as an array of MJDs, of the shape given."""
    a = np.asarray(times)
    if a.dtype.kind == "M":
        return _mjd_of_datetime64(a)
    if a.dtype.kind in "fiu":
        return a.astype(np.float64)
    flat = [to_mjd(t.item() if isinstance(t, np.generic) else t) for t in np.ravel(a)]
    return np.array(flat, dtype=np.float64).reshape(a.shape)


def _element_list(elements: Any) -> tuple:
    if isinstance(elements, ElementSet):
        return [elements], True
    items = list(elements)
    for e in items:
        if not isinstance(e, ElementSet):
            raise TypeError(f"elements must be ElementSet values (load_elements), not {type(e).__name__}")
    return items, False


def _station_list(stations: Any) -> list:
    if isinstance(stations, Station):
        return [stations]
    items = list(stations)
    for s in items:
        if not isinstance(s, Station):
            raise TypeError(f"stations must be Station values, not {type(s).__name__}")
    return items


def _pass_array(d: dict, with_order: bool = False) -> PassArray:
    names = np.array(d["satellite_names"] or [""])
    stations = np.array(d["station_names"] or [""])
    flags = np.array(d["flags"] or [""])
    dtype = _pass_dtype(names.dtype.itemsize // 4, stations.dtype.itemsize // 4, flags.dtype.itemsize // 4)
    if with_order:
        dtype = np.dtype(dtype.descr + [("_aos_mjd", "f8"), ("_sat", "i8"), ("_station", "i8")])
    sat = d["sat"]
    out = np.empty(len(sat), dtype=dtype)
    out["satellite"] = names[sat] if len(sat) else []
    out["catalog_number"] = np.array(d["catalog_numbers"], dtype=np.int64)[sat] if len(sat) else []
    out["station"] = stations[d["station"]] if len(sat) else []
    for name in _TIME_FIELDS:
        out[name] = d[name].view("datetime64[ms]")
    for name in _NUMBER_FIELDS:
        out[name] = d[name]
    out["flags"] = flags if len(sat) else []
    for name in ("part_start_edge", "part_end_edge"):
        out[name] = d[name] if len(sat) else []
    if with_order:
        out["_aos_mjd"] = d["aos_mjd"]
        out["_sat"] = sat
        out["_station"] = d["station"]
    return out.view(PassArray)


def _magnitudes_of(magnitudes: Any) -> "tuple[str, dict]":
    """Standard magnitudes by catalogue number: a magnitudes file (a path,
    which the planner reads) or a mapping."""
    if magnitudes is None:
        return "", {}
    if isinstance(magnitudes, (str, os.PathLike)):
        return os.fspath(magnitudes), {}
    if not hasattr(magnitudes, "items"):
        raise TypeError(f"magnitudes takes a path or a mapping, not {type(magnitudes).__name__}")
    table = {}
    for number, mag in magnitudes.items():
        if isinstance(number, bool) or not isinstance(number, (int, np.integer)) or not 1 <= int(number) <= 999999999:
            raise ValueError(f"magnitudes: {number!r} is not a catalogue number (1 to 999999999)")
        table[int(number)] = _zorvex.check_magnitude(mag, f"magnitudes[{int(number)}]")
    return "", table


def _one_per_satellite(sets, all_epochs, warn, stacklevel):
    """The sets planned: one per catalogue number, the newest epoch of each
    where its first set stood (every distinct epoch with all_epochs), with
    vxpass's warning line when some were left out."""
    picks, note = _zorvex.newest_epochs(sets, bool(all_epochs))
    if note and warn:
        warnings.warn(note, UserWarning, stacklevel=stacklevel + 1)
    return [sets[i] for i in picks]


def _run_passes(elements, stations, start, end, model, horizon, min_el, visible, twilight, threads,
                report_from=float("nan"), report_to=float("nan"), with_order=False, warn=True, magnitudes=None,
                max_mag=None, refraction=False, pressure=1010.0, temperature=10.0, all_epochs=False):
    sets, _ = _element_list(elements)
    sets = _one_per_satellite(sets, all_epochs, warn, stacklevel=3)
    sites = _station_list(stations)
    t0 = to_mjd(start, "--from")
    t1 = to_mjd(end, "--to")
    path, table = _magnitudes_of(magnitudes)
    d = _zorvex.passes(
        sets, sites, t0, t1, model, float(horizon), -90.0 if min_el is None else float(min_el), bool(visible),
        float(twilight), threads, report_from, report_to, path, table,
        float("nan") if max_mag is None else float(max_mag),
        bool(refraction), float(pressure), float(temperature),
    )
    if warn:
        for note in d["warnings"]:
            warnings.warn(note, UserWarning, stacklevel=3)
        for note in d["failures"]:
            warnings.warn(note, RuntimeWarning, stacklevel=3)
    return _pass_array(d, with_order), d


def passes(
    elements: Union[ElementSet, Iterable[ElementSet]],
    stations: Union[Station, Iterable[Station]],
    start: TimeLike,
    end: TimeLike,
    model: str = "sgp4",
    horizon: float = 0.0,
    min_el: Optional[float] = None,
    visible: bool = False,
    twilight: float = -6.0,
    threads: Optional[int] = None,
    magnitudes: Any = None,
    max_mag: Optional[float] = None,
    refraction: bool = False,
    pressure: float = 1010.0,
    temperature: float = 10.0,
    all_epochs: bool = False,
) -> PassArray:
    """The passes of satellites over stations in a window.

    Parameters
    ----------
    elements : ElementSet or iterable of ElementSet
        The satellites (load_elements).
    stations : Station or iterable of Station
        The stations.
    start, end : str, float, datetime.datetime, datetime.date or numpy.datetime64
        The window (see to_mjd), within 1901-2099 and at most 366 days.
    model : {'sgp4', 'zorvex'}
        SGP4/SDP4, or the family's own model (the only one for VX.ORB).
    horizon : float
        Elevation where a pass starts and ends, degrees (-1 to 89).
    min_el : float, optional
        Only passes whose culmination reaches this elevation, degrees;
        with ``visible``, whose visible part does.
    visible : bool
        Only passes with a part visible to the eye (sunlit while the
        station's sky is dark).
    twilight : float
        The Sun's elevation below which the sky is dark, degrees.
    threads : int, optional
        Threads to plan on (1 to 1024); all cores by default.
    magnitudes : str, os.PathLike or mapping, optional
        Standard magnitudes (at 1000 km, half lit): a magnitudes file as
        ``vxpass --magnitudes`` reads it, or a mapping from catalogue
        number to magnitude; over those of the element sets (OMM).
    max_mag : float, optional
        Only passes whose visible part gets as bright as this magnitude.
    refraction : bool
        Elevations as they appear (Bennett's refraction); the horizon and
        ``min_el`` too. Geometric by default.
    pressure, temperature : float
        The air of the refraction: mbar and degrees Celsius.
    all_epochs : bool
        Plan every distinct epoch of a satellite given more than once. By
        default sets of one catalogue number are one satellite, planned
        with the newest epoch (as ``vxpass`` does), with a warning.

    Returns
    -------
    PassArray
        One row a pass, in the order of ``vxpass --format csv`` (AOS,
        then satellite name, then station name), with its columns; the
        numbers unrounded, times to the millisecond as the CSV gives them.

    Raises
    ------
    ValueError
        Bad input, with the message of the command line (``--horizon must
        lie within -1 to 89 degrees``, ``--to: the window must end after
        it starts``, ...).

    Warns
    -----
    UserWarning
        Elements old at the window's start; sets of a satellite given more
        than once left out.
    RuntimeWarning
        A satellite the model lost (decayed) in the window: passes after
        it are not in the list.

    Examples
    --------
    >>> iss = load_elements('''ISS (ZARYA)
    ... 1 25544U 98067A   18020.89808844  .00002078  00000-0  38550-4 0  9992
    ... 2 25544  51.6424  32.9776 0003646  28.7227  39.5332 15.54190080 95614
    ... ''')
    >>> p = passes(iss, Station(51.48, 0.0, 46.0, "Greenwich"), "2018-01-21T12:00Z", 58140.0, min_el=10)
    >>> [str(t) for t in p["aos"]]
    ['2018-01-21T20:35:55.167', '2018-01-21T22:11:26.677', '2018-01-21T23:47:51.685']
    >>> p.to_pandas()["tca_el"].round(2).tolist()
    [18.12, 62.21, 85.04]
    """
    result, _ = _run_passes(elements, stations, start, end, model, horizon, min_el, visible, twilight, threads,
                            magnitudes=magnitudes, max_mag=max_mag, refraction=refraction, pressure=pressure,
                            temperature=temperature, all_epochs=all_epochs)
    return result


def ephemeris(elements: Union[ElementSet, Iterable[ElementSet]], times: Any) -> Ephemeris:
    """SGP4 states in TEME at times, for one or many element sets.

    Parameters
    ----------
    elements : ElementSet or iterable of ElementSet
        Element sets (not VX.ORB records, which SGP4 cannot follow).
    times : time or array of times
        See to_mjd; an array of numpy.datetime64 or of MJDs is converted
        whole.

    Returns
    -------
    Ephemeris
        ``position`` and ``velocity`` of shape ``times.shape + (3,)`` for
        one set, ``(sets,) + times.shape + (3,)`` for many; ``error`` as
        the first without the last axis.

    Raises
    ------
    ValueError
        A VX.ORB record, a time that is not one.

    Examples
    --------
    >>> sat = load_elements('''1 00005U 58002B   00179.78495062  .00000023  00000-0  28098-4 0  4753
    ... 2 00005  34.2682 348.7242 1859667 331.7664  19.3264 10.82419157413667''')
    >>> e = ephemeris(sat[0], sat[0].epoch_mjd + np.array([0.0, 360.0]) / 1440.0)
    >>> e.position.round(3).tolist()[1]  # the published SGP4 verification state at 360 min
    [-7154.031, -3783.177, -3536.194]
    """
    sets, single = _element_list(elements)
    t = _mjd_array(times)
    r, v, err = _zorvex.ephemeris(sets, t.ravel())
    shape = (len(sets),) + t.shape
    r, v, err = r.reshape(shape + (3,)), v.reshape(shape + (3,)), err.reshape(shape)
    if single:
        r, v, err = r[0], v[0], err[0]
    return Ephemeris(r, v, err)


def look(
    elements: Union[ElementSet, Iterable[ElementSet]], station: Station, times: Any, model: str = "sgp4"
) -> Look:
    """What a station sees of satellites at times.

    Parameters
    ----------
    elements : ElementSet or iterable of ElementSet
    station : Station
    times : time or array of times
        See to_mjd.
    model : {'sgp4', 'zorvex'}

    Returns
    -------
    Look
        ``az``, ``el``, ``range``, ``range_rate``, each of shape
        ``times.shape`` for one set, ``(sets,) + times.shape`` for many.

    Examples
    --------
    >>> iss = load_elements('''1 25544U 98067A   18020.89808844  .00002078  00000-0  38550-4 0  9992
    ... 2 25544  51.6424  32.9776 0003646  28.7227  39.5332 15.54190080 95614''')
    >>> v = look(iss[0], Station(51.48, 0.0, 46.0), np.datetime64("2018-01-21T00:45:31.157"))
    >>> round(float(v.el), 2)
    89.02
    """
    sets, single = _element_list(elements)
    if not isinstance(station, Station):
        raise TypeError(f"station must be a Station, not {type(station).__name__}")
    t = _mjd_array(times)
    az, el, rng, rate = _zorvex.look(sets, station, t.ravel(), model)
    shape = (len(sets),) + t.shape
    parts = [a.reshape(shape) for a in (az, el, rng, rate)]
    if single:
        parts = [a[0] for a in parts]
    return Look(*parts)
