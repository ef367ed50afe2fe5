"""The references of the Python module's tests, built from this checkout: the
command, for every byte, name and message, and its library. KORVELIN_NATIVE_DIR
names the build folder (build/default by default); CI fails on any skip, so a
missing build there fails the stage."""

from __future__ import annotations

import ctypes
import os
from pathlib import Path

import pytest
from hypothesis import settings
from support import ROOT, load_library, native_dir

# The examples are drawn afresh on every run, and what hypothesis caches
# goes under build/, out of the checkout's files.
os.environ.setdefault("HYPOTHESIS_STORAGE_DIRECTORY", str(ROOT / "build" / "hypothesis"))
settings.register_profile("korvelin", database=None)
settings.load_profile("korvelin")


@pytest.fixture(scope="session")
def command() -> Path:
    path = native_dir() / "korvelin"
    if not path.is_file():
        pytest.skip(f"no command at {path}: cmake --workflow --preset default, or KORVELIN_NATIVE_DIR")
    return path


@pytest.fixture(scope="session")
def library() -> ctypes.CDLL:
    path = native_dir() / "libkorvelin.so.1"
    if not path.is_file():
        pytest.skip(f"no library at {path}: cmake --workflow --preset default, or KORVELIN_NATIVE_DIR")
    return load_library(path)
