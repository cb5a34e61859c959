/*
 * Compiles the text definition of an animated figure into a table of steps per sequence, then
 * answers timing questions about it. BamDef_Load shares results through a fixed cache with use
 * counts, while BamDef_LoadOwned fills a record with a single owner; both go through
 * BamDef_Compile, which passes each line to CompileLine and on to Execute, then flattens the
 * collected steps into one block. Compiling yields frame totals but no durations: those need the
 * frame rate of the mesh, so the phase and step queries give useful answers only once the media
 * are attached and the durations set. The last diagnostic is shared by all of it.
 */
#include "track/bamdef.h"

#include <strings.h>

#include <algorithm>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "host/msgbox.h"
#include "platform/mem.h"
#include "shell/amf.h"
#include "track/bamanim.h"

AMF_MODULE();

// Indexed by sequence tag: the SEQUENCE command takes the position of the matching name as the
// tag, so the order here has to follow the tag constants.
const char* const kBamTagNames[kBamTagCount] = {"MAIN", "RUN",    "DIVELEFT", "DIVERIGHT",         "HUGWALL",
                                                "IDLE", "UNLOAD", "WALKAWAY", "FREAKOUTBEFOREDIVE"};

namespace {

// Slots below gCacheCount have been handed out at least once. A released slot stays in that range
// with loaded at 0 until BamDef_Load reuses it, and the array never moves, so pointers to slots
// keep their address.
tBamDef gCache[kBamCacheSlots];
int gCacheCount = 0;
tBamDef gEmpty;
bool gEmptyMade = false;
// Returned by reference for a tag that a definition lacks, so the getters need no null case.
const tBamSequence kNoSequence{};
std::string gDiagnostic;

// Formats into a local buffer first, because an argument may point into the old diagnostic. Only
// the newest message is kept, cut at 2047 characters.
void Diagnose(const char* format, ...) {
  char text[2048];
  va_list args;
  va_start(args, format);
  std::vsnprintf(text, sizeof text, format, args);
  va_end(args);
  gDiagnostic = text;
  host::DebugOutput(gDiagnostic + "\n");
}

// A number of the file as a whole number, the fraction cut off; one beyond the 32-bit range stops
// at its end rather than overflowing.
int32_t Whole(double value) {
  // NaN is the one value unequal to itself. It would pass through the clamp, and converting it to
  // an integer is undefined, so it becomes 0 here. Otherwise 2.9 gives 2 and 3000000000 gives
  // 2147483647.
  if (!(value == value)) return 0;
  return static_cast<int32_t>(std::clamp(value, -2147483648.0, 2147483647.0));
}

// Cuts silently to the room given and always terminates. Callers that must refuse a long name
// check its length beforehand.
void CopyName(char* to, size_t room, const char* from) { std::snprintf(to, room, "%s", from ? from : ""); }

// The commands with their argument patterns: 'w' a word, 'n' a number.
enum Command {
  // These values index kCommands, so a new command needs its entry at the same position in both
  // lists.
  kType,
  kAnimation,
  kShape,
  kSegment,
  kSound,
  kSoundRange,
  kPlaySound,
  kPlaySoundLoop,
  kPlaySegment,
  kLoopSegment,
  kLoopSegmentForever,
  kFadeInLast,
  kFadeOutLast,
  kFadeOutUnload,
  kUnload,
  kAlwaysFacePlayerCar,
  kNoFaceUnload,
  kFaceTriggerCarDuringUnload,
  kPlayUnloadSequenceAt,
  kPlayUnloadSequenceAtSpeed,
  kRandomizeAppearance,
  kRestartAtDistance,
  kBeginUnloadSequence,
  kSequence,
  kUniformScale,
  kShadowAlpha,
  kHighGraphicsLevelOnly,
  kIgnoreLod,
  kFollowPath,
  kFollowPathLoop,
  kFemale,
  kMale,
  kCommandCount,
};

// The pattern has one character per argument, and the argument count must match its length
// exactly. "wnn" therefore means a word in t[1] and numbers in n[2] and n[3] when Execute runs.
struct CommandInfo {
  const char* keyword;
  const char* pattern;
};

const CommandInfo kCommands[kCommandCount] = {
    {"TYPE", "w"},
    {"ANIMATION", "w"},
    {"SHAPE", "w"},
    {"SEGMENT", "wnn"},
    {"SOUND", "wn"},
    {"SOUNDRANGE", "wnn"},
    {"PLAYSOUND", "w"},
    {"PLAYSOUNDLOOP", "w"},
    {"PLAYSEGMENT", "w"},
    {"LOOPSEGMENT", "wn"},
    {"LOOPSEGMENTFOREVER", "w"},
    {"FADEINLAST", ""},
    {"FADEOUTLAST", ""},
    {"FADEOUTUNLOAD", ""},
    {"UNLOAD", ""},
    {"ALWAYSFACEPLAYERCAR", ""},
    {"NOFACEUNLOAD", ""},
    {"FACETRIGGERCARDURINGUNLOAD", ""},
    {"PLAYUNLOADSEQUENCEAT", "n"},
    {"PLAYUNLOADSEQUENCEATSPEED", "nn"},
    {"RANDOMIZEAPPEARANCE", "n"},
    {"RESTARTATDISTANCE", "n"},
    {"BEGINUNLOADSEQUENCE", ""},
    {"SEQUENCE", "w"},
    {"UNIFORMSCALE", "n"},
    {"SHADOWALPHA", "n"},
    {"HIGHGRAPHICSLEVELONLY", ""},
    {"IGNORELOD", ""},
    {"FOLLOWPATH", ""},
    {"FOLLOWPATHLOOP", ""},
    {"FEMALE", ""},
    {"MALE", ""},
};

// A named sound that PLAYSOUND and PLAYSOUNDLOOP refer to. SOUND gives it a range of 1, SOUNDRANGE
// takes the range from the file.
struct Sound {
  std::string name;
  int32_t id, range;
};
// A named frame range. Play copies its frames into the step, so the names are not needed after the
// compile.
struct Segment {
  std::string name;
  int32_t start, end;
};

// One compile's working state.
struct Compiler {
  tBamDef* def;
  // Points at the name inside the definition, so diagnostics show the name as stored there.
  const char* file;
  int line = 0;
  bool haveType = false, haveAnimation = false, haveShape = false;
  std::vector<Sound> sounds;
  std::vector<Segment> segments;
  std::vector<tBamStep> steps;
  // The step being prepared. Sound commands write into it before the segment command that
  // completes it, so a sound belongs to the next segment played, not to the one before.
  tBamStep building{};
  // The sequences in the order the file starts them: (tag, first step).
  std::vector<std::pair<int32_t, size_t>> starts{{kBamMain, 0}};

