/*
 * Turns the text of a condition into a predicate tree, and the text of a sort order into a list of
 * keys, for one table. The lexer cuts tokens on demand and the parser looks at one token at a
 * time, descending from OR through AND and NOT to single comparisons. Column names become indexes
 * into the table's columns, and literals become values that fit the column they are compared with.
 * Malformed text fails with kSyntaxError and the whole statement, while operands of unlike kinds
 * fail with kTypeMismatch.
 */
#include "store/statement_parser.h"

#include <optional>
#include <string>

#include "base/sjis.h"
#include "store/store_error.h"

namespace ziriz::store {
namespace {

enum class Tok { kEnd, kName, kText, kNumber, kDate, kOp, kLParen, kRParen, kComma };

// Only the fields that belong to `kind` are filled. A default token is kEnd, which is what the
// lexer returns at the end of the text, however often it is asked.
struct Token {
  Tok kind = Tok::kEnd;
  std::string text;  // name (unbracketed), text literal (unquoted), operator
  bool bracketed = false;
  int64_t number = 0;
  DateTime date;
};

bool is_space(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }
bool is_digit(char c) { return c >= '0' && c <= '9'; }
// Bytes that end a plain name.
bool is_delimiter(char c) {
  return is_space(c) || c == '=' || c == '<' || c == '>' || c == '(' || c == ')' || c == '[' || c == ']' ||
         c == ',' || c == '"' || c == '#' || c == '\'' || c == '\0';
}

class Lexer {
 public:
  explicit Lexer(std::string_view s) : s_(s) {}

  [[noreturn]] void refuse() const { fail(kSyntaxError, std::string(s_)); }

  Token next() {
    while (i_ < s_.size() && is_space(s_[i_])) ++i_;
    Token t;
    if (i_ >= s_.size()) return t;
    char c = s_[i_];
    if (c == '(') return single(Tok::kLParen);
    if (c == ')') return single(Tok::kRParen);
    if (c == ',') return single(Tok::kComma);
    if (c == '=' || c == '<' || c == '>') return op();
    if (c == '"') return text_literal();
    if (c == '#') return date_literal();
    if (c == '[') return bracketed_name();
    // A minus belongs to a number only when a digit follows: -5 is a number, but -x is read as a
    // plain name. A name that starts with a digit has to be bracketed.
    if (is_digit(c) || (c == '-' && i_ + 1 < s_.size() && is_digit(s_[i_ + 1]))) return number();
    // What can still arrive here is a stray ], an apostrophe or a NUL. plain_name would stop on it
    // at once and return an empty name.
    if (is_delimiter(c)) refuse();
    return plain_name();
  }

 private:
  Token single(Tok kind) {
    ++i_;
    Token t;
    t.kind = kind;
    return t;
  }

  Token op() {
    Token t;
    t.kind = Tok::kOp;
    t.text = s_[i_++];
    // Takes the longest operator, so <= and <> are one token each. == gives two tokens, and the
    // parser refuses the second as an operand.
    if (i_ < s_.size() && ((t.text == "<" && (s_[i_] == '=' || s_[i_] == '>')) || (t.text == ">" && s_[i_] == '=')))
      t.text += s_[i_++];
    return t;
  }

  Token text_literal() {
    Token t;
    t.kind = Tok::kText;
    ++i_;
    for (;;) {
      if (i_ >= s_.size()) refuse();
      std::size_t len = char_length(s_, i_);
      if (len == 1 && s_[i_] == '\0') refuse();
      if (len == 1 && s_[i_] == '"') {
        // A doubled quote stands for one quote inside the text: "a""b" yields a"b, and "" alone is
        // the empty text.
        if (i_ + 1 < s_.size() && s_[i_ + 1] == '"') {
          t.text += '"';
          i_ += 2;
          continue;
        }
        ++i_;
        return t;
      }
      t.text.append(s_.substr(i_, len));
      i_ += len;
    }
  }

  Token bracketed_name() {
    Token t;
    t.kind = Tok::kName;
    t.bracketed = true;
    ++i_;
    for (;;) {
      if (i_ >= s_.size()) refuse();
      // Steps by whole characters because the second byte of a Shift_JIS character can equal a
      // bracket: ー is 81 5B, and 5B is also [. Testing single bytes would end or refuse such names
      // halfway.
      std::size_t len = char_length(s_, i_);
      if (len == 1 && (s_[i_] == ']')) break;
      if (len == 1 && (s_[i_] == '[' || s_[i_] == '\0')) refuse();
      t.text.append(s_.substr(i_, len));
      i_ += len;
    }
    ++i_;
    if (t.text.empty()) refuse();
    return t;
  }

