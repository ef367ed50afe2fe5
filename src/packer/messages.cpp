// Every text the library gives for a status: the one home of the command's
// messages that the library's failures end a run with.
#include "packer/status.hpp"

namespace korvelin::packer {

const char* status_message(Status status) {
  switch (status) {
    case Status::Ok:
      return "No error";
    case Status::EmptyInput:
      return "Null input file";
    case Status::AlreadyPacked:
      return "File already LZH encoded, CRUNCHED, or SQueezed";
    case Status::ExtensionYYY:
      return "\nFile extension cannot be .YYY\n";
    case Status::InputStream:
      return "Error in input stream";
    case Status::OutputStream:
      return "Error in output stream";
    case Status::OutputClose:
      return "Error closing output stream";
    case Status::OutputTooSmall:
      return "Output buffer too small for the packed file";
    case Status::BadArgument:
      return "Bad argument";
    case Status::NoMemory:
      return "Not enough memory";
  }
  return "Unknown status";
}

}  // namespace korvelin::packer
