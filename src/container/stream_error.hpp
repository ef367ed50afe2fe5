// StreamError: the one failure that can stop a run once packing has begun.
//
// The encoder and the container writers never print and never end the
// process: when the byte source or sink beneath a channel fails, the channel
// throws StreamError, and whoever started the packing decides what to do
// (the command turns it into its message and status 255). Thrown only from
// the buffer-refill and buffer-flush paths, never per byte.
#pragma once

#include <stdexcept>
#include <string_view>

namespace korvelin {

enum class StreamFailure { Input, Output };

// The command prints these texts as they are.
constexpr std::string_view failure_message(StreamFailure failure) {
  return failure == StreamFailure::Input ? "Error in input stream" : "Error in output stream";
}

class StreamError : public std::runtime_error {
 public:
  explicit StreamError(StreamFailure failure)
      : std::runtime_error(std::string(failure_message(failure))), failure_(failure) {}
  StreamFailure failure() const noexcept { return failure_; }

 private:
  StreamFailure failure_;
};

}  // namespace korvelin
