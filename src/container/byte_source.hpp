// ByteSource and ByteSink, the seam between the byte channels and whatever
// really holds the bytes (a file, a pipe, a memory buffer, a test double),
// are part of the public interface: see korvelin/korvelin.hpp.
//
// The seam is at buffer level: a channel calls it once per few tens of
// kilobytes, so a virtual call here costs nothing measurable, while the
// per-byte paths above it stay inline. Test doubles that fail on the n-th
// call are how the failure paths of a run are exercised.
#pragma once

#include "korvelin/korvelin.hpp"
