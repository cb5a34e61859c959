// Texts by id: the one provider the front end installs, and the toolkit's calls into it.
#pragma once
#include <cstdint>

class GString;

// Receives each text in id order; returning 0 ends the walk.
using GEnumTextsCallback = int (*)(const char* text, const char* key, int32_t id, void* user);

class GTextProvider {
 public:
  virtual ~GTextProvider() = default;
  virtual const char* GetText(int32_t id) = 0;
  virtual int32_t FindTextId(const char* key) = 0;
  virtual int32_t GetTextLength(int32_t id) = 0;
  virtual const char* GetTextName(int32_t id) = 0;
  virtual int32_t GetLanguageCount() = 0;
  virtual void SetLanguage(int32_t index) = 0;
  virtual GString& GetLanguageName(GString& out, int32_t index) = 0;
  virtual int32_t GetLanguage() = 0;
  virtual void EnumTexts(GEnumTextsCallback callback, void* user) = 0;
};

// Without a provider each of these does nothing and gives 0 or null.
void GSetTextProvider(GTextProvider* provider);
GTextProvider* GGetTextProvider();
const char* GGetText(int32_t id);
int32_t GGetTextLength(int32_t id);
int32_t GFindTextId(const char* key);
const char* GGetTextKey(int32_t id);
void GEnumTexts(GEnumTextsCallback callback, void* user);
int GGetLanguage(int32_t& index, GString& name);
void GSetLanguage(int32_t index);
int32_t GGetLanguageCount();
