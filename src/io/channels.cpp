// The cold paths of the two byte channels: refilling and flushing buffers.
#include <algorithm>

#include "io/input_channel.hpp"
#include "io/output_channel.hpp"

namespace korvelin {

bool InputChannel::read_more() {
  if (source_said_ != Stop::None) return false;
  if (output_ != nullptr && output_->failed()) return false;
  // A full buffer slides its unread bytes to the front; otherwise the read below would get an
  // empty span, and its zero count would pass for the end. The bound on peek's `ahead` means pos_
  // is above 0 here.
  if (end_ == BUFFER_SIZE) {
    std::copy(buffer_.begin() + static_cast<std::ptrdiff_t>(pos_), buffer_.begin() + static_cast<std::ptrdiff_t>(end_),
              buffer_.begin());
    end_ -= pos_;
    pos_ = 0;
  }
  const ReadResult r = source_.read(std::span(buffer_).subspan(end_));
  if (r.failed) {
    source_said_ = Stop::SourceFailed;
    return false;
  }
  if (r.count == 0) {
    source_said_ = Stop::End;
    return false;
  }
  end_ += r.count;
  return true;
}

bool InputChannel::refill() {
  pos_ = end_ = 0;
  if (read_more()) return true;
  // With source_said_ still None, the read was refused because the tied output had failed.
  stop_ = source_said_ != Stop::None ? source_said_ : Stop::OutputFailed;
  return false;
}

int InputChannel::peek(std::size_t ahead) {
  while (end_ - pos_ <= ahead) {
    // An end met here is noted in source_said_ only; stop_ changes when read_byte runs dry.
    if (!read_more()) return END_OF_INPUT;
  }
  return buffer_[pos_ + ahead];
}

void OutputChannel::flush_buffer() {
  if (!failed_ && !sink_.write(std::span(buffer_).first(used_))) failed_ = true;
  drop_buffer();
}

bool OutputChannel::close() {
  bool ok = !failed_ && (used_ == 0 || sink_.write(std::span(buffer_).first(used_)));
  drop_buffer();
  // The sink's close stands first in the test, so it runs even after a failed write.
  ok = sink_.close() && ok;
  return ok;
}

void OutputChannel::flush_quietly() {
  if (!failed_ && used_ > 0) (void)sink_.write(std::span(buffer_).first(used_));
  drop_buffer();
}

}  // namespace korvelin
