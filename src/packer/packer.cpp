// The C++ interface: Packer, pack_buffer, Error and its messages, the
// names, VectorSink and the version, as a thin layer over PackingState.
//
// The core reports failures as values; this layer turns them into
// korvelin::Error. It is also the one place where exceptions may meet the
// core: a source or sink of the caller's may throw, and the core has no
// handlers (it builds without exceptions), so each is called through a
// guard that keeps what it threw, reports a plain failure to the core, and
// throws it again once the core has returned.
#include <algorithm>
#include <array>
#include <exception>
#include <new>
#include <optional>
#include <stdexcept>

#include "container/names.hpp"
#include "korvelin/korvelin.hpp"
#include "packer/pack_bound.hpp"
#include "packer/packing_state.hpp"
#include "packer/status.hpp"

namespace korvelin {

namespace {

using packer::Status;

// Each kind of Error and the core's status for it, one for one.
struct KindAndStatus {
  ErrorKind kind;
  Status status;
};
constexpr std::array<KindAndStatus, 8> KINDS = {{
    {ErrorKind::EmptyInput, Status::EmptyInput},
    {ErrorKind::AlreadyPacked, Status::AlreadyPacked},
    {ErrorKind::InputStream, Status::InputStream},
    {ErrorKind::OutputStream, Status::OutputStream},
    {ErrorKind::OutputClose, Status::OutputClose},
    {ErrorKind::OutOfMemory, Status::NoMemory},
    {ErrorKind::ExtensionYYY, Status::ExtensionYYY},
    {ErrorKind::BadStoredName, Status::BadArgument},
}};

Status status_of(ErrorKind kind) {
  const auto* const at = std::find_if(KINDS.begin(), KINDS.end(), [kind](KindAndStatus k) { return k.kind == kind; });
  return at == KINDS.end() ? Status::NoMemory : at->status;
}

// The kind of a failure of the core's; only those the C++ calls can meet.
ErrorKind kind_of(Status status) {
  const auto* const at =
      std::find_if(KINDS.begin(), KINDS.end(), [status](KindAndStatus k) { return k.status == status; });
  return at == KINDS.end() ? ErrorKind::OutOfMemory : at->kind;
}

// What a guard caught: nothing, or the exception, to be thrown again.
class Caught {
 public:
  bool empty() const { return !thrown_; }
  void keep() { thrown_ = std::current_exception(); }
  // Throws what was caught; std::bad_alloc as Error(OutOfMemory), as every
  // other shortage of memory in the library is reported.
  [[noreturn]] void rethrow() const {
    try {
      std::rethrow_exception(thrown_);
    } catch (const std::bad_alloc&) {
      throw Error(ErrorKind::OutOfMemory);
    }
  }

 private:
  std::exception_ptr thrown_;
};

// The caller's source; once it has thrown it is not asked again.
class GuardedSource final : public ByteSource {
 public:
  explicit GuardedSource(ByteSource& inner) : inner_(inner) {}
  ReadResult read(std::span<std::uint8_t> into) override {
    if (!caught.empty()) return {0, true};
    try {
      return inner_.read(into);
    } catch (...) {
      caught.keep();
      return {0, true};
    }
  }
  Caught caught;

 private:
  ByteSource& inner_;
};

// The caller's sink, the same way.
class GuardedSink final : public ByteSink {
 public:
  explicit GuardedSink(ByteSink& inner) : inner_(inner) {}
  bool write(std::span<const std::uint8_t> bytes) override {
    return guard([&] { return inner_.write(bytes); });
  }
  bool close() override {
    return guard([&] { return inner_.close(); });
  }
  Caught caught;

 private:
  template <typename Call>
  bool guard(Call&& call) {
    if (!caught.empty()) return false;
    try {
      return call();
    } catch (...) {
      caught.keep();
      return false;
    }
  }
  ByteSink& inner_;
};

}  // namespace

const char* version() noexcept { return KORVELIN_VERSION; }

const char* message(ErrorKind kind) noexcept {
  // The core's one text for a bad argument says nothing of names.
  if (kind == ErrorKind::BadStoredName) return "Bad stored name";
  return packer::status_message(status_of(kind));
}

Error::Error(ErrorKind kind) : std::runtime_error(message(kind)), kind_(kind) {}

std::size_t pack_bound(std::size_t input_size) noexcept { return packer::pack_bound(input_size); }

std::optional<Names> derive_names(std::string_view input_path) {
  const container::DerivedNames names = container::derive_names(input_path);
  if (!names.output) return std::nullopt;
  return Names{std::string(names.stored.view()), std::string(names.output->view())};
}

bool VectorSink::write(std::span<const std::uint8_t> bytes) {
  bytes_.insert(bytes_.end(), bytes.begin(), bytes.end());
  return true;
}

// On the core's own malloc, so that a process short of memory learns it
// without an exception.
struct Packer::State : packer::PackingState {
  std::optional<GuardedSource> source;
  bool opened = false;
  std::optional<ErrorKind> refused;
  bool used = false;
};

Packer::Packer() noexcept : state_(new (std::nothrow) State) {}

Packer::Packer(ByteSource& source) : Packer() {
  if (const auto refused = open(source)) {
    if (state_ && state_->source && !state_->source->caught.empty()) state_->source->caught.rethrow();
    throw Error(*refused);
  }
}

std::optional<ErrorKind> Packer::open(ByteSource& source) noexcept {
  if (!state_) return ErrorKind::OutOfMemory;
  state_->source.emplace(source);
  state_->opened = true;
  const Status status = state_->open(*state_->source);
  if (status != Status::Ok) state_->refused = kind_of(status);
  return state_->refused;
}

Packer::~Packer() = default;

Packer::Result Packer::pack_into(ByteSink& sink, std::string_view stored_name,
                                 std::span<const std::string_view> stamp_arguments) {
  if (!state_) throw Error(ErrorKind::OutOfMemory);
  State& state = *state_;
  if (state.used) throw std::logic_error("korvelin: a Packer packs once");
  // An input that was never looked at, or was refused, has no packed file.
  if (!state.opened) throw std::logic_error("korvelin: open the source before packing it");
  if (state.refused) throw Error(*state.refused);
  // A stored name the core refuses comes back as BadArgument, before anything is written.
  state.used = true;
  GuardedSink guarded(sink);
  const Status status = state.pack_into(guarded, stored_name, stamp_arguments);
  if (!guarded.caught.empty()) guarded.caught.rethrow();
  if (!state.source->caught.empty()) state.source->caught.rethrow();
  if (status != Status::Ok) throw Error(kind_of(status));
  return {state.checksum(), state.input_bytes(), state.output_bytes()};
}

std::vector<std::uint8_t> pack_buffer(std::span<const std::uint8_t> input, std::string_view stored_name,
                                      std::span<const std::string_view> stamp_arguments) {
  if (!packer::PackingState::is_stored_name(stored_name)) throw Error(ErrorKind::BadStoredName);
  MemorySource source(input);
  Packer packer(source);
  VectorSink sink;
  packer.pack_into(sink, stored_name, stamp_arguments);
  return sink.take();
}

}  // namespace korvelin
