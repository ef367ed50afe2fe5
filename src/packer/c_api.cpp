// The C interface of korvelin/korvelin.h, straight over the engine, which
// reports every failure as a korvelin_status. Builds with or without
// exceptions; where they exist, one thrown through a callback (a C++
// function behind the pointer) counts as that callback's failure and goes
// no further.
//
// What this layer adds to the engine is the C caller's side of things: its
// pointers checked (NULL, and buffers that overlap, which would let the
// packer overwrite input it has yet to read), and a context's lifetime, so
// that korvelin_packer_free from inside one of the context's own callbacks
// waits for the pump to return.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <initializer_list>
#include <new>
#include <optional>
#include <span>
#include <string_view>

#include "container/derived_names.hpp"
#include "container/format.hpp"
#include "korvelin/korvelin.h"
#include "korvelin/names.hpp"
#include "packer/engine.hpp"
#include "packer/pack_bound.hpp"

// The C context is the engine itself, and whether it was freed while its
// pump ran.
struct korvelin_packer final : korvelin::packer::Engine {
  bool freed = false;
};

namespace {

using korvelin::packer::Engine;

// The buffers of korvelin_derive_names hold the longest name and its NUL.
constexpr std::size_t NAME_BUFFER = korvelin::container::LONGEST_NAME + 1;

// A C string read no further than `limit` characters.
std::string_view bounded(const char* text, std::size_t limit) {
  std::size_t n = 0;
  while (n < limit && text[n] != '\0') ++n;
  return {text, n};
}

// A C string as a stored name, read no further than the longest name and
// its NUL; nullopt for one longer than that.
std::optional<std::string_view> bounded_name(const char* name) {
  const std::string_view view = bounded(name, NAME_BUFFER);
  if (view.size() == NAME_BUFFER) return std::nullopt;
  return view;
}

// Only the first STAMP_TEXT_LIMIT characters of a stamp text count.
std::string_view stamp_view(const char* text) {
  return text == nullptr ? std::string_view() : bounded(text, korvelin::STAMP_TEXT_LIMIT);
}

// Runs a callback; a C++ exception thrown through it gives `failure`.
template <typename Call, typename Result>
Result call_back(Call&& call, Result failure) {
#if defined(__cpp_exceptions)
  try {
    return call();
  } catch (...) {
    return failure;
  }
#else
  static_cast<void>(failure);
  return call();
#endif
}

// The caller's callbacks, each called through a guard: the engine is built
// without exceptions and must see a failure instead.
struct Callbacks {
  korvelin_read_fn read;
  void* read_context;
  korvelin_write_fn write;
  void* write_context;
};
using ReadCount = decltype(std::declval<korvelin_read_fn>()(nullptr, nullptr, 0));

ReadCount guarded_read(void* callbacks, unsigned char* buffer, size_t capacity) {
  const auto* c = static_cast<const Callbacks*>(callbacks);
  return call_back([&] { return c->read(c->read_context, buffer, capacity); }, ReadCount{-1});
}

int guarded_write(void* callbacks, const unsigned char* bytes, size_t count) {
  const auto* c = static_cast<const Callbacks*>(callbacks);
  return call_back([&] { return c->write(c->write_context, bytes, count); }, 1);
}

korvelin_status pump(Engine& engine, const Callbacks& callbacks) {
  // The engine only passes the pointer on.
  void* const context = const_cast<Callbacks*>(&callbacks);  // NOLINT(cppcoreguidelines-pro-type-const-cast)
  return engine.pump(guarded_read, context, guarded_write, context);
}

// A stretch of the caller's memory: a buffer, or what an out-pointer points at.
struct Region {
  const void* at;
  std::size_t size;
};

template <typename T>
Region region_of(const T* p) {
  return {p, sizeof(T)};
}

// Whether two regions share a byte; an empty one shares none. std::less
// orders any two pointers, which the built-in < does not promise.
bool overlap(Region a, Region b) {
  if (a.size == 0 || b.size == 0) return false;
  const auto* const pa = static_cast<const unsigned char*>(a.at);
  const auto* const pb = static_cast<const unsigned char*>(b.at);
  const std::less<> before;
  return before(pa, pb + b.size) && before(pb, pa + a.size);
}

// Whether no two of `regions` share a byte.
bool apart(std::initializer_list<Region> regions) {
  for (const Region* a = regions.begin(); a != regions.end(); ++a) {
    for (const Region* b = a + 1; b != regions.end(); ++b) {
      if (overlap(*a, *b)) return false;
    }
  }
  return true;
}

// Fills a 13-byte buffer with `name` and a NUL.
void copy_name(std::string_view name, char* into) {
  const std::size_t n = std::min(name.size(), NAME_BUFFER - 1);
  std::copy_n(name.begin(), n, into);
  into[n] = '\0';
}

// Frees the engine when the call that made it returns.
struct OwnedEngine {
  OwnedEngine() : engine(Engine::create()) {}
  OwnedEngine(const OwnedEngine&) = delete;
  OwnedEngine& operator=(const OwnedEngine&) = delete;
  ~OwnedEngine() { Engine::destroy(engine); }
  Engine* engine;
};

}  // namespace