  Token plain_name() {
    Token t;
    t.kind = Tok::kName;
    while (i_ < s_.size()) {
      std::size_t len = char_length(s_, i_);
      if (len == 1 && is_delimiter(s_[i_])) break;
      t.text.append(s_.substr(i_, len));
      i_ += len;
    }
    return t;
  }

  Token number() {
    Token t;
    t.kind = Tok::kNumber;
    bool negative = s_[i_] == '-';
    if (negative) ++i_;
    int64_t n = 0;
    while (i_ < s_.size() && is_digit(s_[i_])) {
      n = n * 10 + (s_[i_++] - '0');
      // Tested after every digit, so n never exceeds 21474836489 and cannot overflow 64 bits
      // however long the digits run. 2147483648 itself passes here because it may still be
      // negated; the range test below then accepts -2147483648 and refuses the positive form.
      if (n > 2147483648LL) refuse();
    }
    if (i_ < s_.size() && !is_delimiter(s_[i_])) refuse();  // 12abc, 1.5
    n = negative ? -n : n;
    if (n > 2147483647LL || n < -2147483648LL) refuse();
    t.number = n;
    return t;
  }

  // Digits of a date part: at least one, at most `max`.
  int date_part(std::size_t max) {
    std::size_t start = i_;
    int n = 0;
    while (i_ < s_.size() && is_digit(s_[i_]) && i_ - start < max) n = n * 10 + (s_[i_++] - '0');
    // A digit left over after `max` is refused instead of starting the next part: in 123/1/2000
    // the month takes 12 and the 3 stops the parse.
    if (i_ == start || (i_ < s_.size() && is_digit(s_[i_]))) refuse();
    return n;
  }
  void expect(char c) {
    if (i_ >= s_.size() || s_[i_] != c) refuse();
    ++i_;
  }

  // Reads month/day/year, optionally followed by spaces and hour:minute with optional seconds, as
  // in #3/14/2024 9:05#. The year is taken as written, with no century added. Spaces may stand
  // before the closing # after a date alone, but not after a time.
  Token date_literal() {
    Token t;
    t.kind = Tok::kDate;
    ++i_;
    DateTime& d = t.date;
    d.month = date_part(2);
    expect('/');
    d.day = date_part(2);
    expect('/');
    d.year = date_part(4);
    if (i_ < s_.size() && s_[i_] == ' ') {
      while (i_ < s_.size() && s_[i_] == ' ') ++i_;
      if (i_ < s_.size() && s_[i_] != '#') {
        d.hour = date_part(2);
        expect(':');
        d.minute = date_part(2);
        if (i_ < s_.size() && s_[i_] == ':') {
          ++i_;
          d.second = date_part(2);
        }
      }
    }
    expect('#');
    // The parts above limit only the number of digits, so 99/99/2024 gets this far and is left to
    // is_valid.
    if (!d.is_valid()) refuse();
    return t;
  }

  std::string_view s_;
  std::size_t i_ = 0;
};

// Limits that keep every accepted statement within what the store can run:
// SQLite parses only about a hundred levels of nested parentheses, lets an
// expression grow only about a thousand levels deep, and sorts by at most
// 2000 terms. Nesting counts parentheses and NOTs inside one another; the
// comparisons of a condition bound the length of its AND and OR chains.
constexpr int kMaxNesting = 32;
constexpr int kMaxComparisons = 500;
constexpr std::size_t kMaxSortKeys = 64;

// `word` must be given in capitals, since only the token's letters are raised. A bracketed name is
// never a keyword, so [Or] can name a column.
bool keyword(const Token& t, std::string_view word) {
  if (t.kind != Tok::kName || t.bracketed || t.text.size() != word.size()) return false;
  for (std::size_t i = 0; i < word.size(); ++i) {
    char c = t.text[i];
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    if (c != word[i]) return false;
  }
  return true;
}

bool is_reserved(const Token& t) {
  for (const char* w : {"AND", "OR", "NOT", "IS", "NULL", "ASC", "DESC", "YES", "NO", "TRUE", "FALSE"})
    if (keyword(t, w)) return true;
  return false;
}

// One operand of a comparison: a column or a literal.
struct Operand {
  // Below zero means the operand is `literal`; otherwise this is an index into the table's columns
  // and `literal` is left unset.
  int column = -1;
  Token literal;
};

// Every parsing method starts with tok_ on its first token and leaves it on the first token it did
// not use. A new rule must keep to this, or its callers will skip or reread a token. The
// constructor reads the first token, so a bad start is refused there.
class Parser {
 public:
  Parser(const TableDef& table, std::string_view text) : table_(table), lex_(text) { advance(); }

