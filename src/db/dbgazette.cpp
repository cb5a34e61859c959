/*
 * Finds the newest issue file in the gazette folder, parses it line by line into one static issue,
 * expands each section's page layout into a list of cells, and then links the articles of the
 * current language into a list. A load replaces both, so pointers handed out before it then show
 * new contents or, for articles, freed memory. The language prefix must be set before the load, as
 * it picks headlines, captions and the article folder. The Db functions wrap this state and answer
 * 3 while the service mode is closed or local. Nothing is locked.
 */
#include "db/dbgazette.h"

#include "db/dbcode.h"
#include "host/msgbox.h"
#include "platform/file.h"
#include "platform/hlsfile.h"
#include "shell/amf.h"
#include "shell/krvpc.h"
#include "shell/paths.h"
#include "shell/textsys.h"

#include <strings.h>

#include <cctype>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>

AMF_MODULE();

namespace {

constexpr int kSavePath = 1;  // the install folder's "SaveData\"
// Printed in parentheses in the bad-section report; being fixed, it does not follow changes to
// this source.
constexpr int kBadSectionLine = 744;

// The id ties a section to its articles: an issue's NAME line is matched against name, an
// article's file name against shortName.
struct SectionRow {
  int id;
  const char* name;
  const char* shortName;
  const char* title;
};
constexpr SectionRow kSections[] = {
    {1, "FRONTPAGE", "FRO", "Headline News"}, {2, "SPORTS", "SPO", "Sports Scene"},
    {3, "STREET", "STR", "Street Scene"},     {4, "TECHNOLOGY", "TEC", "Technology"},
    {5, "EDITORIALS", "EDI", "Editorials"},   {6, "BUSINESS", "BUS", "Classifieds"},
};

struct WeatherRow {
  int id;
  const char* name;
  const char* textKey;
};
// Searched from the front, so the order of the ids does not matter.
constexpr WeatherRow kWeather[] = {
    {1, "Cloudy", "kTxtGazCloudy"},           {2, "Clear", "kTxtGazClear"}, {3, "Hot", "kTxtGazHot"},
    {4, "PartlySunny", "kTxtGazPartlySunny"}, {7, "PartlyCloudy", "kTxtGazPartlyCloudy"},
    {5, "Rain", "kTxtGazRain"},               {6, "Snow", "kTxtGazSnow"},
};
constexpr const char* kUnknownWeather = "[unknown WeatherType num]";
constexpr const char* kUnknownSection = "-Uknown Section-";

// Nine cells row by row after the number and the count of article cells. A double picture (5) is
// followed by a 0 in the same row, the column it also covers, for which BuildCells adds nothing.
constexpr GazetteLayout kLayouts[] = {
    {1, 6, {2, 5, 0, 2, 2, 2, 4, 2, 2}}, {2, 6, {2, 2, 4, 2, 2, 2, 5, 0, 2}}, {3, 6, {4, 2, 2, 2, 2, 2, 2, 5, 0}},
    {4, 6, {5, 0, 2, 2, 2, 2, 2, 2, 4}}, {5, 5, {2, 5, 0, 2, 2, 2, 5, 0, 2}}, {6, 7, {2, 2, 2, 5, 0, 2, 2, 2, 2}},
    {7, 7, {2, 2, 2, 2, 5, 0, 2, 2, 2}},
};

GazetteIssue gIssue;
// Owns its nodes and their texts; Gazette_FreeArticles releases both.
GazetteArticle* gArticles = nullptr;
char gPrefix[4] = "ENG";

// What the reader knows of the current line's place in the file.
struct ReadState {
  int section = -1;  // index of the current section, none before the first [Section]
  int picture = -1;  // the current section's current picture, none after a block header
  // Pictures taken so far per section; unlike `picture`, a block header does not reset it.
  int pictures[kGazetteSections] = {};
};

// Cuts to size - 1 bytes and always terminates; size must not be 0. A 5-byte field thus keeps 4
// characters.
void CopyCut(char* dest, size_t size, const char* src) {
  const size_t n = strnlen(src, size - 1);
  std::memcpy(dest, src, n);
  dest[n] = '\0';
}

bool StartsWithNoCase(const char* text, const char* word) { return strncasecmp(text, word, std::strlen(word)) == 0; }

// A whole decimal (leading blanks and a sign allowed); false when there is none or it does not fit.
bool ParseDecimal(const char* text, int32_t* out) {
  char* end = nullptr;
  // strtol sets errno only on failure, so an old ERANGE has to be cleared first.
  errno = 0;
  const long v = std::strtol(text, &end, 10);
  // Parsing stops at the first character that is no digit, so "75F" gives 75. On false *out keeps
  // its value, and SetDecimal relies on that to leave a field as it was.
  if (end == text || errno == ERANGE || v < INT32_MIN || v > INT32_MAX) return false;
  *out = static_cast<int32_t>(v);
  return true;
}

GazetteSection* Current(ReadState& rs) { return rs.section >= 0 ? &gIssue.sections[rs.section] : nullptr; }

int SetDecimal(const char* value, int32_t* field) { return ParseDecimal(value, field) ? 1 : 3; }

int AddPicture(ReadState& rs, const char* value, int32_t kind) {
  GazetteSection* s = Current(rs);
  if (!s || rs.pictures[rs.section] >= kGazettePictures) return 3;  // no place for it
  // The new slot becomes the current picture, the one a later caption line is stored with.
  rs.picture = rs.pictures[rs.section]++;
  GazettePicture& p = s->pictures[rs.picture];
  p = GazettePicture{};
  p.kind = kind;
  // Only the first comma splits: "ab,cd,ef" gives before "ab" and after "cd,ef". Without a comma
  // the whole value goes to `after`.
  if (const char* comma = std::strchr(value, ',')) {
    const std::string before(value, comma);
    CopyCut(p.before, sizeof p.before, before.c_str());
    CopyCut(p.after, sizeof p.after, comma + 1);
  } else {
    CopyCut(p.after, sizeof p.after, value);
  }
  return 1;
}

// One "key=value" line, in the order the keys are tried; 1, or 3 for a line nothing takes.
int HandleKey(ReadState& rs, const char* key, const char* value) {
  // Null before the first [Section]; the header keys further down work without it, the section
  // keys refuse.
  GazetteSection* s = Current(rs);
  if (strcasecmp(key, "NAME") == 0) {
    // An unknown name leaves the id at 0 and falls through to the later tests.
    // DbGazetteGetSections stops counting at such a section.
    if (const int id = Gazette_SectionIdOfName(value); id && s) {
      s->id = id;
      CopyCut(s->title, sizeof s->title, Gazette_SectionTitle(id));
      return 1;
    }
  }
  // A line such as "ENG=..." replaces the standard title that NAME set, so it has to come after
  // NAME in the file to win.
  if (strcasecmp(key, gPrefix) == 0) {
    if (!s) return 3;
    CopyCut(s->title, sizeof s->title, value);
    return 1;
  }
  // The length test (14 characters) also makes key + 4 valid. The digit is not read: headlines
  // fill the slots in file order, so "ENG HEADLINE 3" coming first lands in slot 0.
  if (std::strlen(key) == std::strlen("ENG HEADLINE 1") && strncasecmp(key + 4, "HEADLINE", 8) == 0) {
    // Another language's headline, or a fourth, is ignored.
    if (!s || strncasecmp(key, gPrefix, 3) != 0 || s->headlineCount >= kGazetteHeadlines) return 3;
    CopyCut(s->headlines[s->headlineCount++], kGazetteTextSize, value);
    return 1;
  }
  GazetteHeader& h = gIssue.header;
  // From here on only the start of the key counts, so "MONTH" is taken by MON.
  if (StartsWithNoCase(key, "CIRCULATION")) return SetDecimal(value, &h.circulation);
  if (StartsWithNoCase(key, "WEATHER")) {
    h.weather = Gazette_WeatherIdOfName(value);
    // The text is looked up once, at load, and copied.
    CopyCut(h.weatherText, sizeof h.weatherText, Gazette_WeatherText(h.weather));
    return 1;
  }
  if (StartsWithNoCase(key, "HIGHTEMP")) return SetDecimal(value, &h.highTemp);
  if (StartsWithNoCase(key, "LOWTEMP")) return SetDecimal(value, &h.lowTemp);
  if (StartsWithNoCase(key, "DAY")) return SetDecimal(value, &h.day);
  if (StartsWithNoCase(key, "MON")) return SetDecimal(value, &h.month);
  if (StartsWithNoCase(key, "YEAR")) return SetDecimal(value, &h.year);
  if (StartsWithNoCase(key, "LAYOUTNUMBER")) {
    int32_t layout = 0;
    if (!s || !ParseDecimal(value, &layout) || !Gazette_Layout(layout)) return 3;  // a bad number leaves it
    s->layout = layout;
    return 1;
  }
  if (StartsWithNoCase(key, "DOUBLEIMAGE")) return AddPicture(rs, value, kGazCellDouble);
  if (StartsWithNoCase(key, "SINGLEIMAGE")) return AddPicture(rs, value, kGazCellSingle);
  // The key is one language letter and CAPTION, as in "ECAPTION" for ENG. Another letter counts as
  // handled but stores nothing; only the prefix's first letter is compared.
  if (key[0] && StartsWithNoCase(key + 1, "CAPTION")) {
    if (std::toupper(static_cast<unsigned char>(key[0])) != std::toupper(static_cast<unsigned char>(gPrefix[0])))
      return 1;
    if (!s || rs.picture < 0) return 3;
    CopyCut(s->pictures[rs.picture].caption, sizeof s->pictures[rs.picture].caption, value);
    return 1;
  }
  return 3;
}

// Turns the 3 by 3 layout into a flat list with row ends and an end mark. Layout 1 (2,5,0 / 2,2,2
// / 4,2,2) gives article, double, row end, three articles, row end, single, two articles, row end,
// end: 12 cells.
void BuildCells(GazetteSection& s) {
  const GazetteLayout* layout = Gazette_Layout(s.layout);
  int cell = 0, picture = 0;
  auto add = [&](const GazettePicture& p) {
    // Nine cells, three row ends and the end mark make 13, the size of the array.
    if (cell < kGazetteCells) s.cells[cell++] = p;
  };
  // Without a layout the cells stay zero, and since kGazCellEnd is 0 the list reads as empty.
  if (!layout) return;
  for (int row = 0; row < 3; ++row) {
    for (int col = 0; col < 3; ++col) {
      const int kind = layout->kinds[row * 3 + col];
      if (kind == kGazCellArticle) {
        add(GazettePicture{kGazCellArticle, {}, {}, {}});
      } else if (kind == kGazCellSingle || kind == kGazCellDouble) {
        // A layout that asks for more pictures than the section has gets empty ones of its kind.
        GazettePicture p = picture < kGazettePictures && s.pictures[picture].kind ? s.pictures[picture]
                                                                                   : GazettePicture{kind, {}, {}, {}};
        // Pictures are used in file order and keep their own kind, even where the layout asks for
        // the other one.
        ++picture;
        add(p);
      }
    }
    add(GazettePicture{kGazCellRowEnd, {}, {}, {}});
  }
  add(GazettePicture{kGazCellEnd, {}, {}, {}});
}

std::string GazettePath(const char* rest) {
  return std::string(Paths_GetPath(kSavePath)) + "Gazette\\" + rest;
}

// Splits an article's text in place: headline, subheading, body.
void SplitArticle(GazetteArticle* a) {
  // Needs the terminating zero that LoadArticles adds. "Title\r\nSub\r\nText" gives "Title", "Sub"
  // and a body that points at "Text" inside the buffer, so the body lives only as long as a->text.
  // Only a carriage return ends a part: a text without one is all headline, cut to fit, with an
  // empty body.
  char* text = a->text;
  char* cr = std::strchr(text, '\r');
  const std::string headline(text, cr ? cr : text + std::strlen(text));
  CopyCut(a->headline, sizeof a->headline, headline.c_str());
  if (!cr) {
    a->body = text + std::strlen(text);
    return;
  }
  // Looking at cr[1] stays in the buffer, as at least the final zero follows.
  char* sub = cr + 1 + (cr[1] == '\n');
  char* cr2 = std::strchr(sub, '\r');
  const std::string subheading(sub, cr2 ? cr2 : sub + std::strlen(sub));
  CopyCut(a->subheading, sizeof a->subheading, subheading.c_str());
  a->body = cr2 ? cr2 + 1 + (cr2[1] == '\n') : sub + std::strlen(sub);
}

void LoadArticles() {
  const std::string pattern = GazettePath((std::string(gPrefix) + "\\*.txt").c_str());
  FindRecord find{};
  // Appending through the tail pointer keeps the articles in the order the search finds them.
  GazetteArticle** tail = &gArticles;
  while (*tail) tail = &(*tail)->next;
  for (int more = FILE_findfirst(pattern.c_str(), &find); more; more = FILE_findnext(&find)) {
    if (find.attributes & kFindFolder) continue;
    const char* name = find.name;
    // "FRO_12.txt" is article 12 of section 1: three letters, one character that is not checked,
    // then the number. The length test comes first so that name[4] exists.
    if (std::strlen(name) < 5 || !std::isdigit(static_cast<unsigned char>(name[4]))) continue;
    const int number = std::atoi(name + 4);
    const char shortName[4] = {name[0], name[1], name[2], '\0'};
    const int id = Gazette_SectionIdOfShortName(shortName);
    if (!id) continue;
    const std::string path = GazettePath((std::string(gPrefix) + "\\" + name).c_str());
    FILE* f = std::fopen(FILE_hostpath(path.c_str()).c_str(), "rb");
    if (!f) continue;
    // Stays -1 when the size cannot be found; then nothing is allocated and the file is skipped by
    // the test on text.
    long size = -1;
    if (std::fseek(f, 0, SEEK_END) == 0) size = std::ftell(f);
    std::rewind(f);
    auto* a = size >= 0 ? new (std::nothrow) GazetteArticle{} : nullptr;
    // One byte more than the file, zeroed, ends the text. An empty file is kept, with empty parts.
    char* text = a ? static_cast<char*>(std::calloc(static_cast<size_t>(size) + 1, 1)) : nullptr;
    if (!text || std::fread(text, 1, static_cast<size_t>(size), f) != static_cast<size_t>(size)) {
      std::free(text);
      delete a;
      std::fclose(f);
      continue;
    }
    std::fclose(f);
    a->sectionId = id;
    a->number = number;
    a->text = text;
    SplitArticle(a);
    *tail = a;
    tail = &a->next;
    // Needs the sections already parsed. An article whose section is not in the issue stays in the
    // list but is counted nowhere.
    for (GazetteSection& s : gIssue.sections)
      if (s.id == id) {
        ++s.articleCount;
        break;
      }
  }
  FILE_findclose(&find);
}

void ReportBadSection(const char* fileName) {
  char text[400];
  std::snprintf(text, sizeof text, "Internal Error#%d %s(%d) Bad section in gazette INI '%s'\n", gAmfModEntry_.id,
                "DBGazette", kBadSectionLine, fileName);
  KrvPc_LogLine(text);
  host::DebugOutput(text);
}

// The lines of the open issue file; 1, or 3 for a bad block header.
int ReadIssue(FILE* f, const char* fileName) {
  ReadState rs;
  char line[kGazetteLineMax + 1];
  // Reads at most 510 characters, so a value always fits a 512-byte title or headline; the rest of
  // a longer line comes back as a line of its own.
  while (std::fgets(line, sizeof line, f)) {
    line[std::strcspn(line, "\r\n")] = '\0';
    if (!line[0] || line[0] == ';') continue;
    if (line[0] == '[') {
      // The whole line is compared, so a trailing blank makes a header a bad one. [General] leaves
      // the current section as it is.
      if (strcasecmp(line, "[Section]") == 0) {
        // A seventh section has no place: the issue ends where it stands.
        if (rs.section + 1 >= kGazetteSections) return 1;
        ++rs.section;
        ++gIssue.header.sectionCount;
      } else if (strcasecmp(line, "[General]") != 0) {
        ReportBadSection(fileName);
        return 3;
      }
      // A caption must follow a picture line of its own block.
      rs.picture = -1;
      continue;
    }
    // Splits at the first '=', so a value may hold more of them. Blanks are not trimmed: "NAME =
    // SPORTS" is not recognised, while "DAY = 5" is.
    char* eq = std::strchr(line, '=');
    if (!eq) continue;
    *eq = '\0';
    HandleKey(rs, line, eq + 1);  // a line nothing takes is passed over
  }
  return 1;
}

bool ServiceClosed() {
  const int mode = DbGetMode();
  return mode == kDbModeClosed || mode == kDbModeLocal;
}

}  // namespace

