// cp932-literals IN OUT: rewrites the plain string literals of a preprocessed
// C or C++ file so that they hold their code page 932 bytes, written as \x
// escapes. The library's plain literals are Shift-JIS texts ("掲示板"): g++
// makes them so with -fexec-charset=CP932, which clang does not have. The
// fuzzing build preprocesses each file with clang, passes it through this
// program and compiles the result, so clang sees the bytes g++ would produce.
//
// Only unprefixed literals change (u8"", u"", U"" and L"" keep their own
// encodings, as with g++); raw ones become ordinary escaped literals when they
// hold anything to convert. A character that code page 932 lacks, or a
// non-ASCII character literal, stops the build as it would stop g++.
#include <errno.h>
#include <iconv.h>

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>
#include <string_view>

namespace {

[[noreturn]] void die(const std::string& why) {
  std::cerr << "cp932-literals: " << why << "\n";
  std::exit(1);
}

bool is_ident_start(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_' || c == '$';
}
bool is_ident(char c) { return is_ident_start(c) || (c >= '0' && c <= '9'); }
bool is_hex(char c) { return std::isxdigit(static_cast<unsigned char>(c)) != 0; }
bool is_octal(char c) { return c >= '0' && c <= '7'; }
bool is_ascii(char c) { return static_cast<unsigned char>(c) < 0x80; }

void append_utf8(char32_t cp, std::string& out) {
  if (cp < 0x80) {
    out += static_cast<char>(cp);
  } else if (cp < 0x800) {
    out += static_cast<char>(0xC0 | (cp >> 6));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else if (cp < 0x10000) {
    out += static_cast<char>(0xE0 | (cp >> 12));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (cp >> 18));
    out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  }
}

std::string to_cp932(const std::string& utf8) {
  static iconv_t cd = iconv_open("CP932", "UTF-8");
  if (cd == reinterpret_cast<iconv_t>(-1)) die("iconv has no CP932");
  iconv(cd, nullptr, nullptr, nullptr, nullptr);
  std::string out(utf8.size() * 2 + 8, '\0');
  char* in = const_cast<char*>(utf8.data());
  std::size_t in_left = utf8.size();
  char* to = out.data();
  std::size_t to_left = out.size();
  if (iconv(cd, &in, &in_left, &to, &to_left) == static_cast<std::size_t>(-1))
    die("cannot convert \"" + utf8 + "\" to CP932: " + std::strerror(errno));
  out.resize(out.size() - to_left);
  return out;
}

// Builds the body of an ordinary literal: text that stays as written, and
// runs of UTF-8 that become \x escapes. A hex digit right after an escape
// would extend it, so the literal is closed and reopened there.
class LiteralWriter {
 public:
  void text(char c) {
    flush_utf8();
    if (after_hex_escape_ && is_hex(c)) out_ += "\" \"";
    out_ += c;
    after_hex_escape_ = false;
  }
  // An escape of the source that stays (\n, \", \x41, \101, ...).
  void escape(std::string_view e) {
    flush_utf8();
    out_ += e;
    after_hex_escape_ = false;
  }
  void utf8(std::string_view bytes) { pending_ += bytes; }
  std::string finish() {
    flush_utf8();
    return std::move(out_);
  }

 private:
  void flush_utf8() {
    if (pending_.empty()) return;
    char buf[5];
    for (char b : to_cp932(pending_)) {
      std::snprintf(buf, sizeof buf, "\\x%02X", static_cast<unsigned char>(b));
      out_ += buf;
    }
    pending_.clear();
    after_hex_escape_ = true;
  }

  std::string out_;
  std::string pending_;  // UTF-8 not yet converted
  bool after_hex_escape_ = false;
};

class Rewriter {
 public:
  explicit Rewriter(std::string_view s) : s_(s) {}

  std::string run() {
    bool line_start = true;
    while (i_ < s_.size()) {
      char c = s_[i_];
      if (c == '\n') {
        out_ += c;
        ++i_;
        line_start = true;
        continue;
      }
      if (c == ' ' || c == '\t') {
        out_ += c;
        ++i_;
        continue;
      }
      if (line_start && c == '#') {
        copy_line();  // line markers and pragmas
        continue;
      }
      line_start = false;
      if (is_ident_start(c)) {
        identifier();
      } else if ((c >= '0' && c <= '9') || (c == '.' && i_ + 1 < s_.size() && s_[i_ + 1] >= '0' && s_[i_ + 1] <= '9')) {
        number();
      } else if (c == '"') {
        plain_literal();
      } else if (c == '\'') {
        char_literal();
      } else {
        out_ += c;
        ++i_;
      }
    }
    return std::move(out_);
  }

 private:
  void copy_line() {
    std::size_t end = s_.find('\n', i_);
    if (end == std::string_view::npos) end = s_.size();
    out_.append(s_.substr(i_, end - i_));
    i_ = end;
  }

  void identifier() {
    std::size_t start = i_;
    while (i_ < s_.size() && is_ident(s_[i_])) ++i_;
    std::string_view name = s_.substr(start, i_ - start);
    char next = i_ < s_.size() ? s_[i_] : '\0';
    if (next == '"' && name == "R") {
      raw_plain_literal();
      return;
    }
    out_.append(name);
    if (next == '"' && (name == "u8" || name == "u" || name == "U" || name == "L")) {
      copy_quoted('"');
    } else if (next == '"' && (name == "u8R" || name == "uR" || name == "UR" || name == "LR")) {
      out_.append(raw_body());
    } else if (next == '\'' && (name == "u8" || name == "u" || name == "U" || name == "L")) {
      copy_quoted('\'');
    }
  }

