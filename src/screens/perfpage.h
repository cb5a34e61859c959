// The workshop's performance page: the current car's figures in the "<PERFORMANCE>" list (the
// previous value, the current value coloured by whether the change helps, the unit) and the
// graphs of the chosen mode inside "<V_DYNO>". Everything shown is read from the cars'
// performance records; the page computes only unit conversions, the graphs' scaling and colours.
// Main thread only.
#pragma once
#include <cstdint>

#include "gui/gstring.h"

class GUI;
class GListBox;
struct DbPerfSummary;

// The page's modes (the workshop's "<P_AERO>", "<P_HAND>" and "<P_POWER>" buttons).
enum : int32_t { kPerfModeAero = 0, kPerfModeHandling = 1, kPerfModePower = 2 };

// Cell-2 colours of a compared figure.
constexpr uint32_t kPerfBetter = 0xff1fad41;
constexpr uint32_t kPerfWorse = 0xffff0000;

// Clears and refills the page's list and the mode's graphs from the two records (either may be
// null or invalid: word 0 is 0). The page's own children: "<PERFORMANCE>" (a GListBox) and
// "<V_DYNO>" holding "<POWER>" (VGraphs "<TQ>", "<HP>"), "<HANDLING>" (VGraph "<FRONT>") and
// "<AERO>" (VGraph "<DRAG>"), each container with the optional texts "<HL>", "<VL>", "<MINY>",
// "<MAXY>", "<MINX>", "<MAXX>"; only the mode's container is shown. Binds the list's cell colours
// and its help box (an accepted row with help shows it and the accept goes no further). A missing
// list, container or graph, or one of the wrong class, ends the drawing there without a message.
void PerfPage_Draw(GUI* page, int32_t mode, const DbPerfSummary* prev, const DbPerfSummary* cur);

// The list's cell-colour answer (event 60, b = column << 16 | row): cell 2's data, else 0.
int PerfPage_CellColor(GUI* list, int32_t type, intptr_t a, intptr_t b);

// Shows the help box of the list's selected row: its help text, titled with the row's label;
// nothing for no selection or a row without help. The box's result, 0 when none was shown.
int PerfPage_ShowHelp(GListBox* list);

// The colour of a figure that went from p to c by the comparison kind: 1 more is better, -1 less
// is better, 2 closer to 1 is better, 3 closer to 0 is better; 0 for equal values or another kind.
uint32_t PerfPage_CompareColor(int32_t kind, float p, float c);

// Word `index` of a performance record (1644 bytes, 411 words), read little-endian as it is
// stored, as an integer or a single float; 0 outside the record.
uint32_t PerfPage_Word(const DbPerfSummary* record, int32_t index);
float PerfPage_Float(const DbPerfSummary* record, int32_t index);

// The list's row family: one row of label, previous value, current value and unit, appended
// after the rows there are. A value shows only when its record is valid; the current value is
// coloured by the comparison kind when both are valid and differ. Cell 0 carries the help text id
// and the tool tip, cell 2 the colour, cell 3 (set only for a unit) the help text id again.
void PerfList_AddRowText(GListBox* list, const GString& label, const char* format, const GString& unit, float prev,
                         float cur, int prevValid, int curValid, int32_t kind, const GString& tip, int32_t helpId);
void PerfList_AddRowIdText(GListBox* list, int32_t labelId, const char* format, const GString& unit, float prev,
                           float cur, int prevValid, int curValid, int32_t kind, const GString& tip, int32_t helpId);
void PerfList_AddRowIds(GListBox* list, int32_t labelId, const char* format, int32_t unitId, float prev, float cur,
                        int prevValid, int curValid, int32_t kind, const GString& tip, int32_t helpId);
void PerfList_AddIntRow(GListBox* list, const GString& label, const char* format, const GString& unit, int32_t prev,
                        int32_t cur, int prevValid, int curValid, int32_t kind, const GString& tip, int32_t helpId);