const GazetteIssue& Gazette_Issue() { return gIssue; }
const GazetteArticle* Gazette_FirstArticle() { return gArticles; }

// 13_0 is newer than 12_9, and 12_3 is newer than 12_1; an equal pair is not newer.
bool Gazette_IsNewerIssue(int n, int m, int chosenN, int chosenM) {
  return n > chosenN || (n == chosenN && m > chosenM);
}
const char* Gazette_Language() { return gPrefix; }

// Takes effect at the next load; the loaded issue and articles keep their language.
int Gazette_SetLanguage(const char* prefix) {
  // It names a folder: three letters and nothing else.
  if (!prefix || std::strlen(prefix) != 3) return 3;
  for (int i = 0; i < 3; ++i)
    if (!std::isalpha(static_cast<unsigned char>(prefix[i]))) return 3;
  // The fourth byte is the terminator, known to be there from the length test.
  std::memcpy(gPrefix, prefix, 4);
  return 1;
}

// Every article pointer handed out earlier is invalid afterwards. The text came from calloc and
// the node from new, hence the two ways of freeing.
void Gazette_FreeArticles() {
  while (GazetteArticle* a = gArticles) {
    gArticles = a->next;
    std::free(a->text);
    delete a;
  }
}

int Gazette_SectionIdOfName(const char* name) {
  for (const SectionRow& r : kSections)
    if (name && strcasecmp(name, r.name) == 0) return r.id;
  return 0;
}

