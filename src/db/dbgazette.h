// The gazette: the newest issue in the save folder ("SaveData\Gazette\<n>_<m>.INI") with its date,
// weather, circulation and up to six sections (titles, headlines, pictures, page layout), and the
// articles of the player's language ("SaveData\Gazette\<lang>\<SEC>_<n>.txt"). The accessors answer
// only while the database service is online; everything runs on the front end's thread.
#pragma once
#include <cstdint>

#include "db/dbstatus.h"

constexpr int kGazetteSections = 6;
constexpr int kGazetteHeadlines = 3;
constexpr int kGazettePictures = 2;
constexpr int kGazetteCells = 13;
constexpr int kGazetteTextSize = 512;
constexpr int kGazetteLineMax = 510;

// Picture and cell kinds.
enum : int32_t {
  kGazCellEnd = 0,
  kGazCellRowEnd = 1,
  kGazCellArticle = 2,
  kGazCellSingle = 4,
  kGazCellDouble = 5,
};

struct GazettePicture {
  int32_t kind;
  char after[13];     // the picture line's text after the comma
  char before[5];     // and before it
  char caption[514];
};

struct GazetteSection {
  int32_t id;  // 0 while the section is empty
  int32_t layout;
  char title[kGazetteTextSize];
  int32_t articleCount;
  int32_t headlineCount;
  char headlines[kGazetteHeadlines][kGazetteTextSize];
  GazettePicture pictures[kGazettePictures];
  GazettePicture cells[kGazetteCells];
};

struct GazetteHeader {
  int32_t issue;  // 0: no issue loaded
  int32_t subIssue;
  int32_t day;
  int32_t month;
  int32_t year;
  int32_t sectionCount;
  int32_t weather;  // 0 when the name is not a weather kind
  char weatherText[128];
  int32_t highTemp;
  int32_t lowTemp;
  int32_t circulation;
};

// The header followed directly by the six sections.
struct GazetteIssue {
  GazetteHeader header;
  GazetteSection sections[kGazetteSections];
};

struct GazetteArticle {
  int32_t sectionId;
  int32_t number;
  char headline[kGazetteTextSize];
  char second[kGazetteTextSize];  // stays empty
  char subheading[kGazetteTextSize];
  const char* body;  // inside text
  char* text;        // the whole file and a zero
  GazetteArticle* next;
};

// What DbGazetteGetSections hands out: the leading sections with an id.
struct GazetteSections {
  int32_t count;
  GazetteSection* first;
};

// Loads the newest issue and its articles: 1, or 3 (no issue, a file that does not open, a bad
// block header).
int Gazette_Load();
// The three-letter language prefix ("ENG" at start): 1, or 3 and no change.
int Gazette_SetLanguage(const char* prefix);
const char* Gazette_Language();
void Gazette_FreeArticles();
const GazetteIssue& Gazette_Issue();
// The loaded articles in file-search order; null when there are none.
const GazetteArticle* Gazette_FirstArticle();
// True when issue (n, m) is newer than the chosen (chosenN, chosenM): the greater number, then the
// greater sub-number.
bool Gazette_IsNewerIssue(int n, int m, int chosenN, int chosenM);

// Look-ups, with the loader's rules (names without regard to case); 0 or null when unknown.
int Gazette_SectionIdOfName(const char* name);
int Gazette_SectionIdOfShortName(const char* shortName);
const char* Gazette_SectionTitle(int id);  // "-Uknown Section-" for other ids
int Gazette_WeatherIdOfName(const char* name);
const char* Gazette_WeatherText(int id);  // "[unknown WeatherType num]" for other ids
struct GazetteLayout {
  int32_t number;
  int32_t articles;
  int32_t kinds[9];
};
const GazetteLayout* Gazette_Layout(int number);

// Accessors: 3 while the database service is closed or local only.
int DbGazetteLoad(intptr_t* out, DbStatusWord* status);
int DbGazetteRefresh(DbStatusWord* status);
int DbGazetteGetHeader(const GazetteHeader** out);
int DbGazetteGetSections(GazetteSections** out);
int DbGazetteFreeSections(GazetteSections* sections);
int DbGazetteFindArticle(int sectionId, int index, const GazetteArticle** out);
int DbGazetteAvailable();
