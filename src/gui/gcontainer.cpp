/*
 * Implements an array of 32-bit values, a container of owned pointers, a table built from such
 * containers, and a locked linked list. A container slot points to a GPtrHolder, which pairs an
 * item with its deleter; deleting the holder runs the deleter, and clearing mDeleter first gives
 * the item up unharmed. Slot blocks hold exactly mCount entries, so inserting, moving and sorting
 * usually fill a new block and swap it in only once it is complete. GPtrTable keeps its columns in
 * one container and each row in another, with one slot per column. GCallbackList's public methods
 * take its lock, while Unlink and TakeNode expect it to be held.
 */
#include "gui/gcontainer.h"

#include <cstdlib>
#include <cstring>
#include <new>

// The cast cannot adjust a void pointer, so item has to be the address of the object's GObject
// part.
void GDeleteObject(void* item) { delete static_cast<GObject*>(item); }

namespace {

// qsort_r hands each sort its own compare function, so sorts on several threads, or a sort
// started from inside a compare function, do not disturb each other.
struct SortContext {
  GCompareFunc compare;
};

// Returns raw storage without constructing entries, so it suits plain types only. The result is
// null when allocation fails, and the block is released with GObject::Free.
template <typename T>
T* AllocArray(const char* tag, uint32_t count, uint32_t flags) {
  return static_cast<T*>(GObject::AllocNamed(tag, sizeof(T) * static_cast<size_t>(count), flags));
}

}  // namespace

// ---- GArray ----

GArray::GArray(uint32_t count, uint32_t flags) : mFlags(flags) {
  if (count == 0) return;
  mData = AllocArray<uint32_t>(nullptr, count, mFlags);
  // The count is set only when the block exists, so a failed allocation looks like an empty array;
  // SortedOrder depends on this.
  if (mData) mCount = count;
}

GArray::GArray(const GArray& other) : GObject() { *this = other; }

GArray& GArray::operator=(const GArray& other) {
  // The old block is freed before the copy, so assigning an array to itself would otherwise read
  // freed memory.
  if (&other == this) return *this;
  GObject::Free(mData);
  mData = nullptr;
  mCount = 0;
  mFlags = other.mFlags;
  if (other.mCount) {
    mData = AllocArray<uint32_t>(nullptr, other.mCount, mFlags);
    // If the allocation fails, the array stays empty; its former content is already gone.
    if (mData) {
      std::memcpy(mData, other.mData, sizeof(uint32_t) * other.mCount);
      mCount = other.mCount;
    }
  }
  return *this;
}

GArray::~GArray() { GObject::Free(mData); }

int GArray::GetAt(uint32_t index, uint32_t& out) const {
  // A bad index leaves out untouched.
  if (index >= mCount) return 0;
  out = mData[index];
  return 1;
}

// The array does not grow: a bad index is ignored, and since index is returned either way, the
// result does not tell whether the value was stored.
uint32_t GArray::SetAt(uint32_t index, uint32_t value) {
  if (index < mCount) mData[index] = value;
  return index;
}

// The caller takes over the block and frees it with GObject::Free. The count has to be read
// beforehand, as it is reset here.
uint32_t* GArray::Detach() {
  uint32_t* data = mData;
  mData = nullptr;
  mCount = 0;
  return data;
}

namespace {
// Copies count entries of from into to so that entry a stands at b and the others keep their order.
template <typename T>
void MovedCopy(T* to, const T* from, uint32_t count, uint32_t a, uint32_t b) {
  // Both a and b must be below count. With A B C D, a = 0 and b = 2 give B C A D: src skips A at
  // once, B and C are copied, A lands at 2 and D follows. With a = 3 and b = 1 the result is A D B
  // C.
  uint32_t src = 0;
  for (uint32_t dst = 0; dst < count; ++dst) {
    if (dst == b) {
      to[dst] = from[a];
      continue;
    }
    if (src == a) ++src;
    to[dst] = from[src++];
  }
}
}  // namespace

int32_t GArray::Move(uint32_t from, uint32_t to) {
  // Equal positions succeed before the range check, even when they lie past the end.
  if (from == to) return GERR_NONE;
  if (from >= mCount || to >= mCount) return GERR_NOTFOUND;
  if (!mData) return GERR_ARGUMENT;
  auto* block = AllocArray<uint32_t>(nullptr, mCount, mFlags);
  if (!block) return GERR_NOMEMORY;
  MovedCopy(block, mData, mCount, from, to);
  GObject::Free(mData);
  mData = block;
  return GERR_NONE;
}

