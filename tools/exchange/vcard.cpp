// Address entries as vCard 4.0: a small writer and reader of the content
// lines (folding at 75 octets, escaping of texts and components). The reader
// takes vCard 2.1 (quoted-printable with soft line breaks, CHARSET, bare
// types), 3.0 (CHARSET=SHIFT_JIS too) and 4.0, with any line ends.
#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <cstring>
#include <set>

#include "address/reading.h"
#include "charset_text.h"

#include "formats.h"

namespace ziriz::admin::exchange {
namespace {

// write_vcards puts this before the record's id and read_vcards looks for it at the start of UID,
// so "ziriz-address-17" marks a card as the library's own and gives source_id 17. With another
// prefix, cards already written would be read as foreign ones.
constexpr const char* kUidPrefix = "ziriz-address-";

// ---- writing ----

// A text value: backslash, comma, semicolon and line breaks escaped.
std::string escaped(const std::string& text) {
  std::string out;
  for (std::size_t i = 0; i < text.size(); ++i) {
    char c = text[i];
    // The backslash has to be escaped along with the separators; otherwise a text holding a
    // backslash and an "n" would come back from unescaped() as a line break.
    if (c == '\\' || c == ',' || c == ';') {
      out += '\\';
      out += c;
    } else if (c == '\r' && i + 1 < text.size() && text[i + 1] == '\n') {
      // The library's CR LF becomes a single \n escape. The extra step of i passes over the LF,
      // which would otherwise add a second break in the next round.
      out += "\\n";
      ++i;
    } else if (c == '\n' || c == '\r') {
      out += "\\n";
    } else {
      out += c;
    }
  }
  return out;
}

// A content line, folded so that no line exceeds 75 octets and no UTF-8
// character is split; CRLF after each line.
void add_line(std::string& out, const std::string& line) {
  // The first row may hold 75 octets and the later ones 74, since their leading space takes one. A
  // line of 200 ASCII octets is written as rows of 75, 74 and 51 octets of content.
  std::size_t begin = 0, limit = 75;
  while (line.size() - begin > limit) {
    // The byte at `cut` would open the next row. While it is a UTF-8 continuation byte (10xxxxxx)
    // the cut moves back, so a three-byte character across the limit goes whole to the next row.
    // The loop condition guarantees that line[cut] exists.
    std::size_t cut = begin + limit;
    while (cut > begin && (static_cast<unsigned char>(line[cut]) & 0xC0) == 0x80) --cut;
    out.append(line, begin, cut - begin);
    out += "\r\n ";
    begin = cut;
    limit = 74;  // the leading space counts
  }
  out.append(line, begin, std::string::npos);
  out += "\r\n";
}

// Collects the whole output in `out`. text() and address() take Shift-JIS fields and do the
// conversion and escaping themselves, whereas raw() expects a finished line in UTF-8 whose values
// are already escaped.
struct CardWriter {
  std::string out;
  void text(const char* name, const char* sjis) {
    // Conversion comes before escaping: the second byte of a Shift-JIS character can be 0x5C, the
    // backslash, and escaping the unconverted bytes would tear such a character apart. An empty
    // field writes no line at all.
    if (*sjis != '\0') add_line(out, std::string(name) + ":" + escaped(to_utf8(sjis)));
  }
  void raw(const std::string& line) { add_line(out, line); }
  void address(const char* type, const char* street, const char* city, const char* prefecture, const char* postcode) {
    if (*street == '\0' && *city == '\0' && *prefecture == '\0' && *postcode == '\0') return;
    // ADR has seven components: post office box, extended address, street, locality, region,
    // postal code, country. The library has fields for the middle four, so the first two and the
    // last stay empty. read_vcards picks them up again at indexes 2 to 5.
    add_line(out, std::string("ADR;TYPE=") + type + ":;;" + escaped(to_utf8(street)) + ";" + escaped(to_utf8(city)) + ";" +
                      escaped(to_utf8(prefecture)) + ";" + escaped(to_utf8(postcode)) + ";");
  }
};

// ---- reading ----

// A raw text as a message may show it: control characters (a stray CR of a
// "\r\r\n" line end) written as escapes, at most `limit` bytes.
std::string quoted(const std::string& raw, std::size_t limit = 60) {
  // The limit counts bytes of the raw text, so it may cut a UTF-8 character in two; shown() then
  // turns the remainder into U+FFFD. Escapes are added after the cut and can make the result
  // longer than `limit`.
  std::string text = shown(raw.substr(0, limit)), out;
  for (char c : text) {
    if (c == '\r') out += "\\r";
    else if (c == '\t') out += "\\t";
    else if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) {
      char hex[8];
      std::snprintf(hex, sizeof hex, "\\x%02X", static_cast<unsigned char>(c));
      out += hex;
    } else out += c;
  }
  return out + (raw.size() > limit ? "..." : "");
}

// The lambda takes an unsigned char because toupper is undefined for negative values, which the
// bytes of non-ASCII text would be where char is signed.
std::string upper(std::string text) {
  std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return std::toupper(c); });
  return text;
}

