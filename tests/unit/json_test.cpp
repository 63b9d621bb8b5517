/*
 * Tests the JSON helpers: how appendQuoted escapes text, the compact and indented layouts of
 * Writer, and the reader's choice between reading the first value and requiring a whole document,
 * plus key matching.
 */
#include <gtest/gtest.h>

#include "common/json.h"

using calvora::json::Writer;

TEST(JsonWriter, EscapesHtmlSeparatorsControlsAndInvalidUtf8) {
  struct Case {
    std::string in, out;
  };
  const Case cases[] = {
      {"a<b>&c", R"("a\u003cb\u003e\u0026c")"},
      {"\xE2\x80\xA8|\xE2\x80\xA9", R"("\u2028|\u2029")"},
      {std::string("q\"\\\b\f\n\r\t\x01\x1f\x7f", 12), "\"q\\\"\\\\\\b\\f\\n\\r\\t\\u0001\\u001f\x7f\\u0000\""},
      {"\xC3\xA9t\xC3\xA9", "\"\xC3\xA9t\xC3\xA9\""},
      {"a\xFF" "b", R"("a\ufffdb")"},
      {"\xE2\x82" "A", R"("\ufffd\ufffdA")"},        // truncated sequence: one per byte
      {"\xED\xA0\x80", R"("\ufffd\ufffd\ufffd")"},   // surrogate
      {"\xC0\xAF", R"("\ufffd\ufffd")"},             // overlong
      {"\xF0\x9F\x98\x80", "\"\xF0\x9F\x98\x80\""}, // 4-byte emoji kept
  };
  for (const auto& c : cases) {
    std::string out;
    calvora::json::appendQuoted(out, c.in);
    EXPECT_EQ(out, c.out) << c.in;
  }
}

TEST(JsonWriter, CompactAndIndentedLayouts) {
  Writer w;
  w.beginObject().member("a", "x").member("b", true).member("n", std::int64_t{-3});
  w.key("l").beginArray().string("1").null().endArray();
  // stringMap orders keys by byte, so the key starting with 0xC3 comes after "z".
  w.key("m").stringMap({{"z", "1"}, {"a", "2"}, {"\xC3\xA9", "3"}});
  w.key("e").beginObject().endObject();
  w.endObject();
  EXPECT_EQ(w.str(), "{\"a\":\"x\",\"b\":true,\"n\":-3,\"l\":[\"1\",null],\"m\":{\"a\":\"2\",\"z\":\"1\",\"\xC3\xA9\":\"3\"},\"e\":{}}");

  Writer f(Writer::Layout::Indented);
  f.beginObject().member("api_url", "u").member("api_key", "").endObject();
  EXPECT_EQ(f.str(), "{\n  \"api_url\": \"u\",\n  \"api_key\": \"\"\n}");
}

TEST(JsonReader, FirstValueVersusWholeDocument) {
  EXPECT_TRUE(calvora::json::parseFirstValue("{\"a\":1} trailing").ok());
  EXPECT_FALSE(calvora::json::parseDocument("{\"a\":1} trailing").ok());
  EXPECT_FALSE(calvora::json::parseFirstValue("   ").ok());
  // An invalid byte in the input is decoded as U+FFFD (EF BF BD).
  auto v = calvora::json::parseDocument("{\"k\":\"a\xFF\"}");
  ASSERT_TRUE(v.ok());
  EXPECT_EQ((*v)["k"].get<std::string>(), "a\xEF\xBF\xBD");
  // keyMatches ignores case but not punctuation.
  EXPECT_TRUE(calvora::json::keyMatches("API_URL", "api_url"));
  EXPECT_FALSE(calvora::json::keyMatches("api-url", "api_url"));
}