// ---- GContainer ----

GContainer::~GContainer() { RemoveAll(); }

// Holders built in this memory are later released with plain delete, so GPtrHolder's operator
// delete has to fit AllocWithFlags. Returns null when memory runs out.
GPtrHolder* GContainer::NewHolder(void* item, GDeleter deleter) const {
  void* place = GObject::AllocWithFlags(sizeof(GPtrHolder), mFlags);
  return place ? new (place) GPtrHolder(item, deleter) : nullptr;
}

void* GContainer::GetAtMapped(uint32_t index, const GArray& order) const {
  if (index >= mCount) return nullptr;
  // An empty order means natural order, which also covers a SortedOrder that ran out of memory.
  // Otherwise the order {2, 0, 1} maps index 0 to slot 2.
  if (order.GetCount() == 0) return GetAt(index);
  uint32_t mapped = 0;
  if (!order.GetAt(index, mapped)) return nullptr;
  return GetAt(mapped);
}

// Any index at or past the end appends. The holder may be null, which makes an empty slot; on
// failure it stays the caller's.
int32_t GContainer::InsertSlot(GPtrHolder* holder, uint32_t index) {
  if (index >= mCount) {
    // Lists grow one entry at a time, so first try to grow the block where it lies.
    const uint32_t wanted = static_cast<uint32_t>(sizeof(GPtrHolder*) * (mCount + 1));
    if (!mSlots) {
      mSlots = AllocArray<GPtrHolder*>("GContainer", mCount + 1, mFlags);
      if (!mSlots) return GERR_NOMEMORY;
    } else if (void* same = MEM_resize(mSlots, static_cast<int32_t>(wanted));
               !same || static_cast<uint32_t>(MEM_size(same)) != wanted) {
      // Reached when the block could not be brought to exactly the wanted size in place: going
      // from 4 to 5 pointers of 8 bytes needs 40. The old block is freed only after the copy, so a
      // failure keeps the container whole.
      auto* grown = AllocArray<GPtrHolder*>("GContainer", mCount + 1, mFlags);
      if (!grown) return GERR_NOMEMORY;
      std::memcpy(grown, mSlots, sizeof(GPtrHolder*) * mCount);
      GObject::Free(mSlots);
      mSlots = grown;
    }
    mSlots[mCount++] = holder;
    return GERR_NONE;
  }
  auto* block = AllocArray<GPtrHolder*>(nullptr, mCount + 1, mFlags);
  if (!block) return GERR_NOMEMORY;
  // Inserting H at 1 into A B C copies one pointer, sets H, then copies the other two behind it: A
  // H B C.
  std::memcpy(block, mSlots, sizeof(GPtrHolder*) * index);
  block[index] = holder;
  std::memcpy(block + index + 1, mSlots + index, sizeof(GPtrHolder*) * (mCount - index));
  GObject::Free(mSlots);
  mSlots = block;
  ++mCount;
  return GERR_NONE;
}

int32_t GContainer::TakeSlot(uint32_t index, GPtrHolder** holder) {
  *holder = mSlots[index];
  // The holder now belongs to the caller. Emptying the slot first means that, if the smaller block
  // cannot be allocated, the container does not keep a second pointer to it. The index is not
  // checked here, so callers must.
  mSlots[index] = nullptr;
  // Removing the last entry frees the block, which returns the container to the null mSlots that
  // InsertSlot starts from.
  if (mCount == 1) {
    GObject::Free(mSlots);
    mSlots = nullptr;
    mCount = 0;
    return GERR_NONE;
  }
  auto* block = AllocArray<GPtrHolder*>(nullptr, mCount - 1, mFlags);
  if (!block) return GERR_NOMEMORY;  // the slot stays, empty
  std::memcpy(block, mSlots, sizeof(GPtrHolder*) * index);
  std::memcpy(block + index, mSlots + index + 1, sizeof(GPtrHolder*) * (mCount - index - 1));
  GObject::Free(mSlots);
  mSlots = block;
  --mCount;
  return GERR_NONE;
}

