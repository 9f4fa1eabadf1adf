// Address entries as vCard 4.0: a small writer and reader of the content
// lines (folding at 75 octets, escaping of texts and components).
#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <cstring>
#include <set>

#include "formats.h"

namespace ziriz::admin::exchange {
namespace {

constexpr const char* kUidPrefix = "ziriz-address-";

// ---- writing ----

// A text value: backslash, comma, semicolon and line breaks escaped.
std::string escaped(const std::string& text) {
  std::string out;
  for (std::size_t i = 0; i < text.size(); ++i) {
    char c = text[i];
    if (c == '\\' || c == ',' || c == ';') {
      out += '\\';
      out += c;
    } else if (c == '\r' && i + 1 < text.size() && text[i + 1] == '\n') {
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
  std::size_t begin = 0, limit = 75;
  while (line.size() - begin > limit) {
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

struct CardWriter {
  std::string out;
  void text(const char* name, const char* sjis) {
    if (*sjis != '\0') add_line(out, std::string(name) + ":" + escaped(to_utf8(sjis)));
  }
  void raw(const std::string& line) { add_line(out, line); }
  void address(const char* type, const char* street, const char* city, const char* prefecture, const char* postcode) {
    if (*street == '\0' && *city == '\0' && *prefecture == '\0' && *postcode == '\0') return;
    add_line(out, std::string("ADR;TYPE=") + type + ":;;" + escaped(to_utf8(street)) + ";" + escaped(to_utf8(city)) + ";" +
                      escaped(to_utf8(prefecture)) + ";" + escaped(to_utf8(postcode)) + ";");
  }
};

// ---- reading ----

struct Line {
  std::string name;                          // upper case, without group
  std::vector<std::pair<std::string, std::string>> params;  // names upper case
  std::string value;                         // still escaped
  std::set<std::string> types() const {
    std::set<std::string> result;
    for (const auto& [key, value] : params) {
      if (key != "TYPE") continue;
      std::size_t begin = 0;
      for (;;) {
        std::size_t comma = value.find(',', begin);
        std::string one = value.substr(begin, comma - begin);
        std::transform(one.begin(), one.end(), one.begin(), [](unsigned char c) { return std::tolower(c); });
        result.insert(one);
        if (comma == std::string::npos) break;
        begin = comma + 1;
      }
    }
    return result;
  }
  std::string param(const char* key) const {
    for (const auto& [k, v] : params)
      if (k == key) return v;
    return {};
  }
};

std::string upper(std::string text) {
  std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return std::toupper(c); });
  return text;
}

// Unescapes a text value or one component of a structured value.
std::string unescaped(const std::string& text) {
  std::string out;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\\' && i + 1 < text.size()) {
      char c = text[++i];
      out += (c == 'n' || c == 'N') ? '\n' : c;
    } else {
      out += text[i];
    }
  }
  return out;
}

// The components of a structured value, split at unescaped semicolons.
std::vector<std::string> components(const std::string& value, char separator = ';') {
  std::vector<std::string> parts(1);
  for (std::size_t i = 0; i < value.size(); ++i) {
    if (value[i] == '\\' && i + 1 < value.size()) {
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

// The unfolded content lines of `text`.
std::vector<std::string> unfolded(const std::string& text) {
  std::vector<std::string> lines;
  std::size_t begin = 0;
  while (begin < text.size()) {
    std::size_t end = text.find('\n', begin);
    if (end == std::string::npos) end = text.size();
    std::string line = text.substr(begin, end - begin);
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (!line.empty() && (line[0] == ' ' || line[0] == '\t') && !lines.empty()) {
      lines.back() += line.substr(1);
    } else if (!line.empty()) {
      lines.push_back(line);
    }
    begin = end + 1;
  }
  return lines;
}

Line parse_line(const std::string& raw, const std::string& entry) {
  Line line;
  // Name and parameters end at the first colon outside a quoted parameter value.
  std::size_t i = 0;
  bool quoted = false;
  std::string head;
  for (; i < raw.size(); ++i) {
    if (raw[i] == '"') quoted = !quoted;
    if (raw[i] == ':' && !quoted) break;
    head += raw[i];
  }
  if (i == raw.size()) throw Refusal(entry + ": the line \"" + raw.substr(0, 60) + "\" has no value");
  line.value = raw.substr(i + 1);
  std::vector<std::string> parts;
  std::string part;
  quoted = false;
  for (char c : head) {
    if (c == '"') quoted = !quoted;
    if (c == ';' && !quoted) {
      parts.push_back(part);
      part.clear();
    } else {
      part += c;
    }
  }
  parts.push_back(part);
  line.name = upper(parts[0]);
  std::size_t dot = line.name.rfind('.');
  if (dot != std::string::npos) line.name = line.name.substr(dot + 1);  // a group prefix
  for (std::size_t k = 1; k < parts.size(); ++k) {
    std::size_t equals = parts[k].find('=');
    std::string key = upper(parts[k].substr(0, equals));
    std::string value = equals == std::string::npos ? std::string() : parts[k].substr(equals + 1);
    value.erase(std::remove(value.begin(), value.end(), '"'), value.end());
    if (equals == std::string::npos) {  // vCard 2.1's bare type ("TEL;WORK:")
      value = key;
      key = "TYPE";
    }
    line.params.emplace_back(key, value);
  }
  return line;
}

// Puts a value into the first of `slots` that is still empty.
struct Slot {
  char* field;
  std::size_t width;
  const char* name;
};

class CardReader {
 public:
  CardReader(DB_ADDRESS& rec, std::string entry) : rec_(rec), entry_(std::move(entry)) {}

  void put(char* field, std::size_t width, const std::string& utf8, const char* what) {
    put_field(field, width, to_sjis(utf8, entry_ + ", " + what), entry_, what);
  }
  // The first free slot of `slots`, or the one `slot` names (1-based) when given.
  void put_slot(std::initializer_list<Slot> slots, const std::string& utf8, const std::string& slot) {
    std::vector<Slot> list(slots);
    if (!slot.empty()) {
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
    throw Refusal(entry_ + ": more values for " + list.front().name + " than the address book holds (" +
                  std::to_string(list.size()) + ")");
  }

 private:
  DB_ADDRESS& rec_;
  std::string entry_;
};

}  // namespace

std::string write_vcards(const std::vector<DB_ADDRESS>& entries) {
  CardWriter w;
  for (const DB_ADDRESS& a : entries) {
    w.raw("BEGIN:VCARD");
    w.raw("VERSION:4.0");
    w.raw(std::string("UID:") + kUidPrefix + std::to_string(a.id));
    w.raw("FN:" + escaped(to_utf8(a.title)));
    w.raw("N:" + escaped(to_utf8(a.surname)) + ";" + escaped(to_utf8(a.givenName)) + ";;;");
    w.text("X-PHONETIC-LAST-NAME", a.surnameReading);
    w.text("X-PHONETIC-FIRST-NAME", a.givenNameReading);
    w.text("X-ZIRIZ-READING", a.reading);
    w.text("ORG", a.company);
    w.text("TEL;TYPE=work,voice", a.companyPhone1);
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
    w.text("CATEGORIES", a.group);
    w.text("X-ZIRIZ-OWNER", a.owner);
    w.raw("X-ZIRIZ-LEVEL:" + std::to_string(a.level));
    w.raw(std::string("X-ZIRIZ-PUBLIC:") + (a.isPublic != 0 ? "1" : "0"));
    w.raw("END:VCARD");
  }
  return w.out;
}

std::vector<Imported<DB_ADDRESS>> read_vcards(const std::string& text, const std::string& file, const ReadOptions& options, FileReport& report) {
  (void)options, (void)report;
  std::vector<Imported<DB_ADDRESS>> cards;
  std::vector<std::string> lines = unfolded(text);
  int number = 0;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    std::string entry = file + ", card " + std::to_string(number + 1);
    Line line = parse_line(lines[i], entry);
    if (line.name != "BEGIN" || upper(line.value) != "VCARD") throw Refusal(entry + ": expected BEGIN:VCARD, found \"" + lines[i].substr(0, 60) + "\"");
    ++number;
    // The card's lines up to its END.
    std::vector<Line> card;
    for (++i; i < lines.size(); ++i) {
      Line l = parse_line(lines[i], entry);
      if (l.name == "END") break;
      if (l.name == "BEGIN") throw Refusal(entry + ": a card inside a card");
      card.push_back(std::move(l));
    }
    if (i == lines.size()) throw Refusal(entry + ": no END:VCARD");
    // Named by its FN in messages.
    for (const Line& l : card)
      if (l.name == "FN") entry += " \"" + shown(unescaped(l.value)) + "\"";

    Imported<DB_ADDRESS> item;
    DB_ADDRESS& a = item.record;
    CardReader r(a, entry);
    for (const Line& l : card) {
      std::string value = unescaped(l.value);
      std::set<std::string> types = l.types();
      bool home = types.count("home") != 0;
      std::string slot = l.param("X-ZIRIZ-SLOT");
      if (!l.param("ENCODING").empty()) throw Refusal(entry + ": " + l.name + " uses an ENCODING (vCard 2.1), which is not read");
      if (l.name == "VERSION") {
        if (l.value != "4.0" && l.value != "3.0") throw Refusal(entry + ": vCard version " + l.value + " is not read (4.0 or 3.0)");
      } else if (l.name == "UID") {
        if (l.value.rfind(kUidPrefix, 0) == 0) item.source_id = std::atoi(l.value.c_str() + std::strlen(kUidPrefix));
      } else if (l.name == "FN") {
        r.put(a.title, sizeof a.title, value, "FN");
      } else if (l.name == "N") {
        std::vector<std::string> n = components(l.value);
        r.put(a.surname, sizeof a.surname, n[0], "N (family name)");
        if (n.size() > 1) r.put(a.givenName, sizeof a.givenName, n[1], "N (given name)");
      } else if (l.name == "X-PHONETIC-LAST-NAME") {
        r.put(a.surnameReading, sizeof a.surnameReading, value, "X-PHONETIC-LAST-NAME");
      } else if (l.name == "X-PHONETIC-FIRST-NAME") {
        r.put(a.givenNameReading, sizeof a.givenNameReading, value, "X-PHONETIC-FIRST-NAME");
      } else if (l.name == "X-ZIRIZ-READING") {
        r.put(a.reading, sizeof a.reading, value, "X-ZIRIZ-READING");
      } else if (l.name == "ORG") {
        r.put(a.company, sizeof a.company, components(l.value)[0], "ORG");
      } else if (l.name == "TEL") {
        bool fax = types.count("fax") != 0;
        if (types.count("cell") != 0) {
          r.put_slot({{a.mobilePhone, sizeof a.mobilePhone, "TEL (cell)"}}, value, slot);
        } else if (fax && home) {
          r.put_slot({{a.homeFax, sizeof a.homeFax, "TEL (home, fax)"}}, value, slot);
        } else if (fax) {
          r.put_slot({{a.companyFax1, sizeof a.companyFax1, "TEL (work, fax)"},
                      {a.companyFax2, sizeof a.companyFax2, "TEL (work, fax)"}}, value, slot);
        } else if (home) {
          r.put_slot({{a.homePhone1, sizeof a.homePhone1, "TEL (home)"}, {a.homePhone2, sizeof a.homePhone2, "TEL (home)"}},
                     value, slot);
        } else {
          r.put_slot({{a.companyPhone1, sizeof a.companyPhone1, "TEL (work)"},
                      {a.companyPhone2, sizeof a.companyPhone2, "TEL (work)"}}, value, slot);
        }
      } else if (l.name == "EMAIL") {
        if (home) r.put_slot({{a.homeMail, sizeof a.homeMail, "EMAIL (home)"}}, value, slot);
        else r.put_slot({{a.companyMail, sizeof a.companyMail, "EMAIL (work)"}}, value, slot);
      } else if (l.name == "URL") {
        if (home) r.put_slot({{a.homePage, sizeof a.homePage, "URL (home)"}}, value, slot);
        else r.put_slot({{a.companyHomePage, sizeof a.companyHomePage, "URL (work)"}}, value, slot);
      } else if (l.name == "ADR") {
        std::vector<std::string> c = components(l.value);
        c.resize(7);
        std::string street = c[2];
        if (!c[1].empty()) street += (street.empty() ? "" : " ") + c[1];  // extended address
        if (home) {
          if (*a.homeStreet || *a.homeCity || *a.homePrefecture || *a.homePostcode)
            throw Refusal(entry + ": more than one home ADR");
          r.put(a.homeStreet, sizeof a.homeStreet, street, "ADR (home, street)");
          r.put(a.homeCity, sizeof a.homeCity, c[3], "ADR (home, locality)");
          r.put(a.homePrefecture, sizeof a.homePrefecture, c[4], "ADR (home, region)");
          r.put(a.homePostcode, sizeof a.homePostcode, c[5], "ADR (home, postal code)");
        } else {
          if (*a.companyStreet || *a.companyCity || *a.companyPrefecture || *a.companyPostcode)
            throw Refusal(entry + ": more than one work ADR");
          r.put(a.companyStreet, sizeof a.companyStreet, street, "ADR (work, street)");
          r.put(a.companyCity, sizeof a.companyCity, c[3], "ADR (work, locality)");
          r.put(a.companyPrefecture, sizeof a.companyPrefecture, c[4], "ADR (work, region)");
          r.put(a.companyPostcode, sizeof a.companyPostcode, c[5], "ADR (work, postal code)");
        }
      } else if (l.name == "NOTE") {
        r.put(a.remarks, sizeof a.remarks, value, "NOTE");
      } else if (l.name == "CATEGORIES") {
        r.put(a.group, sizeof a.group, components(l.value, ',')[0], "CATEGORIES");
      } else if (l.name == "X-ZIRIZ-OWNER") {
        r.put(a.owner, sizeof a.owner, value, "X-ZIRIZ-OWNER");
      } else if (l.name == "X-ZIRIZ-LEVEL") {
        a.level = std::atoi(value.c_str());
      } else if (l.name == "X-ZIRIZ-PUBLIC") {
        a.isPublic = value == "1" ? 1 : 0;
      }
      // Other properties (PHOTO, BDAY, ...) have no place in the address book.
    }
    cards.push_back(std::move(item));
  }
  return cards;
}

}  // namespace ziriz::admin::exchange
