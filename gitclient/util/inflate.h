// Inflating zlib streams.
//
// WholeInflater is the fast path, for a stream whose inflated size is known
// and whose bytes are all at hand (libdeflate). StreamInflater is zlib's
// incremental inflate, for streams that arrive in pieces or are too large to
// hold.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string_view>

struct libdeflate_decompressor;
struct z_stream_s;

namespace gitclient {

// Damaged or cut-off data; also a declared size that the stream cannot reach.
inline constexpr char kZlibReadingError[] = "zlib reading error";
// A stream that inflates to more bytes than the object's declared size.
inline constexpr char kInflatedTooLarge[] = "packfile: inflated object exceeds declared size";

class WholeInflater {
 public:
  enum class Result {
    kOk,
    kTooLarge,  // the stream inflates to more than the size given
    kTooShort,  // the stream inflates to fewer bytes than the size given
    kBadData,   // damaged, or cut off before its end
  };

  WholeInflater();
  ~WholeInflater();
  WholeInflater(const WholeInflater&) = delete;
  WholeInflater& operator=(const WholeInflater&) = delete;

  // Inflates the zlib stream at the front of `in` into exactly `size` bytes at
  // `out`; on success `consumed` is the length of the stream.
  Result inflate(std::string_view in, char* out, size_t size, size_t& consumed);
  // The same, for a stream that must hold exactly `size` bytes: anything else
  // fails with kInflatedTooLarge or kZlibReadingError.
  void inflate_exactly(std::string_view in, char* out, size_t size, size_t& consumed);

 private:
  libdeflate_decompressor* decompressor_;
};

class StreamInflater {
 public:
  StreamInflater();
  ~StreamInflater();
  StreamInflater(const StreamInflater&) = delete;
  StreamInflater& operator=(const StreamInflater&) = delete;

  // Starts a new stream.
  void reset();

  struct Step {
    size_t consumed = 0;
    size_t produced = 0;
    bool finished = false;  // the stream's end (and its checksum) was reached
  };
  // Inflates from `in` into `out` as far as either allows. Throws
  // Error("zlib reading error") for damaged data.
  Step inflate(std::string_view in, char* out, size_t capacity);

 private:
  z_stream_s* stream_;
};

// Inflates the rest of a stream that `inflater` has begun, which must give
// exactly `size` more bytes and then end, handing them to `consume` in
// pieces of at most 64 KiB. The input starts with `in`; `more` gives the next
// piece of it, empty when there is none. Throws Error("zlib reading error")
// for damaged or short data, and "packfile: inflated object exceeds declared
// size" when it gives more.
void inflate_in_pieces(StreamInflater& inflater, std::string_view in,
                       const std::function<std::string_view()>& more, uint64_t size,
                       const std::function<void(std::string_view)>& consume);

}  // namespace gitclient