// Only pointers move, so no deleter runs and the items keep their addresses.
int32_t GContainer::MoveSlot(uint32_t from, uint32_t to) {
  if (from == to) return GERR_NONE;
  if (from >= mCount || to >= mCount) return GERR_NOTFOUND;
  if (!mSlots) return GERR_ARGUMENT;
  auto* block = AllocArray<GPtrHolder*>(nullptr, mCount, mFlags);
  if (!block) return GERR_NOMEMORY;
  MovedCopy(block, mSlots, mCount, from, to);
  GObject::Free(mSlots);
  mSlots = block;
  return GERR_NONE;
}

int32_t GContainer::Add(void* item, GDeleter deleter) { return InsertAt(item, mCount, deleter); }

// On success the container owns the item and will run its deleter. An index past the end appends.
int32_t GContainer::InsertAt(void* item, uint32_t index, GDeleter deleter) {
  GPtrHolder* holder = NewHolder(item, deleter);
  if (!holder) return GERR_NOMEMORY;
  const int32_t result = InsertSlot(holder, index);
  if (result != GERR_NONE) {
    holder->mDeleter = nullptr;  // the item stays the caller's
    delete holder;
  }
  return result;
}

int32_t GContainer::SetAt(uint32_t index, void* item, GDeleter deleter) {
  if (index >= mCount) return GERR_RANGE;
  GPtrHolder* old = mSlots[index];
  // Emptied before the delete, so a deleter that looks into the container does not meet the holder
  // being destroyed.
  mSlots[index] = nullptr;
  delete old;
  // The old item's deleter may have changed the container.
  if (index < mCount) mSlots[index] = NewHolder(item, deleter);
  return GERR_NONE;
}

// A linear search for the first slot holding the item. Null gives -1, so empty slots cannot be
// found this way.
int32_t GContainer::IndexOf(const void* item) const {
  if (!item) return -1;
  for (uint32_t i = 0; i < mCount; ++i)
    if (mSlots[i] && mSlots[i]->mItem == item) return static_cast<int32_t>(i);
  return -1;
}

int32_t GContainer::Remove(void* item) {
  if (!item) return GERR_ARGUMENT;
  const int32_t index = IndexOf(item);
  if (index < 0) return GERR_NOTFOUND;
  return RemoveAt(static_cast<uint32_t>(index));
}

int32_t GContainer::Detach(void* item) {
  if (!item) return GERR_ARGUMENT;
  const int32_t index = IndexOf(item);
  if (index < 0) return GERR_NOTFOUND;
  // Without its deleter the holder goes but the item survives and belongs to the caller again;
  // Remove would have run the deleter. IndexOf returns only slots that have a holder, so this one
  // is not null.
  mSlots[index]->mDeleter = nullptr;
  return RemoveAt(static_cast<uint32_t>(index));
}

int32_t GContainer::RemoveAt(uint32_t index) {
  if (index >= mCount) return GERR_RANGE;
  GPtrHolder* holder = nullptr;
  // Even if this reports GERR_NOMEMORY, the item is still deleted below: its slot stays behind
  // empty and the count does not shrink.
  const int32_t result = TakeSlot(index, &holder);
  // The deleter runs once the container is consistent again.
  delete holder;
  return result;
}

void GContainer::RemoveAll() {
  GPtrHolder** slots = mSlots;
  const uint32_t count = mCount;
  // The container is emptied before any deleter runs, so a deleter that calls back sees no
  // entries, and anything it adds goes into a new block that this loop does not touch.
  mSlots = nullptr;
  mCount = 0;
  for (uint32_t i = 0; i < count; ++i) delete slots[i];
  GObject::Free(slots);
}

namespace {
int CompareHolders(const void* a, const void* b, void* context) {
  // qsort_r passes addresses of array entries, and the entries are themselves pointers, hence the
  // double step. Empty slots reach the compare function as null.
  const auto* ha = *static_cast<GPtrHolder* const*>(a);
  const auto* hb = *static_cast<GPtrHolder* const*>(b);
  return static_cast<SortContext*>(context)->compare(ha ? ha->mItem : nullptr, hb ? hb->mItem : nullptr);
}
}  // namespace

