"""pip installs the module from the source tree without a package index,
both with build isolation (the build requires nothing) and without (with
Debian's pybind11 and Python headers), into a venv that sees Debian's
numpy; the installed module plans, and the tree is left as it was."""

import os
import subprocess
import sys

import pytest

from conftest import SOURCE


def tree_state():
    return subprocess.run(["git", "-C", SOURCE, "status", "--porcelain", "--ignored"], capture_output=True,
                          text=True).stdout


@pytest.mark.parametrize("isolation", [[], ["--no-build-isolation"]], ids=["isolated", "no-build-isolation"])
def test_pip_install_offline(tmp_path, isolation):
    before = tree_state()
    venv = tmp_path / "venv"
    subprocess.run([sys.executable, "-m", "venv", "--system-site-packages", str(venv)], check=True, timeout=120)
    python = str(venv / "bin" / "python")
    env = dict(os.environ, PIP_NO_INDEX="1", PIP_DISABLE_PIP_VERSION_CHECK="1", ZORVEX_BUILD_JOBS="4")
    env.pop("PYTHONPATH", None)
    p = subprocess.run([python, "-m", "pip", "install", "--no-index", *isolation, SOURCE], capture_output=True,
                       text=True, env=env, timeout=900)
    assert p.returncode == 0, p.stdout[-3000:] + p.stderr[-3000:]
    check = ("import zorvex, sys; assert zorvex.__file__.startswith(sys.prefix), zorvex.__file__;"
             "s = zorvex.load_elements('''1 25544U 98067A   18020.89808844  .00002078  00000-0  38550-4 0  9992\n"
             "2 25544  51.6424  32.9776 0003646  28.7227  39.5332 15.54190080 95614''');"
             "print(len(zorvex.passes(s, zorvex.Station(51.48, 0.0, 46.0), '2018-01-21', '2018-01-22')))")
    r = subprocess.run([python, "-c", check], capture_output=True, text=True, env=env, cwd=str(tmp_path), timeout=60)
    assert r.returncode == 0, r.stderr
    assert r.stdout.strip() == "7"
    assert tree_state() == before
