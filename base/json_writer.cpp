/*
 * Builds JSON by appending to one string, with a stack of open containers deciding commas and line
 * breaks. Keys and values first go through BeforeValue, which writes the separator that is due;
 * Key then raises a flag so that its value gets none. A non-finite double is written as null and
 * recorded, and Finish then returns that error in place of the text. Callers must balance the
 * Begin and End calls and write a Key before each object member.
 */
#include "base/json_writer.h"

#include <charconv>
#include <cmath>

#include "base/utf8.h"

namespace base {

namespace {
constexpr char kHex[] = "0123456789abcdef";

// Writes exactly four hex digits, so cp must not exceed 0xFFFF; both callers stay within that.
void AppendUnicodeEscape(std::string& out, unsigned cp) {
  out += "\\u";
  out.push_back(kHex[(cp >> 12) & 0xF]);
  out.push_back(kHex[(cp >> 8) & 0xF]);
  out.push_back(kHex[(cp >> 4) & 0xF]);
  out.push_back(kHex[cp & 0xF]);
}
}  // namespace

void AppendJsonString(std::string& out, std::string_view v) {
  out.push_back('"');
  size_t start = 0;  // first byte not yet copied
  for (size_t i = 0; i < v.size();) {
    const auto b = static_cast<uint8_t>(v[i]);
    if (b < 0x80) {
      if (b >= 0x20 && b != '"' && b != '\\' && b != '<' && b != '>' && b != '&') {
        ++i;
        continue;
      }
      // Copies the pending run of plain bytes in one append; start then moves past the byte being
      // escaped.
      out.append(v.data() + start, i - start);
      switch (b) {
        case '"':
          out += "\\\"";
          break;
        case '\\':
          out += "\\\\";
          break;
        case '\n':
          out += "\\n";
          break;
        case '\r':
          out += "\\r";
          break;
        case '\t':
          out += "\\t";
          break;
        case '\b':
          out += "\\b";
          break;
        case '\f':
          out += "\\f";
          break;
        default:
          AppendUnicodeEscape(out, b);
      }
      start = ++i;
      continue;
    }
    size_t len;
    const char32_t r = DecodeRune(v, i, len);
    // Length 1 marks a byte that did not decode; a properly encoded U+FFFD takes three bytes and
    // is kept. Moving on by one byte gives each bad byte its own replacement.
    if (r == kRuneError && len == 1) {
      out.append(v.data() + start, i - start);
      out += "\xEF\xBF\xBD";
      start = ++i;
      continue;
    }
    if (r == 0x2028 || r == 0x2029) {
      out.append(v.data() + start, i - start);
      AppendUnicodeEscape(out, static_cast<unsigned>(r));
      i += len;
      start = i;
      continue;
    }
    i += len;
  }
  out.append(v.data() + start, v.size() - start);
  out.push_back('"');
}

bool AppendJsonDouble(std::string& out, double v) {
  if (!std::isfinite(v)) return false;
  char buf[64];
  const double a = std::fabs(v);
  std::to_chars_result res;
  // Zero is below 1e-6 too, and without the first test would come out as 0e+00.
  const bool exp = a != 0 && (a < 1e-6 || a >= 1e21);
  if (exp) {
    res = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::scientific);
    // "1e-07" -> "1e-7": a negative exponent below ten keeps one digit.
    const size_t n = static_cast<size_t>(res.ptr - buf);
    // Exponents have at least two digits here. "1e-10" fails the test for '0', and "5e-324" has
    // '-' rather than 'e' four places from its end, so both stay whole.
    if (n >= 4 && buf[n - 4] == 'e' && buf[n - 3] == '-' && buf[n - 2] == '0') {
      buf[n - 2] = buf[n - 1];
      res.ptr -= 1;
    }
  } else {
    res = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::fixed);
  }
  out.append(buf, res.ptr);
  return true;
}

void JsonWriter::Newline(size_t depth) {
  out_.push_back('\n');
  out_.append(depth * static_cast<size_t>(indent_), ' ');
}

void JsonWriter::BeforeValue() {
  // The separator was written and the member counted when Key ran, so its value adds neither.
  if (afterKey_) {
    afterKey_ = false;
    return;
  }
  if (stack_.empty()) return;
  Level& top = stack_.back();
  if (top.count++ > 0) out_.push_back(',');
  if (indent_ > 0) Newline(stack_.size());
}

JsonWriter& JsonWriter::BeginObject() {
  BeforeValue();
  out_.push_back('{');
  stack_.push_back({true, 0});
  return *this;
}

JsonWriter& JsonWriter::EndObject() {
  // Read before the pop. Only a container with items puts its closing bracket on a new line,
  // indented to the parent's depth; an empty one stays {}.
  const bool any = !stack_.empty() && stack_.back().count > 0;
  if (!stack_.empty()) stack_.pop_back();
  if (indent_ > 0 && any) Newline(stack_.size());
  out_.push_back('}');
  return *this;
}

JsonWriter& JsonWriter::BeginArray() {
  BeforeValue();
  out_.push_back('[');
  stack_.push_back({false, 0});
  return *this;
}

JsonWriter& JsonWriter::EndArray() {
  const bool any = !stack_.empty() && stack_.back().count > 0;
  if (!stack_.empty()) stack_.pop_back();
  if (indent_ > 0 && any) Newline(stack_.size());
  out_.push_back(']');
  return *this;
}

JsonWriter& JsonWriter::Key(std::string_view key) {
  BeforeValue();
  AppendJsonString(out_, key);
  out_.push_back(':');
  if (indent_ > 0) out_.push_back(' ');
  afterKey_ = true;
  return *this;
}

JsonWriter& JsonWriter::String(std::string_view v) {
  BeforeValue();
  AppendJsonString(out_, v);
  return *this;
}

JsonWriter& JsonWriter::Int(int64_t v) {
  BeforeValue();
  // The longest 64-bit values, such as -9223372036854775808, take 20 characters.
  char buf[24];
  auto res = std::to_chars(buf, buf + sizeof buf, v);
  out_.append(buf, res.ptr);
  return *this;
}

JsonWriter& JsonWriter::Uint(uint64_t v) {
  BeforeValue();
  char buf[24];
  auto res = std::to_chars(buf, buf + sizeof buf, v);
  out_.append(buf, res.ptr);
  return *this;
}

JsonWriter& JsonWriter::Double(double v) {
  BeforeValue();
  if (!AppendJsonDouble(out_, v)) {
    // Keeps the first failure only; the null fills the value's place so that writing can go on.
    if (error_.empty())
      error_ = "json: unsupported value: " + std::string(std::isnan(v) ? "NaN" : v > 0 ? "+Inf" : "-Inf");
    out_ += "null";
  }
  return *this;
}

JsonWriter& JsonWriter::Bool(bool v) {
  BeforeValue();
  out_ += v ? "true" : "false";
  return *this;
}

JsonWriter& JsonWriter::Null() {
  BeforeValue();
  out_ += "null";
  return *this;
}

JsonWriter& JsonWriter::Raw(std::string_view json) {
  BeforeValue();
  out_.append(json);
  return *this;
}

// Moves the text out of the writer, so it must be called on an rvalue and the writer not read
// afterwards.
Result<std::string> JsonWriter::Finish() && {
  if (!error_.empty()) return Error(error_);
  return std::move(out_);
}

}  // namespace base