int32_t GContainer::Sort(GCompareFunc compare) {
  if (!compare) return GERR_ARGUMENT;
  if (mCount <= 1) return GERR_NONE;
  // Sorting a copy keeps the container readable in its old order while compare runs. Equal items
  // may change places, as qsort_r promises no stable order.
  auto* copy = AllocArray<GPtrHolder*>(nullptr, mCount, mFlags);
  if (!copy) return GERR_NOMEMORY;
  std::memcpy(copy, mSlots, sizeof(GPtrHolder*) * mCount);
  SortContext context{compare};
  qsort_r(copy, mCount, sizeof(GPtrHolder*), CompareHolders, &context);
  GObject::Free(mSlots);
  mSlots = copy;
  return GERR_NONE;
}

GArray GContainer::SortedOrder(GCompareFunc compare) const {
  if (!compare || mCount == 0) return GArray(0, kMemHigh);
  struct Pair {
    void* item;
    uint32_t position;
  };
  auto* pairs = AllocArray<Pair>(nullptr, mCount, kMemHigh);
  if (!pairs) return GArray(0, kMemHigh);
  // Each item carries its slot number through the sort. Items C, A, B end with the positions {1,
  // 2, 0}, so GetAtMapped with index 0 reads slot 1 and finds A. The container itself stays as it
  // is, and later changes to it make the order outdated.
  for (uint32_t i = 0; i < mCount; ++i) pairs[i] = {GetAt(i), i};
  SortContext context{compare};
  qsort_r(pairs, mCount, sizeof(Pair),
          [](const void* a, const void* b, void* ctx) {
            return static_cast<SortContext*>(ctx)->compare(static_cast<const Pair*>(a)->item,
                                                            static_cast<const Pair*>(b)->item);
          },
          &context);
  GArray order(mCount, kMemHigh);
  // Bounded by the order's own count, which is 0 if its allocation failed.
  for (uint32_t i = 0; i < order.GetCount(); ++i) order.SetAt(i, pairs[i].position);
  GObject::Free(pairs);
  return order;
}

// The slots must already be sorted by the same compare function, which gets the item first and the
// key second. Among equal items any one may be found, not necessarily the first.
int32_t GContainer::Search(GCompareFunc compare, const void* key, int32_t* lastPosition, int* lastResult) const {
  *lastPosition = -1;
  *lastResult = 0;
  if (!compare || mCount == 0) return -1;
  if (!mSlots[0] || !mSlots[mCount - 1]) return -1;
  // Keys outside the stored range end here with lastPosition still -1. Past this test the item at
  // low is not above the key, and high is an exclusive upper bound.
  if (compare(mSlots[0]->mItem, key) > 0 || compare(mSlots[mCount - 1]->mItem, key) < 0) return -1;
  uint32_t low = 0, high = mCount, position = mCount / 2;
  for (;;) {
    if (!mSlots[position]) return -1;
    const int c = compare(mSlots[position]->mItem, key);
    *lastPosition = static_cast<int32_t>(position);
    *lastResult = c;
    if (c == 0) return static_cast<int32_t>(position);
    if (c < 0) low = position;
    else high = position;
    const uint32_t next = (low + high) / 2;
    // The midpoint repeats once low and high are neighbours. Searching 10, 20, 30, 40 for 25
    // probes 30, then 20, and the next midpoint is 1 again: the result is -1 with lastPosition 1
    // and a negative lastResult.
    if (next == position) return -1;
    position = next;
  }
}

int32_t GContainer::FindSortedIndex(GCompareFunc compare, const void* key) const {
  int32_t last;
  int result;
  return Search(compare, key, &last, &result);
}

void* GContainer::FindSorted(GCompareFunc compare, const void* key) const {
  const int32_t index = FindSortedIndex(compare, key);
  return index < 0 ? nullptr : GetAt(static_cast<uint32_t>(index));
}

int32_t GContainer::InsertSorted(GCompareFunc compare, const void* key, void* item, GDeleter deleter) {
  if (!compare) return GERR_ARGUMENT;
  if (mCount == 0) return Add(item, deleter);
  // Both ends are handled before the search, because Search gives no position for keys outside the
  // range.
  if (mSlots[0] && compare(mSlots[0]->mItem, key) > 0) return InsertAt(item, 0, deleter);
  if (mSlots[mCount - 1] && compare(mSlots[mCount - 1]->mItem, key) < 0) return Add(item, deleter);
  int32_t last;
  int lastResult;
  const int32_t found = Search(compare, key, &last, &lastResult);
  // An item with an equal key goes in front of the one found.
  if (found >= 0) return InsertAt(item, static_cast<uint32_t>(found), deleter);
  // No probe took place because Search met an empty slot first, so there is no position to go by.
  if (last < 0) return Add(item, deleter);
  // For 25 in 10, 20, 30, 40 the last probe was 20 at 1 and was smaller, so the item goes to 2. A
  // larger last probe, possible when an empty slot stops the search, puts it in front.
  return InsertAt(item, static_cast<uint32_t>(lastResult < 0 ? last + 1 : last), deleter);
}

