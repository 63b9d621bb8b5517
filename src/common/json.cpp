/*
 * Encodes text as JSON strings, repairs invalid UTF-8, builds output through Writer and parses
 * input with nlohmann after repair. validSequenceLength is the one decoder behind appendQuoted and
 * sanitizeUtf8, so both reject the same bytes. Writer keeps one Level per open object or array;
 * every value call goes through beforeValue for comma and line break. Each begin call needs its
 * matching end call, since the end calls pop the stack's top.
 */
#include "common/json.h"

#include <sstream>

namespace calvora::json {

namespace {

// Length of the valid UTF-8 sequence that starts at s[i], or 0 when the byte
// there does not start one (overlong forms, surrogates and code points above
// U+10FFFF are invalid).
std::size_t validSequenceLength(std::string_view s, std::size_t i, char32_t& cp) {
  const auto b = [&](std::size_t k) { return static_cast<unsigned char>(s[k]); };
  const unsigned char c = b(i);
  // Bytes left from i; a lead byte whose sequence would run past the end is rejected, e.g. a lone
  // 0xE2 as the last byte.
  const std::size_t left = s.size() - i;
  if (c < 0x80) {
    cp = c;
    return 1;
  }
  auto cont = [&](std::size_t k) { return k < s.size() && (b(k) & 0xC0) == 0x80; };
  // 0xC0 and 0xC1 are left out because they could only start overlong two-byte forms.
  if (c >= 0xC2 && c <= 0xDF) {
    if (left < 2 || !cont(i + 1)) return 0;
    cp = (char32_t(c & 0x1F) << 6) | (b(i + 1) & 0x3F);
    return 2;
  }
  if (c >= 0xE0 && c <= 0xEF) {
    if (left < 3 || !cont(i + 1) || !cont(i + 2)) return 0;
    const unsigned char c1 = b(i + 1);
    if (c == 0xE0 && c1 < 0xA0) return 0; // overlong
    if (c == 0xED && c1 > 0x9F) return 0; // surrogate
    cp = (char32_t(c & 0x0F) << 12) | (char32_t(c1 & 0x3F) << 6) | (b(i + 2) & 0x3F);
    return 3;
  }
  if (c >= 0xF0 && c <= 0xF4) {
    if (left < 4 || !cont(i + 1) || !cont(i + 2) || !cont(i + 3)) return 0;
    const unsigned char c1 = b(i + 1);
    if (c == 0xF0 && c1 < 0x90) return 0; // overlong
    if (c == 0xF4 && c1 > 0x8F) return 0; // above U+10FFFF
    cp = (char32_t(c & 0x07) << 18) | (char32_t(c1 & 0x3F) << 12) | (char32_t(b(i + 2) & 0x3F) << 6) |
         (b(i + 3) & 0x3F);
    return 4;
  }
  return 0;
}

constexpr char kHex[] = "0123456789abcdef";

// Printable ASCII written as itself.
constexpr bool isPlainAscii(unsigned char c) {
  return c >= 0x20 && c < 0x7F && c != '"' && c != '\\' && c != '<' && c != '>' && c != '&';
}

} // namespace

void appendQuoted(std::string& out, std::string_view s) {
  out.push_back('"');
  std::size_t i = 0;
  while (i < s.size()) {
    // Runs of printable ASCII that need no escape are copied at once.
    std::size_t run = i;
    while (run < s.size() && isPlainAscii(static_cast<unsigned char>(s[run]))) ++run;
    if (run > i) {
      out.append(s.data() + i, run - i);
      i = run;
      continue;
    }
    char32_t cp = 0;
    const std::size_t n = validSequenceLength(s, i, cp);
    if (n == 0) {
      out += "\\ufffd";
      ++i;
      continue;
    }
    if (n == 1) {
      const char c = s[i];
      switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\b': out += "\\b"; break;
      case '\f': out += "\\f"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      case '<':
      case '>':
      case '&':
      default:
        if (static_cast<unsigned char>(c) < 0x20 || c == '<' || c == '>' || c == '&') {
          out += "\\u00";
          out.push_back(kHex[(c >> 4) & 0xF]);
          out.push_back(kHex[c & 0xF]);
        } else {
          out.push_back(c);
        }
      }
    } else if (cp == 0x2028) {
      out += "\\u2028";
    } else if (cp == 0x2029) {
      out += "\\u2029";
    } else {
      out.append(s.substr(i, n));
    }
    i += n;
  }
  out.push_back('"');
}