// Filled in stages: unfolded() sets number and raw, parse_line() sets name, params and value, and
// read_vcards then replaces the value of each non-binary line with its decoded form. Escapes stay
// in `value` because components() needs them to tell separators from text.
struct Line {
  std::size_t number = 0;                    // of its first physical line in the file
  std::string raw;                           // as unfolded
  std::string name;                          // upper case, without group
  std::vector<std::pair<std::string, std::string>> params;  // names upper case
  std::string value;                         // still escaped; UTF-8 once decoded
  // Gathers the types from every TYPE parameter, so "TYPE=work,voice" and the 2.1 form
  // "WORK;VOICE" both give {work, voice}. They are made lower case here; lookups must use lower
  // case too.
  std::set<std::string> types() const {
    std::set<std::string> result;
    for (const auto& [key, value] : params) {
      if (key != "TYPE") continue;
      std::size_t begin = 0;
      for (;;) {
        std::size_t comma = value.find(',', begin);
        // Without a further comma the count is npos less `begin`, which substr limits to the rest
        // of the string, so the last type needs no branch of its own.
        std::string one = value.substr(begin, comma - begin);
        std::transform(one.begin(), one.end(), one.begin(), [](unsigned char c) { return std::tolower(c); });
        result.insert(one);
        if (comma == std::string::npos) break;
        begin = comma + 1;
      }
    }
    return result;
  }
  // Returns the first parameter of that name. An absent parameter and an empty one both give an
  // empty string, so callers can't tell them apart. `key` must be upper case.
  std::string param(const char* key) const {
    for (const auto& [k, v] : params)
      if (k == key) return v;
    return {};
  }
};

// Unescapes a text value or one component of a structured value.
std::string unescaped(const std::string& text) {
  std::string out;
  for (std::size_t i = 0; i < text.size(); ++i) {
    // Both characters of an escape are consumed together, so an escaped backslash followed by "n"
    // gives a backslash and an "n", not a line break. A backslash at the very end has nothing to
    // escape and is kept.
    if (text[i] == '\\' && i + 1 < text.size()) {
      char c = text[++i];
      out += (c == 'n' || c == 'N') ? '\n' : c;
    } else {
      out += text[i];
    }
  }
  return out;
}

// The components of a structured value, split at unescaped separators.
std::vector<std::string> components(const std::string& value, char separator = ';') {
  // Starting with one empty part means the result has at least one element, even for an empty
  // value; callers rely on this when they take [0] unchecked.
  std::vector<std::string> parts(1);
  for (std::size_t i = 0; i < value.size(); ++i) {
    if (value[i] == '\\' && i + 1 < value.size()) {
      // Escapes are copied as they stand, so that an escaped separator doesn't split, and are
      // undone only once the parts are known: "a\;b;c" gives "a;b" and "c".
      parts.back() += value[i];
      parts.back() += value[++i];
    } else if (value[i] == separator) {
      parts.emplace_back();
    } else {
      parts.back() += value[i];
    }
  }
  for (std::string& part : parts) part = unescaped(part);
  return parts;
}

// Works on the unparsed text before the colon, because unfolded() has to recognise a soft line
// break before parse_line() has run.
bool quoted_printable(const std::string& head) {
  return upper(head).find("QUOTED-PRINTABLE") != std::string::npos;
}

// The content lines of `text`, unfolded: a line that begins with a space or
// tab continues the one before it, and so does the line after a
// quoted-printable value that ends in '=' (vCard 2.1's soft line break).
// Every line end (LF, CR LF, iOS's CR CR LF) is taken off.
std::vector<Line> unfolded(const std::string& text) {
  std::vector<Line> lines;
  bool soft_break = false;  // the last line asks for the next one
  std::size_t number = 0;
  for (std::size_t begin = 0; begin < text.size();) {
    std::size_t end = text.find('\n', begin);
    if (end == std::string::npos) end = text.size();
    std::string line = text.substr(begin, end - begin);
    ++number;
    begin = end + 1;
    while (!line.empty() && line.back() == '\r') line.pop_back();
    if (soft_break && !lines.empty()) {
      // This case comes before the folding one: a row after a soft break is taken whole, with any
      // leading space and even when empty. A value ending "=E3=81=" followed by the row "=82" is
      // joined to "=E3=81=82".
      lines.back().raw.pop_back();  // the '='
      lines.back().raw += line;
    } else if (!line.empty() && (line[0] == ' ' || line[0] == '\t') && !lines.empty()) {
      // One blank is the fold mark and is removed; further blanks belong to the text.
      lines.back().raw += line.substr(1);
    } else if (!line.empty()) {
      Line l;
      l.number = number;
      l.raw = line;
      lines.push_back(std::move(l));
    } else {
      // Skipping an empty row also keeps the code below from calling lines.back() when the file
      // begins with empty rows and `lines` still has no element.
      continue;
    }
    // The test looks at the joined line, not at the row just read. A continuation row has no
    // property head of its own, yet it may end in '=' and ask for a third row.
    const std::string& raw = lines.back().raw;
    std::size_t colon = raw.find(':');
    soft_break = colon != std::string::npos && !raw.empty() && raw.back() == '=' && quoted_printable(raw.substr(0, colon));
  }
  return lines;
}