// ---- GPtrTable ----

GPtrTable::~GPtrTable() {
  // Rows go first, so the column items still exist while the cells' deleters run.
  mRows.RemoveAll();
  mColumns.RemoveAll();
}

// A new row gets one empty slot per column, the rule that lets one column index address every row.
// A half-built row is deleted on failure.
GContainer* GPtrTable::NewRow() const {
  auto* row = new GContainer(mFlags);
  if (!row) return nullptr;
  for (uint32_t i = 0; i < mColumns.GetCount(); ++i) {
    if (row->InsertSlot(nullptr, row->GetCount()) != GERR_NONE) {
      delete row;
      return nullptr;
    }
  }
  return row;
}

int32_t GPtrTable::AddColumn(void* item, GDeleter deleter) {
  return InsertColumn(item, mColumns.GetCount(), deleter);
}

int32_t GPtrTable::InsertColumn(void* item, uint32_t index, GDeleter deleter) {
  // Clamped before use because the undo below passes the same index to TakeSlot, which does not
  // check it.
  if (index > mColumns.GetCount()) index = mColumns.GetCount();
  // Every row takes its new cell first, so a failure can be undone before the column exists.
  uint32_t done = 0;
  for (; done < mRows.GetCount(); ++done) {
    if (static_cast<GContainer*>(mRows.GetAt(done))->InsertSlot(nullptr, index) != GERR_NONE) break;
  }
  int32_t result = done == mRows.GetCount() ? mColumns.InsertAt(item, index, deleter) : GERR_NOMEMORY;
  if (result != GERR_NONE) {
    // Only the first done rows took the new cell. It is empty, so TakeSlot hands back null and
    // there is nothing to delete.
    for (uint32_t r = 0; r < done; ++r) {
      GPtrHolder* empty = nullptr;
      static_cast<GContainer*>(mRows.GetAt(r))->TakeSlot(index, &empty);
    }
  }
  return result;
}

int32_t GPtrTable::RemoveColumn(uint32_t index) {
  const int32_t result = mColumns.RemoveAt(index);
  if (result != GERR_NONE) return result;
  // Without columns a row has no cells, so all rows go with the last column.
  if (mColumns.GetCount() == 0) {
    mRows.RemoveAll();
    return GERR_NONE;
  }
  for (uint32_t r = 0; r < mRows.GetCount(); ++r) static_cast<GContainer*>(mRows.GetAt(r))->RemoveAt(index);
  return GERR_NONE;
}

int32_t GPtrTable::AddRow() { return InsertRow(mRows.GetCount()); }

int32_t GPtrTable::InsertRow(uint32_t index) {
  GContainer* row = NewRow();
  if (!row) return GERR_NOMEMORY;
  // The table owns the row through GDeleteObject, so removing the row also destroys its cells. If
  // the insert fails, the row is still owned here.
  const int32_t result = mRows.InsertAt(row, index, GDeleteObject);
  if (result != GERR_NONE) delete row;
  return result;
}

int32_t GPtrTable::RemoveRow(uint32_t index) { return mRows.RemoveAt(index); }

void GPtrTable::RemoveAllRows() { mRows.RemoveAll(); }

int32_t GPtrTable::MoveRow(uint32_t from, uint32_t to) { return mRows.MoveSlot(from, to); }

int32_t GPtrTable::SetCell(uint32_t row, uint32_t column, void* item, GDeleter deleter) {
  if (row >= mRows.GetCount() || column >= mColumns.GetCount()) return GERR_RANGE;
  return static_cast<GContainer*>(mRows.GetAt(row))->SetAt(column, item, deleter);
}

void* GPtrTable::GetCell(uint32_t row, uint32_t column) const {
  auto* r = static_cast<GContainer*>(mRows.GetAt(row));
  return r ? r->GetAt(column) : nullptr;
}

