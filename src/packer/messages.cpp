// Every text the library gives for a status: the one home of the command's
// messages that the library's failures end a run with.
#include "korvelin/korvelin.h"

extern "C" const char* korvelin_status_message(korvelin_status status) {
  // Any int may arrive from C; only the listed ones are statuses.
  switch (static_cast<int>(status)) {
    case KORVELIN_OK:
      return "No error";
    case KORVELIN_EMPTY_INPUT:
      return "Null input file";
    case KORVELIN_ALREADY_PACKED:
      return "File already LZH encoded, CRUNCHED, or SQueezed";
    case KORVELIN_EXTENSION_YYY:
      return "File extension cannot be .YYY";
    case KORVELIN_INPUT_STREAM:
      return "Error in input stream";
    case KORVELIN_OUTPUT_STREAM:
      return "Error in output stream";
    case KORVELIN_OUTPUT_CLOSE:
      return "Error closing output stream";
    case KORVELIN_OUTPUT_TOO_SMALL:
      return "Output buffer too small for the packed file";
    case KORVELIN_BAD_ARGUMENT:
      return "Bad argument";
    case KORVELIN_NO_MEMORY:
      return "Not enough memory";
    case KORVELIN_MORE_OUTPUT:
      return "More output is waiting: call again with fresh output space";
    case KORVELIN_MISUSE:
      return "Call out of order for the packer's state";
    default:
      return "Unknown status";
  }
}
