// The one JSON writer of the agent, and the helpers every JSON reader uses.
//
// Writing conventions (settings file, API answers, upload body):
//  - the caller emits record members in field order, and map members sorted
//    by key (writeStringMap does that);
//  - '<' '>' '&' U+2028 U+2029 are written as \u escapes, control characters
//    as \b \f \n \r \t or \u00XX, '"' and '\' escaped;
//  - each byte that is not part of valid UTF-8 is written as \ufffd.
//
// Reading conventions: member names match field names without regard to
// letter case, other members are ignored; the caller decides what a wrong
// type means.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "common/result.h"

namespace calvora::json {

// Appends `s` as a quoted JSON string.
void appendQuoted(std::string& out, std::string_view s);

// Replaces each byte that is not part of valid UTF-8 by U+FFFD.
std::string sanitizeUtf8(std::string_view s);

// Streaming writer. Compact by default; Indented gives the settings-file
// layout: two-space indentation, "key": value, no final line feed.
class Writer {
public:
  enum class Layout { Compact, Indented };
  explicit Writer(Layout layout = Layout::Compact) : layout_(layout) {}

  Writer& beginObject();
  Writer& endObject();
  Writer& beginArray();
  Writer& endArray();
  Writer& key(std::string_view k);
  Writer& string(std::string_view s);
  Writer& boolean(bool b);
  Writer& integer(std::int64_t i);
  Writer& null();

  // Object member shorthands.
  Writer& member(std::string_view k, std::string_view s) { return key(k).string(s); }
  Writer& member(std::string_view k, const char* s) { return key(k).string(s); }
  Writer& member(std::string_view k, bool b) { return key(k).boolean(b); }
  Writer& member(std::string_view k, std::int64_t i) { return key(k).integer(i); }

  // A map of texts as an object whose members are in ascending byte order.
  Writer& stringMap(const std::map<std::string, std::string>& m);

  const std::string& str() const { return out_; }
  std::string take() { return std::move(out_); }

private:
  void beforeValue();
  void newline();

  struct Level {
    bool object;
    bool empty = true;
  };
  Layout layout_;
  std::string out_;
  std::vector<Level> stack_;
  bool afterKey_ = false;
};

using Value = nlohmann::ordered_json;

// Exactly one JSON value, surrounded by nothing but white space.
Result<Value> parseDocument(std::string_view text);

// The first JSON value of `text`; whatever follows it is ignored.
// Empty or white-space-only input is an error.
Result<Value> parseFirstValue(std::string_view text);

// Field-name matching of the readers: ASCII letters compared without case.
bool keyMatches(std::string_view key, std::string_view field);

} // namespace calvora::json
