/*
 * Forwards text and language queries to the one installed provider, and answers null, 0 or nothing
 * while none is installed.
 */
#include "gui/gtext.h"

#include <atomic>

#include "gui/gstring.h"

namespace {
// Read from whatever thread resolves a text id; installed and removed on the toolkit's thread.
std::atomic<GTextProvider*> gProvider{nullptr};
}  // namespace

void GSetTextProvider(GTextProvider* provider) { gProvider.store(provider); }
GTextProvider* GGetTextProvider() { return gProvider.load(); }

const char* GGetText(int32_t id) {
  // The pointer is loaded once into a local, so the null test and the call use the same provider
  // even if it is replaced in between. The provider must outlive the call.
  GTextProvider* p = gProvider.load();
  return p ? p->GetText(id) : nullptr;
}

int32_t GGetTextLength(int32_t id) {
  GTextProvider* p = gProvider.load();
  return p ? p->GetTextLength(id) : 0;
}

int32_t GFindTextId(const char* key) {
  GTextProvider* p = gProvider.load();
  return p ? p->FindTextId(key) : 0;
}

const char* GGetTextKey(int32_t id) {
  GTextProvider* p = gProvider.load();
  return p ? p->GetTextName(id) : nullptr;
}

void GEnumTexts(GEnumTextsCallback callback, void* user) {
  GTextProvider* p = gProvider.load();
  if (p) p->EnumTexts(callback, user);
}

int GGetLanguage(int32_t& index, GString& name) {
  GTextProvider* p = gProvider.load();
  // Without a provider index and name keep what the caller put in them, so the result must be
  // tested first.
  if (!p) return 0;
  index = p->GetLanguage();
  p->GetLanguageName(name, index);
  return 1;
}

void GSetLanguage(int32_t index) {
  GTextProvider* p = gProvider.load();
  if (p) p->SetLanguage(index);
}

int32_t GGetLanguageCount() {
  GTextProvider* p = gProvider.load();
  return p ? p->GetLanguageCount() : 0;
}
