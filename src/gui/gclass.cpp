/*
 * Builds widget trees from description files and keeps the two tables this needs: the linked list
 * of registered classes and the sorted container of counted names. A section called
 * "instance.Class" is split, the class's factory makes the widget, and the widget loads its
 * properties from that section. CreateChildren does this for a whole file and then descends into
 * the children that name files of their own, with gLoading stopping cycles. GCreateWidget and
 * GCreateInterface send GEVENT_BEGIN once the tree stands. GAtom::TableStartup must run before
 * names can be acquired.
 */
#include "gui/gclass.h"

#include <cstdio>
#include <cctype>
#include <cstring>
#include <string>
#include <vector>

#include "gui/gcontainer.h"
#include "gui/gini.h"
#include "gui/gproperty.h"
#include "gui/gsystem.h"
#include "gui/gui.h"
#include "platform/sysabort.h"
#include "shell/krvpc.h"

const char kGInterfaceFile[] = "System\\GInterface.gui";

namespace {
constexpr size_t kSectionNameLimit = 259;
// Deeper than any screen the game describes; a chain of files longer than this is taken as a cycle
// spelled in ways that compare different.
constexpr int kMaxChildrenDepth = 48;

// Function-local so that registrations made by other files' static initialisers find it ready.
GClassInfo*& ClassHead() {
  static GClassInfo* head = nullptr;
  return head;
}

GContainer* gAtoms = nullptr;

// Gives the table its order, which is case-sensitive. Lookup and insertion must both use it, or
// the sorted search would miss atoms.
int CompareAtomName(const void* item, const void* key) {
  const char* a = static_cast<const GAtom*>(item)->GetName().GetText();
  return std::strcmp(a ? a : "", static_cast<const char*>(key));
}

// Two spellings of one description file: the path layer takes either separator and any case.
bool SameFileName(const char* a, const char* b) {
  for (;; ++a, ++b) {
    const char ca = *a == '/' ? '\\' : static_cast<char>(std::tolower(static_cast<unsigned char>(*a)));
    const char cb = *b == '/' ? '\\' : static_cast<char>(std::tolower(static_cast<unsigned char>(*b)));
    // The terminators are compared too, so a name that is only the start of the other does not
    // match.
    if (ca != cb) return false;
    if (!ca) return true;
  }
}

// The children files being loaded, outermost first: a widget made while one of them loads and
// naming it again would load it without end. A file used again later (a submenu wearing its top
// menu's decorations) is no cycle.
std::vector<std::string> gLoading;

bool ChildrenWouldRecurse(const char* fileName) {
  if (gLoading.size() >= static_cast<size_t>(kMaxChildrenDepth)) return true;
  for (const std::string& loading : gLoading)
    if (SameFileName(loading.c_str(), fileName)) return true;
  return false;
}

// Keeps a name on gLoading for the length of a scope, so every way out of CreateChildren pops it.
// Instances must nest, because the destructor drops whatever is last.
struct LoadingFile {
  explicit LoadingFile(const char* name) { gLoading.emplace_back(name); }
  ~LoadingFile() { gLoading.pop_back(); }
  LoadingFile(const LoadingFile&) = delete;
  LoadingFile& operator=(const LoadingFile&) = delete;
};

// Sends GEVENT_BEGIN to the widget's subtree in pre-order.
void BeginTree(GUI* widget) { widget->Broadcast(GEVENT_BEGIN, 0, 0, 0); }
}  // namespace

// --- Class registry ---

GClassInfo::GClassInfo(const char* name, GClassFactory factory, const char* parentName)
    : mName(name), mFactory(factory), mParentName(parentName), mNext(ClassHead()) {
  // mNext already holds the old head, so the new entry goes in front and Create meets it before
  // older ones of the same name.
  ClassHead() = this;
}

GClassInfo::~GClassInfo() {
  // Walks the links rather than the entries, so the head and an inner entry are taken out in the
  // same way.
  for (GClassInfo** link = &ClassHead(); *link; link = &(*link)->mNext) {
    if (*link == this) {
      *link = mNext;
      return;
    }
  }
}

GClassInfo* GClassInfo::GetFirst() { return ClassHead(); }

GUI* GClassInfo::Create(const char* className, GUI* parent) {
  if (!className) return nullptr;
  for (GClassInfo* c = ClassHead(); c; c = c->mNext)
    if (c->mName && std::strcmp(c->mName, className) == 0) return c->mFactory ? c->mFactory(parent) : nullptr;
  return nullptr;
}

