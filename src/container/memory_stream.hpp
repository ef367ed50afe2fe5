// Byte sources and sinks over memory, for embedding the packer and for
// tests; neither ever fails. Both are public (korvelin/korvelin.hpp).
#pragma once

#include "korvelin/korvelin.hpp"

namespace korvelin {

using MemorySink = VectorSink;

}  // namespace korvelin
