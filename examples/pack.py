#!/usr/bin/env python3
"""Packs one file the way the korvelin command does, through libkorvelin.so.1.

    $ python3 examples/pack.py readme.txt [optional_stamp]

    README.TXT --> README.TYT

The packed file goes into the current directory under the derived name,
and every refusal ends with the command's message on standard error and
status 255. Python's standard library alone.

The library is the first of these that loads: the file that
KORVELIN_LIBRARY names (and no other, when it is set); whatever the dynamic
loader finds (LD_LIBRARY_PATH, then what ldconfig knows); a build of this
checkout, build/default first, passing over those made with a sanitizer;
an install under /usr/local that ldconfig has not seen yet. When none does, it says where it looked, with status 255.
"""

import ctypes
import errno
import fcntl
import glob
import os
import stat
import sys
import sysconfig

FAILURE = 255
USAGE = (
    "KORVELIN - Encoding of CP/M LZH files\n"
    "Version 2.0   8/13/91\n"
    "\n"
    "Usage:KORVELIN <inputfile> [optional_stamp]\n"
    "      Creates CP/M compatible format  LZH file.\n"
    "      [] required around optional_stamp.\n"
)

# korvelin_status, from korvelin/korvelin.h.
OK, EMPTY_INPUT, ALREADY_PACKED, EXTENSION_YYY, OUTPUT_CLOSE = 0, 1, 2, 3, 6

READ_FN = ctypes.CFUNCTYPE(ctypes.c_long, ctypes.c_void_p, ctypes.POINTER(ctypes.c_char), ctypes.c_size_t)
WRITE_FN = ctypes.CFUNCTYPE(ctypes.c_int, ctypes.c_void_p, ctypes.POINTER(ctypes.c_char), ctypes.c_size_t)


LIBRARY = "libkorvelin.so.1"


def sanitized(build):
    """Whether a build was made with a sanitizer: its library needs the
    sanitizer's runtime loaded before everything else, and loading it here
    would end this process."""
    try:
        with open(os.path.join(build, "CMakeCache.txt"), encoding="utf-8", errors="replace") as cache:
            return any(line.startswith("CMAKE_CXX_FLAGS") and "-fsanitize" in line for line in cache)
    except OSError:
        return False


def library_candidates():
    """Where to look for the library, in order: (path, why it is passed over)."""
    named = os.environ.get("KORVELIN_LIBRARY")
    if named:
        return [(named, None)]
    checkout = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
    builds = sorted(glob.glob(os.path.join(checkout, "build", "*", LIBRARY)))
    default = os.path.join(checkout, "build", "default", LIBRARY)
    if default in builds:
        builds.remove(default)
        builds.insert(0, default)
    local = ["/usr/local/lib"]
    multiarch = sysconfig.get_config_var("MULTIARCH")
    if multiarch:
        local.insert(0, "/usr/local/lib/" + multiarch)
    return ([(LIBRARY, None)] +
            [(b, "built with a sanitizer" if sanitized(os.path.dirname(b)) else None) for b in builds] +
            ([] if builds else [(os.path.join(checkout, "build", "*", LIBRARY), "no build there")]) +
            [(os.path.join(d, LIBRARY), None) for d in local])


def load_library():
    tried = []
    for candidate, passed_over in library_candidates():
        if passed_over:
            tried.append(candidate + ": " + passed_over)
            continue
        try:
            lib = ctypes.CDLL(candidate)
            break
        except OSError as e:
            tried.append(str(e))
    else:
        fatal_error(("pack.py needs " + LIBRARY + " and found none:\n  " + "\n  ".join(tried) +
                     "\nBuild it (cmake --workflow --preset default, see the README),"
                     " install it (then run ldconfig), or name it in KORVELIN_LIBRARY.").encode())
    lib.korvelin_derive_names.argtypes = [ctypes.c_char_p, ctypes.c_char_p, ctypes.c_char_p]
    lib.korvelin_derive_names.restype = ctypes.c_int
    lib.korvelin_pack_stream.argtypes = [READ_FN, ctypes.c_void_p, WRITE_FN, ctypes.c_void_p,
                                         ctypes.c_char_p, ctypes.c_char_p]
    lib.korvelin_pack_stream.restype = ctypes.c_int
    lib.korvelin_status_message.argtypes = [ctypes.c_int]
    lib.korvelin_status_message.restype = ctypes.c_char_p
    return lib