// Splits at the first dot: "Ok.GButton" gives "Ok" and "GButton", while "A.B.C" gives "A" and
// "B.C". Without a dot in the first 259 characters it returns 0 and leaves both outputs as they
// were; longer names are cut there.
int GSplitSectionName(const char* section, GString& instance, GString& className) {
  if (!section) return 0;
  const size_t length = strnlen(section, kSectionNameLimit);
  const char* dot = static_cast<const char*>(std::memchr(section, '.', length));
  if (!dot) return 0;
  char buffer[kSectionNameLimit + 1];
  std::memcpy(buffer, section, length);
  buffer[length] = 0;
  // Ending the string at the dot leaves two strings in one buffer, the class name starting just
  // after it.
  buffer[dot - section] = 0;
  instance.Assign(buffer);
  className.Assign(buffer + (dot - section) + 1);
  return 1;
}

// --- Atoms ---

int GAtom::TableStartup() {
  if (!gAtoms) gAtoms = new GContainer;
  return gAtoms != nullptr;
}

void GAtom::TableShutdown() {
  delete gAtoms;
  gAtoms = nullptr;
}

uint32_t GAtom::GetTableCount() { return gAtoms ? gAtoms->GetCount() : 0; }

// A name already in the table gets one more use, and a new atom starts with one, so each
// successful call needs its own Release. Returns null without a table.
GAtom* GAtom::Acquire(const char* name) {
  if (!name || !gAtoms) return nullptr;
  if (auto* atom = static_cast<GAtom*>(gAtoms->FindSorted(CompareAtomName, name))) {
    ++atom->mUseCount;
    return atom;
  }
  auto* atom = new GAtom(name);
  if (!atom) return nullptr;
  if (gAtoms->InsertSorted(CompareAtomName, name, atom, GDeleteObject) != GERR_NONE) {
    delete atom;
    return nullptr;
  }
  return atom;
}

void GAtom::Release(GAtom* atom) {
  if (!atom) return;
  if (--atom->mUseCount > 0) return;
  // An atom in the table leaves through Remove, the table having been given GDeleteObject for it
  // at insertion; one outside it is deleted directly.
  if (gAtoms && gAtoms->IndexOf(atom) >= 0)
    gAtoms->Remove(atom);
  else
    delete atom;
}

// --- Children files ---

const char* GUI::GetChildrenFileName() const { return mChildrenFile ? mChildrenFile->GetName().GetText() : nullptr; }

void GUI::SetChildrenFile(const GString& name) {
  const char* current = GetChildrenFileName();
  const char* wanted = name.GetText();
  // A null name and an empty one both mean no file. An unchanged name returns early too, so the
  // counts on the atom and the description file stay as they are.
  if ((current ? current : "")[0] == 0 && (wanted ? wanted : "")[0] == 0) return;
  if (current && wanted && std::strcmp(current, wanted) == 0) return;
  if (mChildrenFile) {
    // The description file goes first because its name is read from the atom, which the next call
    // may destroy.
    GDescriptionFile::Release(mChildrenFile->GetName());
    GAtom::Release(mChildrenFile);
    mChildrenFile = nullptr;
  }
  if (wanted && *wanted) {
    mChildrenFile = GAtom::Acquire(wanted);
    if (mChildrenFile) GDescriptionFile::Acquire(mChildrenFile->GetName());
  }
}

int GUI::SetChildrenFileName(const char* name) {
  if (!name) return GERR_EXISTS;
  SetChildrenFile(GString(name));
  if (*name) {
    CreateChildren(1);
    // Only the children are begun, one by one; this widget is not sent GEVENT_BEGIN again.
    for (uint32_t i = 0; i < mChildren.GetCount(); ++i) BeginTree(static_cast<GUI*>(mChildren.GetAt(i)));
  }
  return GERR_NONE;
}

// Makes the widgets of the children file in two passes: first every child in the file, then, if
// recursive, the children of those that name a file. A widget without a name is refused with
// GERR_CANTRUN.
int GUI::CreateChildren(int recursive) {
  const char* fileName = GetChildrenFileName();
  if (!fileName || !*fileName) return GERR_NOCHILDREN;
  if (mName.GetLength() == 0) return GERR_CANTRUN;
  if (ChildrenWouldRecurse(fileName)) {
    const std::string line = std::string("The description file ") + fileName + " of " + mName.GetText() +
                             " contains itself (or nests too deep): its widgets are not made.";
    // Said on the console as well: the game's log is off unless switched on, and a tool showing
    // the file has none.
    KrvPc_LogLine(line.c_str());
    PRINT_printf(2, "%s\n", line.c_str());
    return GERR_RECURSIVE;
  }
  // The name is copied: the widget's atom may change while its children load.
  const LoadingFile loading(fileName);
  {
    // The block closes this file before the second pass opens the children's files, while the name
    // stays on gLoading through both passes.
    GPropertyFile file(fileName);
    GString instance;
    GString className;
    const int32_t count = file.GetSectionCount();
    for (int32_t i = 0; i < count; ++i) {
      // Copy the name: loading a child may add sections to this very file.
      const GString section = file.GetSectionName(i);
      if (section.GetLength() == 0) continue;
      file.SelectSection(section.GetText());
      // A section without a dot or of an unknown class is skipped, and the rest of the file still
      // loads.
      if (!GSplitSectionName(section.GetText(), instance, className)) continue;
      GUI* child = GClassInfo::Create(className.GetText(), this);
      if (!child) continue;
      child->mName = instance;
      child->Load(file);
      // Marks only the children made by this call, so the second pass leaves alone those the
      // widget already had.
      if (recursive && child->mChildrenFile) child->mState |= GSTATE_CHILDRENPENDING;
    }
  }
  if (recursive) {
    for (uint32_t i = 0; i < mChildren.GetCount(); ++i) {
      auto* child = static_cast<GUI*>(mChildren.GetAt(i));
      if (!(child->mState & GSTATE_CHILDRENPENDING)) continue;
      // Cleared before descending, so the mark never outlives this pass.
      child->mState &= ~GSTATE_CHILDRENPENDING;
      child->CreateChildren(1);
    }
  }
  return GERR_NONE;
}

