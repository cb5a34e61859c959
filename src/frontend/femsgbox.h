// The front end's modal boxes: every question, notice and wait goes through the "Generic" message
// box of "system\GDialogs.gui", arranged by a style number. Boxes run on the main thread, under the
// current page, and are destroyed before the call returns.
#pragma once
#include <cstdint>

#include "db/dbstatus.h"
#include "frontend/feerrors.h"
#include "gui/gstring.h"

class GUI;

// Box styles: the low byte picks the buttons, the bits above add options.
enum : int32_t {
  kFeBoxOk = 1,            // OK; a cancel counts as OK
  kFeBoxCancel = 2,        // Cancel
  kFeBoxOkCancel = 3,
  kFeBoxYesNo = 4,
  kFeBoxWait = 5,          // no buttons, busy cursor: ended by its start callback
  kFeBoxQuit = 6,
  kFeBoxYesNoContinue = 7,
  kFeBoxDone = 8,          // Done; a cancel counts as done
  kFeBoxContinueCancel = 9,
  kFeBoxButtons = 16,      // three captions of the caller's
  kFeBoxLeftText = 0x100,  // the text is left-aligned
  kFeBoxInput = 0x200,     // an edit field under the text
};

// Results of the boxes.
enum : int32_t {
  kFeBoxFirst = 2,     // OK, Yes, Continue, Done
  kFeBoxSecond = 3,    // Cancel, No, Quit
  kFeBoxThird = 4,     // the third button of style 7; a long step done
  kFeBoxFailed = 7,    // the box could not be made or set up
  kFeBoxTimedOut = 8,
  kFeBoxButton1 = 9,   // style 16: "<B1>", "<B2>", "<B3>"
  kFeBoxButton2 = 10,
  kFeBoxButton3 = 11,
};

// Style 16's captions (a button with an empty caption is hidden) and the box's dialog style.
struct tFeButtonTable {
  GString text[3];
  uint32_t dialogStyle;
};

using FeBoxStart = void (*)(GUI* box);

// Arranges a box that has the parts "<B1>", "<B2>", "<B3>" and optionally "<TITLE>", "<TEXT>",
// "<EDIT>". 0 (the box unchanged) when a button part is missing or style 16 has no table.
int FeSetupMessageBox(GUI* box, int32_t style, const GString& text, const GString& title,
                      const tFeButtonTable* buttons);

// Makes, sets up and runs "Generic" under the current page; the result (7 when it could not be
// made or set up). The start callback runs inside the modal run before the first frame; a
// time-out of 0 is none; the user data is kept in the box's user value.
int FeMessageBox(int32_t style, const GString& text, const GString& title, FeBoxStart start = nullptr,
                 float timeOut = 0.0f, intptr_t user = 0, const tFeButtonTable* buttons = nullptr);
int FeMessageBoxById(int32_t style, int32_t textId, int32_t titleId, FeBoxStart start = nullptr,
                     float timeOut = 0.0f, intptr_t user = 0, const tFeButtonTable* buttons = nullptr);

// A box with an edit field (OK/Cancel when the style's low byte is 0). On 2 the field's text is
// copied into the output; otherwise the output is left alone.
int FeInputBox(int32_t style, const GString& text, const GString& title, GString& output, const char* initial,
               uint32_t maxChars, uint32_t filter, FeBoxStart start = nullptr, intptr_t user = 0);
int FeInputBoxById(int32_t style, int32_t textId, int32_t titleId, GString& output, const char* initial,
                   uint32_t maxChars, uint32_t filter, FeBoxStart start = nullptr, intptr_t user = 0);

// Shows the wait box while the request's status word is 2, then, when asked, the error of a
// failed request. 1 when it succeeded (1 or a result block), else 0. A wait longer than the
// limit gives the request up in the database layer, so it ends as a time-out (4).
int FeWaitForRequest(DbStatusWord* status, int32_t textId, int32_t titleId, int showError,
                     const tFeErrorOverride* errors);
// The same wait without a box: frames of the widget (the current page when null) with the busy
// cursor, a sleep of the given milliseconds between them. The widget's previous cursor kind.
int32_t FeWaitForPending(DbStatusWord* status, uint32_t milliseconds, GUI* widget);
// The wait box's start callback: polls the status word in the box's user value.
void FeWaitStatusLoop(GUI* box);

// The longest a wait for a request lasts, in milliseconds: the "RequestWaitLimit" setting
// (seconds, default 60).
uint32_t FeRequestWaitLimit();

// Runs a box modally with the start callback (named dialogs come here too, so that the answerer
// sees them); style is what the answerer is told (0 for a dialog that is not a styled box).
int32_t FeRunModalBox(GUI* box, FeBoxStart start, int32_t style);

// Headless runs: an answerer sees every box once it is set up and running (after the caller's
// start callback) and gives the result to end it with, or 0 to let the box run on. It may also
// press the box's buttons itself. Null restores the player.
using FeBoxAnswerer = int32_t (*)(GUI* box, int32_t style);
void FeSetBoxAnswerer(FeBoxAnswerer answerer);
// The clock of the bounded waits, in milliseconds (null restores the steady clock).
void FeSetWaitClock(int64_t (*nowMs)());

// Installs the message box as the audio's disc prompt (audio/audio.h); the game main does it at
// start, before anything can ask for a disc.
void FeMsgBox_Install();
