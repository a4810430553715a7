"""scripts/deps beside another package manager: while another process holds dpkg's
frontend lock it says that it waits, and goes on once the lock is free; when the wait runs
out it fails with a message that says why. Real apt-get and a real lock: one package the
project needs (procps, installed) is made to look missing, so that apt-get runs and asks
for the lock, and installs nothing new."""

import os
import subprocess
import sys
import time
from pathlib import Path

import pytest

ROOT = Path(__file__).resolve().parents[2]
LOCK = "/var/lib/dpkg/lock-frontend"

pytestmark = pytest.mark.skipif(os.geteuid() != 0 or not Path(LOCK).exists(),
                                reason="needs root and dpkg's lock")

# Takes the lock as dpkg does (an fcntl write lock on the whole file), says so, holds it
# until its standard input closes or the given seconds pass, and says when it let go.
HOLD = """
import fcntl, os, select, sys, time
fd = os.open(sys.argv[1], os.O_RDWR | os.O_CREAT, 0o640)
fcntl.lockf(fd, fcntl.LOCK_EX)
print("held", flush=True)
select.select([sys.stdin], [], [], float(sys.argv[2]))
fcntl.lockf(fd, fcntl.LOCK_UN)
print("released", time.monotonic(), flush=True)
"""


@pytest.fixture
def procps_missing(tmp_path):
    """An environment in which dpkg-query knows nothing of procps."""
    fake = tmp_path / "dpkg-query"
    fake.write_text('#!/bin/sh\nfor word; do shift; [ "$word" = procps ] || set -- "$@" "$word"; done\n'
                    'exec /usr/bin/dpkg-query "$@"\n')
    fake.chmod(0o755)
    return dict(os.environ, PATH=f"{tmp_path}:{os.environ['PATH']}")


def hold_lock(seconds):
    holder = subprocess.Popen([sys.executable, "-c", HOLD, LOCK, str(seconds)],
                              stdin=subprocess.PIPE, stdout=subprocess.PIPE, text=True)
    assert holder.stdout.readline().strip() == "held"
    return holder


def test_waits_for_the_lock_and_then_installs(procps_missing):
    holder = hold_lock(600)
    deps = subprocess.Popen([str(ROOT / "scripts/deps")], stderr=subprocess.PIPE, text=True,
                            env=dict(procps_missing, TOVIK_APT_LOCK_WAIT="300"))
    try:
        told = [deps.stderr.readline() for _ in range(2)]
        # Still waiting once it said so; then the lock is let go.
        assert deps.poll() is None
        holder.stdin.close()
        released = float(holder.stdout.readline().split()[1])
        rest = deps.stderr.read()
        deps.wait(timeout=600)
        ended = time.monotonic()
    finally:
        deps.kill()
        holder.kill()
        holder.wait(timeout=30)
    assert told[0] == "installing: procps\n"
    assert told[1].startswith("scripts/deps: waiting up to ")
    assert told[1].endswith(f"for another package manager: process {holder.pid} (python3) "
                            f"holds {LOCK}\n")
    assert rest == "scripts/deps: the package manager is free; going on\n"
    assert deps.returncode == 0
    assert ended > released


def test_fails_clearly_when_the_wait_runs_out(procps_missing):
    holder = hold_lock(120)
    try:
        result = subprocess.run([str(ROOT / "scripts/deps")], env=dict(
            procps_missing, TOVIK_APT_LOCK_WAIT="2"), capture_output=True, text=True,
            timeout=120)
        assert holder.poll() is None  # it held the lock all along
    finally:
        holder.stdin.close()
        holder.wait(timeout=30)
    assert result.returncode == 1
    assert "gave up after waiting 2 s for another package manager" in result.stderr
    assert f"process {holder.pid} (python3) holds {LOCK}" in result.stderr
    assert "TOVIK_APT_LOCK_WAIT" in result.stderr
