// The definition language: what each command compiles to, every diagnostic word for word, the
// compile's limits, the cache and the timing queries.
#include "track/bamdef.h"

#include <string>
#include <vector>

#include "track/bam_env.h"
#include "track/bamanim.h"

namespace {

using bamtest::Installation;

const std::string kHead = "TYPE walker\nANIMATION a.bam\nSHAPE s.fsh\n";  // lines 1-3

// Nothing is put between the copies, so the caller includes the line feed. An n of 0 gives an
// empty string.
std::string Repeat(const std::string& line, int n) {
  std::string out;
  for (int i = 0; i < n; ++i) out += line;
  return out;
}

// One failing text. The label only marks the row in the test output; the diagnostic must match in
// full, with file name and line number.
struct Failure {
  const char* what;
  std::string text;
  std::string diagnostic;
};

class Definitions : public Installation {};

// Rows without kHead show the order of the checks: an error within a line is reported at that line
// even when TYPE is missing too. The missing TYPE, ANIMATION and SHAPE are reported without a line
// number, and TYPE comes first when all three are absent.
TEST_F(Definitions, EachFailureGivesItsDiagnosticAndTheFailureCode) {
  const std::string seg = kHead + "SEGMENT s 0 4\n";  // line 4
  const std::vector<Failure> rows = {
      {"unknown command", kHead + "WALK fast\n", "t.def 4: unknown command \"WALK\""},
      {"word where none is expected", "TYPE a b\n", "t.def 1: unexpected \"b\""},
      {"word where a number is expected", "SEGMENT s x 4\n", "t.def 1: unexpected \"x\""},
      {"a minus sign", kHead + "PLAYUNLOADSEQUENCEAT -5\n", "t.def 4: unexpected \"-5\""},
      {"too few arguments", "SEGMENT s 1\n", "t.def 1: not enough parameters for \"SEGMENT\""},
      {"as written", "soundrange s 1\n", "t.def 1: not enough parameters for \"soundrange\""},
      {"second TYPE", kHead + "TYPE again\n", "t.def 4: animation type already defined"},
      {"second ANIMATION", kHead + "ANIMATION b.bam\n", "t.def 4: animation filename already defined for b.bam"},
      {"second SHAPE", kHead + "SHAPE t.fsh\n", "t.def 4: animation filename already defined"},
      {"segment name too long", "SEGMENT " + std::string(32, 'n') + " 0 1\n", "t.def 1: segment name is too long"},
      {"segment twice", seg + "SEGMENT S 1 2\n", "t.def 5: segment name already defined"},
      {"undefined sound", seg + "PLAYSOUND bang\n", "t.def 5: undefined sound bang"},
      {"undefined looped sound", seg + "PLAYSOUNDLOOP hum\n", "t.def 5: undefined sound hum"},
      {"played name too long", seg + "PLAYSEGMENT " + std::string(32, 'n') + "\n", "t.def 5: segment name too long."},
      {"looped name too long", seg + "LOOPSEGMENT " + std::string(40, 'n') + " 2\n", "t.def 5: segment name too long."},
      {"undefined segment", seg + "PLAYSEGMENT t\n", "t.def 5: undefined segment t"},
      {"undefined looped segment", seg + "LOOPSEGMENTFOREVER u\n", "t.def 5: undefined segment u"},
      {"fadeinlast first", kHead + "FADEINLAST\n",
       "t.def 4: the fadeinlast command must follow a played or looped segment"},
      {"fadeoutlast first", kHead + "FADEOUTLAST\n",
       "t.def 4: the fadeoutlast command must follow a played or looped segment"},
      {"fadeoutunload first", kHead + "FADEOUTUNLOAD\n",
       "t.def 4: the fadeoutunload command must follow a played or looped segment"},
      {"unload first", kHead + "UNLOAD\n", "t.def 4: the unload command must follow a non-looping segment"},
      {"unload after a loop", seg + "LOOPSEGMENT s 2\nUNLOAD\n",
       "t.def 6: the unload command must follow a non-looping segment"},
      {"unload after for ever", seg + "LOOPSEGMENTFOREVER s\nUNLOAD\n",
       "t.def 6: the unload command must follow a non-looping segment"},
      {"probability above 1", "RANDOMIZEAPPEARANCE 1.5\n",
       "t.def 1: randomizeappearance requires a number from 0.0 to 1.0"},
      {"sequence MAIN", kHead + "SEQUENCE MAIN\n", "t.def 4: Sequence tag defined twice for \"MAIN\""},
      {"sequence twice", kHead + "SEQUENCE run\nSEQUENCE RUN\n", "t.def 5: Sequence tag defined twice for \"RUN\""},
      {"not a tag", kHead + "SEQUENCE JUMP\n", "t.def 4: Undefined sequence tag"},
      {"unload sequence twice", kHead + "SEQUENCE UNLOAD\nBEGINUNLOADSEQUENCE\n",
       "t.def 5: Sequence Unload defined twice"},
      {"no TYPE", "ANIMATION a.bam\nSHAPE s.fsh\n", "t.def: Type undefined.  See TYPE."},
      {"no ANIMATION", "TYPE t\nSHAPE s.fsh\n", "t.def: Animation filename undefined.  See ANIMATION."},
      {"no SHAPE", "TYPE t\nANIMATION a.bam\nSEGMENT s 0 1\nPLAYSEGMENT s\n",
       "t.def: Shape filename undefined.  See SHAPE."},
      {"empty file", "", "t.def: Type undefined.  See TYPE."},
      // Our limits: nothing is stored past a table.
      {"long line", kHead + "# " + std::string(1022, 'x') + "\n", "t.def 4: line longer than 1023 characters"},
      {"many sounds",
       [] {
         std::string t;
         for (int i = 0; i <= 100; ++i) t += "SOUND s" + std::to_string(i) + " 1\n";
         return t;
       }(),
       "t.def 101: more than 100 sounds"},
      {"long sound name", "SOUND " + std::string(32, 's') + " 1\n", "t.def 1: sound name is longer than 31 characters"},
      {"many segments",
       [] {
         std::string t;
         // 717 lines, the last one past the limit. The names must differ, because a repeated name
         // would stop the compile earlier with "segment name already defined".
         for (int i = 0; i <= 716; ++i) t += "SEGMENT s" + std::to_string(i) + " 0 1\n";
         return t;
       }(),
       "t.def 717: more than 716 segments"},
      {"many steps", "SEGMENT s 0 1\n" + Repeat("PLAYSEGMENT s\n", 1025), "t.def 1026: more than 1024 steps"},
      {"long animation name", "ANIMATION " + std::string(32, 'a') + "\n",
       "t.def 1: animation file name is longer than 31 characters"},
      {"long shape name", "SHAPE " + std::string(32, 'a') + "\n",
       "t.def 1: shape file name is longer than 31 characters"},
  };
  for (const Failure& row : rows) {
    EXPECT_EQ(Compile(row.text), static_cast<int32_t>(0x80004005u)) << row.what;
    EXPECT_EQ(BamDef_LastDiagnostic(), row.diagnostic) << row.what;
    // A failed compile must leave the record neither loaded nor held, whatever the lines before
    // the error had already stored.
    EXPECT_EQ(def_.loaded, 0) << row.what;
    EXPECT_EQ(def_.useCount, 0) << row.what;
  }
}

// The counterpart of the limit rows above: each table and each length is filled exactly to its
// limit, where one more would fail. The second comment line has 2 + 1021 = 1023 characters,
// against 1024 in the failing row.
TEST_F(Definitions, TheLimitsThemselvesCompile) {
  // 1023 characters hold at most 512 tokens: the token limit lies beyond the line's.
  std::string t = kHead + "#" + Repeat(" x", 511) + "\n# " + std::string(1021, 'y') + "\n";
  for (int i = 0; i < 100; ++i) t += "SOUND s" + std::to_string(i) + " 1\n";
  // 715 segments here and the long-named one on the next line make 716, the full table.
  for (int i = 0; i < 715; ++i) t += "SEGMENT g" + std::to_string(i) + " 0 1\n";
  t += "SEGMENT " + std::string(31, 'n') + " 2 3\n" + Repeat("PLAYSEGMENT " + std::string(31, 'n') + "\n", 1024);
  ASSERT_EQ(Compile(t), 0) << BamDef_LastDiagnostic();
  EXPECT_EQ(def_.sequences[kBamMain].stepCount, 1024);
  // The last step of the full table. Start frame 2 belongs only to the segment with the
  // 31-character name, so this also shows that a name of the greatest length is found again.
  EXPECT_EQ(def_.steps[kBamMain][1023].startFrame, 2);
}

TEST_F(Definitions, AFileNameLongerThanTheRecordsIsRefused) {
  // The definition's own name may have 32 characters, one more than the animation, shape, sound
  // and segment names inside it. 33 is thus the first length refused.
  const std::string name(33, 'd');
  Loose(name, kHead);
  EXPECT_EQ(BamDef_Compile(&def_, name.c_str()), kBamFailure);
  EXPECT_NE(std::string(BamDef_LastDiagnostic()).find("longer than 32"), std::string::npos);
  Loose(std::string(32, 'd'), kHead);
  EXPECT_EQ(BamDef_Compile(&def_, std::string(32, 'd').c_str()), 0);
  // The comparison reads up to a terminating zero, so the 32 characters must be followed by one in
  // the record.
  EXPECT_EQ(std::string(def_.name), std::string(32, 'd'));
}

TEST_F(Definitions, CommandsFillTheRecord) {
  // The text also tries the reader's tolerance: a comment, a blank line, a leading tab, double and
  // trailing spaces, commands in mixed case and a number without a leading digit. File names keep
  // their case, as the "Walk.bam" check shows.
  ASSERT_EQ(Compile("# a comment\n\n\ttype  walker \nAnimation Walk.bam\nSHAPE walk.fsh\nALWAYSFACEPLAYERCAR\n"
                    "NOFACEUNLOAD\nFACETRIGGERCARDURINGUNLOAD\nPLAYUNLOADSEQUENCEATSPEED 12.5 3\nIGNORELOD\n"
                    "FEMALE\nRANDOMIZEAPPEARANCE .25\nRESTARTATDISTANCE 40\nUNIFORMSCALE 150\nSHADOWALPHA 300\n"
                    "HIGHGRAPHICSLEVELONLY\nFOLLOWPATHLOOP\n"),
            0)
      << BamDef_LastDiagnostic();
  EXPECT_STREQ(def_.animationFile, "Walk.bam");
  EXPECT_STREQ(def_.shapeFile, "walk.fsh");
  EXPECT_EQ(def_.alwaysFacePlayerCar, 1);
  EXPECT_EQ(def_.noFaceUnload, 1);
  EXPECT_EQ(def_.faceTriggerCarDuringUnload, 1);
  // PLAYUNLOADSEQUENCEATSPEED sets the same flag as PLAYUNLOADSEQUENCEAT would and stores a speed
  // besides the distance.
  EXPECT_EQ(def_.playUnloadSequenceAt, 1);
  EXPECT_FLOAT_EQ(def_.unloadDistance, 12.5f);
  EXPECT_FLOAT_EQ(def_.unloadSpeed, 3.0f);
  EXPECT_EQ(def_.ignoreLod, 1);
  EXPECT_EQ(def_.female, 1);
  EXPECT_FLOAT_EQ(def_.appearanceProbability, 0.25f);
  EXPECT_EQ(def_.restartAtDistance, 1);
  EXPECT_FLOAT_EQ(def_.restartDistance, 40.0f);
  EXPECT_FLOAT_EQ(def_.uniformScale, 100.0f);  // clamped
  EXPECT_FLOAT_EQ(def_.shadowAlpha, 255.0f);   // clamped
  EXPECT_EQ(def_.highGraphicsLevelOnly, 1);
  // One field serves two commands: FOLLOWPATHLOOP stores 2, FOLLOWPATH 1.
  EXPECT_EQ(def_.followPath, 2);
  EXPECT_EQ(def_.loaded, 1);
  EXPECT_EQ(def_.useCount, 1);
  // The count is 9 although the text starts no sequence: it does not tell how many sequences have
  // steps.
  EXPECT_EQ(def_.sequenceCount, 9);

  // A second compile into the same record. Of FEMALE and MALE the later one stands, and values the
  // new text does not set must not survive from the first: the unload speed goes from 3 back to 0
  // and the scale from 100 to 1.
  ASSERT_EQ(Compile(kHead + "FEMALE\nMALE\nFOLLOWPATH\nPLAYUNLOADSEQUENCEAT 7\n"), 0);
  EXPECT_EQ(def_.female, 0);
  EXPECT_EQ(def_.followPath, 1);
  EXPECT_FLOAT_EQ(def_.unloadDistance, 7.0f);
  EXPECT_FLOAT_EQ(def_.unloadSpeed, 0.0f);
  // Defaults.
  EXPECT_FLOAT_EQ(def_.appearanceProbability, 1.0f);
  EXPECT_FLOAT_EQ(def_.uniformScale, 1.0f);
  EXPECT_FLOAT_EQ(def_.shadowAlpha, 84.0f);
}

TEST_F(Definitions, TypeAnimationAndShapeAloneCompileWithEmptySequences) {
  ASSERT_EQ(Compile(kHead), 0) << BamDef_LastDiagnostic();
  EXPECT_EQ(def_.loaded, 1);
  for (int tag = 0; tag < kBamTagCount; ++tag) {
    EXPECT_EQ(BamDef_GetStepCount(&def_, tag), 0);
    EXPECT_EQ(BamDef_GetTotalFrames(&def_, tag), 0);
    // With 0 frames there is no duration to divide by, so the phase must come out as 0 and not as
    // an invalid number.
    EXPECT_EQ(BamDef_GetPhase(&def_, tag, 1.0f), 0.0f);
    EXPECT_EQ(BamDef_StepAtPhase(&def_, tag, 0.5f), 0);
    EXPECT_TRUE(BamDef_LastStepUnloads(&def_, tag));
    // -1 is also the count of a step that loops for ever. An absent sequence therefore does not
    // count as ending in a finite step, and BamDef_IsRunning stays true for it although its last
    // step is said to unload.
    EXPECT_EQ(BamDef_LastStepCount(&def_, tag), -1);
  }
}

TEST_F(Definitions, StepsBeforeTheFirstSequenceAreMainsAndEachSequenceRunsToTheNext) {
  ASSERT_EQ(Compile(kHead + "SEGMENT a 0 9\nSEGMENT b 10 10\nSEGMENT c 30 20\n"
                            "PLAYSEGMENT a\nLOOPSEGMENT b 2.9\n"
                            "SEQUENCE idle\nSEQUENCE RUN\nLOOPSEGMENTFOREVER c\n"
                            "BEGINUNLOADSEQUENCE\nPLAYSEGMENT a\nFADEOUTUNLOAD\n"),
            0)
      << BamDef_LastDiagnostic();
  EXPECT_EQ(BamDef_GetStepCount(&def_, kBamMain), 2);
  EXPECT_EQ(def_.steps[kBamMain][1].count, 2);  // 2.9 plays twice
  EXPECT_EQ(def_.steps[kBamMain][1].startFrame, 10);
  EXPECT_EQ(BamDef_GetTotalFrames(&def_, kBamMain), 9 + 2 * 1);  // a start-end pair of one frame counts 1
  EXPECT_EQ(BamDef_GetStepCount(&def_, kBamIdle), 0);            // started, then RUN at once
  // IDLE was named, so it has a position in the step array even with no steps. A tag that never
  // appears, such as kBamDiveLeft below, has a null pointer; the step count is 0 in both cases.
  EXPECT_NE(def_.steps[kBamIdle], nullptr);
  EXPECT_EQ(BamDef_GetStepCount(&def_, kBamRun), 1);
  EXPECT_EQ(def_.steps[kBamRun]->count, -1);
  // Frames are the distance between start and end, so a segment played backwards counts the same.
  // A step that loops for ever has the count -1 but enters the total as one pass.
  EXPECT_EQ(BamDef_GetTotalFrames(&def_, kBamRun), 10);  // |20 - 30|
  EXPECT_EQ(BamDef_GetStepCount(&def_, kBamUnload), 1);
  EXPECT_EQ(def_.steps[kBamUnload]->flags, kBamStepFadeOut | kBamStepUnloads);
  EXPECT_EQ(def_.steps[kBamDiveLeft], nullptr);
  // MAIN has two steps and IDLE none, so RUN begins two entries after MAIN. The pointers of the
  // sequences lead into shared storage and not into blocks of their own.
  EXPECT_EQ(def_.steps[kBamMain], def_.steps[kBamRun] - 2);  // one array
  // Tags run from 0 to 8. The first value past either end gives 0 instead of reading outside the
  // table.
  EXPECT_EQ(BamDef_GetStepCount(&def_, 9), 0);
  EXPECT_EQ(BamDef_GetStepCount(&def_, -1), 0);
}

TEST_F(Definitions, SoundsAttachToTheStepUnderConstruction) {
  // PLAYSOUND stands before its segment: the sound waits for the next step, goes into it and is
  // then cleared. The fades work the other way and change the step already made.
  ASSERT_EQ(Compile(kHead + "SEGMENT s 0 4\nSOUND bang 17\nSOUND bang 99\nSOUNDRANGE crowd 40 3\n"
                            "PLAYSOUND bang\nPLAYSEGMENT s\nPLAYSEGMENT s\nPLAYSOUNDLOOP CROWD\nLOOPSEGMENTFOREVER s\n"
                            "FADEINLAST\nFADEOUTLAST\n"),
            0)
      << BamDef_LastDiagnostic();
  ASSERT_EQ(BamDef_GetStepCount(&def_, kBamMain), 3);
  const tBamStep* s = def_.steps[kBamMain];
  EXPECT_EQ(s[0].soundKind, kBamSoundOnce);
  EXPECT_EQ(s[0].soundId, 17);  // the first definition of a name stands
  // SOUND has no range argument and gives 1; SOUNDRANGE stores its third argument, 3 for crowd.
  // CROWD finds crowd, so sound names ignore case as well.
  EXPECT_EQ(s[0].soundRange, 1);
  EXPECT_EQ(s[1].soundKind, kBamSoundNone);  // the sound went with the first step
  EXPECT_EQ(s[1].soundId, 0);
  EXPECT_EQ(s[2].soundKind, kBamSoundLoop);
  EXPECT_EQ(s[2].soundId, 40);
  EXPECT_EQ(s[2].soundRange, 3);
  EXPECT_EQ(s[2].flags, kBamStepFadeOut);  // the later fade replaces the earlier
}

// Numbers past the 32-bit range stop at its end.
TEST_F(Definitions, HugeNumbersStopAtTheEndOfTheRange) {
  // Converting a floating-point number to an integer type that cannot hold it is undefined in C++,
  // so the values have to be limited before the conversion.
  ASSERT_EQ(Compile(kHead + "SEGMENT s 1e30 3\nSOUND x 9e99\nPLAYSOUND x\nLOOPSEGMENT s 5e9\n"), 0)
      << BamDef_LastDiagnostic();
  EXPECT_EQ(def_.steps[kBamMain][0].startFrame, 2147483647);
  EXPECT_EQ(def_.steps[kBamMain][0].count, 2147483647);
  EXPECT_EQ(def_.steps[kBamMain][0].soundId, 2147483647);
  // The exact total, 2147483644 frames times 2147483647 passes, does not fit in 32 bits. The
  // result stops at 65535 instead of wrapping to some small number.
  EXPECT_EQ(BamDef_GetTotalFrames(&def_, kBamMain), 0xFFFF);
}

// A bare line feed ends a line with all its characters; only a carriage return before it is
// part of the line ending.
TEST_F(Definitions, LineEndingsKeepEveryCharacterOfTheLine) {
  for (const char* ending : {"\n", "\r\n"}) {
    std::string text = std::string("TYPE t") + ending + "ANIMATION a.bam" + ending + "SHAPE s.fsh" + ending +
                       "SEGMENT s 0 9" + ending + "PLAYSEGMENT s" + ending + "UNIFORMSCALE 12";
    ASSERT_EQ(Compile(text), 0) << BamDef_LastDiagnostic();
    EXPECT_STREQ(def_.animationFile, "a.bam");
    EXPECT_STREQ(def_.shapeFile, "s.fsh");
    // The 9 is the last character before the line ending. Cutting one character too many would
    // leave SEGMENT without its end frame.
    EXPECT_EQ(def_.steps[kBamMain][0].endFrame, 9);
    EXPECT_FLOAT_EQ(def_.uniformScale, 12.0f);  // the last line runs to the end of the text
  }
  // A lone carriage return elsewhere is no line ending: it stays in its token.
  EXPECT_EQ(Compile(kHead + "FEMALE\r\r\n"), kBamFailure);
  // Of the two carriage returns only the one next to the line feed is removed. The other makes the
  // word "FEMALE\r", which matches no command.
  EXPECT_EQ(std::string(BamDef_LastDiagnostic()), "t.def 4: unknown command \"FEMALE\r\"");
}

TEST_F(Definitions, PhaseAndStepFollowTheSequence) {
  // Two 10-frame steps at 10 frames a second: 2 s.
  ASSERT_EQ(Compile(kHead + "SEGMENT a 0 10\nSEGMENT b 10 20\nPLAYSEGMENT a\nLOOPSEGMENTFOREVER b\n"
                            "SEQUENCE RUN\nPLAYSEGMENT a\nPLAYSEGMENT b\n"
                            "SEQUENCE IDLE\nPLAYSEGMENT a\nPLAYSEGMENT b\nUNLOAD\n"),
            0)
      << BamDef_LastDiagnostic();
  // The durations depend on the frame rate and are set apart from the compile: 20 frames at 10 a
  // second give 2 s, and the rate is the inverse, 0.5 passes a second.
  BamDef_SetDurations(&def_, 10);
  EXPECT_FLOAT_EQ(BamDef_GetDuration(&def_, kBamMain), 2.0f);
  EXPECT_FLOAT_EQ(BamDef_GetRate(&def_, kBamMain), 0.5f);
  // The last step loops for ever: the first pass, then that step alone.
  EXPECT_FLOAT_EQ(BamDef_GetPhase(&def_, kBamMain, 1.5f), 0.75f);
  // The looping step fills seconds 1 to 2. At 2.5 s the first pass is over by 0.5 s, which lands
  // halfway into that step again: 1.5 s of 2 s, phase 0.75.
  EXPECT_FLOAT_EQ(BamDef_GetPhase(&def_, kBamMain, 2.5f), 0.75f);
  EXPECT_FLOAT_EQ(BamDef_GetPhase(&def_, kBamMain, 0.5f), 0.25f);
  // A last step of count 1: the whole sequence loops.
  EXPECT_FLOAT_EQ(BamDef_GetPhase(&def_, kBamRun, 2.5f), 0.25f);
  EXPECT_FLOAT_EQ(BamDef_GetPhase(&def_, kBamRun, 1.5f), 0.75f);

  const struct {
    float fraction;
    int32_t step;
  } steps[] = {{0.0f, 0}, {0.49f, 0}, {0.5f, 1}, {0.99f, 1}, {1.0f, 0}};
  // At 0.5 the second step begins, so a boundary belongs to the step after it. 1.0 counts as the
  // start of the next pass and gives step 0.
  for (const auto& s : steps) EXPECT_EQ(BamDef_StepAtPhase(&def_, kBamRun, s.fraction), s.step) << s.fraction;
  EXPECT_EQ(BamDef_StepAtPhase(&def_, kBamMain, 1.0f), 1);  // the for-ever step takes the rest

  // Only a sequence ending in an unload of a finite step stops running.
  EXPECT_TRUE(BamDef_IsRunning(&def_, kBamIdle, 2.0f));
  // The end itself still counts as running: 2.0 s is true, and only a later time is false.
  EXPECT_FALSE(BamDef_IsRunning(&def_, kBamIdle, 2.1f));
  EXPECT_TRUE(BamDef_IsRunning(&def_, kBamRun, 9.0f));
  EXPECT_TRUE(BamDef_IsRunning(&def_, kBamMain, 9.0f));
  EXPECT_TRUE(BamDef_IsRunning(&def_, kBamDiveLeft, 9.0f));

  // Before each call, step holds the step at the earlier time; after a change it holds the one at
  // the later time. same becomes 1 when both times lie in one pass of one tag, whether or not the
  // step changed.
  int32_t step = 0, same = -1;
  EXPECT_FALSE(BamDef_StepChanged(&def_, kBamRun, 0.1f, &step, kBamRun, 0.4f, &same));
  EXPECT_EQ(same, 1);
  EXPECT_TRUE(BamDef_StepChanged(&def_, kBamRun, 0.4f, &step, kBamRun, 1.2f, &same));
  EXPECT_EQ(step, 1);
  EXPECT_EQ(same, 1);
  // The same step in the next loop, or under another tag, is a change.
  EXPECT_FALSE(BamDef_StepChanged(&def_, kBamRun, 1.2f, &step, kBamRun, 1.9f, &same));
  // step still holds 1 from the calls before, but 0.1 s lies in step 0. At 2.1 s the step is 0
  // again, one pass later, so only the change of pass can be noticed.
  step = 0;
  EXPECT_TRUE(BamDef_StepChanged(&def_, kBamRun, 0.1f, &step, kBamRun, 2.1f, &same));
  EXPECT_EQ(step, 0);
  EXPECT_EQ(same, 0);
  EXPECT_TRUE(BamDef_StepChanged(&def_, kBamMain, 0.1f, &step, kBamRun, 0.2f, &same));
  EXPECT_EQ(same, 0);

  // Without a frame rate every duration is 0 and so is every phase.
  BamDef_SetDurations(&def_, 0);
  EXPECT_EQ(BamDef_GetDuration(&def_, kBamMain), 0.0f);
  // The inverse of a zero duration would be infinite; the rate is 0 instead.
  EXPECT_EQ(BamDef_GetRate(&def_, kBamMain), 0.0f);
  EXPECT_EQ(BamDef_GetPhase(&def_, kBamMain, 1.5f), 0.0f);
}

TEST_F(Definitions, TheCacheSharesOneSlotByNameAndKeepsItWhileHeld) {
  Loose("walker.def", kHead);
  Loose("other.def", kHead);
  tBamDef* a = BamDef_Load("walker.def");
  ASSERT_NE(a, nullptr);
  EXPECT_EQ(a->loaded, 1);
  // The name is compared without regard to case. A second load compiles into no new slot but adds
  // a user, so each load needs its own release.
  EXPECT_EQ(BamDef_Load("WALKER.DEF"), a);
  EXPECT_EQ(a->useCount, 2);
  EXPECT_EQ(BamDef_CacheCount(), 1);
  BamDef_Release(a);
  EXPECT_EQ(a->loaded, 1);
  EXPECT_EQ(a->useCount, 1);
  BamDef_Release(a);
  // Only the release of the last user unloads. The slot itself remains, which is why the test may
  // still read through the pointer.
  EXPECT_EQ(a->loaded, 0);
  EXPECT_EQ(a->animation, nullptr);
  EXPECT_STREQ(a->animationFile, "");
  // The freed slot is taken again before a new one.
  tBamDef* b = BamDef_Load("other.def");
  EXPECT_EQ(b, a);
  EXPECT_EQ(BamDef_CacheCount(), 1);
  // The two failures differ: a missing file gives null, while a text that does not compile gives a
  // slot with loaded 0. A caller has to check both.
  EXPECT_EQ(BamDef_Load("missing.def"), nullptr);
  // A slot whose compile failed comes back not loaded, and is reused.
  Loose("broken.def", "TYPE t\n");
  tBamDef* broken = BamDef_Load("broken.def");
  ASSERT_NE(broken, nullptr);
  EXPECT_EQ(broken->loaded, 0);
  EXPECT_EQ(BamDef_CacheCount(), 2);
  // The first slot is held by other.def, so the slot left by the failed compile is the one taken.
  EXPECT_EQ(BamDef_Load("walker.def"), broken);
  // Emptying does not wait for releases: two definitions are still held here.
  BamDef_EmptyCache();
  EXPECT_EQ(BamDef_CacheCount(), 0);
}

TEST_F(Definitions, TheCacheHoldsTwoHundredFiftyFiveDefinitions) {
  for (int i = 0; i < kBamCacheSlots; ++i) {
    const std::string name = "d" + std::to_string(i) + ".def";
    Loose(name, kHead);
    // No definition is released in this loop, so every slot stays taken and none can be reused for
    // the next name.
    ASSERT_NE(BamDef_Load(name.c_str()), nullptr) << i;
  }
  Loose("one-more.def", kHead);
  EXPECT_EQ(BamDef_Load("one-more.def"), nullptr);
  EXPECT_EQ(std::string(BamDef_LastDiagnostic()), "one-more.def: all 255 definition slots are taken");
  EXPECT_EQ(BamDef_CacheCount(), kBamCacheSlots);
  // The search by name has to come before the search for a free slot, or a full cache would refuse
  // definitions it already holds.
  EXPECT_NE(BamDef_Load("d7.def"), nullptr);  // loaded ones are still served
}

TEST_F(Definitions, TheEmptyDefinitionIsPermanent) {
  tBamDef* empty = BamDef_Empty();
  EXPECT_EQ(empty->permanent, 1);
  EXPECT_EQ(empty->sequenceCount, 0);
  // Nobody holds the empty definition, so an ordinary release would take its count to -1. It stays
  // at 0, and the definition can be used afterwards.
  BamDef_Release(empty);
  EXPECT_EQ(empty->useCount, 0);
  EXPECT_EQ(BamDef_GetStepCount(empty, kBamMain), 0);
  EXPECT_EQ(BamDef_GetPhase(empty, kBamMain, 3.0f), 0.0f);
  EXPECT_TRUE(BamDef_IsRunning(empty, kBamMain, 3.0f));
}

TEST_F(Definitions, AFileInNeitherPlaceFails) {
  EXPECT_EQ(BamDef_Compile(&def_, "nowhere.def"), kBamFailure);
  tBamDef* owned = nullptr;
  // The return values run opposite ways: BamDef_Compile gives 0 for success, BamDef_LoadOwned
  // gives 0 for failure and leaves the caller's pointer null.
  EXPECT_EQ(BamDef_LoadOwned(&owned, "nowhere.def"), 0);
  EXPECT_EQ(owned, nullptr);
}

}  // namespace
