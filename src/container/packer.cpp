#include "container/packer.hpp"

#include "container/layout.hpp"
#include "lzh/encoder.hpp"

namespace korvelin {

void pack_stream(InputChannel& in, OutputChannel& out, std::string_view stored_name,
                 std::span<const std::string_view> stamp_arguments) {
  out.reset_counter();
  write_header(out, stored_name, stamp_arguments);
  in.reset_checksum();
  lzh::compress_stream(in, out);
  write_trailer(out, in.checksum());
}

}  // namespace korvelin
