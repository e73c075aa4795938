/*
 * Pins the writer's output byte for byte by comparing numbers, escapes, separators, indentation
 * and key order with literal text. The number table goes straight to AppendJsonDouble through Num;
 * the other writer cases start from a fresh JsonWriter, whose text and container stack build up
 * from call to call.
 */
#include "base/json_writer.h"

#include <cmath>
#include <limits>

#include <gtest/gtest.h>

namespace base {
namespace {

// Uses EXPECT because a gtest ASSERT cannot stand in a function that returns a value.
std::string Num(double v) {
  std::string s;
  EXPECT_TRUE(AppendJsonDouble(s, v));
  return s;
}

// The pairs 1e20 and 1e21, and 1e-6 and 1e-7, sit on either side of the switches to exponent form.
// Doubles near 123456789012345678 are 16 apart, so that literal is stored, and printed, as
// 123456789012345680.
TEST(JsonWriter, DoubleForms) {
  struct Case {
    double v;
    const char* want;
  } cases[] = {
      {8, "8"},
      {-8, "-8"},
      {0, "0"},
      {-0.0, "-0"},
      {0.5, "0.5"},
      {0.1, "0.1"},
      {1.0 / 3.0, "0.3333333333333333"},
      {123456789012345678.0, "123456789012345680"},
      {1e20, "100000000000000000000"},
      {1e21, "1e+21"},
      {1.5e300, "1.5e+300"},
      {1e-6, "0.000001"},
      {1e-7, "1e-7"},
      {2.5e-10, "2.5e-10"},
      {-1e-7, "-1e-7"},
      {5e-324, "5e-324"},
  };
  for (const auto& c : cases) EXPECT_EQ(Num(c.v), c.want) << c.want;
}

TEST(JsonWriter, NonFiniteFails) {
  for (double v :
       {std::nan(""), std::numeric_limits<double>::infinity(), -std::numeric_limits<double>::infinity()}) {
    JsonWriter w;
    // The object can still be closed after the bad value: the failure is remembered, not raised at
    // once.
    w.BeginObject().Member("a", v).EndObject();
    EXPECT_FALSE(w.ok());
    auto r = std::move(w).Finish();
    ASSERT_FALSE(r.ok());
    EXPECT_NE(r.error().Message().find("unsupported value"), std::string::npos);
  }
}

TEST(JsonWriter, CompactObjectInDeclaredOrder) {
  JsonWriter w;
  w.BeginObject().Member("b", 0.5).Member("a", 1).EndObject();
  EXPECT_EQ(w.str(), R"({"b":0.5,"a":1})");
  JsonWriter w2;
  w2.BeginObject().Member("a", 1).Member("b", 0.5).EndObject();
  EXPECT_EQ(w2.str(), R"({"a":1,"b":0.5})");
}

TEST(JsonWriter, Integers64BitExact) {
  JsonWriter w;
  // 9007199254740993 is 2^53 + 1, the first positive integer a double cannot hold, so a detour
  // through double would show.
  w.BeginArray()
      .Uint(18446744073709551615ULL)
      .Int(std::numeric_limits<int64_t>::min())
      .Uint(9007199254740993ULL)
      .EndArray();
  EXPECT_EQ(w.str(), "[18446744073709551615,-9223372036854775808,9007199254740993]");
}

// The surrogate's bytes ED A0 80 are rejected one by one and give three U+FFFD; the cut-off \xc3
// gives one.
TEST(JsonWriter, StringEscapes) {
  struct Case {
    // Built with a length where the text holds a NUL: "nul\0x" counts five bytes.
    std::string in;
    const char* want;
  } cases[] = {
      {"<a>&", R"("\u003ca\u003e\u0026")"},
      {"q\"b\\", R"("q\"b\\")"},
      {"\n\r\t\b\f", R"("\n\r\t\b\f")"},
      {std::string("\x01\x1f", 2), R"("\u0001\u001f")"},
      {std::string("nul\0x", 5), R"("nul\u0000x")"},
      {"\xe2\x80\xa8\xe2\x80\xa9", R"("\u2028\u2029")"},
      {"caf\xc3\xa9 \xe2\x80\x94", "\"caf\xc3\xa9 \xe2\x80\x94\""},
      {"bad\xff", "\"bad\xef\xbf\xbd\""},
      {"\xc3", "\"\xef\xbf\xbd\""},
      {"\xed\xa0\x80", "\"\xef\xbf\xbd\xef\xbf\xbd\xef\xbf\xbd\""},  // a lone surrogate
      {"/", R"("/")"},
  };
  for (const auto& c : cases) {
    JsonWriter w;
    w.String(c.in);
    EXPECT_EQ(w.str(), c.want);
  }
}

TEST(JsonWriter, TwoSpaceIndent) {
  JsonWriter w(2);
  // Three levels are open around "k" (object, list, inner object), which puts it six spaces in.
  // The empty containers must stay on their key's line.
  w.BeginObject()
      .Member("name", "x")
      .Key("empty")
      .BeginObject()
      .EndObject()
      .Key("none")
      .BeginArray()
      .EndArray()
      .Key("list")
      .BeginArray()
      .Int(1)
      .BeginObject()
      .Member("k", true)
      .EndObject()
      .EndArray()
      .Key("n")
      .Null()
      .EndObject();
  EXPECT_EQ(w.str(),
            "{\n"
            "  \"name\": \"x\",\n"
            "  \"empty\": {},\n"
            "  \"none\": [],\n"
            "  \"list\": [\n"
            "    1,\n"
            "    {\n"
            "      \"k\": true\n"
            "    }\n"
            "  ],\n"
            "  \"n\": null\n"
            "}");
}

TEST(JsonWriter, MapKeysSortedAsText) {
  // The map itself iterates 1, 2, 9, 10, 100; as text, "10" and "100" come before "2".
  std::map<uint64_t, int> m{{1, 0}, {2, 0}, {10, 0}, {100, 0}, {9, 0}};
  std::vector<std::string> got;
  for (const auto& [text, key] : KeysSortedAsText(m)) got.push_back(text);
  EXPECT_EQ(got, (std::vector<std::string>{"1", "10", "100", "2", "9"}));
}

}  // namespace
}  // namespace base
