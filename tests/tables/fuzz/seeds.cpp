// Seeds of the tables' fuzz programs: table and index files that the library stored (three
// tables with numeric and text indexes, unique and not) for the loaders, and a stream of every
// value form the library writes for the value reader.
#include <cstdio>
#include <cstdlib>
#include <string>

#include "fuzz_harness.h"
#include "support/fuzz_seeds.h"

namespace {

// The file forms of `values`, one after the other, as DBF_Value::Write puts them.
fuzzseeds::Bytes Written(const std::vector<DBF_Value>& values) {
  char* out = nullptr;
  size_t size = 0;
  std::FILE* stream = open_memstream(&out, &size);
  for (const DBF_Value& v : values) v.Write(stream);
  std::fclose(stream);
  fuzzseeds::Bytes bytes(out, out + size);
  std::free(out);
  return bytes;
}

}  // namespace

int main(int argc, char** argv) {
  fuzzseeds::Writer w(argc, argv);
  testsupport::TempEnv env;
  int n = 0;
  for (const auto& seed : tablefuzz::TableSeeds(env.dir()))
    w.Put("tables_fuzz_tables", "stored-" + std::to_string(n++), seed, tablefuzz::LoadTables(seed.data(), seed.size(), env.dir()));

  // Every type, numbers at the edges of their ranges, texts and bytes short and long.
  std::vector<DBF_Value> all;
  for (int type = DBF_FT_NULL; type <= DBF_FT_BINARY; ++type)
    all.emplace_back(static_cast<DBF_FieldType>(type), type == DBF_FT_TEXT || type == DBF_FT_BINARY ? 5 : 8);
  all.emplace_back(uint32_t{0xFFFFFFFFu});
  all.emplace_back(int32_t{-2147483647 - 1});
  all.emplace_back(-0.5);
  all.emplace_back("Corvane Stinger GT");
  const std::string longText(300, 'x');
  all.emplace_back(longText.c_str());
  const uint8_t bytes[] = {0, 1, 2, 0xFF, 0x7F};
  all.emplace_back(bytes, sizeof bytes);
  DBF_Value small(DBF_FT_SHORT, 0);
  small.SetLong(-300);
  all.push_back(small);
  const fuzzseeds::Bytes forms = Written(all);
  w.Put("tables_fuzz_value", "every-form", forms, tablefuzz::ReadValues(forms.data(), forms.size()) == static_cast<int>(all.size()));
  const fuzzseeds::Bytes texts = Written({DBF_Value("abc"), DBF_Value("ab"), DBF_Value(uint32_t{7})});
  w.Put("tables_fuzz_value", "texts", texts, tablefuzz::ReadValues(texts.data(), texts.size()) == 3);
  return w.Finish();
}
