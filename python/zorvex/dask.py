"""Pass lists over a Dask cluster: the work cut into tasks of satellites
x stations x time spans, run on the cluster's workers, gathered as a Dask
DataFrame equal to what :func:`zorvex.passes` gives on one machine.

The span rule: a pass belongs to the span in which it rises (its AOS),
the last span taking the window's end too; its task reports it whole,
with the values of the whole window's run, however far past the span it
sets, and a pass already up at a span's start is left to the span before.
So each pass is reported once, and alike. The planner's searches sample
from the window's start, so a span's task plans from there to the span's
end (and on until its last passes have set): cutting a window into spans
spreads it over more workers, but spans late in a long window cost more
than early ones.

Each span is one partition: its tasks' passes sorted as the single run
sorts them (AOS, satellite, station, then the order of the inputs).
"""

from __future__ import annotations

import math
from typing import Any, Iterable, List, Optional

import numpy as np

from . import _zorvex, to_mjd, _run_passes, _element_list, _one_per_satellite, _station_list, _pass_dtype, _TIME_FIELDS

__all__ = ["passes", "spans"]

_ORDER = ["_aos_mjd", "satellite", "station", "_sat", "_station"]


def spans(start: Any, end: Any, span_days: Optional[float]) -> List[tuple]:
    """The report spans of a window: (from, to) MJD pairs.

    Parameters
    ----------
    start, end : time
        The window (zorvex.to_mjd).
    span_days : float or None
        The length of a span, days; None: the window is one span.

    Returns
    -------
    list of (float, float)
        Spans ``start + k * span_days`` to the next, the last ending at
        the window's end.

    Examples
    --------
    >>> spans(58139.0, 58140.0, 0.375)
    [(58139.0, 58139.375), (58139.375, 58139.75), (58139.75, 58140.0)]
    """
    t0, t1 = to_mjd(start, "--from"), to_mjd(end, "--to")
    if span_days is None or span_days >= t1 - t0:
        return [(t0, t1)]
    if not span_days > 0:
        raise ValueError("span_days must be above 0")
    count = int(math.ceil((t1 - t0) / span_days))
    edges = [t0 + k * span_days for k in range(count)] + [t1]
    if edges[-2] >= t1:
        edges.pop(-2)
    return list(zip(edges[:-1], edges[1:]))


def _task(sets, sat_offset, sites, station_offset, t0, t1, span, options):
    """One task: the passes of a chunk of satellites over a chunk of
    stations whose AOS lies in the span, with their order keys."""
    array, _ = _run_passes(sets, sites, t0, t1, report_from=span[0], report_to=span[1], with_order=True, warn=False,
                           **options)
    frame = _frame(array)
    frame["_sat"] += sat_offset
    frame["_station"] += station_offset
    return frame


def _frame(array):
    import pandas as pd

    frame = pd.DataFrame({name: np.asarray(array[name]) for name in array.dtype.names})
    for name in _TIME_FIELDS:
        frame[name] = pd.to_datetime(frame[name]).dt.tz_localize("UTC")
    return frame


def _merge(*frames):
    """A span's partition: its tasks' passes in the single run's order."""
    import pandas as pd

    frame = pd.concat(frames, ignore_index=True)
    frame = frame.sort_values(_ORDER, kind="mergesort").drop(columns=["_aos_mjd", "_sat", "_station"])
    return frame.reset_index(drop=True)


def _chunks(items: list, size: int) -> list:
    return [(k, items[k : k + size]) for k in range(0, len(items), size)]


def passes(
    client: Any,
    elements: Any,
    stations: Any,
    start: Any,
    end: Any,
    model: str = "sgp4",
    horizon: float = 0.0,
    min_el: Optional[float] = None,
    visible: bool = False,
    twilight: float = -6.0,
    satellites_per_task: Optional[int] = None,
    stations_per_task: Optional[int] = None,
    span_days: Optional[float] = None,
    threads: int = 1,
    all_epochs: bool = False,
) -> Any:
    """The passes of zorvex.passes, computed on a Dask cluster.

    Parameters
    ----------
    client : distributed.Client
        The cluster's client; the tasks run on its workers.
    elements, stations, start, end, model, horizon, min_el, visible, twilight, all_epochs
        As zorvex.passes (the sets of a satellite given more than once
        are chosen here, before the satellites are cut into tasks).
    satellites_per_task : int, optional
        Satellites a task plans; by default the satellites are spread
        over four tasks a worker.
    stations_per_task : int, optional
        Stations a task plans; all by default.
    span_days : float, optional
        Cut the window into spans of this many days (see the module's
        span rule); one span by default.
    threads : int
        Threads each task plans on (1: the workers' threads do the
        spreading).

    Returns
    -------
    dask.dataframe.DataFrame
        A partition a span, rows in the single run's order, the columns
        of zorvex.passes(...).to_pandas(). ``.compute()`` gives the pandas
        table; ``.to_csv(folder)`` writes one CSV file a partition.

    Raises
    ------
    ValueError
        Bad input, with the message of the command line (checked before
        any task is sent).
    """
    import dask.dataframe as dd

    sets, _ = _element_list(elements)
    sets = _one_per_satellite(sets, all_epochs, True, stacklevel=2)
    sites = _station_list(stations)
    t0, t1 = to_mjd(start, "--from"), to_mjd(end, "--to")
    options = dict(model=model, horizon=horizon, min_el=min_el, visible=visible, twilight=twilight, threads=threads,
                   all_epochs=all_epochs)
    # The request's checks, at once and here, not on a worker.
    _zorvex.check_request(t0, t1, float(horizon), -90.0 if min_el is None else float(min_el), float(twilight), threads)
    if not sets:
        raise ValueError("no element set in the input files")
    if not sites:
        raise ValueError("no station given")
    workers = max(1, len(client.scheduler_info().get("workers", {})))
    per_task = satellites_per_task or max(1, math.ceil(len(sets) / (4 * workers)))
    per_station_task = stations_per_task or len(sites)
    sat_chunks = [(k, client.scatter(chunk)) for k, chunk in _chunks(sets, per_task)]
    station_chunks = [(k, client.scatter(chunk)) for k, chunk in _chunks(sites, per_station_task)]
    order_fields = [("_aos_mjd", "f8"), ("_sat", "i8"), ("_station", "i8")]
    meta = _merge(_frame(np.empty(0, dtype=np.dtype(_pass_dtype().descr + order_fields))))
    parts = []
    for span in spans(t0, t1, span_days):
        futures = [
            client.submit(_task, s, sk, st, tk, t0, t1, span, options, pure=False)
            for sk, s in sat_chunks
            for tk, st in station_chunks
        ]
        parts.append(client.submit(_merge, *futures, pure=False))
    return dd.from_delayed(parts, meta=meta, verify_meta=False)