  Predicate condition() {
    Predicate p = disjunction();
    // Without this, text after a complete condition, such as a second comparison with no AND
    // between, would be silently dropped.
    if (tok_.kind != Tok::kEnd) lex_.refuse();
    return p;
  }

  std::vector<SortKey> sort() {
    std::vector<SortKey> keys;
    for (;;) {
      // An empty text or a trailing comma ends here, because column_of refuses the end token.
      SortKey key{column_of(tok_)};
      advance();
      if (keyword(tok_, "ASC")) {
        advance();
      } else if (keyword(tok_, "DESC")) {
        key.descending = true;
        advance();
      }
      keys.push_back(key);
      if (keys.size() > kMaxSortKeys) lex_.refuse();
      if (tok_.kind == Tok::kEnd) return keys;
      if (tok_.kind != Tok::kComma) lex_.refuse();
      advance();
    }
  }

 private:
  void advance() { tok_ = lex_.next(); }

  // One more level of parentheses or NOT for as long as it lives.
  class Nested {
   public:
    // Depth counts only what is open at once: (a = 1) AND (b = 2) reaches 1, while NOT (a = 1)
    // reaches 2, one for the NOT and one for the parenthesis. Refusing on entry also bounds the
    // parser's own recursion.
    explicit Nested(Parser& parser) : parser_(parser) {
      if (++parser_.nesting_ > kMaxNesting) parser_.lex_.refuse();
    }
    ~Nested() { --parser_.nesting_; }
    Nested(const Nested&) = delete;
    Nested& operator=(const Nested&) = delete;

   private:
    Parser& parser_;
  };

  void count_comparison() {
    if (++comparisons_ > kMaxComparisons) lex_.refuse();
  }

  // Names must match sjis_name byte for byte, including case, unlike keywords. An unknown name
  // counts as a syntax error.
  int column_of(const Token& t) {
    if (t.kind != Tok::kName || (!t.bracketed && is_reserved(t))) lex_.refuse();
    for (std::size_t i = 0; i < table_.columns.size(); ++i) {
      if (t.text == table_.columns[i].sjis_name) return static_cast<int>(i);
    }
    lex_.refuse();
  }

  Predicate disjunction() {
    Predicate p = conjunction();
    while (keyword(tok_, "OR")) {
      advance();
      // Chains grow to the left: a OR b OR c becomes either(either(a, b), c). The tree is as deep
      // as the chain is long, which the limit on comparisons bounds.
      p = either(p, conjunction());
    }
    return p;
  }

  Predicate conjunction() {
    Predicate p = negation();
    while (keyword(tok_, "AND")) {
      advance();
      p = both(p, negation());
    }
    return p;
  }

  Predicate negation() {
    if (keyword(tok_, "NOT")) {
      Nested level(*this);
      advance();
      // Recursing here instead of into conjunction binds NOT tighter than AND: NOT a = 1 AND b = 2
      // negates only the first comparison.
      return negate(negation());
    }
    return primary();
  }

  Predicate primary() {
    // Parentheses group conditions, not operands. (a) = 1 is refused, since the comparison inside
    // finds ) where it needs an operator.
    if (tok_.kind == Tok::kLParen) {
      // A parenthesis opens a condition.
      Nested level(*this);
      advance();
      Predicate p = disjunction();
      if (tok_.kind != Tok::kRParen) lex_.refuse();
      advance();
      return p;
    }
    count_comparison();
    Operand left = operand();
    if (keyword(tok_, "IS")) {
      if (left.column < 0) lex_.refuse();
      advance();
      bool negated = false;
      if (keyword(tok_, "NOT")) {
        negated = true;
        advance();
      }
      // NULL is accepted only after IS or IS NOT. In a = NULL it reaches column_of as a reserved
      // word and is refused.
      if (!keyword(tok_, "NULL")) lex_.refuse();
      advance();
      return negated ? is_not_null(left.column) : is_null(left.column);
    }
    if (tok_.kind != Tok::kOp) lex_.refuse();
    CompareOp op = to_op(tok_.text);
    advance();
    Operand right = operand();
    if (left.column >= 0 && right.column >= 0) {
      // Compares families, not exact kinds, so a Long column may be set against a Yes/No or an
      // auto-numbered one, but not against a text or a date.
      if (!same_family(left.column, right.column)) fail(kTypeMismatch);
      return compare_columns(left.column, op, right.column);
    }
    if (left.column < 0 && right.column < 0) lex_.refuse();
    if (left.column < 0) {
      // The column always goes to the left, and the operator is mirrored to keep the meaning: 5 <
      // [n] becomes [n] > 5.
      std::swap(left, right);
      op = flipped(op);
    }
    return compare(left.column, op, literal_for(left.column, right.literal));
  }