  // Returns false in every case so that callers can report and give up in one statement. That
  // false travels through CompileLine to the loop in BamDef_Compile, which stops at the first
  // error.
  bool Fail(const char* format, ...) {
    char text[1536];
    va_list args;
    va_start(args, format);
    std::vsnprintf(text, sizeof text, format, args);
    va_end(args);
    Diagnose("%s %d: %s", file, line, text);
    return false;
  }

  // MAIN counts as defined from the start, because the list of starts begins with it; a SEQUENCE
  // MAIN line is thus refused as a second definition.
  bool TagDefined(int32_t tag) const {
    return std::any_of(starts.begin(), starts.end(), [tag](const auto& s) { return s.first == tag; });
  }

  const Segment* FindSegment(const std::string& name) const {
    for (const Segment& s : segments)
      if (strcasecmp(s.name.c_str(), name.c_str()) == 0) return &s;
    return nullptr;
  }
  const Sound* FindSound(const std::string& name) const {
    for (const Sound& s : sounds)
      if (strcasecmp(s.name.c_str(), name.c_str()) == 0) return &s;
    return nullptr;
  }

  // The name is looked up before the limits are checked, so repeating a known sound succeeds
  // without effect even when the table is full.
  bool DefineSound(const std::string& name, double id, double range) {
    if (FindSound(name)) return true;  // the first definition stands
    if (name.size() > static_cast<size_t>(kBamNameMax))
      return Fail("sound name is longer than %d characters", kBamNameMax);
    if (sounds.size() >= static_cast<size_t>(kBamSoundMax)) return Fail("more than %d sounds", kBamSoundMax);
    sounds.push_back({name, Whole(id), Whole(range)});
    return true;
  }

  // The sound must have been defined on an earlier line. A second sound command before the next
  // segment replaces the first.
  bool Attach(const std::string& name, int32_t kind) {
    const Sound* s = FindSound(name);
    if (!s) return Fail("undefined sound %s", name.c_str());
    building.soundId = s->id;
    building.soundRange = s->range;
    building.soundKind = kind;
    return true;
  }

