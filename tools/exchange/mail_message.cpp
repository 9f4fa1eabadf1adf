/*
 * Turns the text of an mbox file into one MailText per message. The text is first cut at its
 * separator lines, then each piece is parsed alone with GMime, and its header fields, dates, read
 * marks and one body are copied out. What is converted or left behind on the way is counted in the
 * FileReport, while a message that cannot be read ends the whole file with a Refusal. GMime has to
 * be started before the first parse, and the objects taken from a parsed message are borrowed from
 * it, so everything is copied before it is released.
 */
#include "mail_message.h"

#include <gmime/gmime.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "charset_text.h"
#include "text_codec.h"

namespace ziriz::admin::exchange {
namespace {

// ---- the mbox file ----

// A line that begins with "From " after any number of '>'.
bool from_line(const std::string& line) {
  // Quoting may be stacked, so all leading '>' are skipped: "From a", ">From a" and ">>From a"
  // match, "> From a" does not. A line of nothing but '>' gives npos and is refused before the
  // compare.
  std::size_t i = line.find_first_not_of('>');
  return i != std::string::npos && line.compare(i, 5, "From ") == 0;
}

// The time of a "From " line ("From SENDER Fri Jul  8 12:08:34 2011", the
// asctime form in UTC, perhaps with a zone after the time); false when it
// has none.
bool envelope_time(const std::string& line, std::time_t& when) {
  // The search starts at 5, behind "From ", so the first space found is the one that ends the
  // sender.
  std::size_t sender_end = line.find(' ', 5);
  if (sender_end == std::string::npos) return false;
  std::string rest = line.substr(sender_end + 1);
  // The forms are tried in turn, each with a fresh tm, since a failed strptime may have filled
  // some fields already. `when` is written only on success.
  for (const char* format : {"%a %b %d %H:%M:%S %Y", "%a %b %d %H:%M %Y", "%a %b %d %H:%M:%S %z %Y"}) {
    std::tm t{};
    const char* end = strptime(rest.c_str(), format, &t);
    if (end != nullptr) {
      when = timegm(&t);
      return true;
    }
  }
  return false;
}

// A header field line: a name of printable ASCII without spaces, a colon.
bool header_field(const std::string& line) {
  std::size_t colon = line.find(':');
  if (colon == 0 || colon == std::string::npos) return false;
  // The space test tells a field from prose: "Subject: hello" passes, "we met: at noon" does not.
  return std::all_of(line.begin(), line.begin() + colon, [](unsigned char c) { return c > 0x20 && c < 0x7F; });
}

// A separator: a "From " line at the start of the file, or after an empty
// line with the time of the message after its sender or a header line
// after it (a body line "From ..." that a writer did not quote has neither).
bool separator_at(const std::vector<std::string>& lines, std::size_t i) {
  if (lines[i].rfind("From ", 0) != 0) return false;
  // The first line needs no proof, and returning here also keeps lines[i - 1] below within range.
  if (i == 0) return true;
  std::time_t when = 0;
  return lines[i - 1].empty() && (envelope_time(lines[i], when) || (i + 1 < lines.size() && header_field(lines[i + 1])));
}

// One message as cut from the mbox. The envelope is kept apart from the text because it is no
// header field, yet may have to supply the date later.
struct RawMessage {
  std::string envelope;  // its "From " line
  std::string text;      // headers and body, LF line ends, "From " lines unquoted
};

// Cuts the file in two passes: first into lines without their line ends, then into messages from
// one separator to the next. A file of nothing but empty lines gives no messages, while other text
// that does not start with a "From " line is refused.
std::vector<RawMessage> split_mbox(const std::string& text, const std::string& file) {
  std::vector<std::string> lines;
  for (std::size_t begin = 0; begin < text.size();) {
    std::size_t end = text.find('\n', begin);
    // A last line without a line end still counts. A file that ends in '\n' gets no extra empty
    // line, because `begin` then equals the size.
    if (end == std::string::npos) end = text.size();
    std::string line = text.substr(begin, end - begin);
    while (!line.empty() && line.back() == '\r') line.pop_back();  // CR LF files
    lines.push_back(std::move(line));
    begin = end + 1;
  }
  std::vector<RawMessage> messages;
  std::size_t first = 0;  // empty lines before the first separator are no message
  while (first < lines.size() && lines[first].empty()) ++first;
  if (first == lines.size()) return messages;
  if (lines[first].rfind("From ", 0) != 0) throw Refusal(file + ": is no mbox (no \"From \" line at its start)");
  // Line i is always a separator here: the first was checked above, and each later one is where
  // the search for `end` stopped.
  for (std::size_t i = first; i < lines.size();) {
    RawMessage m;
    m.envelope = lines[i];
    std::size_t end = i + 1;
    while (end < lines.size() && !separator_at(lines, end)) ++end;
    // The empty line before the next separator (or the file's end) belongs to the mbox.
    std::size_t last = end;
    // Only one empty line is taken off, so further empty lines at the end of a body survive. The
    // test against i + 1 keeps `last` from moving back onto the envelope when a message has no
    // lines.
    if (last > i + 1 && lines[last - 1].empty()) --last;
    // ">From here" becomes "From here" and ">>From here" becomes ">From here"; a line such as ">
    // quoted" keeps its '>' because no "From " follows.
    for (std::size_t k = i + 1; k < last; ++k) {
      const std::string& line = lines[k];
      // mboxrd: one '>' less on every quoted "From " line.
      m.text.append(line, line.rfind('>', 0) == 0 && from_line(line) ? 1 : 0, std::string::npos);
      // Line ends stand between lines only, so the text of a message does not end in one of its
      // own.
      if (k + 1 < last) m.text += '\n';
    }
    messages.push_back(std::move(m));
    i = end;
  }
  return messages;
}

// ---- texts ----

// The text of an HTML body: tags dropped (scripts and styles with their
// content), block ends and <br> as line breaks, character references decoded.
std::string html_as_text(const std::string& html) {
  // One pass copies text to `out` and steps over tags. For "<p>a &amp; b</p><p>c</p>" the first
  // <p> adds nothing as `out` is empty, </p> adds a line break, the next <p> finds one already
  // there, and the last break is trimmed, which leaves "a & b" and "c" on two lines.
  std::string out;
  auto entity = [](const std::string& name) -> std::string {
    static const std::pair<const char*, const char*> kNamed[] = {
        {"amp", "&"}, {"lt", "<"}, {"gt", ">"}, {"quot", "\""}, {"apos", "'"}, {"nbsp", " "}, {"copy", u8"©"}};
    for (const auto& [n, v] : kNamed)
      if (name == n) return v;
    if (name.size() > 1 && name[0] == '#') {
      unsigned long code = name[1] == 'x' || name[1] == 'X' ? std::strtoul(name.c_str() + 2, nullptr, 16)
                                                            : std::strtoul(name.c_str() + 1, nullptr, 10);
      // Zero, surrogates and values beyond U+10FFFF give no character, and neither does a
      // reference without digits, which strtoul reads as 0.
      if (code == 0 || code > 0x10FFFF || (code >= 0xD800 && code < 0xE000)) return {};
      std::string utf8;
      // The code point is written as one to four UTF-8 bytes by its size. For &#12354; (0x3042)
      // the three-byte form gives E3 81 82.
      if (code < 0x80) utf8 += static_cast<char>(code);
      else if (code < 0x800) utf8 += static_cast<char>(0xC0 | (code >> 6)), utf8 += static_cast<char>(0x80 | (code & 0x3F));
      else if (code < 0x10000)
        utf8 += static_cast<char>(0xE0 | (code >> 12)), utf8 += static_cast<char>(0x80 | ((code >> 6) & 0x3F)),
            utf8 += static_cast<char>(0x80 | (code & 0x3F));
      else
        utf8 += static_cast<char>(0xF0 | (code >> 18)), utf8 += static_cast<char>(0x80 | ((code >> 12) & 0x3F)),
            utf8 += static_cast<char>(0x80 | ((code >> 6) & 0x3F)), utf8 += static_cast<char>(0x80 | (code & 0x3F));
      return utf8;
    }
    // An unknown name is put back as it was written, so "&eacute;" stays readable and a stray '&'
    // before a nearby ';' loses nothing.
    return "&" + name + ";";
  };
  bool space = false;  // white space seen since the last character written
  for (std::size_t i = 0; i < html.size();) {
    char c = html[i];
    if (c == '<') {
      std::size_t close = html.find('>', i);
      if (close == std::string::npos) break;
      std::string tag;
      // Gathers the lower-case name, with a '/' only in first place: "<BR />" gives "br" and
      // "</P>" gives "/p". Attributes are passed over because the name ends at the first other
      // character.
      for (std::size_t k = i + 1; k < close && (std::isalnum(static_cast<unsigned char>(html[k])) || (k == i + 1 && html[k] == '/')); ++k)
        tag += static_cast<char>(std::tolower(static_cast<unsigned char>(html[k])));
      i = close + 1;
      if (tag == "script" || tag == "style") {
        std::size_t end = html.find("</", i);
        while (end != std::string::npos && html.compare(end + 2, tag.size(), tag) != 0) end = html.find("</", end + 2);
        i = end == std::string::npos ? html.size() : html.find('>', end) + 1;
        // When no '>' follows, npos + 1 wraps to 0, which would start the scan again from the
        // beginning without end.
        if (i == 0) i = html.size();
      } else if (tag == "br" || tag == "/p" || tag == "/div" || tag == "/tr" || tag == "/li" || tag == "/h1" ||
                 tag == "/h2" || tag == "/h3" || tag == "/h4" || tag == "/table" || tag == "p" || tag == "div") {
        while (!out.empty() && out.back() == ' ') out.pop_back();
        // A <br> always breaks the line, so two of them leave an empty line. Block tags break only
        // a line that holds text, so </div><div> gives one break, not two.
        if (tag == "br" || (!out.empty() && out.back() != '\n')) out += '\n';
        space = false;
      }
      continue;
    }
    if (std::isspace(static_cast<unsigned char>(c))) {
      space = true;
      ++i;
      continue;
    }
    // A run of white space becomes one space, written only once a character follows it, and none
    // at the start of a line.
    if (space && !out.empty() && out.back() != '\n') out += ' ';
    space = false;
    if (c == '&') {
      std::size_t semi = html.find(';', i);
      // The limit keeps an '&' in plain text from reaching for a distant ';'. The longest numeric
      // forms, such as &#1114111;, have theirs at 9.
      if (semi != std::string::npos && semi - i <= 10) {
        out += entity(html.substr(i + 1, semi - i - 1));
        i = semi + 1;
        continue;
      }
    }
    out += c;
    ++i;
  }
  while (!out.empty() && (out.back() == '\n' || out.back() == ' ')) out.pop_back();
  std::size_t first = out.find_first_not_of('\n');
  return first == std::string::npos ? std::string() : out.substr(first);
}

// ---- GMime ----

void start_gmime() {
  // The static makes the call happen once per process, however often messages are read.
  static const bool started = [] {
    g_mime_init();
    return true;
  }();
  (void)started;
}

// Options that read what mail programs write rather than what the RFCs allow.
GMimeParserOptions* parser_options() {
  // The caller owns the options and has to free them with g_mime_parser_options_free.
  GMimeParserOptions* options = g_mime_parser_options_new();
  g_mime_parser_options_set_rfc2047_compliance_mode(options, GMIME_RFC_COMPLIANCE_LOOSE);
  g_mime_parser_options_set_address_compliance_mode(options, GMIME_RFC_COMPLIANCE_LOOSE);
  g_mime_parser_options_set_parameter_compliance_mode(options, GMIME_RFC_COMPLIANCE_LOOSE);
  g_mime_parser_options_set_allow_addresses_without_domain(options, TRUE);
  // Undeclared 8-bit header text: UTF-8, else the Japanese charsets.
  static const char* kFallback[] = {"UTF-8", "CP932", "EUC-JP", nullptr};
  g_mime_parser_options_set_fallback_charsets(options, kFallback);
  return options;
}

// Releases a GObject reference when the pointer goes out of scope, also when a Refusal is thrown
// midway. It is meant for references we own; objects borrowed from a message must not be put in
// it.
template <typename T>
struct Unref {
  void operator()(T* object) const {
    if (object != nullptr) g_object_unref(object);
  }
};
template <typename T>
using Owned = std::unique_ptr<T, Unref<T>>;

std::string header_of(GMimeObject* object, const char* name) {
  const char* value = g_mime_object_get_header(object, name);
  std::string text = value != nullptr ? value : "";
  // For a text of blanks only, the first search gives npos and everything is erased. The second
  // then gives npos too, whose + 1 is 0, which is harmless on the empty text.
  text.erase(0, text.find_first_not_of(" \t"));
  text.erase(text.find_last_not_of(" \t") + 1);
  return text;
}

// The decoded content of a leaf part (transfer encoding undone).
std::string content_of(GMimePart* part) {
  GMimeDataWrapper* content = g_mime_part_get_content(part);
  if (content == nullptr) return {};
  Owned<GMimeStream> stream(g_mime_stream_mem_new());
  g_mime_data_wrapper_write_to_stream(content, stream.get());
  GByteArray* bytes = g_mime_stream_mem_get_byte_array(reinterpret_cast<GMimeStreamMem*>(stream.get()));
  // The byte array belongs to the stream, so it is copied before the stream is released. The
  // length is passed along because the content may hold zero bytes.
  return std::string(reinterpret_cast<const char*>(bytes->data), bytes->len);
}

bool is_type(GMimeObject* object, const char* type, const char* subtype) {
  GMimeContentType* ct = g_mime_object_get_content_type(object);
  return ct != nullptr && g_mime_content_type_is_type(ct, type, subtype);
}

bool is_attachment(GMimeObject* object) {
  const char* disposition = g_mime_object_get_disposition(object);
  return disposition != nullptr && g_ascii_strcasecmp(disposition, "attachment") == 0;
}

// The leaves of a message in order; an attached message is one leaf.
void leaves(GMimeObject* object, std::vector<GMimeObject*>& out) {
  // Multiparts are walked depth first, so the leaves come in the order they have in the message.
  // The pointers are borrowed and hold only as long as the message does.
  if (GMIME_IS_MULTIPART(object)) {
    GMimeMultipart* multipart = GMIME_MULTIPART(object);
    for (int i = 0; i < g_mime_multipart_get_count(multipart); ++i) leaves(g_mime_multipart_get_part(multipart, i), out);
  } else if (object != nullptr) {
    out.push_back(object);
  }
}

// Gives the name for the report: the part's file name, or its type in brackets, such as
// "(image/png)", when it has none.
std::string name_of_leaf(GMimeObject* object) {
  if (GMIME_IS_PART(object)) {
    const char* name = g_mime_part_get_filename(GMIME_PART(object));
    if (name != nullptr && *name != '\0') return name;
  }
  GMimeContentType* ct = g_mime_object_get_content_type(object);
  if (ct == nullptr) return "(unnamed)";
  char* mime = g_mime_content_type_get_mime_type(ct);
  std::string text = std::string("(") + mime + ")";
  g_free(mime);
  return text;
}

DB_TM local_time(std::time_t when) {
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
  // -1 leaves open whether daylight saving time applies, instead of passing on what localtime_r
  // found.
  tm.tm_isdst = -1;
  return tm;
}

// The time of an RFC 5322 date text; false when GMime cannot read it.
bool date_of(const std::string& text, std::time_t& when) {
  if (text.empty()) return false;
  GDateTime* date = g_mime_utils_header_decode_date(text.c_str());
  if (date == nullptr) return false;
  when = static_cast<std::time_t>(g_date_time_to_unix(date));
  g_date_time_unref(date);
  return true;
}

bool decode_base64(const std::string& text, std::string& bytes) {
  std::string clean;
  for (char c : text)
    if (!std::isspace(static_cast<unsigned char>(c))) clean += c;
  gsize length = 0;
  guchar* data = g_base64_decode(clean.c_str(), &length);
  if (data == nullptr) return false;
  // GLib's buffer is copied by length, so zero bytes in the decoded data are kept, and then freed.
  bytes.assign(reinterpret_cast<const char*>(data), length);
  g_free(data);
  return true;
}

MailText parse_message(const RawMessage& raw, const std::string& entry_base, const ReadOptions& options, FileReport& report) {
  MailText m;
  m.entry = entry_base;
  // The first empty line ends the headers. Without one the whole text is header.
  std::size_t header_end = raw.text.find("\n\n");
  m.header = raw.text.substr(0, header_end == std::string::npos ? raw.text.size() : header_end);
  // When the text starts with the empty line, the search above may have stopped at a later gap
  // inside the body, so what it cut out is body and not header.
  if (raw.text.rfind("\n", 0) == 0) m.header.clear();  // no header lines at all
  if (shown(m.header) != m.header) {
    // 8-bit header text (phones write Shift-JIS there): read as Shift-JIS,
    // else its bytes that are no text become '?'.
    try {
      m.header = charset_to_utf8(m.header, "cp932", entry_base, "the header");
      report.convert("8-bit header lines read as Shift-JIS");
    } catch (const Refusal&) {
      std::string text = shown(m.header);
      // Each U+FFFD, three bytes in UTF-8, is replaced by one '?', so the loop runs out of them
      // and ends.
      for (std::size_t at; (at = text.find("\xEF\xBF\xBD")) != std::string::npos;) text.replace(at, 3, "?");
      m.header = text;
      report.convert("bytes of header lines that are no text stored as '?'");
    }
  }

  Owned<GMimeStream> stream(g_mime_stream_mem_new_with_buffer(raw.text.data(), raw.text.size()));
  Owned<GMimeParser> parser(g_mime_parser_new_with_stream(stream.get()));
  // The piece is parsed as a single message and not as an mbox, since split_mbox has already taken
  // off the "From " line and the quoting.
  g_mime_parser_set_format(parser.get(), GMIME_FORMAT_MESSAGE);
  // What GMime had to skip or guess, told in the report. The options (and
  // the callback's data) outlive the message, whose headers decode lazily.
  struct Damage {
    std::vector<std::string> kinds;
  } damage;
  std::unique_ptr<GMimeParserOptions, void (*)(GMimeParserOptions*)> owned_options(parser_options(),
                                                                                   g_mime_parser_options_free);
  GMimeParserOptions* parsing = owned_options.get();
  g_mime_parser_options_set_warning_callback(
      parsing,
      [](gint64, GMimeParserWarning code, const gchar*, gpointer data) {
        const char* kind = nullptr;
        switch (code) {
          case GMIME_WARN_MALFORMED_MULTIPART: kind = "a multipart without parts"; break;
          case GMIME_WARN_TRUNCATED_MESSAGE: kind = "the message is cut short"; break;
          case GMIME_WARN_MALFORMED_MESSAGE: kind = "the message is malformed"; break;
          case GMIME_WARN_PART_WITHOUT_CONTENT: kind = "a part without content"; break;
          case GMIME_CRIT_INVALID_HEADER_NAME: kind = "a line that is no header where headers are (parts after it may be lost)"; break;
          case GMIME_CRIT_CONFLICTING_HEADER: kind = "conflicting headers"; break;
          case GMIME_CRIT_MULTIPART_WITHOUT_BOUNDARY: kind = "a multipart without boundary"; break;
          case GMIME_CRIT_NESTING_OVERFLOW: kind = "parts nested too deep"; break;
          case GMIME_CRIT_PART_WITHOUT_HEADERS_OR_CONTENT: kind = "a part without headers or content"; break;
          default: break;
        }
        auto* found = static_cast<Damage*>(data);
        // Each kind is listed once however often GMime reports it, and codes without a text above
        // are passed over.
        if (kind != nullptr && std::find(found->kinds.begin(), found->kinds.end(), kind) == found->kinds.end())
          found->kinds.push_back(kind);
      },
      &damage);
  Owned<GMimeMessage> message(g_mime_parser_construct_message(parser.get(), parsing));
  // Damage is noted before the null check, so the report also has the reason when the message is
  // then refused.
  if (!damage.kinds.empty()) {
    std::string kinds;
    for (const std::string& kind : damage.kinds) kinds += (kinds.empty() ? "" : "; ") + kind;
    report.note(entry_base + ": read as far as it goes: " + kinds);
    report.drop("messages with damaged MIME (parts may be missing)");
  }
  if (!message) throw Refusal(entry_base + ": cannot be read as a mail message");
  GMimeObject* object = GMIME_OBJECT(message.get());

  const char* subject = g_mime_message_get_subject(message.get());
  m.subject = subject != nullptr ? subject : "";
  // From here on the entry carries the subject, so later notes and refusals name the message by it
  // as well.
  if (!m.subject.empty()) m.entry += " \"" + shown(m.subject) + "\"";

  InternetAddressList* from = g_mime_message_get_from(message.get());
  InternetAddress* first = from != nullptr && internet_address_list_length(from) > 0 ? internet_address_list_get_address(from, 0) : nullptr;
  // Only the first sender counts. A group, or a From that gives no address, falls to the raw
  // header text instead.
  if (first != nullptr && INTERNET_ADDRESS_IS_MAILBOX(first)) {
    const char* name = internet_address_get_name(first);
    const char* address = internet_address_mailbox_get_addr(INTERNET_ADDRESS_MAILBOX(first));
    m.sender_name = name != nullptr ? name : "";
    m.sender_address = address != nullptr ? address : "";
  } else {
    m.sender_address = header_of(object, "From");
  }
  m.to = header_of(object, "To");
  m.cc = header_of(object, "Cc");
  m.bcc = header_of(object, "Bcc");
  m.message_id = header_of(object, "Message-ID");

  // A missing header reads as an empty text, which atoi turns into 0, so 0 stands for "not given"
  // in these fields.
  auto number = [&](const char* name) { return std::atoi(header_of(object, name).c_str()); };
  m.post = number("X-Ziriz-Post");
  m.message = number("X-Ziriz-Message");
  m.comment_source = number("X-Ziriz-Comment-Source");
  m.read = number("X-Ziriz-Read") != 0;
  if (m.message == 0) {
    // The read marks mail programs keep in mbox files.
    std::string status = header_of(object, "Status");
    unsigned long mozilla = std::strtoul(header_of(object, "X-Mozilla-Status").c_str(), nullptr, 16);
    // Either mark is enough: a Status of "RO" contains the 'R', and an X-Mozilla-Status of "0001"
    // has the lowest bit set when read as hexadecimal.
    m.read = status.find('R') != std::string::npos || (mozilla & 0x0001) != 0;
  }
  std::time_t when = 0;
  if (date_of(header_of(object, "X-Ziriz-Read-Date"), when)) m.has_read_date = true, m.read_date = local_time(when);
  if (std::string keywords = header_of(object, "X-Ziriz-Keywords"); !keywords.empty())
    std::sscanf(keywords.c_str(), "%d %d", &m.keyword_count, &m.keyword_points);
  if (const char* own = g_mime_object_get_header(object, "X-Ziriz-Header"); own != nullptr) {
    if (!decode_base64(own, m.own_header)) throw Refusal(m.entry + ": X-Ziriz-Header is no base64");
    m.has_own_header = true;
  }

  std::string date = header_of(object, "Date");
  // The order matters: a readable Date header wins, then our own export without one is left
  // undated, and only then does the "From " line supply the time. With neither, an unreadable Date
  // refuses the message, while a missing one leaves it without a date.
  if (date_of(date, when)) {
    m.has_date = true;
  } else if (date.empty() && m.message > 0) {
    // Our own export writes no Date for a message without one.
  } else if (envelope_time(raw.envelope, when)) {
    m.has_date = true;
    report.convert(date.empty() ? "dates taken from the \"From \" line (no Date header)"
                                : "dates taken from the \"From \" line (Date header unreadable)");
  } else if (!date.empty()) {
    throw Refusal(m.entry + ": the Date \"" + shown(date) + "\" is no RFC 5322 date, and the \"From \" line has none");
  }
  if (m.has_date) m.date = local_time(when);

  // The body: the first text/plain part that is no attachment, else the first HTML part.
  std::vector<GMimeObject*> parts;
  leaves(g_mime_message_get_mime_part(message.get()), parts);
  GMimeObject* body = nullptr;
  // Attached messages are leaves too but no GMimePart, so they cannot become the body.
  for (GMimeObject* part : parts)
    if (body == nullptr && GMIME_IS_PART(part) && !is_attachment(part) && is_type(part, "text", "plain")) body = part;
  bool html = false;
  if (body == nullptr) {
    for (GMimeObject* part : parts)
      if (body == nullptr && GMIME_IS_PART(part) && !is_attachment(part) && is_type(part, "text", "html")) body = part, html = true;
  }
  if (body != nullptr) {
    const char* charset = g_mime_object_get_content_type_parameter(body, "charset");
    // The charset is converted before the tags are dropped, because html_as_text writes UTF-8 for
    // character references and its output must not mix encodings.
    m.body = charset_to_utf8(content_of(GMIME_PART(body)), charset != nullptr ? charset : "", m.entry, "the body", options.replace);
    if (html) {
      m.body = html_as_text(m.body);
      report.convert("HTML bodies taken as text");
    }
  }
  std::vector<std::string> attachments;
  for (GMimeObject* part : parts) {
    if (part == body) continue;
    // Only beside a plain text body is an HTML part counted as another version of it. When the
    // body itself came from HTML, a further HTML part is listed among the attachments.
    if (body != nullptr && !html && !is_attachment(part) && is_type(part, "text", "html")) {
      report.drop("HTML versions beside the text");
      continue;
    }
    attachments.push_back(name_of_leaf(part));
  }
  if (!attachments.empty()) {
    report.drop("attachments", static_cast<long>(attachments.size()));
    std::string names;
    for (const std::string& name : attachments) names += (names.empty() ? "" : ", ") + shown(name);
    report.note(m.entry + ": attachments not kept: " + names);
  }
  return m;
}

}  // namespace

std::vector<MailText> read_messages(const std::string& text, const std::string& file, const ReadOptions& options,
                                    FileReport& report) {
  start_gmime();
  std::vector<MailText> messages;
  // Messages are numbered from 1 in file order. A Refusal from one of them is not caught here, so
  // the caller then gets no messages at all, though the report keeps what was counted before.
  for (const RawMessage& raw : split_mbox(text, file))
    messages.push_back(parse_message(raw, file + ", message " + std::to_string(messages.size() + 1), options, report));
  return messages;
}

}  // namespace ziriz::admin::exchange
