// The toolkit's collections, and the toolkit's result codes.
#pragma once
#include <cstdint>

#include "gui/gobject.h"

enum : int32_t {
  GERR_NONE = 0,
  GERR_NOMEMORY = 1,
  GERR_ARGUMENT = 2,
  GERR_RANGE = 3,
  GERR_EXISTS = 4,      // already started or already present
  GERR_NOTFOUND = 6,    // not found, or no target
  GERR_CANTRUN = 7,     // a modal run that could not run, or a widget without a name
  GERR_NOCHILDREN = 8,  // no children file
  GERR_BADARGS = 9,
  GERR_NOTSTARTED = 11,
  GERR_UNBALANCED = 12,  // the toolkit pool still holds blocks at shutdown
  GERR_NOSYSTEM = 13,    // no system interface installed
  GERR_READONLY = 14,    // file not writable
  GERR_RECURSIVE = 15,   // a children file that names itself through its ancestors, or too deep a tree
};

using GDeleter = void (*)(void* item);
// Sorted operations compare (an item of the container, the key) or (item, item).
using GCompareFunc = int (*)(const void* item, const void* key);

// The standard deleter: deletes a GObject-derived item through its virtual destructor.
void GDeleteObject(void* item);

class GArray : public GObject {
 public:
  explicit GArray(uint32_t count = 0, uint32_t flags = 0);
  GArray(const GArray& other);
  GArray& operator=(const GArray& other);
  ~GArray() override;

  uint32_t GetCount() const { return mCount; }
  int GetAt(uint32_t index, uint32_t& out) const;
  uint32_t SetAt(uint32_t index, uint32_t value);
  // Hands the block to the caller (free it with GObject::Free); the array is left empty.
  uint32_t* Detach();
  int32_t Move(uint32_t from, uint32_t to);
  const uint32_t* GetData() const { return mData; }

 private:
  uint32_t* mData = nullptr;
  uint32_t mCount = 0;
  uint32_t mFlags = 0;
};

class GPtrHolder : public GObject {
 public:
  GPtrHolder(void* item, GDeleter deleter) : mItem(item), mDeleter(deleter) {}
  ~GPtrHolder() override {
    if (mItem && mDeleter) mDeleter(mItem);
  }
  void* mItem;
  GDeleter mDeleter;
};

class GPtrTable;

class GContainer : public GObject {
 public:
  explicit GContainer(uint32_t flags = 0) : mFlags(flags) {}
  GContainer(const GContainer&) = delete;
  GContainer& operator=(const GContainer&) = delete;
  ~GContainer() override;

  uint32_t GetCount() const { return mCount; }
  // Null past the end and for an empty cell. Inline: every tree walk reads through it.
  void* GetAt(uint32_t index) const {
    if (index >= mCount || !mSlots[index]) return nullptr;
    return mSlots[index]->mItem;
  }
  void* GetAtMapped(uint32_t index, const GArray& order) const;
  int32_t Add(void* item, GDeleter deleter = nullptr);
  int32_t InsertAt(void* item, uint32_t index, GDeleter deleter = nullptr);
  int32_t SetAt(uint32_t index, void* item, GDeleter deleter = nullptr);
  int32_t IndexOf(const void* item) const;
  int32_t Remove(void* item);
  int32_t Detach(void* item);
  int32_t RemoveAt(uint32_t index);
  void RemoveAll();

  int32_t Sort(GCompareFunc compare);
  // Slot positions in the order compare gives; the container is left as it is.
  GArray SortedOrder(GCompareFunc compare) const;
  int32_t FindSortedIndex(GCompareFunc compare, const void* key) const;
  void* FindSorted(GCompareFunc compare, const void* key) const;
  int32_t InsertSorted(GCompareFunc compare, const void* key, void* item, GDeleter deleter = nullptr);