  // A preprocessing number, digit separators and exponent signs included.
  void number() {
    std::size_t start = i_++;
    while (i_ < s_.size()) {
      char c = s_[i_];
      if ((c == '+' || c == '-') && (s_[i_ - 1] == 'e' || s_[i_ - 1] == 'E' || s_[i_ - 1] == 'p' || s_[i_ - 1] == 'P')) {
        ++i_;
      } else if (c == '\'' && i_ + 1 < s_.size() && is_ident(s_[i_ + 1])) {
        i_ += 2;
      } else if (is_ident(c) || c == '.') {
        ++i_;
      } else {
        break;
      }
    }
    out_.append(s_.substr(start, i_ - start));
  }

  // A literal with a prefix, copied as written; i_ is at the opening quote.
  void copy_quoted(char quote) {
    std::size_t start = i_++;
    while (i_ < s_.size() && s_[i_] != quote) i_ += s_[i_] == '\\' ? 2 : 1;
    if (i_ >= s_.size()) die("unterminated literal");
    ++i_;
    out_.append(s_.substr(start, i_ - start));
  }

  void char_literal() {
    std::size_t start = i_;
    copy_quoted('\'');
    std::string_view lit = s_.substr(start, i_ - start);
    for (std::size_t k = 0; k < lit.size(); ++k) {
      if (!is_ascii(lit[k]) || (lit[k] == '\\' && k + 1 < lit.size() && (lit[k + 1] == 'u' || lit[k + 1] == 'U')))
        die("non-ASCII character literal " + std::string(lit));
      if (lit[k] == '\\') ++k;
    }
  }

  void plain_literal() {
    ++i_;
    LiteralWriter w;
    for (;;) {
      if (i_ >= s_.size() || s_[i_] == '\n') die("unterminated string literal");
      char c = s_[i_];
      if (c == '"') break;
      if (!is_ascii(c)) {
        std::size_t start = i_;
        while (i_ < s_.size() && !is_ascii(s_[i_])) ++i_;
        w.utf8(s_.substr(start, i_ - start));
        continue;
      }
      if (c != '\\') {
        w.text(c);
        ++i_;
        continue;
      }
      escape(w);
    }
    ++i_;
    out_ += '"';
    out_ += w.finish();
    out_ += '"';
  }

  // An escape sequence at i_ (the backslash) inside a plain literal.
  void escape(LiteralWriter& w) {
    if (i_ + 1 >= s_.size()) die("unterminated string literal");
    char kind = s_[i_ + 1];
    std::size_t end = i_ + 2;
    if (kind == 'u' || kind == 'U') {
      std::size_t digits = kind == 'u' ? 4 : 8;
      if (i_ + 2 + digits > s_.size()) die("bad universal character name");
      std::string hex(s_.substr(i_ + 2, digits));
      for (char h : hex)
        if (!is_hex(h)) die("bad universal character name");
      std::string bytes;
      append_utf8(static_cast<char32_t>(std::stoul(hex, nullptr, 16)), bytes);
      w.utf8(bytes);
      i_ += 2 + digits;
      return;
    }
    if (kind == 'x') {
      while (end < s_.size() && is_hex(s_[end])) ++end;
    } else if (is_octal(kind)) {
      while (end < s_.size() && end < i_ + 4 && is_octal(s_[end])) ++end;
    }
    w.escape(s_.substr(i_, end - i_));
    i_ = end;
  }

  // The delimiter, content and closing of a raw literal; i_ is at the quote.
  // Returns the literal as written and leaves the content in raw_content_.
  std::string raw_body() {
    std::size_t start = i_;
    std::size_t open = s_.find('(', i_);
    if (open == std::string_view::npos) die("bad raw string literal");
    std::string close = ")" + std::string(s_.substr(i_ + 1, open - i_ - 1)) + "\"";
    std::size_t end = s_.find(close, open + 1);
    if (end == std::string_view::npos) die("unterminated raw string literal");
    raw_content_ = s_.substr(open + 1, end - open - 1);
    i_ = end + close.size();
    return std::string(s_.substr(start, i_ - start));
  }

  void raw_plain_literal() {
    std::string written = raw_body();
    bool ascii = true;
    for (char c : raw_content_) ascii = ascii && is_ascii(c);
    if (ascii) {
      out_ += 'R';
      out_ += written;
      return;
    }
    LiteralWriter w;
    for (std::size_t k = 0; k < raw_content_.size();) {
      char c = raw_content_[k];
      if (!is_ascii(c)) {
        std::size_t start = k;
        while (k < raw_content_.size() && !is_ascii(raw_content_[k])) ++k;
        w.utf8(raw_content_.substr(start, k - start));
        continue;
      }
      if (c == '\\' || c == '"') {
        w.escape(c == '\\' ? "\\\\" : "\\\"");
      } else if (c == '\n') {
        w.escape("\\n");
      } else if (static_cast<unsigned char>(c) < 0x20) {
        char buf[8];
        std::snprintf(buf, sizeof buf, "\\%03o", static_cast<unsigned char>(c));
        w.escape(buf);
      } else {
        w.text(c);
      }
      ++k;
    }
    out_ += '"';
    out_ += w.finish();
    out_ += '"';
  }

  std::string_view s_;
  std::size_t i_ = 0;
  std::string out_;
  std::string_view raw_content_;
};

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) die("usage: cp932-literals IN OUT");
  std::ifstream in(argv[1], std::ios::binary);
  if (!in) die(std::string("cannot read ") + argv[1]);
  std::stringstream text;
  text << in.rdbuf();
  std::string source = text.str();
  std::string rewritten = Rewriter(source).run();
  std::ofstream out(argv[2], std::ios::binary | std::ios::trunc);
  out << rewritten;
  if (!out.flush()) die(std::string("cannot write ") + argv[2]);
  return 0;
}
