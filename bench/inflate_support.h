// zlib's inflate as the benchmarks run it: a whole stream from memory into a
// small buffer that is overwritten, as output to /dev/null would be.
#pragma once
#include <stdint.h>
#include <zlib.h>
#include <vector>

// The bytes inflated, or -1 when the stream does not end cleanly.
inline int64_t InflateToNowhere(z_stream& stream, const std::vector<uint8_t>& packed, std::vector<uint8_t>& out) {
  inflateReset(&stream);
  stream.next_in = const_cast<Bytef*>(packed.data());
  stream.avail_in = static_cast<uInt>(packed.size());
  int64_t written = 0;
  int status;
  do {
    stream.next_out = out.data();
    stream.avail_out = static_cast<uInt>(out.size());
    status = inflate(&stream, Z_NO_FLUSH);
    written += static_cast<int64_t>(out.size() - stream.avail_out);
  } while (status == Z_OK);
  return status == Z_STREAM_END ? written : -1;
}