  // Completes the step in preparation and appends it, then clears it so that its sound does not
  // carry over to the next segment. A count of -1 means repeat forever. Flags start at 0 because
  // the fade and unload commands change them afterwards, on the appended step.
  bool Play(const std::string& name, int32_t count) {
    if (name.size() > static_cast<size_t>(kBamNameMax)) return Fail("segment name too long.");
    const Segment* s = FindSegment(name);
    if (!s) return Fail("undefined segment %s", name.c_str());
    if (steps.size() >= static_cast<size_t>(kBamStepMax)) return Fail("more than %d steps", kBamStepMax);
    building.startFrame = s->start;
    building.endFrame = s->end;
    building.count = count;
    building.flags = 0;
    steps.push_back(building);
    building = tBamStep{};
    return true;
  }

  // The pointer goes into the vector and is good only until the next step is appended, so it must
  // be used within the same command.
  bool Last(const char* command, tBamStep** step) {
    if (steps.empty()) return Fail("the %s command must follow a played or looped segment", command);
    *step = &steps.back();
    return true;
  }

  // Notes only where the sequence begins; its end is the start of the next one. With three steps
  // collected so far, SEQUENCE RUN records (RUN, 3), and the steps that follow belong to it.
  bool StartSequence(int32_t tag) {
    if (TagDefined(tag)) return false;
    starts.emplace_back(tag, steps.size());
    return true;
  }

