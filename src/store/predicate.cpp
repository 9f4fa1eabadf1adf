/*
 * Builds immutable filter trees and applies the line rule to plain text. Each builder fills the
 * fields its kind uses and passes the node to make, which shares it as const, so one subtree can
 * serve several trees.
 */
#include "store/predicate.h"

#include "base/sjis.h"

namespace ziriz::store {
namespace {

Predicate make(Expr e) { return std::make_shared<const Expr>(std::move(e)); }

}  // namespace

Predicate compare(int column, CompareOp op, Value value) {
  Expr e;
  e.kind = Expr::Kind::kCompare;
  e.column = column;
  e.op = op;
  e.value = std::move(value);
  return make(std::move(e));
}

Predicate compare_columns(int column, CompareOp op, int other_column) {
  Expr e;
  e.kind = Expr::Kind::kCompareColumns;
  e.column = column;
  e.op = op;
  e.other_column = other_column;
  return make(std::move(e));
}

Predicate is_null(int column) {
  Expr e;
  e.kind = Expr::Kind::kIsNull;
  e.column = column;
  return make(std::move(e));
}

Predicate is_not_null(int column) {
  Expr e;
  e.kind = Expr::Kind::kIsNotNull;
  e.column = column;
  return make(std::move(e));
}

Predicate both(Predicate a, Predicate b) {
  if (!a) return b;
  if (!b) return a;
  Expr e;
  e.kind = Expr::Kind::kAnd;
  e.left = std::move(a);
  e.right = std::move(b);
  return make(std::move(e));
}

// Null means an absent operand here, not a condition true for every row: either(null, p) is p, and
// two nulls give null.
Predicate either(Predicate a, Predicate b) {
  if (!a) return b;
  if (!b) return a;
  Expr e;
  e.kind = Expr::Kind::kOr;
  e.left = std::move(a);
  e.right = std::move(b);
  return make(std::move(e));
}

Predicate negate(Predicate a) {
  Expr e;
  e.kind = Expr::Kind::kNot;
  e.left = std::move(a);
  return make(std::move(e));
}

Predicate constant(bool truth) {
  Expr e;
  e.kind = Expr::Kind::kConstant;
  e.value = int64_t{truth ? 1 : 0};
  return make(std::move(e));
}

Predicate holds_line(int column, std::string_view line) {
  Expr e;
  e.kind = Expr::Kind::kHoldsLine;
  e.column = column;
  // Copied, so the tree does not depend on the caller's buffer.
  e.value = std::string(line);
  return make(std::move(e));
}

bool text_holds_line(std::string_view text, std::string_view line) {
  constexpr std::string_view kCrLf = "\r\n";
  std::string key = std::string(line) + std::string(kCrLf);
  std::string lines(text);
  // The size test keeps size() - 2 from wrapping on shorter texts. An empty text becomes one empty
  // line.
  if (lines.size() < 2 || lines.compare(lines.size() - 2, 2, kCrLf) != 0) lines += kCrLf;
  // In Shift-JIS a trail byte can equal an ASCII letter, so a plain byte search could match inside
  // a character.
  return find_on_boundary(lines, key) != std::string_view::npos;
}

}  // namespace ziriz::store