int Gazette_SectionIdOfShortName(const char* shortName) {
  for (const SectionRow& r : kSections)
    if (shortName && strcasecmp(shortName, r.shortName) == 0) return r.id;
  return 0;
}

const char* Gazette_SectionTitle(int id) {
  for (const SectionRow& r : kSections)
    if (r.id == id) return r.title;
  return kUnknownSection;
}

int Gazette_WeatherIdOfName(const char* name) {
  for (const WeatherRow& r : kWeather)
    if (name && strcasecmp(name, r.name) == 0) return r.id;
  return 0;
}

const char* Gazette_WeatherText(int id) {
  for (const WeatherRow& r : kWeather) {
    if (r.id != id) continue;
    const char* text = TextSys_FindText(r.textKey, nullptr);
    // Falls back to the table's own name when the text system has no text or an empty one.
    return text && *text ? text : r.name;
  }
  return kUnknownWeather;
}

const GazetteLayout* Gazette_Layout(int number) {
  for (const GazetteLayout& l : kLayouts)
    if (l.number == number) return &l;
  return nullptr;
}

int Gazette_Load() {
  // The newest issue: the greatest number, then the greatest sub-number.
  int bestN = -1, bestM = -1;
  std::string best;
  FindRecord find{};
  const std::string pattern = GazettePath("*.INI");
  for (int more = FILE_findfirst(pattern.c_str(), &find); more; more = FILE_findnext(&find)) {
    if (find.attributes & kFindFolder) continue;
    int n = 0, m = 0;
    char ext[8] = {};
    // The extension is read up to 7 characters, so "12_3.INI.bak" yields "INI.bak" and is refused.
    if (std::sscanf(find.name, "%d_%d.%7s", &n, &m, ext) != 3 || strcasecmp(ext, "INI") != 0 || n < 0 || m < 0)
      continue;
    if (Gazette_IsNewerIssue(n, m, bestN, bestM)) {
      bestN = n;
      bestM = m;
      best = find.name;
    }
  }
  FILE_findclose(&find);
  if (best.empty()) return 3;
  FILE* f = std::fopen(FILE_hostpath(GazettePath(best.c_str()).c_str()).c_str(), "r");
  if (!f) return 3;
  // Done only once the file is open: when no issue is found or it does not open, the previous
  // issue and articles remain.
  Gazette_FreeArticles();
  gIssue = GazetteIssue{};
  gIssue.header.issue = bestN;
  gIssue.header.subIssue = bestM;
  const int read = ReadIssue(f, best.c_str());
  std::fclose(f);
  if (read == 3) {
    // Half an issue is no issue.
    gIssue = GazetteIssue{};
    return 3;
  }
  // Waits for the whole file, because a section's layout number may come before or after its
  // pictures.
  for (int i = 0; i < gIssue.header.sectionCount; ++i) BuildCells(gIssue.sections[i]);
  // Articles that cannot be read are left out and do not change the result.
  LoadArticles();
  return 1;
}

