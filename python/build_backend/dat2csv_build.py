"""The Python package's build backend (PEP 517): the project's own CMake build makes the
module, with the reading library linked in statically, and this packs it. One description of
the sources: CMake's. Needs CMake, Ninja, a C++20 compiler, pybind11 and Python's headers;
numpy is needed only to run the module.

    pip install .                         # into the running Python (a venv, conda)
    python3 -m build --no-isolation       # dist/: the sdist and the wheel
"""

import base64
import hashlib
import io
import os
import re
import subprocess
import sys
import sysconfig
import tarfile
import tempfile
import zipfile
from pathlib import Path

ROOT = Path(__file__).resolve().parents[2]
# What an sdist leaves out: build trees, the version control's own files, caches.
SKIPPED = {"build", ".git", "dist", "__pycache__", ".pytest_cache", ".mypy_cache"}


def _version():
    text = (ROOT / "CMakeLists.txt").read_text()
    return re.search(r"project\(dat2csv VERSION ([0-9.]+)", text).group(1)


def _metadata():
    summary = "Read a charting package's price data directory: numpy arrays, pandas frames"
    return (f"Metadata-Version: 2.1\nName: dat2csv\nVersion: {_version()}\n"
            f"Summary: {summary}\nRequires-Python: >=3.9\nRequires-Dist: numpy\n"
            "Provides-Extra: pandas\nRequires-Dist: pandas; extra == \"pandas\"\n")


def _tag():
    impl = f"cp{sys.version_info.major}{sys.version_info.minor}"
    platform = sysconfig.get_platform().replace("-", "_").replace(".", "_")
    return f"{impl}-{impl}-{platform}"


def _dist_info():
    return f"dat2csv-{_version()}.dist-info"


def get_requires_for_build_wheel(config_settings=None):
    return []


def get_requires_for_build_sdist(config_settings=None):
    return []


def prepare_metadata_for_build_wheel(metadata_directory, config_settings=None):
    info = Path(metadata_directory) / _dist_info()
    info.mkdir(parents=True, exist_ok=True)
    (info / "METADATA").write_text(_metadata())
    return info.name


def _sources():
    """The files of the source tree: git's where it is a clone, else every file but build
    trees and caches (an unpacked sdist)."""
    if (ROOT / ".git").exists():
        try:
            listed = subprocess.run(["git", "-C", str(ROOT), "ls-files", "-z"], check=True,
                                    capture_output=True).stdout.decode().split("\0")
            return sorted(Path(f) for f in listed if f and (ROOT / f).is_file())
        except (OSError, subprocess.CalledProcessError):
            pass
    return sorted(p.relative_to(ROOT) for p in ROOT.rglob("*")
                  if p.is_file() and not set(p.relative_to(ROOT).parts) & SKIPPED)


def build_sdist(sdist_directory, config_settings=None):
    base = f"dat2csv-{_version()}"
    name = f"{base}.tar.gz"
    with tarfile.open(Path(sdist_directory) / name, "w:gz", format=tarfile.PAX_FORMAT) as tar:
        for relative in _sources():
            tar.add(ROOT / relative, arcname=f"{base}/{relative}", recursive=False)
        info = tarfile.TarInfo(f"{base}/PKG-INFO")
        data = _metadata().encode()
        info.size = len(data)
        tar.addfile(info, io.BytesIO(data))
    return name


def _build_module(build_dir):
    configure = ["cmake", "-S", str(ROOT), "-B", str(build_dir), "-G", "Ninja",
                 "-DCMAKE_BUILD_TYPE=Release", "-DDAT2CSV_TESTS=OFF",
                 f"-DPython_EXECUTABLE={sys.executable}", "-DDAT2CSV_PYTHON=ON",
                 "-DDAT2CSV_PYTHON_WHEEL=ON"]
    subprocess.run(configure, check=True, stdout=sys.stderr)
    subprocess.run(["cmake", "--build", str(build_dir), "--target", "_dat2csv"], check=True,
                   stdout=sys.stderr)
    return Path(build_dir) / "python" / "dat2csv"


def _record_line(name, data):
    digest = base64.urlsafe_b64encode(hashlib.sha256(data).digest()).rstrip(b"=").decode()
    return f"{name},sha256={digest},{len(data)}"


def build_wheel(wheel_directory, config_settings=None, metadata_directory=None):
    name = f"dat2csv-{_version()}-{_tag()}.whl"
    with tempfile.TemporaryDirectory(prefix="dat2csv-wheel-") as build_dir:
        package = _build_module(build_dir)
        files = {}
        for path in sorted(package.iterdir()):
            if path.is_file() and (path.suffix in (".py", ".pyi", ".so", ".pyd")
                                   or path.name == "py.typed"):
                files[f"dat2csv/{path.name}"] = path.read_bytes()
        if not any(n.endswith((".so", ".pyd")) for n in files):
            raise RuntimeError("the build made no native module")
        info = _dist_info()
        files[f"{info}/METADATA"] = _metadata().encode()
        files[f"{info}/WHEEL"] = (f"Wheel-Version: 1.0\nGenerator: dat2csv_build\n"
                                  f"Root-Is-Purelib: false\nTag: {_tag()}\n").encode()
        records = [_record_line(n, d) for n, d in files.items()] + [f"{info}/RECORD,,"]
        files[f"{info}/RECORD"] = ("\n".join(records) + "\n").encode()
        with zipfile.ZipFile(Path(wheel_directory) / name, "w", zipfile.ZIP_DEFLATED) as wheel:
            for n, data in files.items():
                entry = zipfile.ZipInfo(n, date_time=(2000, 1, 1, 0, 0, 0))
                entry.external_attr = (0o755 if n.endswith(".so") else 0o644) << 16
                entry.compress_type = zipfile.ZIP_DEFLATED
                wheel.writestr(entry, data)
    return name
