// A board's posts as mbox: "From " separator lines, body lines that begin
// with "From " (after any '>') quoted with one more '>' (mboxrd), headers in
// RFC 2047 encoded words where they are not ASCII, bodies UTF-8 8bit with
// one line feed for each line break.
#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>

#include "formats.h"

namespace ziriz::admin::exchange {
namespace {

bool is_ascii(const std::string& text) {
  return std::all_of(text.begin(), text.end(), [](unsigned char c) { return c >= 0x20 && c < 0x7F; });
}

const char kBase64[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

std::string base64(const std::string& in) {
  std::string out;
  for (std::size_t i = 0; i < in.size(); i += 3) {
    unsigned v = static_cast<unsigned char>(in[i]) << 16;
    if (i + 1 < in.size()) v |= static_cast<unsigned char>(in[i + 1]) << 8;
    if (i + 2 < in.size()) v |= static_cast<unsigned char>(in[i + 2]);
    out += kBase64[(v >> 18) & 63];
    out += kBase64[(v >> 12) & 63];
    out += i + 1 < in.size() ? kBase64[(v >> 6) & 63] : '=';
    out += i + 2 < in.size() ? kBase64[v & 63] : '=';
  }
  return out;
}

bool unbase64(const std::string& in, std::string& out) {
  unsigned v = 0;
  int bits = 0;
  for (char c : in) {
    if (c == '=') break;
    const char* at = std::strchr(kBase64, c);
    if (at == nullptr || c == '\0') return false;
    v = (v << 6) | static_cast<unsigned>(at - kBase64);
    bits += 6;
    if (bits >= 8) {
      bits -= 8;
      out += static_cast<char>((v >> bits) & 0xFF);
    }
  }
  return true;
}

// A UTF-8 text as encoded words of at most 75 characters each, cut on
// character boundaries, joined by a folding line break.
std::string encoded_words(const std::string& utf8) {
  std::string out;
  std::size_t begin = 0;
  while (begin < utf8.size()) {
    // 45 octets give 60 characters of base64: with "=?UTF-8?B?" and "?=", 72.
    std::size_t end = std::min(utf8.size(), begin + 45);
    while (end < utf8.size() && end > begin && (static_cast<unsigned char>(utf8[end]) & 0xC0) == 0x80) --end;
    if (!out.empty()) out += "\n ";
    out += "=?UTF-8?B?" + base64(utf8.substr(begin, end - begin)) + "?=";
    begin = end;
  }
  return out;
}

// An unstructured header value (Subject): as it is when plain ASCII.
std::string unstructured(const std::string& utf8) {
  if (is_ascii(utf8) && utf8.find("=?") == std::string::npos) return utf8;
  return encoded_words(utf8);
}

// The display name of an address: an atom phrase, a quoted string or encoded words.
std::string phrase(const std::string& utf8) {
  if (utf8.empty()) return utf8;
  if (!is_ascii(utf8) || utf8.find("=?") != std::string::npos) return encoded_words(utf8);
  bool atoms = std::all_of(utf8.begin(), utf8.end(), [](unsigned char c) {
    return std::isalnum(c) || c == ' ' || std::strchr("!#$%&'*+-/=?^_`{|}~", c) != nullptr;
  }) && utf8.front() != ' ' && utf8.back() != ' ' && utf8.find("  ") == std::string::npos;
  if (atoms) return utf8;
  std::string quoted = "\"";
  for (char c : utf8) {
    if (c == '"' || c == '\\') quoted += '\\';
    quoted += c;
  }
  return quoted + "\"";
}

// RFC 5322 date of a local time, with the zone's offset at that time.
std::string rfc5322_date(const DB_TM& tm, std::time_t* when) {
  std::tm t{};
  t.tm_year = tm.tm_year;
  t.tm_mon = tm.tm_mon;
  t.tm_mday = tm.tm_mday;
  t.tm_hour = tm.tm_hour;
  t.tm_min = tm.tm_min;
  t.tm_sec = tm.tm_sec;
  t.tm_isdst = -1;
  *when = std::mktime(&t);
  static const char* const kDays[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
  static const char* const kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                        "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
  long offset = t.tm_gmtoff / 60;
  char text[64];
  std::snprintf(text, sizeof text, "%s, %d %s %04d %02d:%02d:%02d %c%02ld%02ld", kDays[t.tm_wday], t.tm_mday,
                kMonths[t.tm_mon], t.tm_year + 1900, t.tm_hour, t.tm_min, t.tm_sec, offset < 0 ? '-' : '+',
                std::labs(offset) / 60, std::labs(offset) % 60);
  return text;
}

// "From " line: the sender's address (no spaces) and the time in UTC, asctime form.
std::string separator(const std::string& address, std::time_t when) {
  std::string sender = address.empty() || address.find_first_of(" \t") != std::string::npos ? "MAILER-DAEMON" : address;
  std::tm utc{};
  gmtime_r(&when, &utc);
  char text[64];
  std::strftime(text, sizeof text, "%a %b %e %H:%M:%S %Y", &utc);
  return "From " + sender + " " + text;
}

bool from_line(const std::string& line) {
  std::size_t i = line.find_first_not_of('>');
  return i != std::string::npos && line.compare(i, 5, "From ") == 0;
}

// ---- reading ----

// Decodes the encoded words of a header value (UTF-8 and US-ASCII words, B
// and Q encodings); white space between two encoded words is dropped.
std::string decoded(const std::string& value, const std::string& entry) {
  std::string out;
  std::size_t i = 0;
  bool after_word = false;
  while (i < value.size()) {
    std::size_t start = value.find("=?", i);
    std::size_t q1 = start == std::string::npos ? start : value.find('?', start + 2);
    std::size_t q2 = q1 == std::string::npos ? q1 : value.find('?', q1 + 1);
    std::size_t end = q2 == std::string::npos ? q2 : value.find("?=", q2 + 1);
    if (end == std::string::npos) {
      out += value.substr(i);
      break;
    }
    std::string between = value.substr(i, start - i);
    if (!(after_word && between.find_first_not_of(" \t\r\n") == std::string::npos)) out += between;
    std::string charset = value.substr(start + 2, q1 - start - 2);
    std::string coding = value.substr(q1 + 1, q2 - q1 - 1);
    std::string text = value.substr(q2 + 1, end - q2 - 1);
    std::transform(charset.begin(), charset.end(), charset.begin(), [](unsigned char c) { return std::toupper(c); });
    if (std::size_t star = charset.find('*'); star != std::string::npos) charset.resize(star);  // a language tag
    if (charset != "UTF-8" && charset != "US-ASCII")
      throw Refusal(entry + ": an encoded word in " + charset + "; only UTF-8 is read");
    std::string bytes;
    if (coding == "B" || coding == "b") {
      if (!unbase64(text, bytes)) throw Refusal(entry + ": a broken encoded word");
    } else if (coding == "Q" || coding == "q") {
      for (std::size_t k = 0; k < text.size(); ++k) {
        if (text[k] == '_') bytes += ' ';
        else if (text[k] == '=' && k + 2 < text.size()) {
          bytes += static_cast<char>(std::strtol(text.substr(k + 1, 2).c_str(), nullptr, 16));
          k += 2;
        } else bytes += text[k];
      }
    } else {
      throw Refusal(entry + ": a broken encoded word");
    }
    out += bytes;
    after_word = true;
    i = end + 2;
  }
  return out;
}

// Splits "Name <address>" (Name a phrase, quoted string or encoded words) or a bare address.
void split_address(const std::string& value, std::string& name, std::string& address, const std::string& entry) {
  std::size_t open = value.rfind('<');
  std::size_t close = value.rfind('>');
  if (open == std::string::npos || close == std::string::npos || close < open) {
    name.clear();
    address = value;
    address.erase(0, address.find_first_not_of(' '));
    address.erase(address.find_last_not_of(' ') + 1);
    return;
  }
  address = value.substr(open + 1, close - open - 1);
  std::string display = value.substr(0, open);
  display.erase(display.find_last_not_of(" \t") + 1);
  display.erase(0, display.find_first_not_of(" \t"));
  if (display.size() >= 2 && display.front() == '"' && display.back() == '"') {
    name.clear();
    for (std::size_t k = 1; k + 1 < display.size(); ++k) {
      if (display[k] == '\\' && k + 2 < display.size()) ++k;
      name += display[k];
    }
  } else {
    name = decoded(display, entry);
  }
}

DB_TM parse_date(const std::string& value, const std::string& entry) {
  std::string text = value;
  if (std::size_t comma = text.find(','); comma != std::string::npos) text = text.substr(comma + 1);
  std::tm t{};
  const char* end = strptime(text.c_str(), " %d %b %Y %H:%M:%S %z", &t);
  if (end == nullptr) {
    t = std::tm{};
    end = strptime(text.c_str(), " %d %b %Y %H:%M %z", &t);
  }
  if (end == nullptr) throw Refusal(entry + ": the Date \"" + value + "\" is no RFC 5322 date");
  long offset = t.tm_gmtoff;
  std::time_t when = timegm(&t) - offset;
  std::tm local{};
  localtime_r(&when, &local);
  DB_TM tm{};
  tm.tm_year = local.tm_year;
  tm.tm_mon = local.tm_mon;
  tm.tm_mday = local.tm_mday;
  tm.tm_hour = local.tm_hour;
  tm.tm_min = local.tm_min;
  tm.tm_sec = local.tm_sec;
  tm.tm_wday = local.tm_wday;
  tm.tm_yday = local.tm_yday;
  tm.tm_isdst = -1;
  return tm;
}

std::string lower(std::string text) {
  std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return std::tolower(c); });
  return text;
}

}  // namespace

std::string write_mbox(const std::vector<DB_BOARD>& posts) {
  std::string out;
  for (const DB_BOARD& p : posts) {
    std::time_t when = 0;
    std::string date = rfc5322_date(p.date, &when);
    std::string address = to_utf8(p.senderAddress);
    out += separator(address, when) + "\n";
    std::string name = phrase(to_utf8(p.senderName));
    out += "From: " + (name.empty() ? address : name + " <" + address + ">") + "\n";
    out += "Subject: " + unstructured(to_utf8(p.title)) + "\n";
    out += "Date: " + date + "\n";
    if (*p.msgId != '\0') out += "Message-ID: " + unstructured(to_utf8(p.msgId)) + "\n";
    if (p.commentSourceId != 0) out += "X-Ziriz-Comment-Source: " + std::to_string(p.commentSourceId) + "\n";
    out += "X-Ziriz-Post: " + std::to_string(p.id) + "\n";
    out += "MIME-Version: 1.0\nContent-Type: text/plain; charset=UTF-8\nContent-Transfer-Encoding: 8bit\n\n";
    // One line feed for each line break of the library's text.
    std::string body;
    for (const char* c = p.message; *c != '\0'; ++c) {
      if (*c == '\r') {
        body += '\n';
        if (c[1] == '\n') ++c;
      } else {
        body += *c;
      }
    }
    body = to_utf8(body);
    std::size_t begin = 0;
    while (begin <= body.size()) {
      std::size_t end = body.find('\n', begin);
      std::string line = body.substr(begin, end == std::string::npos ? std::string::npos : end - begin);
      if (from_line(line)) out += '>';
      out += line;
      if (end == std::string::npos) break;
      out += '\n';
      begin = end + 1;
    }
    // The end of the body, and the empty line before the next "From ".
    out += "\n\n";
  }
  return out;
}

std::vector<Imported<DB_BOARD>> read_mbox(const std::string& text, const std::string& file, const ReadOptions&, FileReport&) {
  std::vector<Imported<DB_BOARD>> posts;
  // The lines, each without its line feed.
  std::vector<std::string> lines;
  for (std::size_t begin = 0; begin < text.size();) {
    std::size_t end = text.find('\n', begin);
    if (end == std::string::npos) end = text.size();
    lines.push_back(text.substr(begin, end - begin));
    begin = end + 1;
  }
  if (lines.empty() || lines[0].rfind("From ", 0) != 0) throw Refusal(file + ": is no mbox (no \"From \" line at its start)");

  std::size_t i = 0;
  while (i < lines.size() && lines[i].rfind("From ", 0) == 0) {
    std::string entry = file + ", message " + std::to_string(posts.size() + 1);
    // Headers, unfolded, up to the empty line.
    std::vector<std::pair<std::string, std::string>> headers;
    for (++i; i < lines.size() && !lines[i].empty() && lines[i] != "\r"; ++i) {
      std::string line = lines[i];
      if (!line.empty() && line.back() == '\r') line.pop_back();
      if ((line[0] == ' ' || line[0] == '\t') && !headers.empty()) {
        headers.back().second += line;
        continue;
      }
      std::size_t colon = line.find(':');
      if (colon == std::string::npos) throw Refusal(entry + ": the header line \"" + line.substr(0, 60) + "\" has no colon");
      std::string value = line.substr(colon + 1);
      value.erase(0, value.find_first_not_of(" \t"));
      headers.emplace_back(lower(line.substr(0, colon)), value);
    }
    auto header = [&](const char* name) {
      for (const auto& [k, v] : headers)
        if (k == name) return v;
      return std::string();
    };
    // The body: the lines up to the next separator line.
    std::size_t first = i + 1, last = first;
    while (last < lines.size() && lines[last].rfind("From ", 0) != 0) ++last;
    std::string body;
    for (std::size_t k = first; k < last; ++k) {
      std::string line = lines[k];
      if (line.rfind('>', 0) == 0 && from_line(line)) line.erase(0, 1);
      body += line;
      if (k + 1 < last) body += '\n';
    }
    // The lines end with the feed of the body's last line: the one left is
    // that of the empty line before the next "From ".
    if (!body.empty() && body.back() == '\n') body.pop_back();
    i = last;

    std::string subject = decoded(header("subject"), entry);
    entry += subject.empty() ? "" : " \"" + shown(subject) + "\"";
    std::string encoding = lower(header("content-transfer-encoding"));
    if (!encoding.empty() && encoding != "8bit" && encoding != "7bit")
      throw Refusal(entry + ": the body is in " + encoding + "; only 8bit and 7bit bodies are read");
    std::string type = lower(header("content-type"));
    if (!type.empty() && type.rfind("text/plain", 0) != 0) throw Refusal(entry + ": the body is " + type + ", not text/plain");
    if (std::size_t cs = type.find("charset="); cs != std::string::npos) {
      std::string charset = type.substr(cs + 8);
      charset.erase(std::remove(charset.begin(), charset.end(), '"'), charset.end());
      charset = charset.substr(0, charset.find_first_of("; "));
      if (charset != "utf-8" && charset != "us-ascii") throw Refusal(entry + ": the body is in " + charset + "; only UTF-8 is read");
    }

    Imported<DB_BOARD> item;
    DB_BOARD& p = item.record;
    std::string name, address;
    split_address(header("from"), name, address, entry);
    auto put = [&](char* field, std::size_t width, const std::string& utf8, const char* what) {
      put_field(field, width, to_sjis(utf8, entry + ", " + what), entry, what);
    };
    put(p.title, sizeof p.title, subject, "Subject");
    put(p.senderName, sizeof p.senderName, name, "From (name)");
    put(p.senderAddress, sizeof p.senderAddress, address, "From (address)");
    put(p.msgId, sizeof p.msgId, decoded(header("message-id"), entry), "Message-ID");
    put(p.message, sizeof p.message, body, "the body");
    std::string date = header("date");
    if (date.empty()) throw Refusal(entry + ": has no Date");
    p.date = parse_date(date, entry);
    p.commentSourceId = std::atoi(header("x-ziriz-comment-source").c_str());
    p.keywordCount = p.keywordPoints = -1;
    item.source_id = std::atoi(header("x-ziriz-post").c_str());
    posts.push_back(std::move(item));
  }
  if (i < lines.size())
    throw Refusal(file + ": unexpected text after message " + std::to_string(posts.size()));
  return posts;
}

}  // namespace ziriz::admin::exchange
