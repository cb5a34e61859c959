// The class registry (classes register by name at static initialisation), the shared name
// atoms, and the creation of widget trees from description files.
#pragma once
#include <cstdint>

#include "gui/gstring.h"

class GUI;

using GClassFactory = GUI* (*)(GUI* parent);

class GClassInfo {
 public:
  GClassInfo(const char* name, GClassFactory factory, const char* parentName);
  ~GClassInfo();
  GClassInfo(const GClassInfo&) = delete;
  GClassInfo& operator=(const GClassInfo&) = delete;

  // The newest registration of that exact name makes the widget; null for unknown names.
  static GUI* Create(const char* className, GUI* parent);
  static GClassInfo* GetFirst();
  GClassInfo* GetNext() const { return mNext; }

  const char* mName;
  GClassFactory mFactory;
  const char* mParentName;

 private:
  GClassInfo* mNext = nullptr;
};

// Registers class T (constructible from a parent) under name at static initialisation.
template <class T>
GUI* GCreateInstance(GUI* parent) {
  return new T(parent);
}
#define GREGISTER_CLASS(T, name, parentName) \
  static GClassInfo g##T##ClassInfo(name, &GCreateInstance<T>, parentName)

// Empties the list and adds each registered class name, newest first.
template <class List>
void GFillClassList(List& list) {
  list.clear();
  for (GClassInfo* c = GClassInfo::GetFirst(); c; c = c->GetNext()) list.push_back(c->mName);
}

int GSplitSectionName(const char* section, GString& instance, GString& className);

// One shared, counted copy of a name.
class GAtom : public GObject {
 public:
  static GAtom* Acquire(const char* name);
  static void Release(GAtom* atom);
  static int TableStartup();
  static void TableShutdown();
  static uint32_t GetTableCount();

  const GString& GetName() const { return mName; }
  int32_t GetUseCount() const { return mUseCount; }

 private:
  explicit GAtom(const char* name) : mName(name) {}
  GString mName;
  int32_t mUseCount = 1;
};

GUI* GCreateWidgetFromSection(const char* file, const char* section, GUI* parent);
GUI* GCreateWidget(const GString& file, const GString& instance, const GString& className, GUI* parent);
GUI* GCreateInterface(const GString& name, const GString& className);

// The description file of the screen roots.
extern const char kGInterfaceFile[];
