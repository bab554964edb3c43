// The scanner and parser behind Config::parse.
#include <cstdint>
#include <cstdio>
#include <string>

#include "gitclient/config/config.h"
#include "gitclient/error.h"
#include "gitclient/util/ascii.h"

namespace gitclient {
namespace {

// peek returns bytes as 0..255, so -1 never collides with a real byte.
constexpr int kEof = -1;
// As bad_offset_, it means no bad byte was found; pos_ never reaches npos, so peek's check then
// never fires.
constexpr size_t kNone = std::string_view::npos;

// The length of the UTF-8 sequence at `i` and its code point; 0 when the
// bytes there are not valid UTF-8.
size_t decode_utf8(std::string_view text, size_t i, uint32_t& code_point) {
  auto byte = [&](size_t k) { return static_cast<uint8_t>(text[k]); };
  uint8_t lead = byte(i);
  if (lead < 0x80) {
    code_point = lead;
    return 1;
  }
  size_t length;
  uint8_t low = 0x80, high = 0xBF;
  // Lead bytes C0, C1 and F5..FF fall to the else branch. For E0, ED, F0 and F4, the first
  // continuation byte's range narrows to refuse overlong forms, surrogates and code points past
  // U+10FFFF. For example, E0 80 80 fails because 80 is below A0.
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2;
    code_point = lead & 0x1F;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3;
    code_point = lead & 0x0F;
    if (lead == 0xE0) low = 0xA0;
    if (lead == 0xED) high = 0x9F;  // no surrogates
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4;
    code_point = lead & 0x07;
    if (lead == 0xF0) low = 0x90;
    if (lead == 0xF4) high = 0x8F;
  } else {
    return 0;
  }
  // A sequence cut short by the end of the text counts as invalid.
  if (i + length > text.size()) return 0;
  for (size_t k = 1; k < length; ++k) {
    uint8_t b = byte(i + k);
    if (b < (k == 1 ? low : 0x80) || b > (k == 1 ? high : 0xBF)) return 0;
    code_point = (code_point << 6) | (b & 0x3F);
  }
  return length;
}

// "U+0040 '@'": the code point, and the character itself when it prints.
std::string describe_character(std::string_view text, size_t i) {
  uint32_t code_point = 0;
  size_t length = decode_utf8(text, i, code_point);
  char buffer[32];
  std::snprintf(buffer, sizeof buffer, "U+%04X", static_cast<unsigned>(code_point));
  std::string description = buffer;
  // Controls and 0x7F..0x9F show only the code: a tab gives U+0009, while é gives U+00E9 'é'.
  bool printable = (code_point >= 0x20 && code_point < 0x7F) || code_point >= 0xA0;
  if (printable && length > 0) {
    description.append(" '").append(text.substr(i, length)).append("'");
  }
  return description;
}

constexpr bool is_blank(int c) { return c == ' ' || c == '\t'; }
constexpr bool is_alnum(int c) {
  return c >= 0 && c < 0x80 &&
         (is_ascii_alpha(static_cast<char>(c)) || is_ascii_digit(static_cast<char>(c)));
}
constexpr bool is_section_name_char(int c) { return is_alnum(c) || c == '-' || c == '.'; }
constexpr bool is_key_char(int c) { return is_alnum(c) || c == '-'; }

class Parser {
 public:
  // The whole text is checked up front and the first NUL or bad UTF-8 byte is remembered. It is
  // reported only when scanning reaches it, so an earlier syntax error is reported first.
  explicit Parser(std::string_view text) : text_(text) { find_bad_byte(); }

