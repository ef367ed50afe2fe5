// StreamError: the one failure that can stop a run once packing has begun.
//
// The encoder and the container writers never print and never end the
// process: when the byte source or sink beneath a channel fails, the channel
// throws StreamError, and whoever started the packing decides what to do
// (the library turns it into an Error, whose text the command prints).
// Thrown only from the buffer-refill and buffer-flush paths, never per byte.
#pragma once

#include <exception>

namespace korvelin {

enum class StreamFailure { Input, Output };

class StreamError : public std::exception {
 public:
  explicit StreamError(StreamFailure failure) noexcept : failure_(failure) {}
  StreamFailure failure() const noexcept { return failure_; }
  // The texts users see belong to Error; this one only names the kind.
  const char* what() const noexcept override {
    return failure_ == StreamFailure::Input ? "input stream failed" : "output stream failed";
  }

 private:
  StreamFailure failure_;
};

}  // namespace korvelin
