#!/usr/bin/env python3
"""Packs one file through libkorvelin.so.1 with ctypes: the C interface
from Python, in memory.

    $ python3 examples/pack.py notes.txt [optional_stamp]

    NOTES.TXT --> NOTES.TYT

The packed file goes into the current directory under the derived name. A
refusal of the library (an empty or already packed input, an extension of
.yyy) prints korvelin_status_message's text, which is the command's, between
blank lines and ends with status 255, as the command does. The command does
more around the files (it streams, and never truncates the input through a
link); this is the library's part alone.

The library is the file that KORVELIN_LIBRARY names, else the one the
loader finds (an installed package, LD_LIBRARY_PATH), else build/default's
of this checkout.
"""

import ctypes
import os
import sys

LIBRARY = "libkorvelin.so.1"
OK, EXTENSION_YYY = 0, 3  # korvelin_status, korvelin/korvelin.h


def load_library():
    checkout = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
    named = os.environ.get("KORVELIN_LIBRARY")
    candidates = [named] if named else [LIBRARY, os.path.join(checkout, "build", "default", LIBRARY)]
    for candidate in candidates:
        try:
            lib = ctypes.CDLL(candidate)
            break
        except OSError as error:
            failure = error
    else:
        sys.exit(f"pack.py: {failure}\nBuild the library (cmake --workflow --preset default), install it, "
                 "or name it in KORVELIN_LIBRARY.")
    size_p = ctypes.POINTER(ctypes.c_size_t)
    lib.korvelin_derive_names.argtypes = [ctypes.c_char_p, ctypes.c_char_p, ctypes.c_char_p]
    lib.korvelin_pack_bound.argtypes = [ctypes.c_size_t]
    lib.korvelin_pack_bound.restype = ctypes.c_size_t
    lib.korvelin_pack_buffer.argtypes = [ctypes.c_char_p, ctypes.c_size_t, ctypes.c_char_p, ctypes.c_char_p,
                                         ctypes.c_char_p, ctypes.c_size_t, size_p]
    lib.korvelin_status_message.argtypes = [ctypes.c_int]
    lib.korvelin_status_message.restype = ctypes.c_char_p
    return lib


def main(argv):
    if len(argv) < 2:
        sys.exit("usage: pack.py <inputfile> [optional_stamp]")
    lib = load_library()

    def refuse(status):
        # The command sets the .yyy message a blank line further apart.
        margin = b"\n\n" if status == EXTENSION_YYY else b"\n"
        sys.stderr.buffer.write(margin + lib.korvelin_status_message(status) + margin)
        return 255

    path = os.fsencode(argv[1])
    stamp = b" ".join(os.fsencode(a) for a in argv[2:]) or None
    with open(path, "rb") as f:
        data = f.read()
    # The stored name comes back even for an extension of .yyy, so the
    # input's own refusals, which come first, can be had from the packer.
    stored, output = ctypes.create_string_buffer(13), ctypes.create_string_buffer(13)
    names = lib.korvelin_derive_names(path, stored, output)
    packed = ctypes.create_string_buffer(lib.korvelin_pack_bound(len(data)))
    size = ctypes.c_size_t()
    status = lib.korvelin_pack_buffer(data, len(data), stored.value, stamp, packed, len(packed), ctypes.byref(size))
    if status != OK:
        return refuse(status)
    if names != OK:
        return refuse(names)

    sys.stdout.buffer.write(b"\n" + stored.value + b" --> " + output.value + b"\n")
    # On disk without the blanks that pad the extension.
    with open(output.value.rstrip(b" "), "wb") as f:
        f.write(packed.raw[:size.value])
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
