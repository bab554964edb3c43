/*
 * Turns the bytes of a version-0 reference advertisement into an Advertisement, and separately
 * finds where such an advertisement ends in a stream. parse_advertisement drives a LineReader that
 * hands out pkt-lines one at a time and numbers them for error texts. The first reference line
 * goes to parse_first_reference, which also parses the capabilities. Later lines go to
 * parse_other_reference until the first shallow line, after which every line up to the flush-pkt
 * must be a shallow line. add_reference sorts each name into peeled values, HEAD or plain
 * references. AdvertisementCollector::feed decodes only enough to spot the closing flush-pkt, an
 * "ERR " line or a bad length, and keeps the bytes up to there for a later parse_advertisement
 * call.
 */
#include "gitclient/protocol/advertisement.h"

#include "gitclient/error.h"
#include "gitclient/util/quote.h"

namespace gitclient {
namespace {

// The tail after a zero id on the first line is a blank, "capabilities^{}" and a NUL, 17 bytes;
// the explicit length keeps the trailing NUL, which building the view from the bare literal would
// drop.
constexpr std::string_view kZeroIdTail = std::string_view(" capabilities^{}\0", 17);
constexpr std::string_view kPeeledSuffix = "^{}";
constexpr char kEmptyRemote[] = "remote repository is empty";
constexpr std::string_view kShallowPrefix = "shallow ";

// Reads the advertisement's pkt-lines one after another, counting them.
class LineReader {
 public:
  // The reader only views `bytes`, so they must stay alive for as long as it is used.
  explicit LineReader(std::string_view bytes) : input_(bytes) {}

  // The next pkt-line; its payload without the trailing line feed. Throws at
  // the end of the input and for an "ERR " line.
  PktLine next() {
    // The count rises before decoding, so fail() names the line being read, including the one
    // where the input ran out.
    ++count_;
    auto line = decoder_.next(input_);
    if (!line) {
      decoder_.finish();
      // count_ is 1 only when not a single line could be read, so an input without any pkt-line is
      // "empty input" rather than a numbered EOF.
      if (count_ == 1) throw Error("empty input");
      fail("EOF", {});
    }
    // Flush-pkts have no payload to check; any other line that is an "ERR " line ends the parse
    // with its text, control characters masked, and otherwise loses its trailing line feed.
    if (!line->flush) {
      if (auto text = error_line_text(line->payload)) throw Error(mask_control_characters(*text));
      line->payload = without_line_feed(line->payload);
    }
    return *line;
  }

  // Fails with "pkt-line <n>: <reason>", and the rest of the line in parentheses.
  [[noreturn]] void fail(std::string_view reason, std::string_view rest) const {
    std::string text = "pkt-line " + std::to_string(count_) + ": ";
    text.append(reason);
    if (!rest.empty()) {
      text.append(" (");
      text.append(rest);
      text.append(")");
    }
    throw Error(mask_control_characters(text));
  }