 private:
  friend class GPtrTable;
  // Puts holder (null for an empty cell) into a new slot before index (index >= count appends).
  int32_t InsertSlot(GPtrHolder* holder, uint32_t index);
  // Takes the holder out of its slot and closes the gap; the holder is returned to the caller.
  int32_t TakeSlot(uint32_t index, GPtrHolder** holder);
  int32_t MoveSlot(uint32_t from, uint32_t to);
  GPtrHolder* NewHolder(void* item, GDeleter deleter) const;
  // The search of the sorted operations: the found position, or -1 with the last probe.
  int32_t Search(GCompareFunc compare, const void* key, int32_t* lastPosition, int* lastResult) const;

  GPtrHolder** mSlots = nullptr;
  uint32_t mCount = 0;
  uint32_t mFlags = 0;
};

// Rows of cells under a list of columns; every row has one slot per column.
class GPtrTable : public GObject {
 public:
  explicit GPtrTable(uint32_t flags = 0) : mRows(flags), mColumns(flags), mFlags(flags) {}
  ~GPtrTable() override;

  uint32_t GetRowCount() const { return mRows.GetCount(); }
  uint32_t GetColumnCount() const { return mColumns.GetCount(); }
  void* GetColumn(uint32_t index) const { return mColumns.GetAt(index); }
  int32_t AddColumn(void* item, GDeleter deleter = nullptr);
  int32_t InsertColumn(void* item, uint32_t index, GDeleter deleter = nullptr);
  int32_t RemoveColumn(uint32_t index);
  int32_t AddRow();
  int32_t InsertRow(uint32_t index);
  int32_t RemoveRow(uint32_t index);
  void RemoveAllRows();
  int32_t MoveRow(uint32_t from, uint32_t to);
  int32_t SetCell(uint32_t row, uint32_t column, void* item, GDeleter deleter = nullptr);
  void* GetCell(uint32_t row, uint32_t column) const;
  int32_t SortRows(uint32_t column, GCompareFunc compare);
  // Row i becomes the row that stood at order[i]. order must name every row once (else
  // GERR_ARGUMENT); the table is unchanged on any error.
  int32_t ReorderRows(const GArray& order);

 private:
  GContainer* NewRow() const;

  GContainer mRows;
  GContainer mColumns;
  uint32_t mFlags;
};

using GCallback = void (*)(void* userData);
using GCallbackTest = int (*)(void* userData, void* argument);

class GCallbackNode : public GObject {
 public:
  GCallbackNode(void* data, GCallback callback) : mData(data), mCallback(callback) {}
  ~GCallbackNode() override;
  void* mData;
  GCallback mCallback;
  GCallbackNode* mNext = nullptr;
  GCallbackNode* mPrev = nullptr;
};

// A locked, doubly linked list of user values; deleting a node runs its callback.
class GCallbackList : public GObject {
 public:
  explicit GCallbackList(uint32_t flags = kMemHigh);
  GCallbackList(const GCallbackList&) = delete;
  GCallbackList& operator=(const GCallbackList&) = delete;
  ~GCallbackList() override;

  int32_t AddHead(void* data, GCallback callback = nullptr);
  int32_t AddTail(void* data, GCallback callback = nullptr);
  void* RemoveHead();
  void* RemoveTail();
  void* GetHead() const;
  void* GetTail() const;
  void* GetAt(uint32_t index) const;
  uint32_t GetCount() const;
  int32_t RemoveByData(void* data);
  int32_t DeleteByData(void* data);
  void RemoveIf(GCallbackTest test, void* argument);
  void RemoveAll();

 private:
  GCallbackNode* NewNode(void* data, GCallback callback) const;
  void Unlink(GCallbackNode* node);
  // Unlinks and frees a node without its callback; its user data, or null for no node.
  void* TakeNode(GCallbackNode* node);
  int32_t TakeByData(void* data, bool runCallback);

  GCallbackNode* mHead = nullptr;
  GCallbackNode* mTail = nullptr;
  CRITSECT* mLock = nullptr;
  uint32_t mCount = 0;
  uint32_t mFlags;
};