  bool Execute(int command, const std::vector<std::string>& t, const std::vector<double>& n);
  bool CompileLine(char* text);
};

// Both lists are indexed by token position with the keyword at 0, and CompileLine has already
// checked the argument count. Returning false ends the whole compile.
bool Compiler::Execute(int command, const std::vector<std::string>& t, const std::vector<double>& n) {
  tBamDef& d = *def;
  tBamStep* last = nullptr;
  switch (command) {
    case kType:
      // The word itself is not stored. Only its presence is noted, which BamDef_Compile demands at
      // the end.
      if (haveType) return Fail("animation type already defined");
      haveType = true;
      return true;
    case kAnimation:
      if (haveAnimation) return Fail("animation filename already defined for %s", t[1].c_str());
      if (t[1].size() > static_cast<size_t>(kBamNameMax))
        return Fail("animation file name is longer than %d characters", kBamNameMax);
      CopyName(d.animationFile, sizeof d.animationFile, t[1].c_str());
      haveAnimation = true;
      return true;
    case kShape:
      if (haveShape) return Fail("animation filename already defined");
      if (t[1].size() > static_cast<size_t>(kBamNameMax))
        return Fail("shape file name is longer than %d characters", kBamNameMax);
      CopyName(d.shapeFile, sizeof d.shapeFile, t[1].c_str());
      haveShape = true;
      return true;
    case kSegment:
      if (t[1].size() > static_cast<size_t>(kBamNameMax)) return Fail("segment name is too long");
      if (FindSegment(t[1])) return Fail("segment name already defined");
      if (segments.size() >= static_cast<size_t>(kBamSegmentMax)) return Fail("more than %d segments", kBamSegmentMax);
      segments.push_back({t[1], Whole(n[2]), Whole(n[3])});
      return true;
    case kSound:
      return DefineSound(t[1], n[2], 1);
    case kSoundRange:
      return DefineSound(t[1], n[2], n[3]);
    case kPlaySound:
      return Attach(t[1], kBamSoundOnce);
    case kPlaySoundLoop:
      return Attach(t[1], kBamSoundLoop);
    case kPlaySegment:
      return Play(t[1], 1);
    case kLoopSegment:
      return Play(t[1], Whole(n[2]));
    case kLoopSegmentForever:
      return Play(t[1], -1);
    case kFadeInLast:
      if (!Last("fadeinlast", &last)) return false;
      // The two fade commands exclude each other on a step: the later line wins.
      last->flags = (last->flags | kBamStepFadeIn) & ~kBamStepFadeOut;
      return true;
    case kFadeOutLast:
      if (!Last("fadeoutlast", &last)) return false;
      last->flags = (last->flags | kBamStepFadeOut) & ~kBamStepFadeIn;
      return true;
    case kFadeOutUnload:
      if (!Last("fadeoutunload", &last)) return false;
      last->flags |= kBamStepFadeOut | kBamStepUnloads;
      return true;
    case kUnload:
      // The test is on the count, so LOOPSEGMENT with a count of 1 qualifies as well as
      // PLAYSEGMENT.
      if (steps.empty() || steps.back().count != 1) return Fail("the unload command must follow a non-looping segment");
      steps.back().flags |= kBamStepUnloads;
      return true;
    case kAlwaysFacePlayerCar:
      d.alwaysFacePlayerCar = 1;
      return true;
    case kNoFaceUnload:
      d.noFaceUnload = 1;
      return true;
    case kFaceTriggerCarDuringUnload:
      d.faceTriggerCarDuringUnload = 1;
      return true;
    case kPlayUnloadSequenceAt:
      d.playUnloadSequenceAt = 1;
      d.unloadDistance = static_cast<float>(n[1]);
      // Clears the speed so that this line fully replaces an earlier PLAYUNLOADSEQUENCEATSPEED.
      d.unloadSpeed = 0;
      return true;
    case kPlayUnloadSequenceAtSpeed:
      d.playUnloadSequenceAt = 1;
      d.unloadDistance = static_cast<float>(n[1]);
      d.unloadSpeed = static_cast<float>(n[2]);
      return true;
    case kRandomizeAppearance:
      // A value out of range fails the compile here, while UNIFORMSCALE and SHADOWALPHA bring
      // theirs to the nearest limit: a scale of 250 becomes 100.
      if (!(n[1] >= 0.0 && n[1] <= 1.0)) return Fail("randomizeappearance requires a number from 0.0 to 1.0");
      d.appearanceProbability = static_cast<float>(n[1]);
      return true;
    case kRestartAtDistance:
      d.restartAtDistance = 1;
      d.restartDistance = static_cast<float>(n[1]);
      return true;
    case kBeginUnloadSequence:
      // Uses the same list of starts as SEQUENCE, so a tag started by one command cannot be
      // started again by the other.
      if (!StartSequence(kBamUnload)) return Fail("Sequence Unload defined twice");
      return true;
    case kSequence:
      for (int32_t tag = 0; tag < kBamTagCount; ++tag)
        if (strcasecmp(t[1].c_str(), kBamTagNames[tag]) == 0) {
          if (!StartSequence(tag)) return Fail("Sequence tag defined twice for \"%s\"", t[1].c_str());
          return true;
        }
      return Fail("Undefined sequence tag");
    case kUniformScale:
      d.uniformScale = static_cast<float>(std::clamp(n[1], 0.0, 100.0));
      return true;
    case kShadowAlpha:
      d.shadowAlpha = static_cast<float>(std::clamp(n[1], 0.0, 255.0));
      return true;
    case kHighGraphicsLevelOnly:
      d.highGraphicsLevelOnly = 1;
      return true;
    case kIgnoreLod:
      d.ignoreLod = 1;
      return true;
    case kFollowPath:
      d.followPath = 1;
      return true;
    case kFollowPathLoop:
      // Shares its field with FOLLOWPATH, which stores 1; the last of the two lines in the file
      // decides.
      d.followPath = 2;
      return true;
    case kFemale:
      d.female = 1;
      return true;
    case kMale:
      d.female = 0;
      return true;
    default:
      return false;
  }
}

// Splits at spaces and tabs without any quoting, so a name cannot contain a blank. A # marks a
// comment only as the first character of the first token; later in the line it is part of an
// argument.
bool Compiler::CompileLine(char* text) {
  std::vector<std::string> tokens;
  for (char* p = text; *p;) {
    while (*p == ' ' || *p == '\t') ++p;
    if (!*p) break;
    char* end = p;
    while (*end && *end != ' ' && *end != '\t') ++end;
    if (tokens.size() >= static_cast<size_t>(kBamTokenMax)) return Fail("more than %d tokens in a line", kBamTokenMax);
    tokens.emplace_back(p, end);
    p = end;
  }
  if (tokens.empty() || tokens[0][0] == '#') return true;
  int command = -1;
  for (int c = 0; c < kCommandCount; ++c)
    if (strcasecmp(tokens[0].c_str(), kCommands[c].keyword) == 0) command = c;
  if (command < 0) return Fail("unknown command \"%s\"", tokens[0].c_str());
  const char* pattern = kCommands[command].pattern;
  const size_t wanted = std::strlen(pattern);
  // As long as the token list, so that a number keeps the position of its token: "SEGMENT walk 0
  // 24" gives 0, 0, 0, 24, and the frames are read from places 2 and 3.
  std::vector<double> numbers(tokens.size(), 0.0);
  for (size_t i = 1; i < tokens.size(); ++i) {
    // Surplus arguments are caught here, at the first one too many; missing ones show only after
    // the loop.
    if (i > wanted) return Fail("unexpected \"%s\"", tokens[i].c_str());
    if (pattern[i - 1] == 'n') {
      // A number starts with a digit or a point: a sign makes it a word.
      if (!std::strchr("0123456789.", tokens[i][0])) return Fail("unexpected \"%s\"", tokens[i].c_str());
      numbers[i] = std::strtod(tokens[i].c_str(), nullptr);
    }
  }
  if (tokens.size() - 1 < wanted) return Fail("not enough parameters for \"%s\"", tokens[0].c_str());
  return Execute(command, tokens, numbers);
}

// Adds length times repeats for each step. Equal start and end frames count as one frame, a
// backward range counts by its size, and an endless step (-1) counts for a single pass. Frames 0
// to 24 played twice and then frame 10 alone give 48 + 1 = 49. The sum is 64-bit because both
// factors can be near the 32-bit limits.
uint16_t SequenceFrames(const tBamStep* steps, int count) {
  int64_t total = 0;
  for (int i = 0; i < count; ++i) {
    const int64_t length =
        steps[i].endFrame == steps[i].startFrame ? 1 : static_cast<int64_t>(steps[i].endFrame) - steps[i].startFrame;
    total += std::llabs(length * steps[i].count);
    if (total >= 0xFFFF) break;  // no sum past what the field holds
  }
  // The field is 16 bits; a longer sequence reads as the longest it can hold.
  return static_cast<uint16_t>(std::min<int64_t>(total, 0xFFFF));
}

// One pass of a step, by the same rule as SequenceFrames; the two must agree, or the phase and
// step queries drift from the frame totals.
int32_t StepLength(const tBamStep& step) {
  const int64_t length = step.endFrame == step.startFrame ? 1 : static_cast<int64_t>(step.endFrame) - step.startFrame;
  return static_cast<int32_t>(std::min<int64_t>(std::llabs(length), INT32_MAX));
}

bool HasSequence(const tBamDef* def, int32_t tag) { return def && tag >= 0 && tag < def->sequenceCount; }

// Null for an unknown tag, a sequence without a step array and one with no steps. The count
// matters by itself: an empty sequence at the end of a file points just past the array. Each
// caller picks its own answer for null.
const tBamStep* LastStep(const tBamDef* def, int32_t tag) {
  if (!HasSequence(def, tag) || !def->steps[tag] || def->sequences[tag].stepCount == 0) return nullptr;
  return &def->steps[tag][def->sequences[tag].stepCount - 1];
}

// Frees what a definition holds of its own (its steps) and clears it back to empty.
void FreeSteps(tBamDef* def) {
  // The first pointer owns the single block and the others point into it, so only that one is
  // freed and all are cleared together. This relies on kBamMain being index 0.
  if (def->steps[0]) MEM_free(def->steps[0]);
  for (tBamStep*& s : def->steps) s = nullptr;
}

}  // namespace

