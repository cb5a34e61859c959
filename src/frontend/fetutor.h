// Tutorials: a box on the page leads a new player step by step. Each step is active on one page,
// shows a message with an arrow at what to do, and waits for an event (Next, a page opened, time
// spent on the page, or a named event a page or widget reports). The tutorial in progress and its
// step live in the player options, so a tutorial goes on across pages and runs. Step files are
// "tutor\<name>.ttr" of the description folder. Main thread.
#pragma once
#include <cstdint>
#include <vector>

#include "gui/gstring.h"
#include "gui/gwidget.h"

struct tTutorStep {
  GString screen;
  GString message;  // a text key or literal text
  GPoint position;
  GString arrow;
  GString completeOn;
  GString completeIf;
  GString more;
};

class VTutor : public GWidget {
 public:
  explicit VTutor(GUI* parent);
  ~VTutor() override;
  const char* GetClassName() const override { return "VTutor"; }
  int IsA(const char* name) const override;
  int HandleEvent(int32_t type, GEventParam a, GEventParam b) override;
  void OnChildNotify(GUI* child, int32_t type, GEventParam a, GEventParam b) override;
  void OnTick(int32_t elapsed) override;

  // A page or widget reports an event; the live box's step may complete on it.
  static void SendEvent(const char* name, const char* value);
  // The live box (at most one), or null.
  static VTutor* Get();

  // Loads the tutorial's file and shows the start step; 0 when the name is refused.
  int LoadTutorial(const char* name, int32_t startStep);
  void ShowStep(int32_t index);
  // Whether the current step completes on the event.
  bool IsStepComplete(const char* name, const char* value) const;
  void Advance(int32_t steps);
  void EndTutorial();
  void Empty();

  // Step editing and saving, for whoever writes tutorials.
  void InsertStep(int32_t before);
  void RemoveStep(int32_t index);
  // Writes the step file anew; 0 without a name or when it could not be written.
  int SaveTutorial();

  bool HasTutorial() const { return mName.GetLength() > 0; }
  const GString& GetTutorialName() const { return mName; }
  int32_t GetStepIndex() const { return mIndex; }
  const std::vector<tTutorStep>& GetSteps() const { return mSteps; }
  int32_t GetTickCount() const { return mTicks; }

  GString mTitle;
  GString mUI;

 private:
  void FindParts();
  GUI* Part(uint32_t id) const { return id ? FindChildById(id) : nullptr; }

  GString mName;
  int32_t mIndex = 0;
  std::vector<tTutorStep> mSteps;
  int32_t mTicks = 0;
  bool mLoaded = false;  // a tutorial was loaded into this box at some time
  uint32_t mArrowId = 0, mMessageId = 0, mStepId = 0, mNextId = 0, mCancelId = 0, mTitleId = 0, mMoreId = 0;
  uint32_t mArrowIds[8] = {};
};

// Whether a tutorial name may become a file name: letters, digits and '_', 1..255 characters.
bool Tutor_IsValidName(const char* name);
// Stores the tutorial at step 0 in the player options and attaches it to the current page; 0 when
// the name is refused.
int Tutor_Start(const char* name);
// At every page's begin: the page gets its box, loaded with the stored tutorial at its step.
void Tutor_AttachToPage(GUI* page);