// Name, parameters and the raw value of `line`; false when it has no colon.
bool parse_line(Line& line) {
  const std::string& raw = line.raw;
  // Name and parameters end at the first colon outside a quoted parameter value.
  std::size_t i = 0;
  // Tracks whether the scan is inside double quotes, where a colon or semicolon belongs to the
  // parameter value. The quotes remain in `head` so that the second scan below can do the same for
  // ';'.
  bool quoted_value = false;
  std::string head;
  for (; i < raw.size(); ++i) {
    if (raw[i] == '"') quoted_value = !quoted_value;
    if (raw[i] == ':' && !quoted_value) break;
    head += raw[i];
  }
  // Nothing but `raw` has been read so far, so a line without a colon is left unchanged and
  // read_vcards can still append it to a base64 value or quote it in a note.
  if (i == raw.size()) return false;
  line.value = raw.substr(i + 1);
  std::vector<std::string> parts;
  std::string part;
  quoted_value = false;
  for (char c : head) {
    if (c == '"') quoted_value = !quoted_value;
    if (c == ';' && !quoted_value) {
      parts.push_back(part);
      part.clear();
    } else {
      part += c;
    }
  }
  parts.push_back(part);
  line.name = upper(parts[0]);
  std::size_t dot = line.name.rfind('.');
  // With a group the name is what follows the last dot: "item1.TEL" becomes "TEL".
  if (dot != std::string::npos) line.name = line.name.substr(dot + 1);  // a group prefix
  for (std::size_t k = 1; k < parts.size(); ++k) {
    std::size_t equals = parts[k].find('=');
    std::string key = upper(parts[k].substr(0, equals));
    std::string value = equals == std::string::npos ? std::string() : parts[k].substr(equals + 1);
    value.erase(std::remove(value.begin(), value.end(), '"'), value.end());
    if (equals == std::string::npos) {  // vCard 2.1's bare parameter ("TEL;WORK:", "NOTE;QUOTED-PRINTABLE:")
      std::string bare = key;
      // A bare word becomes the value of the parameter it stands for: "TEL;WORK;FAX" gives two
      // TYPE parameters and "NOTE;QUOTED-PRINTABLE" gives ENCODING. The later code therefore asks
      // param() and types() without regard to the vCard version.
      if (bare == "QUOTED-PRINTABLE" || bare == "BASE64" || bare == "8BIT" || bare == "7BIT") key = "ENCODING";
      else key = "TYPE";
      value = bare;
    }
    // Parameters are appended and never cleared first, so a Line must be parsed successfully only
    // once.
    line.params.emplace_back(key, value);
  }
  return true;
}

bool is_hex(char c) { return std::isxdigit(static_cast<unsigned char>(c)) != 0; }

// The bytes of a quoted-printable value ("=XX", soft line breaks already joined).
std::string from_quoted_printable(const std::string& text) {
  std::string out;
  for (std::size_t i = 0; i < text.size(); ++i) {
    // An '=' that isn't followed by two hex digits is copied as it stands, so a malformed value
    // loses no characters.
    if (text[i] == '=' && i + 2 < text.size() && is_hex(text[i + 1]) && is_hex(text[i + 2])) {
      out += static_cast<char>(std::strtol(text.substr(i + 1, 2).c_str(), nullptr, 16));
      i += 2;
    } else {
      out += text[i];
    }
  }
  return out;
}

// A value's text in UTF-8: its ENCODING undone, its CHARSET converted. A
// vCard 2.1 value that names no charset and is no UTF-8 is read as
// Shift-JIS, as Japanese phones write it.
std::string decoded_value(const Line& l, const std::string& entry, bool version_21, bool replace, FileReport& report) {
  // The order matters: quoted-printable encodes the bytes of the charset, so they have to be
  // restored before either the UTF-8 test or the conversion can look at them.
  std::string value = l.value;
  std::string encoding = upper(l.param("ENCODING"));
  if (encoding == "QUOTED-PRINTABLE") value = from_quoted_printable(value);
  std::string charset = l.param("CHARSET");
  // shown() changes a text only where it is no UTF-8, so a difference means the value is in
  // another encoding. Later versions skip this guess and keep the value as it is.
  if (charset.empty() && version_21 && shown(value) != value) {
    charset = "SHIFT_JIS";
    report.convert("2.1 texts without CHARSET read as Shift-JIS");
  }
  if (!charset.empty()) value = charset_to_utf8(value, charset, entry, l.name, replace);
  return value;
}

// Properties that only describe the card itself.
bool about_the_card(const std::string& name) {
  // Properties named here are passed over without a report.drop, so they don't appear as lost
  // data. VERSION and UID have been evaluated by read_vcards elsewhere.
  return name == "VERSION" || name == "PRODID" || name == "REV" || name == "UID" || name == "KIND" || name == "SOURCE" ||
         name == "X-ZIRIZ-SLOT";
}

// A slot of the record: one field and how messages name it.
struct Slot {
  // Points into the DB_ADDRESS being filled. `width` is the size of the whole array with its
  // terminating zero, as put_field expects.
  char* field;
  std::size_t width;
  const char* name;
};