int32_t GPtrTable::SortRows(uint32_t column, GCompareFunc compare) {
  if (!compare || mRows.GetCount() <= 1 || column >= mColumns.GetCount()) return GERR_NONE;
  // qsort_r takes a plain function pointer, which a lambda with captures cannot become, so the
  // column travels in the context.
  struct Context {
    GCompareFunc compare;
    uint32_t column;
  } context{compare, column};
  const uint32_t count = mRows.mCount;
  auto* copy = AllocArray<GPtrHolder*>(nullptr, count, mFlags);
  // The sort is skipped and the old row order stays; the result is GERR_NONE here as well.
  if (!copy) return GERR_NONE;
  std::memcpy(copy, mRows.mSlots, sizeof(GPtrHolder*) * count);
  qsort_r(copy, count, sizeof(GPtrHolder*),
          [](const void* a, const void* b, void* ctx) {
            const auto* c = static_cast<Context*>(ctx);
            const auto* ra = static_cast<GContainer*>((*static_cast<GPtrHolder* const*>(a))->mItem);
            const auto* rb = static_cast<GContainer*>((*static_cast<GPtrHolder* const*>(b))->mItem);
            return c->compare(ra->GetAt(c->column), rb->GetAt(c->column));
          },
          &context);
  GObject::Free(mRows.mSlots);
  mRows.mSlots = copy;
  return GERR_NONE;
}

// Entry i names the old index of the row that moves to i, the same form SortedOrder returns: rows
// A B C with {2, 0, 1} become C A B.
int32_t GPtrTable::ReorderRows(const GArray& order) {
  const uint32_t count = mRows.mCount;
  if (order.GetCount() != count) return GERR_ARGUMENT;
  if (count == 0) return GERR_NONE;
  const uint32_t* from = order.GetData();
  auto* slots = AllocArray<GPtrHolder*>(nullptr, count, mFlags);
  auto* taken = AllocArray<uint8_t>(nullptr, count, mFlags);
  int32_t result = slots && taken ? GERR_NONE : GERR_NOMEMORY;
  if (result == GERR_NONE) std::memset(taken, 0, count);
  for (uint32_t i = 0; result == GERR_NONE && i < count; ++i) {
    // With exactly count entries, all in range and none repeated, each row is used once. A repeat
    // would put one holder in two slots, to be deleted twice, and lose another row. The rows
    // change only after the whole order has passed.
    if (from[i] >= count || taken[from[i]]) {
      result = GERR_ARGUMENT;
      break;
    }
    taken[from[i]] = 1;
    slots[i] = mRows.mSlots[from[i]];
  }
  GObject::Free(taken);
  if (result != GERR_NONE) {
    GObject::Free(slots);
    return result;
  }
  GObject::Free(mRows.mSlots);
  mRows.mSlots = slots;
  return GERR_NONE;
}

// ---- GCallbackList ----

GCallbackNode::~GCallbackNode() {
  // The node mends its neighbours but knows nothing of the list's head, tail or count, so the list
  // unlinks it or clears its links before deleting it.
  if (mNext) mNext->mPrev = mPrev;
  if (mPrev) mPrev->mNext = mNext;
  if (mData && mCallback) mCallback(mData);
}

GCallbackList::GCallbackList(uint32_t flags) : mLock(CRITSECT_create()), mFlags(flags) {}

GCallbackList::~GCallbackList() {
  RemoveAll();
  // RemoveAll takes the lock, so it can be destroyed only afterwards.
  CRITSECT_destroy(mLock);
}

GCallbackNode* GCallbackList::NewNode(void* data, GCallback callback) const {
  void* place = GObject::AllocWithFlags(sizeof(GCallbackNode), mFlags);
  return place ? new (place) GCallbackNode(data, callback) : nullptr;
}

void GCallbackList::Unlink(GCallbackNode* node) {
  if (node->mPrev) node->mPrev->mNext = node->mNext;
  else mHead = node->mNext;
  if (node->mNext) node->mNext->mPrev = node->mPrev;
  else mTail = node->mPrev;
  // Cleared so that the node's destructor does not reach into the list again.
  node->mNext = node->mPrev = nullptr;
  --mCount;
}