// Overwrites the record without freeing anything. Steps must be freed, and media pointers released
// or saved, before calling this on a record in use.
void BamDef_Reset(tBamDef* def, int permanent) {
  *def = tBamDef{};
  def->appearanceProbability = 1.0f;
  def->uniformScale = 1.0f;
  def->shadowAlpha = 84.0f;
  def->permanent = permanent ? 1 : 0;
}

// Resets the record first, so callers free its steps and save its media beforehand. On success it
// has one holder and loaded is 1; on failure it keeps its name, has no steps and loaded stays 0.
int32_t BamDef_Compile(tBamDef* def, const char* fileName) {
  gDiagnostic.clear();
  BamDef_Reset(def, 0);
  if (!fileName) fileName = "";
  CopyName(def->name, sizeof def->name, fileName);
  if (std::strlen(fileName) > static_cast<size_t>(kBamFileNameMax)) {
    Diagnose("%s: the file name is longer than %d characters", fileName, kBamFileNameMax);
    return kBamFailure;
  }
  size_t size = 0;
  void* block = BamFile_Load(fileName, 0, nullptr, &size);
  if (!block) {
    Diagnose("%s: not found", fileName);
    return kBamFailure;
  }
  // The text with a terminating zero; it ends early at a zero byte, as a text does.
  std::string text(static_cast<const char*>(block), size);
  MEM_free(block);
  text.resize(std::strlen(text.c_str()));

  Compiler c;
  c.def = def;
  c.file = def->name;
  size_t at = 0;
  bool ok = true;
  // The comparison includes the end of the text, so a file that ends in a line feed yields one
  // last empty line, which compiles to nothing. For "UNLOAD\r\n" the first line is cut at 6, then
  // the search restarts at 8, finds no feed and stops.
  while (ok && at <= text.size()) {
    const size_t feed = text.find('\n', at);
    const size_t stop = feed == std::string::npos ? text.size() : feed;
    size_t end = stop;
    // Only a carriage return before the feed belongs to the line ending; a bare feed ends a line
    // with all its characters.
    if (feed != std::string::npos && end > at && text[end - 1] == '\r') --end;
    ++c.line;
    if (end - at > static_cast<size_t>(kBamLineMax)) {
      ok = c.Fail("line longer than %d characters", kBamLineMax);
      break;
    }
    std::string line = text.substr(at, end - at);
    ok = c.CompileLine(line.data());
    if (feed == std::string::npos) break;
    at = feed + 1;
  }
  if (!ok) return kBamFailure;

  // The steps in one array, owned through the first sequence's pointer.
  tBamStep* array = nullptr;
  if (!c.steps.empty()) {
    array = static_cast<tBamStep*>(MEM_alloc("DEFsegs", static_cast<int32_t>(c.steps.size() * sizeof(tBamStep)), 0));
    if (!array) {
      Diagnose("%s: out of memory for %zu steps", def->name, c.steps.size());
      return kBamFailure;
    }
    std::memcpy(array, c.steps.data(), c.steps.size() * sizeof(tBamStep));
  }
  // A sequence runs from its start to the next one. With five steps and starts (MAIN, 0) and (RUN,
  // 3), MAIN gets three steps and RUN gets two from array + 3. Tags the file does not start keep a
  // null pointer and a count of 0.
  for (size_t i = 0; i < c.starts.size(); ++i) {
    const auto [tag, first] = c.starts[i];
    const size_t end = i + 1 < c.starts.size() ? c.starts[i + 1].second : c.steps.size();
    def->steps[tag] = array ? array + first : nullptr;
    def->sequences[tag].stepCount = static_cast<uint16_t>(end - first);
  }
  def->steps[kBamMain] = array;
  def->sequenceCount = kBamTagCount;

  // Tested last, so an error in a line is reported in preference to a missing command, and only
  // the first missing one is named. The step block is already attached by now, hence the free
  // before returning.
  if (!c.haveType || !c.haveAnimation || !c.haveShape) {
    if (!c.haveType)
      Diagnose("%s: Type undefined.  See TYPE.", def->name);
    else if (!c.haveAnimation)
      Diagnose("%s: Animation filename undefined.  See ANIMATION.", def->name);
    else
      Diagnose("%s: Shape filename undefined.  See SHAPE.", def->name);
    FreeSteps(def);
    return kBamFailure;
  }
  for (int32_t tag = 0; tag < kBamTagCount; ++tag)
    def->sequences[tag].totalFrames =
        def->steps[tag] ? SequenceFrames(def->steps[tag], def->sequences[tag].stepCount) : 0;
  ++def->useCount;
  def->loaded = 1;
  return 0;
}