// Writes the values of one card into its record, naming the card in every refusal. It keeps
// references to the record, the options and the report, which must outlive it. Values without a
// field wait in extras_ until finish_remarks(), so that call has to come after the last property.
class CardReader {
 public:
  CardReader(DB_ADDRESS& rec, std::string entry, const ReadOptions& options, FileReport& report)
      : rec_(rec), entry_(std::move(entry)), options_(options), report_(report) {}

  const std::string& entry() const { return entry_; }
  std::string sjis(const std::string& utf8, const char* what) { return to_sjis(utf8, entry_ + ", " + what, options_, report_); }
  void put(char* field, std::size_t width, const std::string& utf8, const char* what) {
    put_field(field, width, sjis(utf8, what), entry_, what);
  }
  // The slot `slot` names (1-based) when given and free, else the first free
  // one; when none is free, the value goes into the remarks under `label`.
  void put_slot(std::initializer_list<Slot> slots, const std::string& utf8, const std::string& slot, const char* label) {
    // A slot counts as free while its first byte is zero, so an empty value could occupy nothing
    // and is dropped here before it could yield a bare label.
    if (utf8.empty()) return;
    std::vector<Slot> list(slots);
    if (!slot.empty()) {
      // atoi gives 0 for text that is no number, and a negative number becomes a huge size_t; both
      // fail the range check and the value goes to the first free slot. With two slots, "2"
      // selects list[1].
      std::size_t k = static_cast<std::size_t>(std::atoi(slot.c_str()));
      if (k >= 1 && k <= list.size() && *list[k - 1].field == '\0') {
        put(list[k - 1].field, list[k - 1].width, utf8, list[k - 1].name);
        return;
      }
    }
    for (const Slot& s : list) {
      if (*s.field == '\0') {
        put(s.field, s.width, utf8, s.name);
        return;
      }
    }
    remark(label, utf8);
  }
  // A value that has no field of its own: a line "LABEL: value" of the remarks.
  void remark(const char* label, const std::string& utf8) {
    // Only the pointer to the label is stored, so it must stay valid until finish_remarks(); the
    // callers pass string literals.
    if (!utf8.empty()) extras_.push_back({label, utf8});
  }
  // The remarks: NOTE, then the labelled values, as many as fit.
  void finish_remarks(const std::string& note) {
    std::string remarks = sjis(note, "NOTE");
    for (const auto& [label, value] : extras_) {
      std::string line = sjis(std::string(label) + ": " + value, label);
      std::string longer = remarks.empty() ? line : remarks + "\r\n" + line;
      // The length is measured with CR LF breaks, because put_field expands them and a value with
      // bare LF would grow. Using >= leaves the byte for the terminating zero. A labelled value
      // that doesn't fit is dropped and the next, perhaps shorter, one is tried, whereas a NOTE
      // too long by itself is refused by put_field.
      if (with_library_line_breaks(longer).size() >= sizeof rec_.remarks) {
        report_.drop(std::string(label) + u8" (the remarks are full)");
        continue;
      }
      remarks = longer;
      report_.convert(u8"values without a field of their own kept in the remarks");
    }
    put_field(rec_.remarks, sizeof rec_.remarks, remarks, entry_, "NOTE");
  }

 private:
  DB_ADDRESS& rec_;
  std::string entry_;
  const ReadOptions& options_;
  FileReport& report_;
  std::vector<std::pair<const char*, std::string>> extras_;
};

// A full-width katakana reading (as Japanese address books ask for it) in
// hiragana, which the library's reading form turns into half-width katakana;
// ヴ, ヵ, ヶ and the signs stay as they are.
std::string katakana_as_hiragana(const std::string& utf8, bool& changed) {
  std::string out;
  for (std::size_t i = 0; i < utf8.size();) {
    unsigned char c0 = utf8[i];
    // 0xE3 leads the three-byte sequences of U+3000 to U+3FFF, where both kana blocks lie.
    // Everything else is copied byte by byte, which keeps other characters intact.
    if (c0 == 0xE3 && i + 2 < utf8.size()) {
      unsigned code = ((c0 & 0x0F) << 12) | ((utf8[i + 1] & 0x3F) << 6) | (utf8[i + 2] & 0x3F);
      if (code >= 0x30A1 && code <= 0x30F3) {
        // Hiragana lies 0x60 below katakana: ア U+30A2 (E3 82 A2) becomes あ U+3042 (E3 81 82). The
        // range ends at ン U+30F3.
        code -= 0x60;
        out += static_cast<char>(0xE0 | (code >> 12));
        out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (code & 0x3F));
        // Set but never reset, so the caller has to start with false.
        changed = true;
        i += 3;
        continue;
      }
    }
    out += utf8[i++];
  }
  return out;
}

bool ends_with(const std::string& text, const char* end) {
  std::size_t n = std::strlen(end);
  // The text must be longer than the ending: "X-MANAGER" matches "-MANAGER", but "-MANAGER" alone
  // doesn't.
  return text.size() > n && text.compare(text.size() - n, n, end) == 0;
}

std::string trimmed(std::string text) {
  // For a text of blanks alone the search gives npos and everything is erased; the line below then
  // computes npos + 1, which is 0, and erases from the start of an empty string.
  text.erase(0, text.find_first_not_of(" \t"));
  text.erase(text.find_last_not_of(" \t") + 1);
  return text;
}

