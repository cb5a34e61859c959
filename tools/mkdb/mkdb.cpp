// mkdb SOURCE_DIR OUTPUT: builds the shipped local database from its sources: schema.sql (the
// tables), queries.sql (the saved queries, each checked to compile against the schema), catalog.txt
// (the demo catalogue as row tables, see LoadTables) and seed.sql (the demo player's rows). The file
// is built beside OUTPUT and moved over it only when complete.
#include <sqlite3.h>

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "host/dao.h"

namespace fs = std::filesystem;

namespace {

// One saved query on its way from ParseQueries to AddQuery. Each parameter is a pair of its name
// and the type code from host::dao::ParamTypeFromName, and its index in the vector becomes the
// stored Position, so the declared order matters.
struct Query {
  std::string name;
  std::vector<std::pair<std::string, int>> params;
  std::string sql;
};

std::string ReadText(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

std::string Trim(const std::string& s) {
  size_t a = 0, b = s.size();
  while (a < b && std::isspace(static_cast<unsigned char>(s[a]))) ++a;
  while (b > a && std::isspace(static_cast<unsigned char>(s[b - 1]))) --b;
  return s.substr(a, b - a);
}

// "-- @query Name (A LONG, B TEXT)" blocks; false with a message on a malformed one.
bool ParseQueries(const std::string& text, std::vector<Query>* out) {
  std::istringstream in(text);
  std::string line;
  Query* cur = nullptr;
  int lineNo = 0;
  while (std::getline(in, line)) {
    ++lineNo;
    const std::string tag = "-- @query ";
    // The tag counts only at the very start of a line. An indented one is taken as SQL text, or
    // ignored if no query is open yet.
    if (line.compare(0, tag.size(), tag) == 0) {
      std::string head = line.substr(tag.size());
      size_t open = head.find('('), close = head.rfind(')');
      if (open == std::string::npos || close == std::string::npos || close < open) {
        std::fprintf(stderr, "mkdb: queries.sql:%d: expected Name (params)\n", lineNo);
        return false;
      }
      out->push_back({Trim(head.substr(0, open)), {}, {}});
      // The pointer goes into a vector that may move its elements when it grows, so it is set
      // again after each push_back and must not be kept across one.
      cur = &out->back();
      std::stringstream params(head.substr(open + 1, close - open - 1));
      std::string p;
      while (std::getline(params, p, ',')) {
        p = Trim(p);
        // Empty pieces are skipped, so "Name ()" declares a query without parameters.
        if (p.empty()) continue;
        size_t sp = p.find(' ');
        // The first blank splits name from type: "A LONG" gives "A" and the code for LONG. Without
        // a blank the type is 0, the same value that marks an unknown type, so both end in the
        // error below.
        int type = sp == std::string::npos ? 0 : host::dao::ParamTypeFromName(Trim(p.substr(sp + 1)));
        if (!type) {
          std::fprintf(stderr, "mkdb: queries.sql:%d: bad parameter '%s'\n", lineNo, p.c_str());
          return false;
        }
        cur->params.emplace_back(p.substr(0, sp), type);
      }
      continue;
    }
    // Text before the first tag belongs to no query and is dropped, as are lines that begin with
    // "--". A comment further along a line stays in the stored SQL.
    if (!cur || line.compare(0, 2, "--") == 0) continue;
    cur->sql += line + "\n";
  }
  for (Query& q : *out) q.sql = Trim(q.sql);
  return true;
}

// Runs all the statements in the text and stops at the first error. The message is allocated by
// SQLite and has to go back through sqlite3_free.
bool Exec(sqlite3* db, const std::string& sql, const char* what) {
  char* err = nullptr;
  if (sqlite3_exec(db, sql.c_str(), nullptr, nullptr, &err) != SQLITE_OK) {
    std::fprintf(stderr, "mkdb: %s: %s\n", what, err ? err : "failed");
    sqlite3_free(err);
    return false;
  }
  return true;
}

// Compiles the query, compares its parameters with the declared ones, then stores one SavedQuery
// row and one SavedQueryParam row per parameter. The schema must already be in place, both for the
// compile and for these two tables.
bool AddQuery(sqlite3* db, const Query& q) {
  sqlite3_stmt* check = nullptr;
  if (sqlite3_prepare_v2(db, q.sql.c_str(), -1, &check, nullptr) != SQLITE_OK) {
    std::fprintf(stderr, "mkdb: query %s: %s\n", q.name.c_str(), sqlite3_errmsg(db));
    return false;
  }
  // This is the highest parameter index, not the number of uses: a query that uses ?1 twice and ?2
  // once has 2 slots and needs two declared parameters.
  int slots = sqlite3_bind_parameter_count(check);
  sqlite3_finalize(check);
  if (slots != static_cast<int>(q.params.size())) {
    std::fprintf(stderr, "mkdb: query %s: %d parameters declared, %d used\n", q.name.c_str(),
                 static_cast<int>(q.params.size()), slots);
    return false;
  }
  sqlite3_stmt* ins = nullptr;
  sqlite3_prepare_v2(db, "INSERT INTO SavedQuery (Name, SqlText) VALUES (?1, ?2)", -1, &ins, nullptr);
  sqlite3_bind_text(ins, 1, q.name.c_str(), -1, SQLITE_TRANSIENT);
  sqlite3_bind_text(ins, 2, q.sql.c_str(), -1, SQLITE_TRANSIENT);
  bool ok = sqlite3_step(ins) == SQLITE_DONE;
  sqlite3_finalize(ins);
  for (size_t i = 0; ok && i < q.params.size(); ++i) {
    sqlite3_prepare_v2(db, "INSERT INTO SavedQueryParam (QueryName, Position, Name, Type) VALUES (?1, ?2, ?3, ?4)", -1,
                       &ins, nullptr);
    sqlite3_bind_text(ins, 1, q.name.c_str(), -1, SQLITE_TRANSIENT);
    // Positions are stored from 0, while SQLite's own bind indexes start at 1.
    sqlite3_bind_int(ins, 2, static_cast<int>(i));
    sqlite3_bind_text(ins, 3, q.params[i].first.c_str(), -1, SQLITE_TRANSIENT);
    sqlite3_bind_int(ins, 4, q.params[i].second);
    ok = sqlite3_step(ins) == SQLITE_DONE;
    sqlite3_finalize(ins);
  }
  if (!ok) std::fprintf(stderr, "mkdb: query %s: %s\n", q.name.c_str(), sqlite3_errmsg(db));
  return ok;
}

// Table and column names can't be bound as parameters, so LoadTables puts them straight into the
// SQL text. This test keeps them to letters, digits and underscores.
bool IsName(const std::string& s) {
  if (s.empty()) return false;
  for (char c : s)
    if (!std::isalnum(static_cast<unsigned char>(c)) && c != '_') return false;
  return true;
}

struct Token {
  std::string name;  // set by Name=value
  std::string value;
  // Set when any part of the value was in quotes. It makes BindValue keep "-" or "12" as text.
  bool quoted = false;
};

// Splits a row line into tokens: blanks separate, "double quotes" keep a text whole (also after
// Name=); false on an unclosed quote.
bool Tokens(const std::string& line, std::vector<Token>* out) {
  size_t i = 0;
  while (i < line.size()) {
    while (i < line.size() && std::isspace(static_cast<unsigned char>(line[i]))) ++i;
    // A '#' starts a comment only where a token would begin, so a#b stays one value.
    if (i >= line.size() || line[i] == '#') break;
    Token token;
    size_t name = i;
    while (name < line.size() && (std::isalnum(static_cast<unsigned char>(line[name])) || line[name] == '_')) ++name;
    // The part before '=' is a name only if it is made of name characters and not empty. Otherwise
    // i stays put and the whole token, '=' included, is read as a plain value.
    if (name > i && name < line.size() && line[name] == '=') {
      token.name = line.substr(i, name - i);
      i = name + 1;
    }
    // Quoted and bare pieces join until a blank outside quotes: Title="Red car" gives the name
    // Title and the value Red car.
    while (i < line.size() && !std::isspace(static_cast<unsigned char>(line[i]))) {
      if (line[i] == '"') {
        size_t end = line.find('"', i + 1);
        if (end == std::string::npos) return false;
        token.value += line.substr(i + 1, end - i - 1);
        token.quoted = true;
        i = end + 1;
      } else {
        token.value += line[i++];
      }
    }
    out->push_back(token);
  }
  return true;
}

// Binds a row value: "-" is NULL, a whole number an integer, another number a real, else text;
// a quoted value is always text.
void BindValue(sqlite3_stmt* st, int at, const std::string& v, bool quoted) {
  if (!quoted && v == "-") {
    sqlite3_bind_null(st, at);
    return;
  }
  if (!quoted && !v.empty()) {
    char* end = nullptr;
    long long i = std::strtoll(v.c_str(), &end, 10);
    // A number counts only if it uses up the whole value: 12 is bound as an integer, 1.5 stops
    // strtoll at the dot and becomes a real, and 12ab stops both and stays text. Values such as
    // 007 or 0x10 must be quoted to keep their spelling.
    if (*end == '\0') {
      sqlite3_bind_int64(st, at, i);
      return;
    }
    double d = std::strtod(v.c_str(), &end);
    if (*end == '\0') {
      sqlite3_bind_double(st, at, d);
      return;
    }
  }
  sqlite3_bind_text(st, at, v.c_str(), -1, SQLITE_TRANSIENT);
}

// Row tables: "[Table]" opens a table, "columns A B C" names the columns that plain values fill in
// order (a last name ending in '*', such as Val*, takes every further value as Val1, Val2 ...), and
// every other line is a row. A value "Name=value" sets a column by name. '#' starts a comment; a line
// ending in '\' goes on in the next one.
bool LoadTables(sqlite3* db, const std::string& text, const char* file) {
  std::istringstream in(text);
  std::string line, table;
  std::vector<std::string> columns;
  int lineNo = 0;
  auto fail = [&](const char* what) {
    std::fprintf(stderr, "mkdb: %s:%d: %s\n", file, lineNo, what);
    return false;
  };
  while (std::getline(in, line)) {
    ++lineNo;
    // Lines are joined before the comment test below, so a comment ending in '\' takes the next
    // line with it. Errors then name the last line joined.
    while (!line.empty() && line.back() == '\\') {
      std::string more;
      if (!std::getline(in, more)) break;
      ++lineNo;
      line.pop_back();
      line += " " + more;
    }
    std::string t = Trim(line);
    if (t.empty() || t[0] == '#') continue;
    if (t.front() == '[') {
      if (t.back() != ']' || !IsName(table = t.substr(1, t.size() - 2))) return fail("expected [Table]");
      // Columns belong to one table. After a new [Table], plain values need a new columns line,
      // while Name=value works without one.
      columns.clear();
      continue;
    }
    std::vector<Token> tokens;
    if (!Tokens(t, &tokens)) return fail("unclosed quote");
    // The line is neither blank nor a comment here, so there is at least one token. The name test
    // lets a row start with X=columns.
    if (tokens[0].value == "columns" && tokens[0].name.empty()) {
      columns.clear();
      for (size_t i = 1; i < tokens.size(); ++i) {
        std::string name = tokens[i].value;
        columns.push_back(name);
        // The star is taken off only for the check and only on the last column. Anywhere else it
        // fails IsName.
        if (i + 1 == tokens.size() && !name.empty() && name.back() == '*') name.pop_back();
        if (!IsName(name)) return fail("bad column name");
      }
      continue;
    }
    if (table.empty()) return fail("a row before any [Table]");
    std::vector<std::string> names;
    size_t next = 0, starred = 0;
    for (Token& token : tokens) {
      if (!token.name.empty()) {
        names.push_back(token.name);
      } else if (next < columns.size()) {
        std::string c = columns[next];
        // The starred column never advances next, so it takes all the remaining plain values. With
        // "columns Id Val*", the row "7 10 20" fills Id, Val1 and Val2. Named values leave next
        // alone and may stand anywhere in the row.
        if (next + 1 == columns.size() && c.back() == '*') {
          c.pop_back();
          c += std::to_string(++starred);
        } else {
          ++next;
        }
        names.push_back(c);
      } else {
        return fail("more values than columns");
      }
    }
    std::string sql = "INSERT INTO " + table + " (";
    for (size_t i = 0; i < names.size(); ++i) sql += (i ? ", " : "") + names[i];
    sql += ") VALUES (";
    for (size_t i = 0; i < names.size(); ++i) sql += i ? ", ?" : "?";
    sql += ")";
    sqlite3_stmt* st = nullptr;
    if (sqlite3_prepare_v2(db, sql.c_str(), -1, &st, nullptr) != SQLITE_OK) return fail(sqlite3_errmsg(db));
    // There is one name per token in the same order, so token i goes to parameter i + 1.
    for (size_t i = 0; i < tokens.size(); ++i)
      BindValue(st, static_cast<int>(i + 1), tokens[i].value, tokens[i].quoted);
    const bool ok = sqlite3_step(st) == SQLITE_DONE;
    sqlite3_finalize(st);
    if (!ok) return fail(sqlite3_errmsg(db));
  }
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: mkdb SOURCE_DIR OUTPUT\n");
    return 2;
  }
  fs::path src = argv[1];
  fs::path out = argv[2];
  std::error_code ec;
  // The result is ignored because a bare file name has an empty parent path, which is no reason to
  // stop.
  fs::create_directories(out.parent_path(), ec);
  fs::path tmp = out;
  tmp += ".new";
  // A file left by an interrupted run would already hold tables and rows, so building starts
  // without it.
  fs::remove(tmp, ec);
  std::vector<Query> queries;
  if (!ParseQueries(ReadText(src / "queries.sql"), &queries)) return 1;
  sqlite3* db = nullptr;
  if (sqlite3_open(tmp.c_str(), &db) != SQLITE_OK) {
    std::fprintf(stderr, "mkdb: cannot create %s\n", tmp.c_str());
    return 1;
  }
  bool ok = Exec(db, "PRAGMA journal_mode = DELETE; BEGIN;", "begin") &&
            Exec(db, ReadText(src / "schema.sql"), "schema.sql");
  // Queries go in after the schema they compile against. The catalogue and then the seed rows
  // follow.
  for (size_t i = 0; ok && i < queries.size(); ++i) ok = AddQuery(db, queries[i]);
  ok = ok && LoadTables(db, ReadText(src / "catalog.txt"), "catalog.txt") &&
       Exec(db, ReadText(src / "seed.sql"), "seed.sql") && Exec(db, "COMMIT;", "commit");
  // The database is closed before its file is removed or renamed, as SQLite must no longer be
  // using it.
  sqlite3_close(db);
  if (!ok) {
    fs::remove(tmp, ec);
    return 1;
  }
  // The new file lies in the same directory as the output, so this is a plain rename. Until it
  // happens, an existing output is left as it was.
  fs::rename(tmp, out, ec);
  if (ec) {
    std::fprintf(stderr, "mkdb: cannot write %s: %s\n", out.c_str(), ec.message().c_str());
    return 1;
  }
  return 0;
}