  void parse(std::vector<ConfigSection>& sections) {
    // pos_ moves past the mark while line_start_ stays 0, so columns on line one include its three
    // bytes.
    if (text_.substr(0, 3) == "\xEF\xBB\xBF") pos_ = 3;  // a byte-order mark
    for (;;) {
      skip_blanks();
      int c = peek();
      if (c == kEof) break;
      if (is_line_end(c)) {
        consume_line_end();
      } else if (c == '#' || c == ';') {
        skip_comment();
      } else if (c == '[') {
        sections.push_back(parse_header());
      } else if (is_ascii_alpha(static_cast<char>(c))) {
        // Entries attach to the latest header; a key before any header fails.
        if (sections.empty()) fail("expected section header");
        sections.back().entries.push_back(parse_variable());
      } else if (c == '=' || c == ']' || c == '"') {
        // None of these characters can start a line's content; the message depends on whether a
        // header has been seen yet.
        fail(sections.empty() ? "expected section header"
                              : "expected section header or variable declaration");
      } else {
        fail("illegal character " + describe_character(text_, pos_));
      }
    }
  }

 private:
  void find_bad_byte() {
    for (size_t i = 0; i < text_.size();) {
      // NUL is checked before decoding, since decode_utf8 accepts it as a one-byte character.
      if (text_[i] == '\0') {
        bad_offset_ = i;
        bad_message_ = "illegal character NUL";
        return;
      }
      uint32_t code_point;
      size_t length = decode_utf8(text_, i, code_point);
      if (length == 0) {
        bad_offset_ = i;
        bad_message_ = "illegal UTF-8 encoding";
        return;
      }
      i += length;
    }
  }

  // The byte at the position, or kEof; stops at the first illegal byte.
  int peek() {
    if (pos_ >= text_.size()) return kEof;
    // Throws only when the scan actually reaches the bad byte, with pos_ on it, so the column
    // names that byte.
    if (pos_ == bad_offset_) fail(bad_message_);
    return static_cast<uint8_t>(text_[pos_]);
  }

  void advance() {
    // The only place line_ and line_start_ change; every consumed byte goes through here, which
    // keeps columns right.
    if (text_[pos_] == '\n') {
      ++line_;
      line_start_ = pos_ + 1;
    }
    ++pos_;
  }

  [[noreturn]] void fail(std::string_view message) const {
    // Columns count bytes from 1: a fault at offset 12 on a line starting at offset 10 is column
    // 3.
    std::string text = std::to_string(line_) + ":" + std::to_string(pos_ - line_start_ + 1) + ": ";
    text.append(message);
    throw Error(std::move(text));
  }

  bool is_line_end(int c) const {
    // A lone "\r" is an ordinary byte; only "\n" or "\r\n" ends a line.
    return c == '\n' || (c == '\r' && pos_ + 1 < text_.size() && text_[pos_ + 1] == '\n');
  }

  void consume_line_end() {
    if (text_[pos_] == '\r') advance();
    advance();
  }

  void skip_blanks() {
    while (is_blank(peek())) advance();
  }

  // From a "#" or ";" to the end of the line, the line feed included.
  void skip_comment() {
    for (int c = peek(); c != kEof; c = peek()) {
      advance();
      if (c == '\n') break;
    }
  }

  // What may follow a header or a key: blanks, then the end of the line or a comment.
  void expect_line_end(std::string_view message) {
    skip_blanks();
    int c = peek();
    if (c == kEof) return;
    if (is_line_end(c)) {
      consume_line_end();
    } else if (c == '#' || c == ';') {
      skip_comment();
    } else {
      fail(message);
    }
  }

  ConfigSection parse_header() {
    advance();  // '['
    skip_blanks();
    size_t name_start = pos_;
    while (is_section_name_char(peek())) advance();
    std::string_view name = text_.substr(name_start, pos_ - name_start);
    if (name.empty()) fail("expected section name");
    skip_blanks();

    ConfigSection section;
    int c = peek();
    if (c == '"') {
      advance();
      // In the quoted form the whole name is lower-cased, dots included: [Foo.Bar "X"] gives name
      // "foo.bar" and subsection "X".
      section.name = to_lower_ascii(name);
      section.subsection = parse_subsection();
      skip_blanks();
      if (peek() != ']') fail("expected right bracket");
      advance();
    } else if (c == ']') {
      // The older "[section.subsection]" form; its subsection is lower case.
      size_t dot = name.find('.');
      if (dot == 0) {
        // For "[.x]", pos_ moves back so the column points at the name's start and not at the
        // bracket.
        pos_ = name_start;
        fail("expected section name");
      }
      // "[a.]" fails; "[a.b.c]" splits at the first dot into name "a" and subsection "b.c".
      if (dot != kNone && dot + 1 == name.size()) fail("empty subsection name");
      section.name = to_lower_ascii(name.substr(0, dot));
      if (dot != kNone) section.subsection = to_lower_ascii(name.substr(dot + 1));
      advance();
    } else {
      fail("expected subsection name or right bracket");
    }
    expect_line_end("expected EOL, EOF, or comment");
    return section;
  }

