"""The Debian package from scripts/package: its name, file list and fields (dpkg-deb),
lintian's verdict, its manual pages, and the programs installed from it into a
throw-away root (dpkg -x) recording a playable file on private services."""

import json
import os
import re
import shutil
import subprocess
from pathlib import Path

import pytest

from .display import Display
from .sound_server import SoundServer

ROOT = Path(__file__).resolve().parents[2]
BUILD = Path(os.environ.get("TOVIK_BUILD_DIR", ROOT / "build"))
PROGRAMS = ["tovik-audio-tap", "tovik-inspect", "tovik-record", "tovik-window-tap"]
DOC = "usr/share/doc/tovik-capture"


def project_version():
    text = (ROOT / "CMakeLists.txt").read_text()
    return re.search(r"project\(tovik_capture_helpers VERSION (\S+)", text).group(1)


def architecture():
    return subprocess.run(["dpkg", "--print-architecture"], capture_output=True, text=True,
                          check=True).stdout.strip()


@pytest.fixture(scope="module")
def package():
    result = subprocess.run([str(ROOT / "scripts" / "package")], capture_output=True, text=True,
                            timeout=1800, env=dict(os.environ, TOVIK_BUILD_DIR=str(BUILD)))
    assert result.returncode == 0, result.stderr
    return Path(result.stdout.strip().splitlines()[-1])


@pytest.fixture(scope="module")
def installed(package, tmp_path_factory):
    root = tmp_path_factory.mktemp("root")
    subprocess.run(["dpkg", "-x", str(package), str(root)], check=True, timeout=60)
    return root


def field(package, name):
    return subprocess.run(["dpkg-deb", "-f", str(package), name], capture_output=True, text=True,
                          check=True).stdout.strip()


def test_the_package_is_named_by_its_version_and_architecture(package):
    expected = BUILD / f"tovik-capture_{project_version()}_{architecture()}.deb"
    assert package.resolve() == expected.resolve()
    assert field(package, "Package") == "tovik-capture"
    assert field(package, "Version") == project_version()
    assert field(package, "Architecture") == architecture()


def test_it_holds_the_programs_their_manual_pages_and_the_documentation(package):
    listing = subprocess.run(["dpkg-deb", "-c", str(package)], capture_output=True, text=True,
                             check=True).stdout.splitlines()
    files = sorted(line.split()[-1].lstrip("./") for line in listing if not line.startswith("d"))
    expected = sorted([f"usr/bin/{name}" for name in PROGRAMS] +
                      [f"usr/share/man/man1/{name}.1.gz" for name in PROGRAMS] +
                      [f"{DOC}/changelog.gz", f"{DOC}/copyright", f"{DOC}/protocol.md",
                       "usr/share/applications/tovik-window-tap.desktop"])
    assert files == expected
    modes = {line.split()[-1].lstrip("./"): line.split()[0] for line in listing}
    assert all(modes[f"usr/bin/{name}"] == "-rwxr-xr-x" for name in PROGRAMS)


def test_dependencies_come_from_the_libraries_and_the_services_are_recommended(package):
    depends = field(package, "Depends")
    # dpkg-shlibdeps: the libraries the programs link (libx264 comes through libavcodec).
    for library in ("libavcodec", "libavformat", "libavutil", "libpulse0", "libxcb1",
                    "libxcb-composite0", "libdbus-1-3", "libicu", "liburiparser1", "libyuv0",
                    "libc6", "libstdc++6"):
        assert library in depends, library
    assert "libx264" not in depends
    assert field(package, "Recommends") == "pipewire-pulse | pulseaudio, at-spi2-core"
    assert field(package, "Section") == "video"
    description = field(package, "Description").splitlines()
    assert len(description) > 2 and "tovik-record" in description[1]


@pytest.mark.skipif(shutil.which("lintian") is None, reason="lintian is not installed")
def test_lintian_finds_nothing_to_complain_about(package):
    result = subprocess.run(["lintian", "--tag-display-limit", "0", str(package)],
                            capture_output=True, text=True, timeout=600)
    complaints = [line for line in (result.stdout + result.stderr).splitlines()
                  if re.match(r"^[EW]: ", line)]
    assert complaints == []


def test_the_desktop_file_grants_the_installed_window_tap_kwins_interfaces(installed):
    # Written at install time from the package's prefix, not the build's /usr/local.
    entry = (installed / "usr/share/applications/tovik-window-tap.desktop").read_text()
    lines = entry.splitlines()
    assert lines[0] == "[Desktop Entry]"
    assert "Exec=/usr/bin/tovik-window-tap" in lines
    assert "NoDisplay=true" in lines
    assert ("X-KDE-Wayland-Interfaces=zkde_screencast_unstable_v1,"
            "org_kde_plasma_window_management") in lines


def test_the_manual_pages_render_without_warnings(installed):
    for name in PROGRAMS:
        page = installed / "usr/share/man/man1" / f"{name}.1.gz"
        result = subprocess.run(["man", "--warnings", "-E", "UTF-8", "-l", "-Tutf8", "-Z",
                                 str(page)], capture_output=True, text=True, timeout=60,
                                env=dict(os.environ, LC_ALL="C.UTF-8", MANWIDTH="80"))
        assert result.returncode == 0 and result.stderr == "", (name, result.stderr)


def test_the_documentation_holds_the_protocol_sections(installed):
    protocol = (installed / DOC / "protocol.md").read_text()
    for heading in ("## tovik-audio-tap", "### Speakers", "## tovik-window-tap",
                    "## tovik-inspect", "## tovik-record"):
        assert f"\n{heading}" in protocol, heading
    assert "## Layout" not in protocol and "## Building" not in protocol


def test_the_installed_programs_record_a_playable_file(installed, tmp_path):
    recorder = installed / "usr/bin/tovik-record"
    version = subprocess.run([str(recorder), "--version"], capture_output=True, text=True,
                             timeout=30)
    assert version.stdout == f"tovik-record {project_version()}\n"
    movie = tmp_path / "packaged.mp4"
    with Display() as display, SoundServer() as server:
        server.keep_busy()
        server.play_tone()
        display.open_window("Editor", color="2f5fb3", animate=10)
        # No helper on PATH: the ones beside the installed tovik-record are found.
        env = dict(server.env, DISPLAY=display.name, PATH="/usr/bin:/bin")
        assert shutil.which("tovik-audio-tap", path=env["PATH"]) is None
        result = subprocess.run([str(recorder), str(movie), "--seconds", "5", "--no-speakers"],
                                env=env, capture_output=True, text=True, timeout=120)
    assert result.returncode == 0, result.stderr
    probe = subprocess.run(["ffprobe", "-v", "error", "-show_entries",
                            "stream=codec_name,duration", "-of", "json", str(movie)],
                           capture_output=True, text=True, timeout=60)
    streams = {s["codec_name"]: float(s["duration"]) for s in json.loads(probe.stdout)["streams"]}
    assert set(streams) == {"h264", "aac"}
    assert abs(streams["h264"] - streams["aac"]) <= 0.05 and streams["aac"] >= 4.8
    decoded = subprocess.run(["ffmpeg", "-v", "error", "-i", str(movie), "-map", "0",
                              "-enc_time_base", "-1", "-f", "null", "-"],
                             capture_output=True, text=True, timeout=120)
    assert decoded.returncode == 0 and decoded.stderr == "", decoded.stderr