std::string sanitizeUtf8(std::string_view s) {
  std::string out;
  // Each invalid byte grows to the three bytes of U+FFFD, so the reserve is only a lower bound.
  out.reserve(s.size());
  std::size_t i = 0;
  while (i < s.size()) {
    char32_t cp = 0;
    const std::size_t n = validSequenceLength(s, i, cp);
    if (n == 0) {
      out += "\xEF\xBF\xBD";
      ++i;
    } else {
      out.append(s.substr(i, n));
      i += n;
    }
  }
  return out;
}

void Writer::newline() {
  out_.push_back('\n');
  // Two spaces per open level; the end calls pop before calling this, so the closing bracket lines
  // up with its opener.
  out_.append(stack_.size() * 2, ' ');
}

void Writer::beforeValue() {
  // A value right after key() follows the colon directly, with no comma or line break.
  if (afterKey_) {
    afterKey_ = false;
    return;
  }
  if (stack_.empty()) return;
  Level& top = stack_.back();
  if (!top.empty) out_.push_back(',');
  top.empty = false;
  if (layout_ == Layout::Indented) newline();
}

Writer& Writer::beginObject() {
  beforeValue();
  out_.push_back('{');
  stack_.push_back({true});
  return *this;
}

Writer& Writer::endObject() {
  // Read before the pop: an empty container closes on the same line, giving {} or [] in both
  // layouts.
  const bool wasEmpty = stack_.back().empty;
  stack_.pop_back();
  if (layout_ == Layout::Indented && !wasEmpty) newline();
  out_.push_back('}');
  return *this;
}

Writer& Writer::beginArray() {
  beforeValue();
  out_.push_back('[');
  stack_.push_back({false});
  return *this;
}

Writer& Writer::endArray() {
  const bool wasEmpty = stack_.back().empty;
  stack_.pop_back();
  if (layout_ == Layout::Indented && !wasEmpty) newline();
  out_.push_back(']');
  return *this;
}

Writer& Writer::key(std::string_view k) {
  beforeValue();
  appendQuoted(out_, k);
  out_ += layout_ == Layout::Indented ? ": " : ":";
  afterKey_ = true;
  return *this;
}

Writer& Writer::string(std::string_view s) {
  beforeValue();
  appendQuoted(out_, s);
  return *this;
}

Writer& Writer::boolean(bool b) {
  beforeValue();
  out_ += b ? "true" : "false";
  return *this;
}

Writer& Writer::integer(std::int64_t i) {
  beforeValue();
  out_ += std::to_string(i);
  return *this;
}

Writer& Writer::null() {
  beforeValue();
  out_ += "null";
  return *this;
}

Writer& Writer::stringMap(const std::map<std::string, std::string>& m) {
  // std::map<std::string> orders by std::char_traits<char>::compare, which
  // compares as unsigned char: ascending byte order.
  beginObject();
  for (const auto& [k, v] : m) member(k, v);
  return endObject();
}

Result<Value> parseDocument(std::string_view text) {
  // Invalid UTF-8 is replaced by U+FFFD first, so bad encoding alone does not reach nlohmann as an
  // error.
  const std::string clean = sanitizeUtf8(text);
  try {
    return Value::parse(clean);
  } catch (const nlohmann::json::exception& e) {
    // Syntax errors and text after the value come back as an Error carrying nlohmann's message.
    return Error(e.what());
  }
}

Result<Value> parseFirstValue(std::string_view text) {
  const std::string clean = sanitizeUtf8(text);
  std::istringstream in(clean);
  Value v;
  try {
    in >> v; // the stream operator stops after the first value
  } catch (const nlohmann::json::exception& e) {
    return Error(e.what());
  }
  return v;
}

// Only A to Z are folded and lengths must match, so "Hostname" matches "hostname" but not
// "host_name".
bool keyMatches(std::string_view key, std::string_view field) {
  if (key.size() != field.size()) return false;
  for (std::size_t i = 0; i < key.size(); ++i) {
    char a = key[i], b = field[i];
    if (a >= 'A' && a <= 'Z') a = static_cast<char>(a - 'A' + 'a');
    if (b >= 'A' && b <= 'Z') b = static_cast<char>(b - 'A' + 'a');
    if (a != b) return false;
  }
  return true;
}

} // namespace calvora::json
