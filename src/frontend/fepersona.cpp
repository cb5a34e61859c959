#include "frontend/fepersona.h"

#include "db/dbstatus.h"
#include "frontend/femsgbox.h"
#include "frontend/fetext.h"
#include "frontend/quelm.h"
#include "gui/gtext.h"

intptr_t FeGetPersonaWithWait(uint32_t personaId) {
  const tFeCacheDb& db = Quelm_CacheDb();
  if (!db.getPersona) return 0;
  DbStatusWord word{0};
  DbSetStatus(&word, DB_TASK_EXECUTING);
  db.getPersona(personaId, &word);
  // A wait that runs too long gives the request up in the database layer, which frees a late block.
  FeWaitForRequest(&word, GFindTextId("kTxtPleaseWait"), GFindTextId("kTxtCaldrevo"), 0, nullptr);
  const intptr_t r = word.exchange(0);
  if (r != 0 && !DbIsStatusCode(r)) return r;
  FeMessageBoxById(kFeBoxOk, GFindTextId("kTxtCouldNotFindPlayer"), GFindTextId("kTxtCaldrevo"));
  return 0;
}