  // After the opening quote, up to and including the closing one.
  std::string parse_subsection() {
    std::string name;
    for (;;) {
      int c = peek();
      if (c == kEof || is_line_end(c)) fail("string not terminated");
      if (c == '"') {
        if (name.empty()) fail("empty subsection name");
        advance();
        return name;
      }
      if (c == '\\') {
        advance();
        int escaped = peek();
        if (escaped == kEof || is_line_end(escaped)) fail("invalid escape sequence");
        // Unlike in values, \n here gives the letter n and not a line feed.
        c = escaped;  // a backslash keeps the next character whatever it is
      }
      name.push_back(static_cast<char>(c));
      advance();
    }
  }

  ConfigEntry parse_variable() {
    size_t key_start = pos_;
    while (is_key_char(peek())) advance();
    ConfigEntry entry;
    entry.key = to_lower_ascii(text_.substr(key_start, pos_ - key_start));
    skip_blanks();
    if (peek() == '=') {
      advance();
      entry.has_value = true;
      entry.value = parse_value();
    } else {
      // A key without "=" must end its line, so "key value" fails with expected '='.
      expect_line_end("expected '='");
    }
    return entry;
  }

  // After the "=", up to and including the end of the (last continued) line.
  std::string parse_value() {
    skip_blanks();
    std::string value;
    // Unquoted blanks are buffered and added only when more content follows, so "a b  # c" gives
    // "a b". Blanks inside quotes go straight into the value.
    std::string blanks;  // unquoted blanks, kept only when more of the value follows
    bool quoted = false;
    for (;;) {
      int c = peek();
      if (c == kEof || is_line_end(c)) {
        if (quoted) fail("missing end quote");
        if (c != kEof) consume_line_end();
        return value;
      }
      if (!quoted && (c == '#' || c == ';')) {
        skip_comment();
        return value;
      }
      if (!quoted && is_blank(c)) {
        blanks.push_back(static_cast<char>(c));
        advance();
        continue;
      }
      value.append(blanks);
      blanks.clear();
      if (c == '"') {
        // Quotes toggle and are dropped, so quoted and unquoted runs join: a"b c"d gives "ab cd".
        quoted = !quoted;
        advance();
        continue;
      }
      if (c == '\\') {
        advance();
        int escaped = peek();
        if (escaped == kEof) fail("invalid escape sequence");
        // The continuation check comes before any quote check, so a backslash at a line's end
        // continues the value inside quotes too.
        if (is_line_end(escaped)) {
          consume_line_end();  // the value continues on the next line
          continue;
        }
        switch (escaped) {
          case '\\':
            value.push_back('\\');
            break;
          case '"':
            value.push_back('"');
            break;
          case 'n':
            value.push_back('\n');
            break;
          case 't':
            value.push_back('\t');
            break;
          case 'b':
            value.push_back('\b');
            break;
          default:
            // Only five escapes are known. \x fails with the column on the x, since pos_ has moved
            // past the backslash.
            fail("unknown escape sequence");
        }
        advance();
        continue;
      }
      value.push_back(static_cast<char>(c));
      advance();
    }
  }

  std::string_view text_;
  size_t pos_ = 0;
  size_t line_ = 1;
  size_t line_start_ = 0;
  size_t bad_offset_ = kNone;
  std::string bad_message_;
};

}  // namespace

Config Config::parse(std::string_view text) {
  Config config;
  // Fills sections_ directly; build_index runs afterward so the pointers refer to the final
  // elements. A syntax error throws before any Config is returned.
  Parser(text).parse(config.sections_);
  config.build_index();
  return config;
}

}  // namespace gitclient