// Names match without regard to case. Null means no name, no such file or no free slot; after a
// failed compile the slot is still returned, with loaded at 0 and the diagnostic set. Such a slot
// counts as free, so the next request for that name compiles again.
tBamDef* BamDef_Load(const char* fileName) {
  if (!fileName) return nullptr;
  for (int i = 0; i < gCacheCount; ++i)
    if (gCache[i].loaded && strcasecmp(gCache[i].name, fileName) == 0) {
      ++gCache[i].useCount;
      return &gCache[i];
    }
  if (!BamFile_Exists(fileName)) return nullptr;
  tBamDef* slot = nullptr;
  // Reuses a released slot before taking a fresh one, which keeps gCacheCount from growing while
  // definitions come and go.
  for (int i = 0; i < gCacheCount && !slot; ++i)
    if (!gCache[i].loaded) slot = &gCache[i];
  if (!slot) {
    if (gCacheCount >= kBamCacheSlots) {
      Diagnose("%s: all %d definition slots are taken", fileName, kBamCacheSlots);
      return nullptr;
    }
    slot = &gCache[gCacheCount++];
  }
  // A slot left by a failed compile may still hold its steps.
  FreeSteps(slot);
  if (BamDef_Compile(slot, fileName) == 0) BamDef_LoadMedia(slot, slot->animationFile, slot->shapeFile);
  return slot;
}