int32_t GCallbackList::AddHead(void* data, GCallback callback) {
  GLock lock(mLock);
  GCallbackNode* node = NewNode(data, callback);
  if (!node) return GERR_NOMEMORY;
  node->mNext = mHead;
  // In an empty list the new node becomes both head and tail.
  if (mHead) mHead->mPrev = node;
  else mTail = node;
  mHead = node;
  ++mCount;
  return GERR_NONE;
}

int32_t GCallbackList::AddTail(void* data, GCallback callback) {
  GLock lock(mLock);
  GCallbackNode* node = NewNode(data, callback);
  if (!node) return GERR_NOMEMORY;
  node->mPrev = mTail;
  if (mTail) mTail->mNext = node;
  else mHead = node;
  mTail = node;
  ++mCount;
  return GERR_NONE;
}

void* GCallbackList::TakeNode(GCallbackNode* node) {
  if (!node) return nullptr;
  Unlink(node);
  void* data = node->mData;
  // The callback is dropped so the data outlives the node and passes to the caller. Null comes
  // back for an empty list and also for a node that holds null.
  node->mCallback = nullptr;
  delete node;
  return data;
}

void* GCallbackList::RemoveHead() {
  GLock lock(mLock);
  return TakeNode(mHead);
}

void* GCallbackList::RemoveTail() {
  GLock lock(mLock);
  return TakeNode(mTail);
}

void* GCallbackList::GetHead() const {
  // The lock covers the lookup only, not what the caller then does with the data, which still
  // belongs to the list.
  GLock lock(mLock);
  return mHead ? mHead->mData : nullptr;
}

void* GCallbackList::GetTail() const {
  GLock lock(mLock);
  return mTail ? mTail->mData : nullptr;
}

void* GCallbackList::GetAt(uint32_t index) const {
  GLock lock(mLock);
  if (index >= mCount) return nullptr;
  // Walks from the head, so index 2 takes two steps and a loop over all indices costs quadratic
  // time.
  GCallbackNode* node = mHead;
  while (index-- && node) node = node->mNext;
  return node ? node->mData : nullptr;
}

uint32_t GCallbackList::GetCount() const {
  GLock lock(mLock);
  return mCount;
}

int32_t GCallbackList::TakeByData(void* data, bool runCallback) {
  if (!data) return GERR_ARGUMENT;
  GLock lock(mLock);
  for (GCallbackNode* node = mHead; node; node = node->mNext) {
    if (node->mData != data) continue;
    // Only the first match goes, and the method returns right after the delete because the loop's
    // step would read the freed node. The callback, if kept, runs while the lock is held.
    Unlink(node);
    if (!runCallback) node->mCallback = nullptr;
    delete node;
    return GERR_NONE;
  }
  return GERR_NOTFOUND;
}

// Here the data stays with the caller; DeleteByData runs its callback instead.
int32_t GCallbackList::RemoveByData(void* data) { return TakeByData(data, false); }
int32_t GCallbackList::DeleteByData(void* data) { return TakeByData(data, true); }

void GCallbackList::RemoveIf(GCallbackTest test, void* argument) {
  if (!test) return;
  GLock lock(mLock);
  // Unlink the matches first: a callback may then change the list without breaking the walk.
  GCallbackNode* doomed = nullptr;
  GCallbackNode* last = nullptr;
  for (GCallbackNode* node = mHead; node;) {
    // Saved first because Unlink clears the node's own links. The test runs in the middle of this
    // walk and must not change the list.
    GCallbackNode* next = node->mNext;
    if (test(node->mData, argument)) {
      Unlink(node);
      // Matches are chained through mNext alone, in list order, so their callbacks run in that
      // order too.
      if (last) last->mNext = node;
      else doomed = node;
      last = node;
    }
    node = next;
  }
  while (doomed) {
    GCallbackNode* next = doomed->mNext;
    doomed->mNext = nullptr;
    delete doomed;
    doomed = next;
  }
}

void GCallbackList::RemoveAll() {
  GLock lock(mLock);
  GCallbackNode* node = mHead;
  // The list already looks empty when the first callback runs.
  mHead = mTail = nullptr;
  mCount = 0;
  while (node) {
    GCallbackNode* next = node->mNext;
    node->mNext = nullptr;
    // With mNext cleared, the node's destructor no longer mends its successor. Without this line
    // the next node would keep a pointer to freed memory and write through it when deleted.
    if (next) next->mPrev = nullptr;
    delete node;
    node = next;
  }
}
