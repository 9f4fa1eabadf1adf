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
#include "mail_message.h"

namespace ziriz::admin::exchange {
namespace {

// Accepts only printable ASCII, 0x20 to 0x7E. Control characters fail too, so a title holding a
// line feed goes into encoded words instead of ending its header line. An empty text passes.
bool is_ascii(const std::string& text) {
  return std::all_of(text.begin(), text.end(), [](unsigned char c) { return c >= 0x20 && c < 0x7F; });
}

const char kBase64[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

// Packs three bytes into 24 bits and writes them as four 6-bit digits. A short last group is
// padded: "Man" gives "TWFu", "M" alone gives "TQ==".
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

// A UTF-8 text as encoded words of at most 75 characters each, cut on
// character boundaries, joined by a folding line break.
std::string encoded_words(const std::string& utf8) {
  std::string out;
  std::size_t begin = 0;
  // Each pass takes up to 45 octets and steps back to the start of a character. With one ASCII
  // letter and twenty three-byte characters (61 octets), octet 45 lies inside a character that
  // starts at 43, so the words hold 43 and 18 octets.
  while (begin < utf8.size()) {
    // 45 octets give 60 characters of base64: with "=?UTF-8?B?" and "?=", 72.
    std::size_t end = std::min(utf8.size(), begin + 45);
    while (end < utf8.size() && end > begin && (static_cast<unsigned char>(utf8[end]) & 0xC0) == 0x80) --end;
    // The space after the line feed makes the next line a continuation of the header. decoded()
    // drops that white space between two encoded words, so the pieces join without a gap.
    if (!out.empty()) out += "\n ";
    out += "=?UTF-8?B?" + base64(utf8.substr(begin, end - begin)) + "?=";
    begin = end;
  }
  return out;
}

// An unstructured header value (Subject): as it is when plain ASCII.
std::string unstructured(const std::string& utf8) {
  // A plain text containing "=?" is encoded as well, because decoded() could otherwise take it for
  // an encoded word and the text would not come back the same.
  if (is_ascii(utf8) && utf8.find("=?") == std::string::npos) return utf8;
  return encoded_words(utf8);
}

// The display name of an address: an atom phrase, a quoted string or encoded words.
std::string phrase(const std::string& utf8) {
  // An empty name stays empty instead of becoming a pair of quotes; write_mbox() tests for that
  // and then writes the bare address.
  if (utf8.empty()) return utf8;
  if (!is_ascii(utf8) || utf8.find("=?") != std::string::npos) return encoded_words(utf8);
  // A name such as "Sales, Tokyo" has a comma, which is no atom character, and so gets quotes.
  // Outer spaces need them too, since split_address() trims an unquoted name.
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
  // With -1, mktime works out whether daylight saving time applies. It also brings the fields into
  // range and fills tm_wday and tm_gmtoff, so the text below must be built from `t` after that
  // call and not from `tm`.
  t.tm_isdst = -1;
  *when = std::mktime(&t);
  static const char* const kDays[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
  static const char* const kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                        "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
  // tm_gmtoff is in seconds east of UTC. An offset of -12600 gives -210 minutes, printed as '-',
  // 210 / 60 = 3 and 210 % 60 = 30: "-0330". The sign is printed by itself because an offset of
  // half an hour west has zero hours and would lose it.
  long offset = t.tm_gmtoff / 60;
  char text[64];
  std::snprintf(text, sizeof text, "%s, %d %s %04d %02d:%02d:%02d %c%02ld%02ld", kDays[t.tm_wday], t.tm_mday,
                kMonths[t.tm_mon], t.tm_year + 1900, t.tm_hour, t.tm_min, t.tm_sec, offset < 0 ? '-' : '+',
                std::labs(offset) / 60, std::labs(offset) % 60);
  return text;
}

// "From " line: the sender's address (no spaces) and the time in UTC, asctime form.
std::string separator(const std::string& address, std::time_t when) {
  // A space in the address would blur where the time begins, so such an address is replaced here;
  // the From header still carries the real one. read_mbox() takes the sender from that header and
  // ignores the rest of this line.
  std::string sender = address.empty() || address.find_first_of(" \t") != std::string::npos ? "MAILER-DAEMON" : address;
  std::tm utc{};
  gmtime_r(&when, &utc);
  char text[64];
  // %e pads the day with a space to two places, as asctime does: "Mon Jan  1 00:00:00 2024".
  std::strftime(text, sizeof text, "%a %b %e %H:%M:%S %Y", &utc);
  return "From " + sender + " " + text;
}

// True for "From " and ">>From ", false for "From:", for an empty line and for one of '>' alone.
// The writer and the reader share this test; if they differed, adding and removing the '>' would
// no longer cancel out.
bool from_line(const std::string& line) {
  std::size_t i = line.find_first_not_of('>');
  return i != std::string::npos && line.compare(i, 5, "From ") == 0;
}

// The library's text with one line feed for each line break, as UTF-8.
std::string with_line_feeds(const char* sjis) {
  std::string text;
  for (const char* c = sjis; *c != '\0'; ++c) {
    if (*c == '\r') {
      text += '\n';
      if (c[1] == '\n') ++c;
    } else {
      text += *c;
    }
  }
  return to_utf8(text);
}

// A body after its headers' empty line, its "From " lines quoted, and the
// empty line before the next separator.
void add_body(std::string& out, const char* message) {
  std::string body = with_line_feeds(message);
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

const char kTextHeaders[] = "MIME-Version: 1.0\nContent-Type: text/plain; charset=UTF-8\nContent-Transfer-Encoding: 8bit\n\n";

// "From: " with the sender's name and address.
std::string from_header(const char* sender_name, const char* sender_address) {
  std::string address = to_utf8(sender_address);
  std::string name = phrase(to_utf8(sender_name));
  return "From: " + (name.empty() ? address : name + " <" + address + ">") + "\n";
}

// A long text as base64 lines of 76 characters, each after a folding space.
std::string folded_base64(const std::string& bytes) {
  std::string encoded = base64(bytes), out;
  for (std::size_t i = 0; i < encoded.size(); i += 76) out += "\n " + encoded.substr(i, 76);
  return out;
}

}  // namespace

std::string write_mbox(const std::vector<DB_BOARD>& posts) {
  std::string out;
  for (const DB_BOARD& p : posts) {
    std::time_t when = 0;
    std::string date = rfc5322_date(p.date, &when);
    out += separator(to_utf8(p.senderAddress), when) + "\n";
    out += from_header(p.senderName, p.senderAddress);
    out += "Subject: " + unstructured(to_utf8(p.title)) + "\n";
    out += "Date: " + date + "\n";
    if (*p.msgId != '\0') out += "Message-ID: " + unstructured(to_utf8(p.msgId)) + "\n";
    if (p.commentSourceId != 0) out += "X-Ziriz-Comment-Source: " + std::to_string(p.commentSourceId) + "\n";
    out += "X-Ziriz-Post: " + std::to_string(p.id) + "\n";
    out += kTextHeaders;
    add_body(out, p.message);
  }
  return out;
}

std::string write_mail_folder(const std::vector<DB_MAIL>& messages) {
  std::string out;
  for (const DB_MAIL& m : messages) {
    std::time_t when = 0;
    std::string date = has_value(m.date) ? rfc5322_date(m.date, &when) : std::string();
    out += separator(to_utf8(m.senderAddress), when) + "\n";
    out += from_header(m.senderName, m.senderAddress);
    for (const auto& [name, value] : {std::pair{"To", m.to}, std::pair{"Cc", m.cc}, std::pair{"Bcc", m.bcc}})
      if (*value != '\0') out += std::string(name) + ": " + unstructured(to_utf8(value)) + "\n";
    out += "Subject: " + unstructured(to_utf8(m.title)) + "\n";
    if (!date.empty()) out += "Date: " + date + "\n";
    if (*m.msgId != '\0') out += "Message-ID: " + unstructured(to_utf8(m.msgId)) + "\n";
    if (m.commentSourceId != 0) out += "X-Ziriz-Comment-Source: " + std::to_string(m.commentSourceId) + "\n";
    out += "X-Ziriz-Message: " + std::to_string(m.id) + "\n";
    if (m.read != 0) out += "X-Ziriz-Read: 1\n";
    if (has_value(m.readDate)) {
      std::time_t read_when = 0;
      out += "X-Ziriz-Read-Date: " + rfc5322_date(m.readDate, &read_when) + "\n";
    }
    if (m.keywordCount != -1 || m.keywordPoints != -1)
      out += "X-Ziriz-Keywords: " + std::to_string(m.keywordCount) + " " + std::to_string(m.keywordPoints) + "\n";
    // The message's own header as the library keeps it (CR LF and all).
    if (*m.header != '\0') out += "X-Ziriz-Header:" + folded_base64(to_utf8(m.header)) + "\n";
    out += kTextHeaders;
    add_body(out, m.message);
  }
  return out;
}

namespace {

// Puts the UTF-8 text into a field of the record, in Shift-JIS with CR LF line breaks.
struct FieldPutter {
  const std::string& entry;
  const ReadOptions& options;
  FileReport& report;
  void operator()(char* field, std::size_t width, const std::string& utf8, const char* what) const {
    put_field(field, width, to_sjis(utf8, entry + ", " + what, options, report), entry, what);
  }
};

// The header text of a message as it fits `width` (its whole lines), the cut reported.
std::string header_fitting(const std::string& header, std::size_t width, FileReport& report) {
  // Line breaks become CR LF in the library: one byte more per line.
  std::size_t bytes = 0, keep = 0;
  for (std::size_t begin = 0; begin < header.size();) {
    std::size_t end = header.find('\n', begin);
    std::size_t next = end == std::string::npos ? header.size() : end + 1;
    // A Shift-JIS text is never longer than its UTF-8 form.
    bytes += next - begin + 1;
    if (bytes >= width) break;
    keep = next;
    begin = next;
  }
  if (keep == header.size()) return header;
  report.drop("header lines (beyond the header field)");
  std::string kept = header.substr(0, keep);
  if (!kept.empty() && kept.back() == '\n') kept.pop_back();
  return kept;
}

}  // namespace

std::vector<Imported<DB_BOARD>> read_mbox(const std::string& text, const std::string& file, const ReadOptions& options,
                                          FileReport& report) {
  std::vector<Imported<DB_BOARD>> posts;
  for (const MailText& m : read_messages(text, file, options, report)) {
    Imported<DB_BOARD> item;
    DB_BOARD& p = item.record;
    FieldPutter put{m.entry, options, report};
    put(p.title, sizeof p.title, m.subject, "Subject");
    put(p.senderName, sizeof p.senderName, m.sender_name, "From (name)");
    put(p.senderAddress, sizeof p.senderAddress, m.sender_address, "From (address)");
    put(p.msgId, sizeof p.msgId, m.message_id, "Message-ID");
    put(p.message, sizeof p.message, m.body, "the body");
    if (!m.has_date) throw Refusal(m.entry + ": has no Date, and its \"From \" line no time");
    p.date = m.date;
    p.commentSourceId = m.comment_source;
    p.keywordCount = p.keywordPoints = -1;
    if (!m.to.empty() || !m.cc.empty() || !m.bcc.empty()) report.drop("recipient lists (a post has none)");
    item.source_id = m.post;
    posts.push_back(std::move(item));
  }
  return posts;
}

std::vector<Imported<DB_MAIL>> read_mail_folder(const std::string& text, const std::string& file, const ReadOptions& options,
                                                FileReport& report) {
  std::vector<Imported<DB_MAIL>> messages;
  for (const MailText& m : read_messages(text, file, options, report)) {
    Imported<DB_MAIL> item;
    DB_MAIL& r = item.record;
    FieldPutter put{m.entry, options, report};
    put(r.title, sizeof r.title, m.subject, "Subject");
    put(r.senderName, sizeof r.senderName, m.sender_name, "From (name)");
    put(r.senderAddress, sizeof r.senderAddress, m.sender_address, "From (address)");
    put(r.to, sizeof r.to, m.to, "To");
    put(r.cc, sizeof r.cc, m.cc, "Cc");
    put(r.bcc, sizeof r.bcc, m.bcc, "Bcc");
    put(r.msgId, sizeof r.msgId, m.message_id, "Message-ID");
    put(r.message, sizeof r.message, m.body, "the body");
    bool ours = m.message > 0;
    if (ours) {
      // The header as the library kept it, its line breaks as they were.
      if (m.has_own_header) {
        std::string sjis = to_sjis(m.own_header, m.entry + ", X-Ziriz-Header", options, report);
        if (sjis.size() >= sizeof r.header) throw Refusal(m.entry + ": X-Ziriz-Header is longer than the library holds");
        std::memcpy(r.header, sjis.c_str(), sjis.size() + 1);
      }
    } else {
      put(r.header, sizeof r.header, header_fitting(m.header, sizeof r.header, report), "the header");
    }
    r.date = m.has_date ? m.date : no_time();
    if (!m.has_date && !ours) throw Refusal(m.entry + ": has no Date, and its \"From \" line no time");
    r.readDate = m.has_read_date ? m.read_date : no_time();
    r.read = m.read ? 1 : 0;
    r.commentSourceId = m.comment_source;
    r.keywordCount = m.keyword_count;
    r.keywordPoints = m.keyword_points;
    item.source_id = m.message;
    messages.push_back(std::move(item));
  }
  return messages;
}

}  // namespace ziriz::admin::exchange