// Returns 1 on success. A missing file leaves *def as it was, but a failed compile frees the
// record and sets *def to null, so callers must not keep another pointer to it.
int BamDef_LoadOwned(tBamDef** def, const char* fileName) {
  if (!def || !fileName || !BamFile_Exists(fileName)) return 0;
  if (!*def) {
    *def = static_cast<tBamDef*>(MEM_alloc("animdef1", sizeof(tBamDef), 0));
    if (!*def) return 0;
    BamDef_Reset(*def, 0);
  }
  // The compile starts from a reset record: keep the own media to reload them in place.
  tBamAnim* anim = (*def)->animation;
  tBamTexture* texture = (*def)->texture;
  FreeSteps(*def);
  const int32_t result = BamDef_Compile(*def, fileName);
  (*def)->animation = anim;
  (*def)->texture = texture;
  // The media pointers are back in the record at this point, so the free below releases them too.
  if (result != 0) {
    BamDef_FreeOwned(def);
    return 0;
  }
  if (anim)
    BamDef_LoadOwnAnimation(*def, (*def)->animationFile);
  else
    BamDef_CreateOwnAnimation(*def, (*def)->animationFile);
  if (texture)
    BamDef_LoadOwnTexture(*def, (*def)->shapeFile);
  else
    BamDef_CreateOwnTexture(*def, (*def)->shapeFile);
  // Reloading an animation in place does not set durations, so they are set here for both paths,
  // from the rate of the mesh just read.
  if ((*def)->animation) BamDef_SetDurations(*def, (*def)->animation->header.framesPerSecond);
  return 1;
}

// Frees at once, whatever the use count says. The record must come from MEM_alloc; a cache slot
// goes through BamDef_Release instead.
void BamDef_FreeOwned(tBamDef** def) {
  if (!def || !*def) return;
  FreeSteps(*def);
  BamAnim_FreeOwn((*def)->animation);
  BamTexture_FreeOwn((*def)->texture);
  MEM_free(*def);
  *def = nullptr;
}

// Does nothing for a permanent record or one without holders. The last holder gives back the one
// reference the definition has on each shared media record, and the slot stays in the cache for
// reuse. Its name may stay because the lookup tests loaded first.
void BamDef_Release(tBamDef* def) {
  if (!def || def->permanent || def->useCount <= 0) return;
  if (--def->useCount > 0) return;
  def->loaded = 0;
  if (def->animation) BamAnim_Release(def->animation);
  if (def->texture) BamTexture_Release(def->texture);
  def->animation = nullptr;
  def->texture = nullptr;
  FreeSteps(def);
  def->sequenceCount = 0;
  def->animationFile[0] = 0;
  def->shapeFile[0] = 0;
}

// Made on first use and marked permanent, so callers can hand it to BamDef_Release like any other
// definition.
tBamDef* BamDef_Empty() {
  if (!gEmptyMade) {
    BamDef_Reset(&gEmpty, 1);
    gEmptyMade = true;
  }
  return &gEmpty;
}

int BamDef_CacheCount() { return gCacheCount; }

// Releases on behalf of every remaining holder, so pointers handed out earlier now show reset
// records. The loop ends because compiled slots are never permanent and each release lowers the
// count by one.
void BamDef_EmptyCache() {
  for (int i = 0; i < gCacheCount; ++i) {
    while (gCache[i].useCount > 0) BamDef_Release(&gCache[i]);
    FreeSteps(&gCache[i]);
    BamDef_Reset(&gCache[i], 0);
  }
  gCacheCount = 0;
}

const tBamSequence& BamDef_GetSequence(const tBamDef* def, int32_t tag) {
  return HasSequence(def, tag) ? def->sequences[tag] : kNoSequence;
}
int32_t BamDef_GetStepCount(const tBamDef* def, int32_t tag) { return BamDef_GetSequence(def, tag).stepCount; }
float BamDef_GetDuration(const tBamDef* def, int32_t tag) { return BamDef_GetSequence(def, tag).duration; }
int32_t BamDef_GetTotalFrames(const tBamDef* def, int32_t tag) { return BamDef_GetSequence(def, tag).totalFrames; }
// A sequence without a duration gives 0 rather than a division by zero; a duration of 4 gives
// 0.25.
float BamDef_GetRate(const tBamDef* def, int32_t tag) {
  const float d = BamDef_GetDuration(def, tag);
  return d == 0.0f ? 0.0f : 1.0f / d;
}

