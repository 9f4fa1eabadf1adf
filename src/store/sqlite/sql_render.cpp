// Predicate trees rendered as SQLite SQL, with the values bound.
#include "store/sqlite/sql_render.h"

#include <algorithm>
#include <variant>

#include "store/collation.h"
#include "store/schema.h"
#include "store/sqlite/folded_keys.h"

namespace ziriz::store::sqlite {
namespace {

bool is_text_kind(ColumnKind kind) { return kind == ColumnKind::kText || kind == ColumnKind::kLongText; }

void append_column(const TableDef& table, int column, std::string& sql) {
  sql += '"';
  sql += table.columns.at(static_cast<std::size_t>(column)).name;
  sql += '"';
}

// The operands of the chain of p's operator (AND or OR) that p heads, joined
// by the operator without parentheses of their own: SQLite's parser takes a
// flat chain of any length, but nested parentheses only about a hundred
// levels deep. Both operators are associative, so the grouping never mattered.
void render_chain(const TableDef& table, const Expr& p, std::string& sql, std::vector<Value>& binds,
                  const std::vector<bool>* keyed) {
  auto operand = [&](const Expr& side) {
    if (side.kind == p.kind) {
      render_chain(table, side, sql, binds, keyed);
    } else {
      render_predicate(table, side, sql, binds, keyed);
    }
  };
  operand(*p.left);
  sql += p.kind == Expr::Kind::kAnd ? " AND " : " OR ";
  operand(*p.right);
}

// The values of an OR chain whose every operand is an equality on one
// column that an index can search for a list of values: a column with a
// folded key compared with texts, or a column that holds no text compared
// with a value. False (values untouched or partly filled) otherwise.
bool equality_list(const TableDef& table, const Expr& p, const std::vector<bool>* keyed, int& column,
                   std::vector<const Value*>& values) {
  if (p.kind == Expr::Kind::kOr)
    return equality_list(table, *p.left, keyed, column, values) && equality_list(table, *p.right, keyed, column, values);
  if (p.kind != Expr::Kind::kCompare || p.op != CompareOp::kEq) return false;
  if (column >= 0 && p.column != column) return false;
  if (std::holds_alternative<std::monostate>(p.value)) return false;
  const bool text = std::holds_alternative<std::string>(p.value);
  const bool folded =
      keyed != nullptr ? (*keyed)[static_cast<std::size_t>(p.column)] : has_folded_key(table, p.column);
  if (text ? !folded : is_text_kind(table.columns.at(static_cast<std::size_t>(p.column)).kind))
    return false;
  column = p.column;
  values.push_back(&p.value);
  return true;
}

// The folded key's name, appended.
void append_key(const TableDef& table, int column, std::string& sql) {
  sql += '"';
  sql += table.columns.at(static_cast<std::size_t>(column)).name;
  sql += kFoldedKeySuffix;
  sql += '"';
}

}  // namespace

void render_predicate(const TableDef& table, const Expr& p, std::string& sql, std::vector<Value>& binds,
                      const std::vector<bool>* keyed) {
  auto folded = [&](int column) {
    return keyed != nullptr ? (*keyed)[static_cast<std::size_t>(column)] : has_folded_key(table, column);
  };
  switch (p.kind) {
    case Expr::Kind::kCompare: {
      ColumnKind kind = table.columns.at(static_cast<std::size_t>(p.column)).kind;
      const std::string* text = std::get_if<std::string>(&p.value);
      if (text != nullptr && folded(p.column)) {
        // The folded bytes compare as the store compares texts, and an index
        // of the key finds them.
        sql += '(';
        append_key(table, p.column, sql);
        sql += sql_operator(p.op);
        sql += "?)";
        binds.emplace_back(fold_text(*text));
        return;
      }
      sql += '(';
      if (is_text_kind(kind) && text != nullptr && p.op != CompareOp::kNe) {
        // A range: a byte-wise bound that an ordinary index can serve, with
        // the collation deciding within it.
        bool lower = p.op == CompareOp::kGe || p.op == CompareOp::kGt;
        append_column(table, p.column, sql);
        sql += lower ? " >= ? AND " : " < ? AND ";
        binds.emplace_back(lower ? lowest_equal_text(*text) : byte_bound_above(*text));
      }
      append_column(table, p.column, sql);
      sql += sql_operator(p.op);
      sql += '?';
      if (is_text_kind(kind)) {
        sql += " COLLATE ";
        sql += kTextCollation;
      }
      sql += ')';
      binds.push_back(p.value);
      return;
    }
    case Expr::Kind::kCompareColumns: {
      ColumnKind kind = table.columns.at(static_cast<std::size_t>(p.column)).kind;
      sql += '(';
      append_column(table, p.column, sql);
      sql += sql_operator(p.op);
      append_column(table, p.other_column, sql);
      if (is_text_kind(kind)) {
        sql += " COLLATE ";
        sql += kTextCollation;
      }
      sql += ')';
      return;
    }
    case Expr::Kind::kIsNull:
    case Expr::Kind::kIsNotNull:
      sql += '(';
      if (folded(p.column)) {
        // A key is without value exactly where its column is (once the keys
        // that writers outside the store left empty are filled, as for any
        // search by key): the key's index answers without reading the row.
        append_key(table, p.column, sql);
      } else {
        append_column(table, p.column, sql);
      }
      sql += p.kind == Expr::Kind::kIsNull ? " IS NULL)" : " IS NOT NULL)";
      return;
    case Expr::Kind::kOr: {
      // Equalities of one column as one IN list: the same rows (an operand
      // without value is never equal to anything, in either form), and
      // SQLite searches one index for the list, in the index's order, where
      // it would gather the rows of each equality apart and sort their union.
      int column = -1;
      std::vector<const Value*> values;
      if (equality_list(table, p, keyed, column, values)) {
        const bool folded = std::holds_alternative<std::string>(*values.front());
        sql += '(';
        if (folded)
          append_key(table, column, sql);
        else
          append_column(table, column, sql);
        sql += " IN (";
        for (std::size_t i = 0; i < values.size(); ++i) {
          sql += i == 0 ? "?" : ", ?";
          if (folded)
            binds.emplace_back(fold_text(std::get<std::string>(*values[i])));
          else
            binds.push_back(*values[i]);
        }
        sql += "))";
        return;
      }
      sql += '(';
      render_chain(table, p, sql, binds, keyed);
      sql += ')';
      return;
    }
    case Expr::Kind::kAnd:
      sql += '(';
      render_chain(table, p, sql, binds, keyed);
      sql += ')';
      return;
    case Expr::Kind::kNot:
      sql += "(NOT ";
      render_predicate(table, *p.left, sql, binds, keyed);
      sql += ')';
      return;
    case Expr::Kind::kConstant:
      sql += std::get<int64_t>(p.value) != 0 ? "(1)" : "(0)";
      return;
    case Expr::Kind::kHoldsLine:
      sql += '(';
      sql += kHoldsLineFunction;
      sql += '(';
      append_column(table, p.column, sql);
      sql += ", ?))";
      binds.push_back(p.value);
      return;
  }
}

bool equality_values(const TableDef& table, const Expr& p, const std::vector<bool>* keyed, int& column,
                     std::vector<Value>& values) {
  column = -1;
  std::vector<const Value*> list;
  if (p.kind != Expr::Kind::kOr || !equality_list(table, p, keyed, column, list)) return false;
  values.clear();
  for (const Value* v : list) {
    Value bound = std::holds_alternative<std::string>(*v) ? Value{fold_text(std::get<std::string>(*v))} : *v;
    if (std::find(values.begin(), values.end(), bound) == values.end()) values.push_back(std::move(bound));
  }
  return true;
}

std::string sort_expression(const TableDef& table, int column) {
  const ColumnDef& c = table.columns.at(static_cast<std::size_t>(column));
  if (has_folded_key(table, column)) return "\"" + folded_key_name(c) + "\"";
  std::string sql = "\"" + std::string(c.name) + "\"";
  if (is_text_kind(c.kind)) sql += std::string(" COLLATE ") + kTextCollation;
  return sql;
}

}  // namespace ziriz::store::sqlite
