"""The build backend of pyproject.toml (PEP 517): builds the module with
the project's CMake and packs a wheel, with nothing but the standard
library, so that ``pip install .`` needs no package index (the build
requires nothing) and ``pip install --no-build-isolation .`` works with
what Debian installs.

The build runs in a temporary directory, never in the source tree:
``cmake -S <source> -B <tmp> -DPython_EXECUTABLE=<the interpreter pip
runs>`` for the targets of the module alone, then ``cmake --install`` of
its component into the wheel's tree. ZORVEX_BUILD_JOBS sets the build's
parallel jobs (default: the cores, at most 8).
"""

from __future__ import annotations

import base64
import hashlib
import os
import re
import shutil
import subprocess
import sys
import sysconfig
import tempfile
import zipfile

_SOURCE = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
_NAME = "zorvex"


def _version() -> str:
    with open(os.path.join(_SOURCE, "CMakeLists.txt"), encoding="utf-8") as f:
        m = re.search(r"project\(zorvex VERSION ([0-9.]+)", f.read())
    if not m:
        raise RuntimeError("CMakeLists.txt names no project version")
    return m.group(1)


def _metadata() -> str:
    return (
        "Metadata-Version: 2.1\n"
        f"Name: {_NAME}\n"
        f"Version: {_version()}\n"
        "Summary: The passes of satellites over ground stations (the zorvex planner's core)\n"
        "Requires-Python: >=3.9\n"
        "Requires-Dist: numpy\n"
        "Provides-Extra: pandas\n"
        "Requires-Dist: pandas; extra == 'pandas'\n"
        "Provides-Extra: dask\n"
        "Requires-Dist: distributed; extra == 'dask'\n"
        "Requires-Dist: pandas; extra == 'dask'\n"
    )


def _tag() -> str:
    impl = f"cp{sys.version_info.major}{sys.version_info.minor}"
    platform = sysconfig.get_platform().replace("-", "_").replace(".", "_")
    return f"{impl}-{impl}-{platform}"


def _run(cmd: list) -> None:
    print("+", " ".join(cmd), flush=True)
    subprocess.run(cmd, check=True)


def _build_tree(out: str) -> None:
    """The package built and installed into `out`/zorvex."""
    jobs = os.environ.get("ZORVEX_BUILD_JOBS") or str(min(8, os.cpu_count() or 1))
    with tempfile.TemporaryDirectory(prefix="zorvex-build-") as build:
        _run(["cmake", "-S", _SOURCE, "-B", build, "-DCMAKE_BUILD_TYPE=Release", "-DZORVEX_TESTS=OFF",
              "-DZORVEX_BENCH=OFF", f"-DPython_EXECUTABLE={sys.executable}"])
        _run(["cmake", "--build", build, "--target", "zorvex_python", "-j", jobs])
        _run(["cmake", "--install", build, "--component", "python", "--prefix", out])
    if not os.path.isdir(os.path.join(out, _NAME)):
        raise RuntimeError("the build installed no zorvex package (are pybind11 and Python's headers there?)")


def _record_line(root: str, rel: str) -> str:
    with open(os.path.join(root, rel), "rb") as f:
        data = f.read()
    digest = base64.urlsafe_b64encode(hashlib.sha256(data).digest()).rstrip(b"=").decode()
    return f"{rel},sha256={digest},{len(data)}"


def build_wheel(wheel_directory, config_settings=None, metadata_directory=None):
    version = _version()
    dist_info = f"{_NAME}-{version}.dist-info"
    with tempfile.TemporaryDirectory(prefix="zorvex-wheel-") as tree:
        _build_tree(tree)
        os.makedirs(os.path.join(tree, dist_info))
        with open(os.path.join(tree, dist_info, "METADATA"), "w", encoding="utf-8") as f:
            f.write(_metadata())
        with open(os.path.join(tree, dist_info, "WHEEL"), "w", encoding="utf-8") as f:
            f.write(f"Wheel-Version: 1.0\nGenerator: zorvex_build\nRoot-Is-Purelib: false\nTag: {_tag()}\n")
        shutil.copy(os.path.join(_SOURCE, "LICENSE"), os.path.join(tree, dist_info, "LICENSE"))
        files = []
        for top, _, names in os.walk(tree):
            for name in sorted(names):
                files.append(os.path.relpath(os.path.join(top, name), tree))
        files.sort()
        record = f"{dist_info}/RECORD"
        lines = [_record_line(tree, rel) for rel in files] + [f"{record},,"]
        with open(os.path.join(tree, record), "w", encoding="utf-8") as f:
            f.write("\n".join(lines) + "\n")
        wheel = f"{_NAME}-{version}-{_tag()}.whl"
        with zipfile.ZipFile(os.path.join(wheel_directory, wheel), "w", zipfile.ZIP_DEFLATED) as z:
            for rel in files + [record]:
                z.write(os.path.join(tree, rel), rel)
    return wheel


def prepare_metadata_for_build_wheel(metadata_directory, config_settings=None):
    dist_info = f"{_NAME}-{_version()}.dist-info"
    os.makedirs(os.path.join(metadata_directory, dist_info), exist_ok=True)
    with open(os.path.join(metadata_directory, dist_info, "METADATA"), "w", encoding="utf-8") as f:
        f.write(_metadata())
    return dist_info


def get_requires_for_build_wheel(config_settings=None):
    return []


def get_requires_for_build_sdist(config_settings=None):
    return []


def build_sdist(sdist_directory, config_settings=None):
    """The source tree as git holds it, for installing elsewhere."""
    import tarfile

    base = f"{_NAME}-{_version()}"
    listed = subprocess.run(["git", "-C", _SOURCE, "ls-files", "-z"], check=True, capture_output=True).stdout
    name = f"{base}.tar.gz"
    with tarfile.open(os.path.join(sdist_directory, name), "w:gz") as tar:
        for rel in sorted(p for p in listed.decode().split("\0") if p):
            tar.add(os.path.join(_SOURCE, rel), f"{base}/{rel}", recursive=False)
        info = tarfile.TarInfo(f"{base}/PKG-INFO")
        data = _metadata().encode()
        info.size = len(data)
        import io

        tar.addfile(info, io.BytesIO(data))
    return name