// A sequence with no steps answers true: with nothing to play, it counts as ending in an unload.
bool BamDef_LastStepUnloads(const tBamDef* def, int32_t tag) {
  const tBamStep* last = LastStep(def, tag);
  return !last || (last->flags & kBamStepUnloads) != 0;
}

// Without steps the answer is -1, the same as for an endless last step.
int32_t BamDef_LastStepCount(const tBamDef* def, int32_t tag) {
  const tBamStep* last = LastStep(def, tag);
  return last ? last->count : -1;
}

// Over only when the last step unloads, is not endless and the time is strictly past the duration.
// A sequence without steps counts as running.
bool BamDef_IsRunning(const tBamDef* def, int32_t tag, float time) {
  const tBamStep* last = LastStep(def, tag);
  if (!last) return true;
  return !((last->flags & kBamStepUnloads) && last->count != -1 && def->sequences[tag].duration < time);
}

// Turns a time into a fraction of the sequence. When the last step is finite, the whole sequence
// repeats: with a duration of 4, time 9 leaves 1 and gives 0.25. A missing sequence or a duration
// not above 0 gives 0.
float BamDef_GetPhase(const tBamDef* def, int32_t tag, float time) {
  const tBamStep* last = LastStep(def, tag);
  if (!last) return 0.0f;
  const tBamSequence& s = def->sequences[tag];
  const float d = s.duration;
  if (d <= 0.0f) return 0.0f;
  float p;
  if (last->count != -1) {
    p = std::fmod(time, d);
  } else if (time <= d) {
    p = time;
  } else {
    // Played through once; the last step alone repeats from here.
    const float rate = static_cast<float>(s.totalFrames) / d;
    // Takes 30 frames played once, then 10 frames forever, over a duration of 4: the rate is 10,
    // the endless part begins at a = 3 and lasts b = 1. Time 5.5 gives 3 + fmod(2.5, 1) = 3.5, a
    // phase of 0.875.
    const float length = static_cast<float>(StepLength(*last));
    const float a = (static_cast<float>(s.totalFrames) - length) / rate;
    const float b = length / rate;
    p = a + std::fmod(time - a, b);
  }
  return p / d;
}

// Walks the steps, taking off the frames of each with its repeats. With steps of 48 and 16 frames,
// 0.875 of 64 is 56; the first step leaves 8, which falls in step 1. A fraction at or past the end
// of a finite sequence gives 0.
int32_t BamDef_StepAtPhase(const tBamDef* def, int32_t tag, float fraction) {
  if (!HasSequence(def, tag) || !def->steps[tag]) return 0;
  float f = static_cast<float>(def->sequences[tag].totalFrames) * fraction;
  for (int32_t i = 0; i < def->sequences[tag].stepCount; ++i) {
    const tBamStep& step = def->steps[tag][i];
    // An endless step takes whatever is left, including a phase of exactly 1.
    if (step.count == -1) return i;
    const float frames = static_cast<float>(std::llabs(static_cast<int64_t>(step.count) * StepLength(step)));
    if (f < frames) return i;
    f -= frames;
  }
  return 0;
}

// Reports a change when the tag, the pass through the sequence or the step differs. With a
// duration of 2, going from 1.9 to 2.1 moves from pass 0 to pass 1, so even a single-step sequence
// reports its restart. The step pointer is read and then updated, so it must carry over between
// calls; sameLoop may be null.
bool BamDef_StepChanged(const tBamDef* def, int32_t currentTag, float lastTime, int32_t* step, int32_t tag, float time,
                        int32_t* sameLoop) {
  const float d = BamDef_GetDuration(def, tag);
  const int64_t loop = d > 0.0f ? static_cast<int64_t>(time / d) : 0;
  const int64_t lastLoop = d > 0.0f ? static_cast<int64_t>(lastTime / d) : 0;
  const int32_t now = BamDef_StepAtPhase(def, tag, BamDef_GetPhase(def, tag, time));
  const bool same = tag == currentTag && loop == lastLoop;
  const bool changed = !same || now != *step;
  *step = now;
  if (sameLoop) *sameLoop = same ? 1 : 0;
  return changed;
}

// The pointer holds only until the next diagnostic or compile, as each compile clears the text
// first.
const char* BamDef_LastDiagnostic() { return gDiagnostic.c_str(); }
