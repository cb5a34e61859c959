// mkdb SOURCE_DIR OUTPUT: builds the shipped local database from its SQL sources: schema.sql (the
// tables), queries.sql (the saved queries, each checked to compile against the schema) and seed.sql
// (the demo rows). The file is built beside OUTPUT and moved over it only when complete.
#include <sqlite3.h>

#include <cctype>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "host/dao.h"

namespace fs = std::filesystem;

namespace {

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
    if (line.compare(0, tag.size(), tag) == 0) {
      std::string head = line.substr(tag.size());
      size_t open = head.find('('), close = head.rfind(')');
      if (open == std::string::npos || close == std::string::npos || close < open) {
        std::fprintf(stderr, "mkdb: queries.sql:%d: expected Name (params)\n", lineNo);
        return false;
      }
      out->push_back({Trim(head.substr(0, open)), {}, {}});
      cur = &out->back();
      std::stringstream params(head.substr(open + 1, close - open - 1));
      std::string p;
      while (std::getline(params, p, ',')) {
        p = Trim(p);
        if (p.empty()) continue;
        size_t sp = p.find(' ');
        int type = sp == std::string::npos ? 0 : host::dao::ParamTypeFromName(Trim(p.substr(sp + 1)));
        if (!type) {
          std::fprintf(stderr, "mkdb: queries.sql:%d: bad parameter '%s'\n", lineNo, p.c_str());
          return false;
        }
        cur->params.emplace_back(p.substr(0, sp), type);
      }
      continue;
    }
    if (!cur || line.compare(0, 2, "--") == 0) continue;
    cur->sql += line + "\n";
  }
  for (Query& q : *out) q.sql = Trim(q.sql);
  return true;
}

bool Exec(sqlite3* db, const std::string& sql, const char* what) {
  char* err = nullptr;
  if (sqlite3_exec(db, sql.c_str(), nullptr, nullptr, &err) != SQLITE_OK) {
    std::fprintf(stderr, "mkdb: %s: %s\n", what, err ? err : "failed");
    sqlite3_free(err);
    return false;
  }
  return true;
}

bool AddQuery(sqlite3* db, const Query& q) {
  sqlite3_stmt* check = nullptr;
  if (sqlite3_prepare_v2(db, q.sql.c_str(), -1, &check, nullptr) != SQLITE_OK) {
    std::fprintf(stderr, "mkdb: query %s: %s\n", q.name.c_str(), sqlite3_errmsg(db));
    return false;
  }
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
    sqlite3_bind_int(ins, 2, static_cast<int>(i));
    sqlite3_bind_text(ins, 3, q.params[i].first.c_str(), -1, SQLITE_TRANSIENT);
    sqlite3_bind_int(ins, 4, q.params[i].second);
    ok = sqlite3_step(ins) == SQLITE_DONE;
    sqlite3_finalize(ins);
  }
  if (!ok) std::fprintf(stderr, "mkdb: query %s: %s\n", q.name.c_str(), sqlite3_errmsg(db));
  return ok;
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
  fs::create_directories(out.parent_path(), ec);
  fs::path tmp = out;
  tmp += ".new";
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
  for (size_t i = 0; ok && i < queries.size(); ++i) ok = AddQuery(db, queries[i]);
  ok = ok && Exec(db, ReadText(src / "seed.sql"), "seed.sql") && Exec(db, "COMMIT;", "commit");
  sqlite3_close(db);
  if (!ok) {
    fs::remove(tmp, ec);
    return 1;
  }
  fs::rename(tmp, out, ec);
  if (ec) {
    std::fprintf(stderr, "mkdb: cannot write %s: %s\n", out.c_str(), ec.message().c_str());
    return 1;
  }
  return 0;
}