extern "C" {

size_t korvelin_pack_bound(size_t input_size) { return korvelin::packer::pack_bound(input_size); }

// NOLINTNEXTLINE(google-runtime-int): the C interface's own type
unsigned long long korvelin_pack_bound64(unsigned long long input_size) {
  static_assert(sizeof(input_size) == sizeof(std::uint64_t));
  return korvelin::packer::pack_bound64(input_size);
}

korvelin_status korvelin_pack_buffer(const void* input, size_t input_size, const char* stored_name,
                                     const char* stamp_text, void* output, size_t output_capacity,
                                     size_t* output_size) {
  if (output_size == nullptr) return KORVELIN_BAD_ARGUMENT;
  *output_size = 0;
  if ((input == nullptr && input_size > 0) || (output == nullptr && output_capacity > 0) || stored_name == nullptr ||
      !apart({{input, input_size}, {output, output_capacity}, region_of(output_size)})) {
    return KORVELIN_BAD_ARGUMENT;
  }
  // The name before the memory, the memory before the first bytes.
  const auto name = bounded_name(stored_name);
  if (!name || !Engine::is_stored_name(*name)) return KORVELIN_BAD_ARGUMENT;
  const OwnedEngine owned;
  if (owned.engine == nullptr) return KORVELIN_NO_MEMORY;
  Engine& engine = *owned.engine;
  if (const korvelin_status s = engine.begin(*name, stamp_view(stamp_text)); s != KORVELIN_OK) return s;

  std::span<const std::uint8_t> rest(static_cast<const std::uint8_t*>(input), input_size);
  const std::span<std::uint8_t> into(static_cast<std::uint8_t*>(output), output_capacity);
  std::size_t size = 0;
  // Past the end of the caller's buffer the bytes are only counted.
  const auto space = [&] { return into.subspan(std::min(size, into.size())); };
  korvelin_status status = KORVELIN_MORE_OUTPUT;
  while (status == KORVELIN_MORE_OUTPUT) {
    std::size_t used = 0;
    std::size_t made = 0;
    status = engine.push(rest, used, space(), made);
    rest = rest.subspan(used);
    size += made;
    if (status == KORVELIN_MORE_OUTPUT) size += engine.discard_pending();
  }
  status = status == KORVELIN_OK ? KORVELIN_MORE_OUTPUT : status;
  while (status == KORVELIN_MORE_OUTPUT) {
    std::size_t made = 0;
    status = engine.finish(space(), made);
    size += made;
    if (status == KORVELIN_MORE_OUTPUT) size += engine.discard_pending();
  }
  if (status != KORVELIN_OK) return status;
  *output_size = size;
  return size > output_capacity ? KORVELIN_OUTPUT_TOO_SMALL : KORVELIN_OK;
}

korvelin_status korvelin_pack_stream(korvelin_read_fn read, void* read_context, korvelin_write_fn write,
                                     void* write_context, const char* stored_name, const char* stamp_text) {
  if (read == nullptr || write == nullptr || stored_name == nullptr) return KORVELIN_BAD_ARGUMENT;
  const auto name = bounded_name(stored_name);
  if (!name || !Engine::is_stored_name(*name)) return KORVELIN_BAD_ARGUMENT;
  const OwnedEngine owned;
  if (owned.engine == nullptr) return KORVELIN_NO_MEMORY;
  if (const korvelin_status s = owned.engine->begin(*name, stamp_view(stamp_text)); s != KORVELIN_OK) return s;
  return pump(*owned.engine, {read, read_context, write, write_context});
}

korvelin_status korvelin_check_input_start(const void* first, size_t count) {
  if (first == nullptr && count > 0) return KORVELIN_BAD_ARGUMENT;
  return Engine::check_start({static_cast<const std::uint8_t*>(first), std::min<std::size_t>(count, 2)});
}

korvelin_packer* korvelin_packer_new(void) { return new (std::nothrow) korvelin_packer; }

// The size of a context's one block: a host that runs one instance in one
// thread (the wasm module's JavaScript side) may set a context aside between
// calls as a copy of these bytes and put it back at the same address.
size_t korvelin_wasm_context_size(void);
size_t korvelin_wasm_context_size(void) { return sizeof(korvelin_packer); }

void korvelin_packer_free(korvelin_packer* packer) {
  // From inside a callback the pump still stands on the context: it goes
  // when the pump returns.
  if (packer != nullptr && packer->pumping()) {
    packer->freed = true;
    return;
  }
  delete packer;
}

korvelin_status korvelin_packer_begin(korvelin_packer* packer, const char* stored_name, const char* stamp_text) {
  if (packer == nullptr) return KORVELIN_BAD_ARGUMENT;
  // An open file is abandoned whatever the arguments: an empty name is refused.
  const auto name = stored_name == nullptr ? std::optional<std::string_view>("") : bounded_name(stored_name);
  return packer->begin(name.value_or(""), stamp_view(stamp_text));
}

korvelin_status korvelin_packer_push(korvelin_packer* packer, const void* input, size_t input_size, size_t* input_used,
                                     void* output, size_t output_capacity, size_t* output_size) {
  if (input_used != nullptr) *input_used = 0;
  if (output_size != nullptr) *output_size = 0;
  if (packer == nullptr || input_used == nullptr || output_size == nullptr || (input == nullptr && input_size > 0) ||
      (output == nullptr && output_capacity > 0) ||
      !apart({{input, input_size}, {output, output_capacity}, region_of(input_used), region_of(output_size)})) {
    return KORVELIN_BAD_ARGUMENT;
  }
  return packer->push({static_cast<const std::uint8_t*>(input), input_size}, *input_used,
                      {static_cast<std::uint8_t*>(output), output_capacity}, *output_size);
}

korvelin_status korvelin_packer_finish(korvelin_packer* packer, void* output, size_t output_capacity,
                                       size_t* output_size) {
  if (output_size != nullptr) *output_size = 0;
  if (packer == nullptr || output_size == nullptr || (output == nullptr && output_capacity > 0) ||
      !apart({{output, output_capacity}, region_of(output_size)})) {
    return KORVELIN_BAD_ARGUMENT;
  }
  return packer->finish({static_cast<std::uint8_t*>(output), output_capacity}, *output_size);
}

korvelin_status korvelin_packer_pump(korvelin_packer* packer, korvelin_read_fn read, void* read_context,
                                     korvelin_write_fn write, void* write_context) {
  if (packer == nullptr || read == nullptr || write == nullptr) return KORVELIN_BAD_ARGUMENT;
  const korvelin_status status = pump(*packer, {read, read_context, write, write_context});
  // Not while a pump of its own further out still runs: that one frees it.
  if (packer->freed && !packer->pumping()) delete packer;
  return status;
}

korvelin_status korvelin_packer_totals(const korvelin_packer* packer, korvelin_totals* totals) {
  if (packer == nullptr || totals == nullptr) return KORVELIN_BAD_ARGUMENT;
  *totals = packer->totals();
  return KORVELIN_OK;
}

korvelin_status korvelin_derive_names(const char* path, char stored_name[NAME_BUFFER], char output_name[NAME_BUFFER]) {
  if (path == nullptr) return KORVELIN_BAD_ARGUMENT;
  return korvelin_derive_names_n(path, std::string_view(path).size(), stored_name, output_name);
}

korvelin_status korvelin_derive_names_n(const char* path, size_t path_size, char stored_name[NAME_BUFFER],
                                        char output_name[NAME_BUFFER]) {
  if ((path == nullptr && path_size > 0) || stored_name == nullptr || output_name == nullptr) {
    return KORVELIN_BAD_ARGUMENT;
  }
  const korvelin::container::DerivedNames names =
      korvelin::container::derive_names(path_size == 0 ? std::string_view() : std::string_view(path, path_size));
  copy_name(names.stored.view(), stored_name);
  copy_name(names.output ? names.output->view() : std::string_view(), output_name);
  return names.output ? KORVELIN_OK : KORVELIN_EXTENSION_YYY;
}

const char* korvelin_version_string(void) { return KORVELIN_VERSION; }

}  // extern "C"