  Operand operand() {
    Operand o;
    switch (tok_.kind) {
      case Tok::kText:
      case Tok::kNumber:
      case Tok::kDate:
        o.literal = tok_;
        break;
      case Tok::kName:
        // Bare truth words are literals, so a column with such a name needs brackets. The token
        // stays a kName, which is how literal_for recognises it.
        if (!tok_.bracketed && (keyword(tok_, "YES") || keyword(tok_, "NO") || keyword(tok_, "TRUE") ||
                                keyword(tok_, "FALSE"))) {
          o.literal = tok_;
        } else {
          o.column = column_of(tok_);
        }
        break;
      default:
        lex_.refuse();
    }
    advance();
    return o;
  }

  static CompareOp to_op(const std::string& s) {
    if (s == "=") return CompareOp::kEq;
    if (s == "<>") return CompareOp::kNe;
    if (s == "<") return CompareOp::kLt;
    if (s == "<=") return CompareOp::kLe;
    if (s == ">") return CompareOp::kGt;
    // Lexer::op makes only six operators, so what remains is >=.
    return CompareOp::kGe;
  }

  // Swaps the sides of a comparison and does not negate it: < turns into >, not >=. Equality and
  // inequality read the same both ways.
  static CompareOp flipped(CompareOp op) {
    switch (op) {
      case CompareOp::kLt: return CompareOp::kGt;
      case CompareOp::kLe: return CompareOp::kGe;
      case CompareOp::kGt: return CompareOp::kLt;
      case CompareOp::kGe: return CompareOp::kLe;
      default: return op;
    }
  }

  enum class Family { kText, kNumber, kDate };
  Family family(int column) const {
    switch (table_.columns[static_cast<std::size_t>(column)].kind) {
      case ColumnKind::kText:
      case ColumnKind::kLongText: return Family::kText;
      case ColumnKind::kDateTime: return Family::kDate;
      default: return Family::kNumber;
    }
  }
  bool same_family(int a, int b) const { return family(a) == family(b); }

  // The column's kind decides, and nothing is converted between text, number and date. Only a
  // Yes/No column takes two forms: a truth word, or a number where anything but 0 is yes, so 5
  // gives yes. A Long column compared with YES is a type mismatch.
  Value literal_for(int column, const Token& lit) {
    ColumnKind kind = table_.columns[static_cast<std::size_t>(column)].kind;
    bool truth_word = lit.kind == Tok::kName;
    switch (kind) {
      case ColumnKind::kText:
      case ColumnKind::kLongText:
        if (lit.kind == Tok::kText) return Value{lit.text};
        break;
      case ColumnKind::kDateTime:
        if (lit.kind == Tok::kDate) return date_value(lit.date);
        break;
      case ColumnKind::kYesNo:
        if (truth_word) return yes_no_value(keyword(lit, "YES") || keyword(lit, "TRUE"));
        if (lit.kind == Tok::kNumber) return yes_no_value(lit.number != 0);
        break;
      case ColumnKind::kLong:
      case ColumnKind::kAutoId:
        if (lit.kind == Tok::kNumber) return long_value(lit.number);
        break;
    }
    fail(kTypeMismatch);
  }

  // A reference, as the lexer's text is a view: neither is copied, so both must outlive the
  // parser. The two functions below use it as a temporary within one call.
  const TableDef& table_;
  Lexer lex_;
  Token tok_;
  int nesting_ = 0;      // parentheses and NOTs open around the current token
  int comparisons_ = 0;  // comparisons and NULL tests so far
};

}  // namespace

Predicate parse_condition(const TableDef& table, std::string_view text) { return Parser(table, text).condition(); }

std::vector<SortKey> parse_sort(const TableDef& table, std::string_view text) { return Parser(table, text).sort(); }

}  // namespace ziriz::store
