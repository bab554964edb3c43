/*
 * Wraps two inflaters. libdeflate handles a whole zlib stream whose inflated size is known, and
 * its results are mapped onto the Result enum. A zlib z_stream handles input that arrives in
 * pieces. StreamInflater::inflate feeds zlib in rounds of at most UINT_MAX bytes each way and
 * reports the bytes consumed, the bytes produced and whether the stream ended. inflate_in_pieces
 * drives it through a 64 KiB buffer, pulls input from `more` and checks the total against the
 * declared size. A StreamInflater keeps its state across calls until reset(), so the pieces of one
 * stream must go through the same object in order.
 */
#include "gitclient/util/inflate.h"

#include <libdeflate.h>
#include <zlib.h>

#include <algorithm>
#include <climits>
#include <memory>
#include <new>

#include "gitclient/error.h"

namespace gitclient {

WholeInflater::WholeInflater() : decompressor_(libdeflate_alloc_decompressor()) {
  // A null decompressor means libdeflate could not allocate one, so it is reported as an
  // allocation failure.
  if (decompressor_ == nullptr) throw std::bad_alloc();
}

WholeInflater::~WholeInflater() { libdeflate_free_decompressor(decompressor_); }

WholeInflater::Result WholeInflater::inflate(std::string_view in, char* out, size_t size,
                                             size_t& consumed) {
  consumed = 0;
  // Passing nullptr for the produced-byte count makes libdeflate demand exactly `size` bytes,
  // which is what gives the insufficient-space and short-output results; `consumed` receives the
  // compressed length of the stream.
  libdeflate_result result = libdeflate_zlib_decompress_ex(decompressor_, in.data(), in.size(), out,
                                                           size, &consumed, nullptr);
  switch (result) {
    case LIBDEFLATE_SUCCESS:
      return Result::kOk;
    case LIBDEFLATE_INSUFFICIENT_SPACE:
      return Result::kTooLarge;
    case LIBDEFLATE_SHORT_OUTPUT:
      return Result::kTooShort;
    default:
      return Result::kBadData;
  }
}

void WholeInflater::inflate_exactly(std::string_view in, char* out, size_t size, size_t& consumed) {
  switch (inflate(in, out, size, consumed)) {
    case Result::kOk:
      return;
    case Result::kTooLarge:
      throw Error(kInflatedTooLarge);
    default:
      // A stream that inflates to too few bytes and damaged data both end here.
      throw Error(kZlibReadingError);
  }
}

StreamInflater::StreamInflater() : stream_(new z_stream_s{}) {
  // The z_stream is freed here on failure, because the destructor does not run when a constructor
  // throws.
  if (inflateInit(stream_) != Z_OK) {
    delete stream_;
    throw std::bad_alloc();
  }
}

StreamInflater::~StreamInflater() {
  inflateEnd(stream_);
  delete stream_;
}

void StreamInflater::reset() { inflateReset(stream_); }

StreamInflater::Step StreamInflater::inflate(std::string_view in, char* out, size_t capacity) {
  Step step;
  // zlib counts in unsigned int; larger spans go through in several rounds.
  for (;;) {
    size_t in_left = in.size() - step.consumed;
    size_t out_left = capacity - step.produced;
    if (out_left == 0) break;
    uInt in_now = static_cast<uInt>(in_left > UINT_MAX ? UINT_MAX : in_left);
    uInt out_now = static_cast<uInt>(out_left > UINT_MAX ? UINT_MAX : out_left);
    stream_->next_in = reinterpret_cast<Bytef*>(const_cast<char*>(in.data() + step.consumed));
    stream_->avail_in = in_now;
    stream_->next_out = reinterpret_cast<Bytef*>(out + step.produced);
    stream_->avail_out = out_now;
    int status = ::inflate(stream_, Z_NO_FLUSH);
    step.consumed += in_now - stream_->avail_in;
    step.produced += out_now - stream_->avail_out;
    if (status == Z_STREAM_END) {
      step.finished = true;
      break;
    }
    if (status == Z_BUF_ERROR) break;  // no progress: needs more input or more room
    if (status != Z_OK) throw Error(kZlibReadingError);
    // All the input offered was taken and room remains, so zlib is waiting for more input; when
    // the input was cut to UINT_MAX, this test fails and the loop goes on with the rest.
    if (stream_->avail_in == 0 && in_now == in_left && stream_->avail_out != 0) break;
  }
  return step;
}

void inflate_in_pieces(StreamInflater& inflater, std::string_view in,
                       const std::function<std::string_view()>& more, uint64_t size,
                       const std::function<void(std::string_view)>& consume) {
  constexpr size_t kPiece = 64 * 1024;
  std::unique_ptr<char[]> buffer(new char[kPiece]);
  uint64_t have = 0;
  for (;;) {
    if (in.empty()) in = more();
    // One byte of room beyond `size` tells a stream that gives too much.
    size_t room = static_cast<size_t>(std::min<uint64_t>(kPiece, size - have + 1));
    StreamInflater::Step step = inflater.inflate(in, buffer.get(), room);
    in.remove_prefix(step.consumed);
    if (have + step.produced > size) throw Error(kInflatedTooLarge);
    have += step.produced;
    if (step.produced > 0) consume(std::string_view(buffer.get(), step.produced));
    if (step.finished) break;
    // No progress while input is still at hand means zlib cannot use that input; with none left,
    // one more piece is fetched, and an empty piece means the stream was cut off.
    if (step.consumed == 0 && step.produced == 0) {
      if (!in.empty()) throw Error(kZlibReadingError);
      in = more();
      if (in.empty()) throw Error(kZlibReadingError);
    }
  }
  // The stream ended before it gave all `size` bytes.
  if (have != size) throw Error(kZlibReadingError);
}

}  // namespace gitclient