int DbGazetteLoad(intptr_t* out, DbStatusWord* status) {
  // While the service is closed *out is not touched; otherwise it is set to 0 before the load,
  // whatever the load returns.
  const intptr_t result = ServiceClosed() ? 3 : (out ? (*out = 0, Gazette_Load()) : Gazette_Load());
  DbSetStatus(status, result);
  return static_cast<int>(result);
}

int DbGazetteRefresh(DbStatusWord* status) {
  if (ServiceClosed()) {
    DbSetStatus(status, 3);
    return 3;
  }
  // The load runs inside this call, so the word already holds the result on return.
  DbSetStatus(status, DB_TASK_EXECUTING);
  const int result = Gazette_Load();
  DbSetStatus(status, result);
  return result;
}

int DbGazetteGetHeader(const GazetteHeader** out) {
  if (ServiceClosed() || !out) return 3;
  *out = nullptr;
  // Issue 0 marks an empty header. The pointer given out refers to the static issue and must not
  // be freed.
  if (gIssue.header.issue == 0) return 3;
  *out = &gIssue.header;
  return 1;
}

int DbGazetteGetSections(GazetteSections** out) {
  if (ServiceClosed() || !out) return 3;
  // The caller owns this small pair and returns it through DbGazetteFreeSections; `first` points
  // into the static issue. Counting stops at the first id of 0, so ids 1, 2, 0, 4 give 2, and a
  // count of 0 still answers 1.
  auto* pair = new (std::nothrow) GazetteSections{0, gIssue.sections};
  if (!pair) return 3;
  while (pair->count < kGazetteSections && gIssue.sections[pair->count].id != 0) ++pair->count;
  *out = pair;
  return 1;
}

int DbGazetteFreeSections(GazetteSections* sections) {
  if (ServiceClosed()) return 3;
  // Frees the pair alone; the sections belong to the issue.
  delete sections;
  return 1;
}

// The index counts from 0 and the file numbers from 1, so index 0 finds "FRO_1.txt" for section 1.
// A null `out` just asks whether the article exists.
int DbGazetteFindArticle(int sectionId, int index, const GazetteArticle** out) {
  if (out) *out = nullptr;
  if (ServiceClosed()) return 3;
  for (const GazetteArticle* a = gArticles; a; a = a->next)
    if (a->sectionId == sectionId && a->number == index + 1) {
      if (out) *out = a;
      return 1;
    }
  return 3;
}

// Tells only about the service mode, not whether an issue is loaded.
int DbGazetteAvailable() { return ServiceClosed() ? 3 : 1; }
