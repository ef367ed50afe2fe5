#include "packer/engine.hpp"

#include <algorithm>
#include <cstdlib>
#include <limits>

#include "container/derived_names.hpp"
#include "container/header.hpp"
#include "container/trailer.hpp"
#include "lzh/parse.hpp"

namespace korvelin::packer {

namespace {

using io::InputChannel;
using io::OutputChannel;

// What a korvelin_read_fn returns (a C long).
using ReadCount = decltype(std::declval<korvelin_read_fn>()(nullptr, nullptr, 0));

// Asks `read` to fill `into`; the count, or -1 when it failed. More than was
// asked for has already run past the buffer, so it is not taken as data.
ReadCount read_into(korvelin_read_fn read, void* context, std::span<std::uint8_t> into) {
  const std::size_t capacity = std::min(into.size(), static_cast<std::size_t>(std::numeric_limits<ReadCount>::max()));
  const ReadCount n = read(context, into.data(), capacity);
  return n < 0 || static_cast<std::size_t>(n) > capacity ? -1 : n;
}

bool write_all(korvelin_write_fn write, void* context, std::span<const std::uint8_t> bytes) {
  return bytes.empty() || write(context, bytes.data(), bytes.size()) == 0;
}

}  // namespace

Engine* Engine::create() noexcept { return new (std::nothrow) Engine; }

void Engine::destroy(Engine* engine) noexcept { delete engine; }

void* Engine::operator new(std::size_t size, const std::nothrow_t& /*unused*/) noexcept { return std::malloc(size); }
// NOLINTNEXTLINE(cert-dcl54-cpp,misc-new-delete-overloads): pairs with the nothrow new, the only one
void Engine::operator delete(void* p) noexcept { std::free(p); }
void Engine::operator delete(void* p, const std::nothrow_t& /*unused*/) noexcept { std::free(p); }

bool Engine::is_stored_name(std::string_view name) { return container::is_stored_name(name); }

korvelin_status Engine::check_start(std::span<const std::uint8_t> first) {
  if (first.empty()) return KORVELIN_EMPTY_INPUT;
  const int second = first.size() > 1 ? first[1] : InputChannel::END_OF_INPUT;
  return container::is_packed_start(first[0], second) ? KORVELIN_ALREADY_PACKED : KORVELIN_OK;
}

korvelin_status Engine::begin(std::string_view stored_name, std::string_view stamp_text) {
  if (pumping_) return KORVELIN_MISUSE;
  phase_ = Phase::Idle;
  if (!is_stored_name(stored_name)) return KORVELIN_BAD_ARGUMENT;
  name_size_ = stored_name.size();
  std::copy(stored_name.begin(), stored_name.end(), name_.begin());
  stamp_size_ = container::build_stamp(stamp_text, stamp_).size();

  in_.reset();
  out_.reset();
  encoder_.reset();
  phase_ = Phase::Head;
  return KORVELIN_OK;
}

korvelin_status Engine::fail(korvelin_status status) {
  phase_ = Phase::Idle;
  return status;
}

korvelin_status Engine::check_head() {
  if (phase_ != Phase::Head) return KORVELIN_OK;
  const std::size_t known = in_.buffered();
  if (known < 2 && in_.is_open()) return KORVELIN_OK;
  // Peeked bytes stay in the buffer for the encoder.
  const std::array<std::uint8_t, 2> first = {static_cast<std::uint8_t>(in_.peek(0)),
                                             static_cast<std::uint8_t>(in_.peek(1))};
  if (const korvelin_status s = check_start(std::span(first).first(std::min<std::size_t>(known, 2)));
      s != KORVELIN_OK) {
    return fail(s);
  }
  header_at_ = out_.written();
  container::write_header(out_, {name_.data(), name_size_}, {stamp_.data(), stamp_size_});
  phase_ = Phase::Body;
  return KORVELIN_OK;
}

void Engine::run() {
  while (phase_ == Phase::Body || phase_ == Phase::Ended) {
    const std::size_t room = out_.room();
    if (room < MIN_STRETCH_ROOM) return;
    // Steps may start this far ahead: each reads at most LONGEST_CODE_BITS
    // of output per byte, and the reserve covers the rest.
    const std::size_t budget = (room - STRETCH_RESERVE) * 8 / lzh::LONGEST_CODE_BITS;
    const std::size_t position = in_.position();
    const std::size_t by_input = lzh::input_step_limit(in_);
    if (by_input <= position) return;
    // At the end, once the rest fits, the limit goes so that the look-ahead drains too.
    const std::size_t by_output = !in_.is_open() && in_.buffered() <= budget ? lzh::NO_STEP_LIMIT : position + budget;
    if (!encoder_.encode_some(std::min(by_input, by_output))) continue;
    if (in_.ending() == io::Ending::Cut) {
      // Coded as far as the bytes that came allow: the file can go no further.
      phase_ = Phase::Idle;
    } else {
      container::write_trailer(out_, in_.checksum(), header_at_);
      phase_ = Phase::Complete;
    }
  }
}

std::size_t Engine::give(std::span<std::uint8_t> output) {
  const std::span<const std::uint8_t> waiting = out_.pending();
  const std::size_t n = std::min(waiting.size(), output.size());
  std::copy_n(waiting.begin(), n, output.begin());
  out_.hand_out(n);
  return n;
}

std::size_t Engine::discard_pending() {
  const std::size_t n = out_.pending().size();
  out_.hand_out(n);
  return n;
}

korvelin_status Engine::push(std::span<const std::uint8_t> input, std::size_t& used, std::span<std::uint8_t> output,
                             std::size_t& made) {
  used = made = 0;
  if (pumping_ || !accepts_input()) return KORVELIN_MISUSE;
  std::size_t u = 0;
  std::size_t m = 0;
  for (;;) {
    const std::uint64_t before = progress();
    m += give(output.subspan(m));
    u += in_.take(input.subspan(u));
    if (const korvelin_status s = check_head(); s != KORVELIN_OK) return s;
    run();
    m += give(output.subspan(m));
    if (out_.overran()) return fail(KORVELIN_OUTPUT_STREAM);
    if (u == input.size()) break;
    // Input is left and none could be taken or coded: the output is full.
    if (progress() == before) {
      used = u;
      made = m;
      return KORVELIN_MORE_OUTPUT;
    }
  }
  used = u;
  made = m;
  return KORVELIN_OK;
}

korvelin_status Engine::finish(std::span<std::uint8_t> output, std::size_t& made) {
  made = 0;
  if (pumping_) return KORVELIN_MISUSE;
  if (accepts_input()) {
    in_.end(io::Ending::Ended);
    if (const korvelin_status s = check_head(); s != KORVELIN_OK) return s;
    phase_ = Phase::Ended;
  }
  if (phase_ != Phase::Ended && phase_ != Phase::Complete) return KORVELIN_MISUSE;
  std::size_t m = give(output);
  run();
  m += give(output.subspan(m));
  // A stretch of the end needs room that only handing out can make.
  while (m < output.size() && phase_ == Phase::Ended) {
    run();
    m += give(output.subspan(m));
  }
  if (out_.overran()) return fail(KORVELIN_OUTPUT_STREAM);
  made = m;
  if (phase_ == Phase::Complete && out_.pending().empty()) {
    phase_ = Phase::Done;
    return KORVELIN_OK;
  }
  return KORVELIN_MORE_OUTPUT;
}

bool Engine::write_pieces(korvelin_write_fn write, void* context) {
  while (out_.pending().size() >= OutputChannel::PIECE_SIZE) {
    if (!write_all(write, context, out_.pending().first(OutputChannel::PIECE_SIZE))) return false;
    out_.hand_out(OutputChannel::PIECE_SIZE);
  }
  return true;
}

void Engine::write_quietly(korvelin_write_fn write, void* context) {
  // After a failed piece the rest is not written: a gap would not be a leading part.
  static_cast<void>(write_waiting(write, context));
}

korvelin_status Engine::read_more(korvelin_read_fn read, void* context) {
  const ReadCount n = read_into(read, context, in_.space());
  if (n < 0) return KORVELIN_INPUT_STREAM;
  if (n == 0) {
    in_.end(io::Ending::Ended);
  } else {
    in_.commit(static_cast<std::size_t>(n));
  }
  return KORVELIN_OK;
}

bool Engine::write_waiting(korvelin_write_fn write, void* context) {
  // Each piece is handed out once written, so the totals count what write took.
  while (!out_.pending().empty()) {
    const std::size_t piece = std::min(out_.pending().size(), OutputChannel::PIECE_SIZE);
    if (!write_all(write, context, out_.pending().first(piece))) return false;
    out_.hand_out(piece);
  }
  return true;
}

korvelin_status Engine::write_last(korvelin_write_fn write, void* context) {
  // The last piece goes only now, so a failure of it is the close's.
  if (!write_all(write, context, out_.pending())) return fail(KORVELIN_OUTPUT_CLOSE);
  discard_pending();
  phase_ = Phase::Done;
  return KORVELIN_OK;
}

korvelin_status Engine::pump(korvelin_read_fn read, void* read_context, korvelin_write_fn write, void* write_context) {
  if (pumping_ || !accepts_input()) return KORVELIN_MISUSE;
  pumping_ = true;
  const korvelin_status s = pump_rest(read, read_context, write, write_context);
  pumping_ = false;
  return s;
}

korvelin_status Engine::pump_rest(korvelin_read_fn read, void* read_context, korvelin_write_fn write,
                                  void* write_context) {
  // Bytes partly handed out already go first, in pieces of their own;
  // otherwise what waits (the header) starts the first whole piece.
  if (out_.handed() > 0 && !write_waiting(write, write_context)) return fail(KORVELIN_OUTPUT_STREAM);
  for (;;) {
    if (!write_pieces(write, write_context) || out_.overran()) return fail(KORVELIN_OUTPUT_STREAM);
    if (phase_ == Phase::Complete) return write_last(write, write_context);
    if (in_.is_open() && (phase_ == Phase::Head || in_.buffered() < lzh::MAX_MATCH) &&
        read_more(read, read_context) != KORVELIN_OK) {
      // A first read that fails is an input with no byte.
      return in_.taken() == 0 ? fail(KORVELIN_EMPTY_INPUT) : cut_short(write, write_context);
    }
    if (const korvelin_status s = check_head(); s != KORVELIN_OK) return s;
    if (!in_.is_open() && phase_ == Phase::Body) phase_ = Phase::Ended;
    run();
  }
}

korvelin_status Engine::cut_short(korvelin_write_fn write, void* context) {
  // The bytes that came are coded as far as the steps can go without the
  // rest, and the sink keeps that leading part of the file, as it would have
  // kept what a process that ended there had written.
  in_.end(io::Ending::Cut);
  if (check_head() != KORVELIN_OK) return KORVELIN_INPUT_STREAM;  // fewer than two bytes: never a refusal
  if (phase_ == Phase::Body) phase_ = Phase::Ended;
  while (phase_ == Phase::Ended) {
    run();
    if (!write_pieces(write, context)) return fail(KORVELIN_OUTPUT_STREAM);
  }
  write_quietly(write, context);
  return fail(KORVELIN_INPUT_STREAM);
}

korvelin_totals Engine::totals() const {
  korvelin_totals t{};
  t.input_bytes = in_.taken();
  t.output_bytes = out_.handed();
  t.checksum = in_.checksum();
  return t;
}

}  // namespace korvelin::packer