std::string joined(const std::string& a, const std::string& b) {
  return trimmed(a.empty() || b.empty() ? a + b : a + " " + b);
}

// The reading fields of a card not of ours, from the first source that gives
// a reading the library can hold.
void put_readings(DB_ADDRESS& a, CardReader& r, FileReport& report, const std::vector<std::pair<std::string, std::string>>& surname,
                  const std::vector<std::pair<std::string, std::string>>& given,
                  const std::vector<std::pair<std::string, std::string>>& whole) {
  // Tries the sources in order and stores the first whose normalized form isn't blank. If the
  // first holds kanji without such a form and the second is kana, the second is used and nothing
  // is reported as dropped.
  auto put = [&](char* field, std::size_t width, const std::vector<std::pair<std::string, std::string>>& sources) {
    bool given_one = false;
    for (const auto& [source, text] : sources) {
      if (trimmed(text).empty()) continue;
      given_one = true;
      bool katakana = false;
      std::string sjis = r.sjis(katakana_as_hiragana(trimmed(text), katakana), source.c_str());
      std::string form = normalize_reading(sjis);
      if (trimmed(form).empty()) continue;
      if (katakana) report.convert(u8"katakana readings made half-width");
      put_field(field, width, form, r.entry(), source.c_str());
      return;
    }
    // Reached when no source was usable. The loss is counted only if some source held text; a card
    // without readings isn't a loss.
    if (given_one) report.drop(u8"readings without a single-byte form (kanji)");
  };
  put(a.surnameReading, sizeof a.surnameReading, surname);
  put(a.givenNameReading, sizeof a.givenNameReading, given);
  put(a.reading, sizeof a.reading, whole);
}

}  // namespace
// Writes one card per record, in the order given, and returns them as a single UTF-8 text. Empty
// fields are left out except in FN and N, which are written for every card.
std::string write_vcards(const std::vector<DB_ADDRESS>& entries) {
  CardWriter w;
  for (const DB_ADDRESS& a : entries) {
    w.raw("BEGIN:VCARD");
    w.raw("VERSION:4.0");
    w.raw(std::string("UID:") + kUidPrefix + std::to_string(a.id));
    w.raw("FN:" + escaped(to_utf8(a.title)));
    // The semicolons between components must stay bare, so each part is escaped separately. The
    // three at the end stand for empty additional names, prefixes and suffixes.
    w.raw("N:" + escaped(to_utf8(a.surname)) + ";" + escaped(to_utf8(a.givenName)) + ";;;");
    w.text("X-PHONETIC-LAST-NAME", a.surnameReading);
    w.text("X-PHONETIC-FIRST-NAME", a.givenNameReading);
    w.text("X-ZIRIZ-READING", a.reading);
    w.text("ORG", a.company);
    w.text("TEL;TYPE=work,voice", a.companyPhone1);
    // The slot parameter keeps a second number second: with companyPhone1 empty, the reader would
    // otherwise put this one into the first free field. put_slot() evaluates it.
    w.text("TEL;TYPE=work,voice;X-ZIRIZ-SLOT=2", a.companyPhone2);
    w.text("TEL;TYPE=work,fax", a.companyFax1);
    w.text("TEL;TYPE=work,fax;X-ZIRIZ-SLOT=2", a.companyFax2);
    w.text("EMAIL;TYPE=work", a.companyMail);
    w.text("URL;TYPE=work", a.companyHomePage);
    w.address("work", a.companyStreet, a.companyCity, a.companyPrefecture, a.companyPostcode);
    w.text("TEL;TYPE=home,voice", a.homePhone1);
    w.text("TEL;TYPE=home,voice;X-ZIRIZ-SLOT=2", a.homePhone2);
    w.text("TEL;TYPE=cell", a.mobilePhone);
    w.text("TEL;TYPE=home,fax", a.homeFax);
    w.text("EMAIL;TYPE=home", a.homeMail);
    w.text("URL;TYPE=home", a.homePage);
    w.address("home", a.homeStreet, a.homeCity, a.homePrefecture, a.homePostcode);
    w.text("NOTE", a.remarks);
    // The group is escaped as one value, so a comma in its name doesn't make two categories when
    // components() splits at ','.
    w.text("CATEGORIES", a.group);
    w.text("X-ZIRIZ-OWNER", a.owner);
    w.raw("X-ZIRIZ-LEVEL:" + std::to_string(a.level));
    w.raw(std::string("X-ZIRIZ-PUBLIC:") + (a.isPublic != 0 ? "1" : "0"));
    w.raw("END:VCARD");
  }
  return w.out;
}

