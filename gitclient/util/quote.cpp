#include "gitclient/util/quote.h"

#include <cstdint>
#include <cstdio>

namespace gitclient {
namespace {

// Decodes one UTF-8 sequence; returns its length, or 0 when it is invalid.
size_t decode_utf8(std::string_view text, size_t at, uint32_t& code_point) {
  // `at` must be below text.size(); quote() only calls with such positions.
  const auto byte = [&](size_t i) { return static_cast<uint8_t>(text[at + i]); };
  uint8_t first = byte(0);
  size_t length;
  uint32_t minimum;
  if (first < 0x80) {
    code_point = first;
    return 1;
  } else if ((first & 0xE0) == 0xC0) {
    length = 2, code_point = first & 0x1F, minimum = 0x80;
  } else if ((first & 0xF0) == 0xE0) {
    length = 3, code_point = first & 0x0F, minimum = 0x800;
  } else if ((first & 0xF8) == 0xF0) {
    length = 4, code_point = first & 0x07, minimum = 0x10000;
  } else {
    return 0;
  }
  // A sequence cut off by the end of the text counts as invalid.
  if (at + length > text.size()) return 0;
  for (size_t i = 1; i < length; ++i) {
    if ((byte(i) & 0xC0) != 0x80) return 0;
    code_point = code_point << 6 | (byte(i) & 0x3F);
  }
  // Rejects overlong forms, values past U+10FFFF and surrogates; for example C0 80 decodes to 0,
  // below the minimum 0x80, so quote() shows it as \xc0\x80.
  if (code_point < minimum || code_point > 0x10FFFF ||
      (code_point >= 0xD800 && code_point <= 0xDFFF)) {
    return 0;
  }
  return length;
}

// Whether a non-ASCII code point prints as itself: letters, marks, numbers,
// punctuation and symbols do; controls, format characters, separators other
// than the ASCII blank, private use and non-characters do not.
bool is_printable(uint32_t c) {
  // Only reached for c >= 0x80, so this covers the C1 controls 0x80–0x9F and the no-break space
  // 0xA0.
  if (c < 0xA1) return false;  // C1 controls and the no-break space
  if (c == 0xAD) return false;
  if (c >= 0x2000 && c <= 0x200F) return false;
  if (c >= 0x2028 && c <= 0x202F) return false;
  if (c >= 0x205F && c <= 0x206F) return false;
  if (c == 0x3000 || c == 0xFEFF) return false;
  if (c >= 0xE000 && c <= 0xF8FF) return false;
  if (c >= 0xFFF9 && c <= 0xFFFB) return false;
  // Matches the last two code points of every plane, such as U+FFFE and U+1FFFF.
  if ((c & 0xFFFE) == 0xFFFE) return false;
  // Planes 15 and 16 are private use.
  if (c >= 0xF0000) return false;
  return true;
}

void append_hex(std::string& out, const char* format, uint32_t value) {
  // Sixteen bytes hold the longest form, \U with eight digits, plus the terminator.
  char buffer[16];
  std::snprintf(buffer, sizeof buffer, format, value);
  out.append(buffer);
}

}  // namespace

std::string quote(std::string_view text) {
  std::string out;
  out.reserve(text.size() + 2);
  out.push_back('"');
  for (size_t at = 0; at < text.size();) {
    uint32_t c = 0;
    size_t length = decode_utf8(text, at, c);
    if (length == 0) {
      // Only the first byte is escaped and the walk resumes at the next byte, so one bad byte does
      // not swallow the valid text after it.
      append_hex(out, "\\x%02x", static_cast<uint8_t>(text[at]));
      at += 1;
      continue;
    }
    if (c == '"' || c == '\\') {
      out.push_back('\\');
      out.push_back(static_cast<char>(c));
    } else if (c >= 0x20 && c < 0x7F) {
      out.push_back(static_cast<char>(c));
    } else if (c >= 0x80 && is_printable(c)) {
      out.append(text.substr(at, length));
    } else {
      switch (c) {
        case '\a':
          out.append("\\a");
          break;
        case '\b':
          out.append("\\b");
          break;
        case '\f':
          out.append("\\f");
          break;
        case '\n':
          out.append("\\n");
          break;
        case '\r':
          out.append("\\r");
          break;
        case '\t':
          out.append("\\t");
          break;
        case '\v':
          out.append("\\v");
          break;
        default:
          if (c < 0x80) {
            append_hex(out, "\\x%02x", c);
          } else if (c < 0x10000) {
            append_hex(out, "\\u%04x", c);
          } else {
            append_hex(out, "\\U%08x", c);
          }
      }
    }
    at += length;
  }
  out.push_back('"');
  return out;
}

std::string mask_control_characters(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    // Bytes 0x80 and above are left as they are, so UTF-8 text passes through intact.
    if ((byte < 0x20 && c != '\t' && c != '\n') || byte == 0x7F) {
      out.push_back('^');
      out.push_back(static_cast<char>(byte ^ 0x40));
    } else {
      out.push_back(c);
    }
  }
  return out;
}

}  // namespace gitclient