 private:
  std::string_view input_;
  PktLineDecoder decoder_;
  size_t count_ = 0;
};

// A name "refs/tags/v1^{}" goes into peeled under "refs/tags/v1", where emplace keeps the first id
// given for a name; "HEAD" sets head only the first time it appears; any other name is appended to
// references in order, duplicates included.
void add_reference(Advertisement& ad, std::string_view name, const ObjectId& id) {
  if (name.ends_with(kPeeledSuffix)) {
    name.remove_suffix(kPeeledSuffix.size());
    ad.peeled.emplace(std::string(name), id);
  } else if (name == "HEAD") {
    if (!ad.head) ad.head = id;
  } else {
    ad.references.emplace_back(std::string(name), id);
  }
}

// The line starts with kHexSize hex digits, followed either by the zero-id tail and then directly
// the capability list, or by a blank, the reference name, a NUL and the capability list.
void parse_first_reference(const LineReader& reader, std::string_view line, Advertisement& ad) {
  if (line.size() < ObjectId::kHexSize) reader.fail("cannot read hash, pkt-line too short", line);
  const std::string_view hash = line.substr(0, ObjectId::kHexSize);
  std::string_view rest = line.substr(ObjectId::kHexSize);
  const auto id = ObjectId::from_hex(hash);
  if (!id) reader.fail("invalid hash text: " + std::string(hash), rest);

  std::string_view name;
  std::string_view capabilities;
  if (id->is_zero()) {
    // The size check comes first so that a cut tail gets its own text rather than "malformed
    // zero-id ref".
    if (rest.size() < kZeroIdTail.size()) reader.fail("too short zero-id ref", rest);
    if (!rest.starts_with(kZeroIdTail)) reader.fail("malformed zero-id ref", rest);
    capabilities = rest.substr(kZeroIdTail.size());
  } else {
    if (rest.empty()) reader.fail("line too short after hash", rest);
    if (rest.front() != ' ') reader.fail("no space after hash", rest);
    rest.remove_prefix(1);
    // The name ends at the first NUL; everything behind it, possibly empty, is the capability
    // list.
    const size_t nul = rest.find('\0');
    if (nul == std::string_view::npos) reader.fail("NULL not found", rest);
    name = rest.substr(0, nul);
    capabilities = rest.substr(nul + 1);
  }

  try {
    ad.capabilities = Capabilities::parse(capabilities);
  } catch (const Error& e) {
    reader.fail("invalid capabilities: " + e.text(), capabilities);
  }
  // A zero id stands for "no references", so no reference is added, but its capabilities are still
  // kept.
  if (!id->is_zero()) add_reference(ad, name, *id);
}

// Later reference lines are exactly "<hash> <name>" with a single blank, so a name holding a blank
// is refused; the hash is checked only by ObjectId::from_hex.
void parse_other_reference(const LineReader& reader, std::string_view line, Advertisement& ad) {
  const size_t blank = line.find(' ');
  if (blank == std::string_view::npos) reader.fail("malformed ref data: no space was found", line);
  if (line.find(' ', blank + 1) != std::string_view::npos) {
    reader.fail("malformed ref data: more than one space found", line);
  }
  const std::string_view hash = line.substr(0, blank);
  const auto id = ObjectId::from_hex(hash);
  if (!id) reader.fail("invalid hash text: " + std::string(hash), line.substr(blank));
  add_reference(ad, line.substr(blank + 1), *id);
}

// The failure text quotes the first kShallowPrefix.size() bytes of the line, the part that should
// have read "shallow ".
void parse_shallow(const LineReader& reader, std::string_view line, Advertisement& ad) {
  if (!line.starts_with(kShallowPrefix)) {
    reader.fail("malformed shallow prefix, found " + quote(line.substr(0, kShallowPrefix.size())) +
                    "... instead",
                line);
  }
  const std::string_view hash = line.substr(kShallowPrefix.size());
  // The length is checked before from_hex so that a wrong length gets its own text with the number
  // of bytes read.
  if (hash.size() != ObjectId::kHexSize) {
    reader.fail("malformed shallow hash: wrong length, expected 40 bytes, read " +
                    std::to_string(hash.size()) + " bytes",
                hash);
  }
  const auto id = ObjectId::from_hex(hash);
  if (!id) reader.fail("invalid hash text: " + std::string(hash), {});
  ad.shallows.push_back(*id);
}

}  // namespace

// HEAD is answered from head alone; any other name takes the first match in references by linear
// search, and peeled values are never searched.
std::optional<ObjectId> Advertisement::find(std::string_view name) const {
  if (name == "HEAD") return head;
  for (const auto& [ref_name, id] : references) {
    if (ref_name == name) return id;
  }
  return std::nullopt;
}

Advertisement parse_advertisement(std::string_view bytes) {
  Advertisement ad;
  LineReader reader(bytes);

  PktLine line = reader.next();
  // A first line starting with "# " is the smart-HTTP service line; the flush-pkt after it is
  // skipped only when present, so the first reference may follow it directly.
  if (!line.flush && line.payload.starts_with("# ")) {
    // The smart-HTTP service line and the flush-pkt after it.
    line = reader.next();
    if (line.flush) line = reader.next();
  }
  // A flush-pkt where the first reference should be means the server listed nothing at all.
  if (line.flush) throw Error(kEmptyRemote);
  parse_first_reference(reader, line.payload, ad);

  bool in_shallows = false;
  for (line = reader.next(); !line.flush; line = reader.next()) {
    // Once a line starts with "shallow", every line up to the flush-pkt is parsed as a shallow
    // line, so a reference line after the shallows fails there.
    if (!in_shallows && line.payload.starts_with("shallow")) in_shallows = true;
    if (in_shallows) {
      parse_shallow(reader, line.payload, ad);
    } else {
      parse_other_reference(reader, line.payload, ad);
    }
  }

  // This can hold only when the first line carried the zero id and no later line added anything,
  // since any other first line adds a reference, head or peeled value.
  if (!ad.head && ad.references.empty() && ad.peeled.empty() && ad.shallows.empty()) {
    throw Error(kEmptyRemote);
  }
  for (std::string_view struck : {"multi_ack", "multi_ack_detailed", "thin-pack"}) {
    ad.capabilities.remove(struck);
  }
  return ad;
}

// Only the flush-pkt that comes second, right after a "# " service line, is passed over; any other
// flush-pkt closes the advertisement, and bytes after it are left to the caller.
size_t AdvertisementCollector::feed(std::string_view piece) {
  // After completion every further byte follows the advertisement, so none are taken.
  if (complete_) return 0;
  std::string_view input = piece;
  try {
    while (auto line = decoder_.next(input)) {
      ++lines_;
      if (line->flush) {
        if (lines_ == 2 && service_line_) continue;
        complete_ = true;
        break;
      }
      if (lines_ == 1 && line->payload.starts_with("# ")) service_line_ = true;
      // An "ERR " line ends collection here; parse_advertisement later turns it into the failure.
      if (error_line_text(line->payload)) {
        complete_ = broken_ = true;
        break;
      }
    }
  } catch (const Error&) {
    // A bad length: parse_advertisement reports it from the collected bytes.
    complete_ = broken_ = true;
    // The whole piece counts as used, so the bad length lands in bytes_ for parse_advertisement to
    // report.
    input = {};
  }
  const size_t used = piece.size() - input.size();
  // The limit is checked before appending, so bytes_ never grows past kMaxBytes; the bytes
  // collected before the throw stay in place.
  if (bytes_.size() + used > kMaxBytes) throw Error("advertisement larger than 256 MiB");
  bytes_.append(piece.substr(0, used));
  return used;
}

}  // namespace gitclient