def fatal_error(message):
    """The command's way out: the message between newlines, status 255."""
    try:
        os.write(2, b"\n" + message + b"\n")
    except OSError:
        pass
    sys.exit(FAILURE)


def open_input(path):
    """A descriptor for reading, or None; a directory counts as unopenable."""
    try:
        fd = os.open(path, os.O_RDONLY | os.O_CLOEXEC)
    except OSError:
        return None
    if stat.S_ISDIR(os.fstat(fd).st_mode):
        os.close(fd)
        return None
    return fd


def identity(fd):
    """What names the file open on fd, or None."""
    try:
        st = os.fstat(fd)
    except OSError:
        return None
    return (st.st_dev, st.st_ino)


def create_output(name, input_identity):
    """A descriptor on the emptied output file, or None. Nothing is cut
    before the checks: not the input under another name, and not a file that
    another run holds locked."""
    try:
        fd = os.open(name, os.O_WRONLY | os.O_CREAT | os.O_CLOEXEC, 0o666)
    except OSError:
        return None
    try:
        st = os.fstat(fd)
        if identity(fd) == input_identity:
            raise OSError(errno.EEXIST, "the output is the input")
        try:
            fcntl.flock(fd, fcntl.LOCK_EX | fcntl.LOCK_NB)
        except OSError as e:
            if e.errno == errno.EWOULDBLOCK:
                raise
        if stat.S_ISREG(st.st_mode):
            os.ftruncate(fd, 0)
    except OSError:
        os.close(fd)
        return None
    return fd


def main(argv):
    if len(argv) < 2:
        fatal_error(USAGE.encode())
    path = os.fsencode(argv[1])
    stamp = b" ".join(os.fsencode(a) for a in argv[2:]) if len(argv) > 2 else None
    lib = load_library()

    input_fd = open_input(path)
    if input_fd is None:
        fatal_error(b"Cannot open input file")
    input_identity = identity(input_fd)

    stored = ctypes.create_string_buffer(13)
    output = ctypes.create_string_buffer(13)
    names = lib.korvelin_derive_names(path, stored, output)

    # The command creates the output only once the input has passed its
    # checks, and those come before the names. The library makes its checks
    # before it writes anything, so the output is created at the first write.
    state = {"fd": None, "refusal": None}

    def start_output():
        if names != OK:
            state["refusal"] = lib.korvelin_status_message(names)
            return False
        fd = create_output(output.value.rstrip(b" "), input_identity)
        if fd is None:
            state["refusal"] = b"Cannot open output file"
            return False
        state["fd"] = fd
        # Not into the output itself, when standard output is that file.
        if identity(1) != identity(fd):
            try:
                os.write(1, b"\n" + stored.value + b" --> " + output.value + b"\n")
            except OSError:
                pass
        return True

    # An exception must not leave a callback: ctypes would print it and
    # hand the library 0, which for write means "all taken".
    @READ_FN
    def read(_context, buffer, capacity):
        try:
            data = os.read(input_fd, capacity)
            ctypes.memmove(buffer, data, len(data))
            return len(data)
        except BaseException:  # pylint: disable=broad-except
            return -1

    @WRITE_FN
    def write(_context, data, count):
        try:
            if state["fd"] is None and not start_output():
                return 1
            view = memoryview(ctypes.string_at(data, count))
            while view:
                view = view[os.write(state["fd"], view):]
            return 0
        except BaseException:  # pylint: disable=broad-except
            return 1

    status = lib.korvelin_pack_stream(read, None, write, None, stored.value, stamp)
    if status not in (EMPTY_INPUT, ALREADY_PACKED):
        # A failure before the first write still comes after the output was
        # made, as in the command.
        if state["fd"] is None and state["refusal"] is None:
            start_output()
        if state["refusal"] is not None:
            fatal_error(state["refusal"])
    os.close(input_fd)
    if status == OK:
        try:
            os.close(state["fd"])
        except OSError:
            return FAILURE
        return 0
    if status == OUTPUT_CLOSE:
        return FAILURE
    fatal_error(lib.korvelin_status_message(status))


if __name__ == "__main__":
    sys.exit(main(sys.argv))