int GUI::CreateChildrenTree() {
  if (GetChildrenFileName()) {
    CreateChildren(1);
    for (uint32_t i = 0; i < mChildren.GetCount(); ++i) BeginTree(static_cast<GUI*>(mChildren.GetAt(i)));
  }
  return GERR_NONE;
}

void GUI::SaveChildren(int recursive) {
  const char* fileName = GetChildrenFileName();
  if (mChildren.GetCount() == 0 || !fileName || mName.GetLength() == 0) return;
  GPropertyFile file(fileName);
  // A read-only file keeps its sections, but the recursion below still runs, since the children's
  // own files may be writable.
  if (!file.IsReadOnly()) {
    char section[kSectionNameLimit + 1];
    for (uint32_t i = 0; i < mChildren.GetCount(); ++i) {
      auto* child = static_cast<GUI*>(mChildren.GetAt(i));
      if (child->mName.GetLength() == 0) continue;
      // The same "instance.Class" form that CreateChildren splits on loading; unnamed children
      // cannot be written in it and are left out.
      std::snprintf(section, sizeof section, "%s.%s", child->mName.GetText(), child->GetClassName());
      file.SelectSection(section);
      child->Save(file);
    }
  }
  if (recursive) {
    for (uint32_t i = 0; i < mChildren.GetCount(); ++i) {
      auto* child = static_cast<GUI*>(mChildren.GetAt(i));
      if (child->mName.GetLength() > 0 && child->GetChildrenFileName()) child->SaveChildren(1);
    }
  }
}

// --- Trees from description files ---

GUI* GCreateWidgetFromSection(const char* file, const char* section, GUI* parent) {
  if (!file || !section) return nullptr;
  GString instance;
  GString className;
  if (!GSplitSectionName(section, instance, className)) return nullptr;
  GPropertyFile properties(file);
  properties.SelectSection(section);
  GUI* widget = GClassInfo::Create(className.GetText(), parent);
  if (!widget) return nullptr;
  widget->mName = instance;
  widget->Load(properties);
  return widget;
}

GUI* GCreateWidget(const GString& file, const GString& instance, const GString& className, GUI* parent) {
  if (!GGetSystem()) return nullptr;
  GUI* widget = nullptr;
  // With all three names the widget is loaded from its section, and a failure there gives null. If
  // any is missing, the class is made bare, with no properties read.
  if (file.GetLength() > 0 && instance.GetLength() > 0 && className.GetLength() > 0) {
    const GString section = instance + "." + className;
    widget = GCreateWidgetFromSection(file.GetText(), section.GetText(), parent);
    if (widget) {
      // Children come before GEVENT_BEGIN so that the broadcast reaches them as well.
      if (widget->GetChildrenFileName()) widget->CreateChildren(1);
      BeginTree(widget);
    }
  } else {
    widget = GClassInfo::Create(className.GetText(), parent);
    if (widget) {
      widget->mName = instance;
      BeginTree(widget);
    }
  }
  return widget;
}

GUI* GCreateInterface(const GString& name, const GString& className) {
  if (!GGetSystem()) return nullptr;
  GPropertyFile file(kGInterfaceFile);
  if (name.GetLength() == 0 || className.GetLength() == 0) return nullptr;
  GUI* root = GClassInfo::Create(className.GetText(), nullptr);
  if (!root) return nullptr;
  root->mName = name;
  const GString section = name + "." + className;
  file.SelectSection(section.GetText());
  root->Load(file);
  // The result is not checked: a root that names no children file is still begun and returned.
  root->CreateChildren(1);
  BeginTree(root);
  return root;
}
