"""Where the end-to-end suite's time goes: at the end of a run, each module's time
(setup, calls and teardown of its tests, module-wide fixtures included), longest first."""
import collections

_module_seconds = collections.defaultdict(float)


def pytest_runtest_logreport(report):
    _module_seconds[report.nodeid.split("::")[0]] += report.duration


def pytest_terminal_summary(terminalreporter):
    if not _module_seconds:
        return
    terminalreporter.section("time per module")
    for module, seconds in sorted(_module_seconds.items(), key=lambda item: -item[1]):
        terminalreporter.write_line(f"{seconds:8.1f} s  {module}")
    terminalreporter.write_line(f"{sum(_module_seconds.values()):8.1f} s  in all")
