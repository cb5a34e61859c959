// Counted handles and the locked map the lobby keeps its servers and comm channels in. Every
// lobby thread reaches a server or a channel through a handle that holds a reference, so a record
// that one thread removes stays valid until the last thread that still uses it lets go: the
// release that brings the count to 0 deletes the handle and its record.
#pragma once
#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <utility>

// A shared handle over one record, which it owns. It starts at count 0; its creator takes the
// first reference (through a TQNRef).
template <class Record>
class cCountedHandle {
 public:
  explicit cCountedHandle(Record* record) : record_(record) {}
  virtual ~cCountedHandle() { delete record_; }
  cCountedHandle(const cCountedHandle&) = delete;
  cCountedHandle& operator=(const cCountedHandle&) = delete;

  void Acquire() { count_.fetch_add(1, std::memory_order_relaxed); }
  void Release() {
    if (count_.fetch_sub(1, std::memory_order_acq_rel) == 1) delete this;
  }
  Record* Get() const { return record_; }
  int32_t Count() const { return count_.load(std::memory_order_relaxed); }

 private:
  std::atomic<int32_t> count_{0};
  Record* record_;
};

// A handle variable: holds one reference while it points at a handle; copying takes another.
template <class Handle>
class TQNRef {
 public:
  TQNRef() = default;
  explicit TQNRef(Handle* handle) : handle_(handle) {
    if (handle_) handle_->Acquire();
  }
  TQNRef(const TQNRef& other) : TQNRef(other.handle_) {}
  TQNRef(TQNRef&& other) noexcept : handle_(std::exchange(other.handle_, nullptr)) {}
  TQNRef& operator=(TQNRef other) noexcept {
    std::swap(handle_, other.handle_);
    return *this;
  }
  ~TQNRef() { Reset(); }

  void Reset() {
    if (Handle* h = std::exchange(handle_, nullptr)) h->Release();
  }
  Handle* handle() const { return handle_; }
  auto* get() const { return handle_ ? handle_->Get() : nullptr; }
  auto* operator->() const { return get(); }
  explicit operator bool() const { return get() != nullptr; }

 private:
  Handle* handle_ = nullptr;
};

// A map from 32-bit keys to handles under one re-entrant lock, which every operation takes; a
// caller may hold it (Lock) across several operations. Each stored handle holds one reference.
template <class Handle>
class cLockedMap {
 public:
  using Ref = TQNRef<Handle>;

  cLockedMap() { cLockedMap::InitLock(); }
  // Erases every entry (releasing each handle) under the lock.
  virtual ~cLockedMap() {
    {
      std::lock_guard<std::recursive_mutex> g(*lock_);
      // Releasing a handle may run a record's destructor, which must not find itself half erased.
      while (!map_.empty()) {
        Ref ref = std::move(map_.begin()->second);
        map_.erase(map_.begin());
      }
    }
    cLockedMap::DeleteLock();
  }
  cLockedMap(const cLockedMap&) = delete;
  cLockedMap& operator=(const cLockedMap&) = delete;

  // Stores a copy of the handle unless the key is present (the existing entry stays); false only
  // for no handle.
  virtual bool Insert(int32_t key, const Ref& handle) {
    if (!handle) return false;
    std::lock_guard<std::recursive_mutex> g(*lock_);
    map_.emplace(key, handle);
    return true;
  }
  virtual bool Erase(int32_t key) {
    Ref released;  // let go after the lock, in the caller's order of locks
    std::lock_guard<std::recursive_mutex> g(*lock_);
    auto it = map_.find(key);
    if (it == map_.end()) return false;
    released = std::move(it->second);
    map_.erase(it);
    return true;
  }
  virtual bool Take(int32_t key, Ref& out) {
    std::lock_guard<std::recursive_mutex> g(*lock_);
    if (!Find(key, out)) return false;
    return Erase(key);
  }
  virtual bool Contains(int32_t key) {
    std::lock_guard<std::recursive_mutex> g(*lock_);
    return map_.count(key) != 0;
  }
  // Copies the stored handle into `out` (which lets go of what it held); `out` stays as it was
  // when the key is absent.
  virtual bool Find(int32_t key, Ref& out) {
    std::lock_guard<std::recursive_mutex> g(*lock_);
    auto it = map_.find(key);
    if (it == map_.end()) return false;
    out = it->second;
    return true;
  }
  virtual int32_t Count() {
    std::lock_guard<std::recursive_mutex> g(*lock_);
    return int32_t(map_.size());
  }
  // The constructor and the destructor make and free the lock; no other caller should.
  virtual void InitLock() { lock_ = std::make_unique<std::recursive_mutex>(); }
  virtual void DeleteLock() { lock_.reset(); }
  virtual void Lock() { lock_->lock(); }
  virtual void Unlock() { lock_->unlock(); }

 protected:
  // The lowest key, for walks that restart from the first entry; false when empty. Caller holds
  // the lock.
  bool FirstKey(int32_t& key) const {
    if (map_.empty()) return false;
    key = map_.begin()->first;
    return true;
  }
  std::map<int32_t, Ref> map_;

 private:
  std::unique_ptr<std::recursive_mutex> lock_;
};

// Game message callback (opcodes below 155): server id, channel id, sender user id, opcode, data,
// data length, the user data registered with it.
using TQNGameMessageCallback = void (*)(int32_t server, int32_t commId, int32_t sender, uint16_t opcode,
                                        const void* data, int32_t length, intptr_t user);
// Server command callback (lobby events): server id, event code, event record, its length, user data.
using TQNServerCommandCallback = void (*)(int32_t server, int32_t event, const void* record, int32_t length,
                                          intptr_t user);

// A lobby server's callbacks as the game registers them; either may be null (not called).
struct TQN_ServerData {
  TQNGameMessageCallback gameMessage;
  intptr_t gameMessageUser;
  TQNServerCommandCallback serverCommand;
  intptr_t serverCommandUser;
};