// Unfolds the whole text, then handles card after card: collect the lines up to END, find the
// version, decode the values, recognise own cards by UID, distribute the properties, and finally
// settle readings and remarks. A Refusal leaves the function at once, so no cards are returned
// even if earlier ones were sound. An empty text gives an empty list.
std::vector<Imported<DB_ADDRESS>> read_vcards(const std::string& text, const std::string& file, const ReadOptions& options,
                                              FileReport& report) {
  std::vector<Imported<DB_ADDRESS>> cards;
  // `card` below holds pointers to these elements, so the vector must not grow or shrink from here
  // on.
  std::vector<Line> lines = unfolded(text);
  int number = 0;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    std::string entry = file + ", card " + std::to_string(number + 1);
    Line& begin = lines[i];
    if (!parse_line(begin) || begin.name != "BEGIN" || upper(trimmed(begin.value)) != "VCARD")
      throw Refusal(file + ", line " + std::to_string(begin.number) + ": expected BEGIN:VCARD, found \"" + quoted(begin.raw) + "\"");
    ++number;
    // The card's lines up to its END.
    std::vector<Line*> card;
    // Shares i with the outer loop. It stops on the END line, and the outer increment then moves
    // to the line where the next BEGIN is expected.
    for (++i; i < lines.size(); ++i) {
      Line& l = lines[i];
      if (!parse_line(l)) {
        // A line of a 2.1 base64 value that its writer did not indent, or a broken one.
        if (!card.empty() && (upper(card.back()->param("ENCODING")) == "BASE64" || upper(card.back()->param("ENCODING")) == "B")) {
          // The row belongs to the property before it and would otherwise be reported as broken.
          card.back()->value += l.raw;
          continue;
        }
        report.drop("lines that are no vCard property");
        report.note(file + ", line " + std::to_string(l.number) + ": \"" + quoted(l.raw) + "\" is no property (no colon); not kept");
        continue;
      }
      if (l.name == "END") break;
      if (l.name == "BEGIN") throw Refusal(entry + ", line " + std::to_string(l.number) + ": a card inside a card");
      card.push_back(&l);
    }
    // The break at END leaves i below the size, so equality means that the lines ran out first.
    if (i == lines.size()) throw Refusal(entry + ": no END:VCARD");
    // Binary values are not read; the texts become UTF-8.
    auto binary = [](const Line& l) {
      std::string encoding = upper(l.param("ENCODING"));
      if (encoding == "BASE64" || encoding == "B") return true;
      // These names count as binary whatever their encoding. SOUND is an exception when typed
      // X-IRMC-N, since it then carries a reading as text and must be decoded.
      return l.name == "PHOTO" || l.name == "LOGO" || l.name == "KEY" || (l.name == "SOUND" && l.types().count("x-irmc-n") == 0);
    };
    // Found in a pass of its own, because decoded_value() needs the version for every line and
    // VERSION needn't stand first.
    bool version_21 = false;
    for (const Line* l : card)
      if (l->name == "VERSION") version_21 = trimmed(l->value) == "2.1";
    for (Line* l : card)
      if (!binary(*l)) l->value = decoded_value(*l, entry, version_21, options.replace, report);
    // Named by its FN in messages.
    for (const Line* l : card)
      if (l->name == "FN") entry += " \"" + quoted(unescaped(l->value), 200) + "\"";

    Imported<DB_ADDRESS> item;
    DB_ADDRESS& a = item.record;
    CardReader r(a, entry, options, report);
    // Also determined before the properties are distributed: the phonetic names are stored
    // directly for own cards but go through put_readings() for others, wherever UID stands in the
    // card.
    bool ours = false;
    for (const Line* l : card)
      if (l->name == "UID" && l->value.rfind(kUidPrefix, 0) == 0) ours = true, item.source_id = std::atoi(l->value.c_str() + std::strlen(kUidPrefix));
    // Reading sources in the order they are taken.
    std::vector<std::pair<std::string, std::string>> surname_readings, given_readings, readings;
    std::string phonetic_last, phonetic_first, sort_string, n_sort, irmc, org_sort, note;
    bool has_work_adr = false, has_home_adr = false;
    for (const Line* lp : card) {
      const Line& l = *lp;
      // For plain text properties. Structured ones must go back to l.value, as after unescaping a
      // literal semicolon looks like a separator.
      std::string value = unescaped(l.value);
      std::set<std::string> types = l.types();
      bool home = types.count("home") != 0;
      std::string slot = l.param("X-ZIRIZ-SLOT");
      if (l.name == "VERSION") {
        std::string version = trimmed(l.value);
        if (version != "4.0" && version != "3.0" && version != "2.1")
          throw Refusal(entry + ": vCard version " + quoted(version) + " is not read (2.1, 3.0 or 4.0)");
      } else if (about_the_card(l.name)) {
      } else if (l.name == "FN") {
        r.put(a.title, sizeof a.title, value, "FN");
      } else if (l.name == "N") {
        std::vector<std::string> n = components(l.value);
        r.put(a.surname, sizeof a.surname, n[0], "N (family name)");
        if (n.size() > 1) r.put(a.givenName, sizeof a.givenName, n[1], "N (given name)");
        bool more = false;
        for (std::size_t k = 2; k < n.size(); ++k) more = more || !n[k].empty();
        if (more) report.drop("additional names, prefixes and suffixes of N");
        std::string sort_as = l.param("SORT-AS");
        if (!sort_as.empty()) {
          // Splits at ';' if there is one, otherwise at ',': "Yamada,Taro" gives "Yamada" for the
          // surname and "Taro" for the given name.
          std::vector<std::string> parts = components(sort_as, sort_as.find(';') != std::string::npos ? ';' : ',');
          surname_readings.emplace_back("N (SORT-AS)", parts[0]);
          if (parts.size() > 1) given_readings.emplace_back("N (SORT-AS)", parts[1]);
          n_sort = joined(parts[0], parts.size() > 1 ? parts[1] : "");
        }
      } else if (l.name == "X-PHONETIC-LAST-NAME") {
        // Own cards carry the field's content as written by write_vcards, so it is put back
        // without normalize_reading().
        if (ours) r.put(a.surnameReading, sizeof a.surnameReading, value, "X-PHONETIC-LAST-NAME");
        phonetic_last = value;
      } else if (l.name == "X-PHONETIC-FIRST-NAME") {
        if (ours) r.put(a.givenNameReading, sizeof a.givenNameReading, value, "X-PHONETIC-FIRST-NAME");
        phonetic_first = value;
      } else if (l.name == "X-ZIRIZ-READING") {
        r.put(a.reading, sizeof a.reading, value, "X-ZIRIZ-READING");
      } else if (l.name == "SORT-STRING") {
        sort_string = value;
      } else if (l.name == "SOUND" && types.count("x-irmc-n") != 0) {
        // Japanese phones' reading of N.
        std::vector<std::string> parts = components(l.value);
        surname_readings.emplace_back("SOUND (X-IRMC-N)", parts[0]);
        if (parts.size() > 1) given_readings.emplace_back("SOUND (X-IRMC-N)", parts[1]);
        irmc = joined(parts[0], parts.size() > 1 ? parts[1] : "");
      } else if (l.name == "ORG") {
        std::vector<std::string> org = components(l.value);
        // The first ORG with a name fills the company; a later one is kept in the remarks rather
        // than overwriting it.
        if (*a.company == '\0') r.put(a.company, sizeof a.company, org[0], "ORG");
        else r.remark(u8"会社", org[0]);
        std::string units;
        for (std::size_t k = 1; k < org.size(); ++k) units = joined(units, org[k]);
        r.remark(u8"部署", units);
        if (std::string sort_as = l.param("SORT-AS"); !sort_as.empty())
          org_sort = components(sort_as, sort_as.find(';') != std::string::npos ? ';' : ',')[0];
      } else if (l.name == "TEL") {
        bool fax = types.count("fax") != 0;
        // The order of the tests decides for numbers with several types: "home,cell" goes to the
        // mobile phone and "home,fax" to the home fax. A number with none of these types counts as
        // a company phone.
        if (types.count("cell") != 0) {
          r.put_slot({{a.mobilePhone, sizeof a.mobilePhone, "TEL (cell)"}}, value, slot, u8"携帯電話");
        } else if (types.count("pager") != 0) {
          r.remark(u8"ポケットベル", value);
        } else if (fax && home) {
          r.put_slot({{a.homeFax, sizeof a.homeFax, "TEL (home, fax)"}}, value, slot, u8"自宅FAX");
        } else if (fax) {
          r.put_slot({{a.companyFax1, sizeof a.companyFax1, "TEL (work, fax)"},
                      {a.companyFax2, sizeof a.companyFax2, "TEL (work, fax)"}}, value, slot, u8"会社FAX");
        } else if (home) {
          r.put_slot({{a.homePhone1, sizeof a.homePhone1, "TEL (home)"}, {a.homePhone2, sizeof a.homePhone2, "TEL (home)"}},
                     value, slot, u8"自宅電話");
        } else {
          r.put_slot({{a.companyPhone1, sizeof a.companyPhone1, "TEL (work)"},
                      {a.companyPhone2, sizeof a.companyPhone2, "TEL (work)"}}, value, slot, u8"電話");
        }
      } else if (l.name == "EMAIL") {
        // Without the home type, the company field is tried first and the home field second; a
        // third such address ends up in the remarks.
        if (home) r.put_slot({{a.homeMail, sizeof a.homeMail, "EMAIL (home)"}}, value, slot, u8"電子メール");
        else r.put_slot({{a.companyMail, sizeof a.companyMail, "EMAIL (work)"}, {a.homeMail, sizeof a.homeMail, "EMAIL"}},
                        value, slot, u8"電子メール");
      } else if (l.name == "URL") {
        if (home) r.put_slot({{a.homePage, sizeof a.homePage, "URL (home)"}}, value, slot, u8"ホームページ");
        else r.put_slot({{a.companyHomePage, sizeof a.companyHomePage, "URL (work)"}}, value, slot, u8"ホームページ");
      } else if (l.name == "ADR") {
        std::vector<std::string> c = components(l.value);
        // Pads short values with empty components so that indexes 0 to 6 can be used without
        // checks.
        c.resize(7);
        // Box and extended address have no fields, so they follow the street: "1-2-3" with
        // extended address "Room 4" is stored as "1-2-3 Room 4".
        std::string street = c[2];
        if (!c[1].empty()) street += (street.empty() ? "" : " ") + c[1];  // extended address
        if (!c[0].empty()) street += (street.empty() ? "" : " ") + c[0];  // post office box
        // A reference, so that setting it below marks the right kind of address. A second address
        // of the same kind goes whole into the remarks instead of mixing with the first one's
        // fields.
        bool& taken = home ? has_home_adr : has_work_adr;
        if (taken) {
          std::string whole;
          for (const std::string* part : {&c[5], &c[4], &c[3], &street, &c[6]}) whole = joined(whole, *part);
          r.remark(home ? u8"自宅住所" : u8"住所", whole);
          continue;
        }
        taken = true;
        if (home) {
          r.put(a.homeStreet, sizeof a.homeStreet, street, "ADR (home, street)");
          r.put(a.homeCity, sizeof a.homeCity, c[3], "ADR (home, locality)");
          r.put(a.homePrefecture, sizeof a.homePrefecture, c[4], "ADR (home, region)");
          r.put(a.homePostcode, sizeof a.homePostcode, c[5], "ADR (home, postal code)");
        } else {
          r.put(a.companyStreet, sizeof a.companyStreet, street, "ADR (work, street)");
          r.put(a.companyCity, sizeof a.companyCity, c[3], "ADR (work, locality)");
          r.put(a.companyPrefecture, sizeof a.companyPrefecture, c[4], "ADR (work, region)");
          r.put(a.companyPostcode, sizeof a.companyPostcode, c[5], "ADR (work, postal code)");
        }
        r.remark(home ? u8"自宅住所(国)" : u8"住所(国)", c[6]);
      } else if (l.name == "NOTE") {
        // Several NOTE lines are joined with a bare LF, which put_field later turns into CR LF.
        note += (note.empty() ? "" : "\n") + value;
      } else if (l.name == "CATEGORIES") {
        std::vector<std::string> groups = components(l.value, ',');
        if (*a.group == '\0') r.put(a.group, sizeof a.group, groups[0], "CATEGORIES");
        else r.remark(u8"分類", groups[0]);
        for (std::size_t k = 1; k < groups.size(); ++k) r.remark(u8"分類", groups[k]);
      } else if (l.name == "X-ZIRIZ-OWNER") {
        r.put(a.owner, sizeof a.owner, value, "X-ZIRIZ-OWNER");
      } else if (l.name == "X-ZIRIZ-LEVEL") {
        // A value that is no number gives level 0.
        a.level = std::atoi(value.c_str());
      } else if (l.name == "X-ZIRIZ-PUBLIC") {
        a.isPublic = value == "1" ? 1 : 0;
      } else if (l.name == "TITLE") {
        r.remark(u8"役職", value);
      } else if (l.name == "ROLE") {
        r.remark(u8"役割", value);
      } else if (l.name == "NICKNAME") {
        r.remark(u8"ニックネーム", value);
      } else if (l.name == "BDAY") {
        r.remark(u8"誕生日", value);
      } else if (l.name == "ANNIVERSARY" || l.name == "X-ANNIVERSARY" || l.name == "X-MS-ANNIVERSARY") {
        r.remark(u8"記念日", value);
      } else if (l.name == "IMPP" || l.name == "X-MS-IMADDRESS" || l.name == "X-AIM" || l.name == "X-JABBER" ||
                 l.name == "X-SKYPE" || l.name == "X-ICQ" || l.name == "X-MSN" || l.name == "X-YAHOO" || l.name == "X-GTALK") {
        r.remark(u8"IM", value);
      } else if (ends_with(l.name, "-SPOUSE")) {
        r.remark(u8"配偶者", value);
      } else if (ends_with(l.name, "-MANAGER")) {
        r.remark(u8"上司", value);
      } else if (ends_with(l.name, "-ASSISTANT")) {
        r.remark(u8"アシスタント", value);
      } else if (l.name == "X-EVOLUTION-ANNIVERSARY") {
        r.remark(u8"記念日", value);
      } else if (l.name == "X-ABRELATEDNAMES" || l.name == "RELATED") {
        r.remark(u8"関係者", value);
      } else {
        // PHOTO, LABEL, KEY, GEO and the programs' own X- properties have no place here.
        report.drop(l.name);
      }
    }
    if (!ours) {
      // The phonetic names are placed in front, ahead of the SORT-AS and SOUND readings collected
      // in the loop. They may be empty, in which case put_readings() passes over them.
      surname_readings.insert(surname_readings.begin(), {"X-PHONETIC-LAST-NAME", phonetic_last});
      given_readings.insert(given_readings.begin(), {"X-PHONETIC-FIRST-NAME", phonetic_first});
      readings = {{"X-PHONETIC-LAST-NAME", joined(phonetic_last, phonetic_first)},
                  {"SORT-STRING", sort_string},
                  {"N (SORT-AS)", n_sort},
                  {"SOUND (X-IRMC-N)", irmc},
                  {"ORG (SORT-AS)", org_sort}};
      // A reading already stored from X-ZIRIZ-READING must not be replaced; with no sources left,
      // put_readings() neither writes the field nor reports a loss.
      if (*a.reading != '\0') readings.clear();
      put_readings(a, r, report, surname_readings, given_readings, readings);
    }
    // Must precede the move below: `r` refers to the record inside `item`, and the labelled values
    // are complete only after the loop.
    r.finish_remarks(note);
    cards.push_back(std::move(item));
  }
  return cards;
}

}  // namespace ziriz::admin::exchange
