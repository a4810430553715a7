"""Finding the processes a test started, wherever they went: each inherits a marker
variable in its environment."""

import os
from pathlib import Path


def processes_with(variable, value):
    """(pid, command line) of every other process whose environment holds variable=value."""
    needle = f"{variable}={value}".encode()
    found = []
    for entry in Path("/proc").iterdir():
        if not entry.name.isdigit() or int(entry.name) == os.getpid():
            continue
        try:
            if needle in (entry / "environ").read_bytes().split(b"\0"):
                found.append((entry.name, (entry / "cmdline").read_bytes().replace(b"\0", b" ")))
        except OSError:
            pass
    return found
