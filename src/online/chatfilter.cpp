/*
 * Masks listed words in chat lines and keeps the word list, the on/off flag and the password in a
 * file. One Filter object holds that state and a worker thread, which takes queued lines in order,
 * masks them and files them through Chat_FileLine. ChatFilter_Create must run first; without the
 * object a line is refused and the caller files it itself. Text is matched in a normalised form
 * with a map back to the original places, so look-alike spellings are found and the spacing
 * survives. The queue, the password and the word list are locked separately, so masking does not
 * hold up queueing.
 */
#include "online/chatfilter.h"

#include <cryptopp/misc.h>
#include <cryptopp/osrng.h>
#include <cryptopp/pwdbased.h>
#include <cryptopp/sha.h>

#include <atomic>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <memory>
#include <mutex>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "commlib/bytes.h"
#include "host/msgbox.h"
#include "host/path.h"
#include "netplay/tqnlog.h"
#include "online/chat.h"
#include "shell/paths.h"

// The lists the worker files into live in chat.cpp.
void Chat_FileLine(int list, const ChatLine& line);

namespace {

// Word bytes in the file are XOR-ed with this; reading and writing use the same one.
constexpr uint8_t kScramble = 0xA7;
// Drawn by an index below sizeof - 1, which leaves out the terminator. '!' is the one symbol here
// that IsMapped accepts, so it can come back as an 'i' in the next pass.
constexpr char kMaskSymbols[] = "#*!&()%";

constexpr cQConfig kWordConfig = {sizeof(FilterWord), kFilterWordCount, 0, 1};

class WordList final : public cQ {
 public:
  WordList() : cQ(&kWordConfig) {}
  ~WordList() override { Clear(); }
  // Ordered by the entered form, byte by byte.
  int CompareItems(const void* a, const void* b, void*) override {
    int c = std::strcmp(static_cast<const FilterWord*>(a)->entered, static_cast<const FilterWord*>(b)->entered);
    return c == 0 ? 0 : c < 0 ? 1 : -1;
  }
  int MatchKey(const void* key, void* item) override {
    // The key is the word as entered, not its normalised form, so "spam" and "5pam" are two
    // entries and each is removed by its own spelling.
    return std::strcmp(static_cast<const char*>(key), static_cast<FilterWord*>(item)->entered) == 0;
  }
};

struct QueuedLine {
  int32_t list;
  ChatLine line;
};
static_assert(sizeof(QueuedLine) == 148);

uint32_t DefaultRandom() {
  thread_local std::minstd_rand engine{std::random_device{}()};
  return static_cast<uint32_t>(engine());
}
std::atomic<uint32_t (*)()> gRandom{DefaultRandom};

class Filter {
 public:
  Filter() {
    try {
      worker_ = std::thread([this] { Run(); });
    } catch (...) {
      host::DebugOutput("Error Creating Thread... Chat Filter\n");
      NetLogLine("Error Creating Thread... Chat Filter");
      // running_ stays false, so Queue refuses lines and Chat_Receive files them unmasked.
      return;
    }
    running_ = true;
  }
  ~Filter() {
    {
      std::lock_guard<std::mutex> g(lock_);
      queue_.clear();
      stop_ = true;
    }
    wake_.notify_all();
    if (worker_.joinable()) worker_.join();
  }

  bool Queue(int list, const ChatLine& line) {
    if (!running_) return false;
    {
      std::lock_guard<std::mutex> g(lock_);
      queue_.push_back({list, line});
    }
    wake_.notify_one();
    return true;
  }
  void Drain() {
    std::unique_lock<std::mutex> g(lock_);
    // An empty queue is not enough: the worker takes a line out before masking and filing it, and
    // busy_ covers that gap. A call on the worker itself, or one made while holding a lock that
    // Chat_FileLine needs, could wait for ever.
    idle_.wait(g, [this] { return queue_.empty() && !busy_; });
  }

  bool running_ = false;
  WordList words;
  std::mutex passwordLock;
  uint8_t password[kFilterPasswordField] = {};  // salt then hash; all zero: none
  std::atomic<int32_t> setFlag{0};
  std::atomic<int32_t> enabled{0};

 private:
  // An auto-reset event made of a condition variable: the queue itself is the signalled state.
  void Run() {
    std::unique_lock<std::mutex> g(lock_);
    for (;;) {
      wake_.wait(g, [this] { return stop_ || !queue_.empty(); });
      if (stop_) return;
      busy_ = true;
      while (!queue_.empty() && !stop_) {
        QueuedLine item = queue_.front();
        queue_.erase(queue_.begin());
        // Unlocked while masking and filing, so that Queue does not wait for them. The line was
        // copied out first because a push may move the vector's elements.
        g.unlock();
        ChatFilter_Filter(item.line.text);
        Chat_FileLine(item.list, item.line);
        g.lock();
      }
      busy_ = false;
      idle_.notify_all();
    }
  }

  std::thread worker_;
  std::mutex lock_;
  std::condition_variable wake_;
  std::condition_variable idle_;
  std::vector<QueuedLine> queue_;
  bool busy_ = false;
  bool stop_ = false;
};

std::mutex gFilterLock;  // guards making and deleting the filter, not its use
std::unique_ptr<Filter> gFilter;
std::string gPathOverride;

Filter* TheFilter() {
  std::lock_guard<std::mutex> g(gFilterLock);
  return gFilter.get();
}

// Folds case and look-alike characters, so "5P@M" and "spam" both become "spam"; digits without an
// entry, such as '4', stay as they are.
char MapChar(unsigned char c) {
  if (c >= 'A' && c <= 'Z') return static_cast<char>(c + 32);
  switch (c) {
    case '!': case '1': case '|': return 'i';
    case '$': case '5': return 's';
    case '+': return 't';
    case '0': return 'o';
    case '<': return 'c';
    case '@': return 'a';
    default: return static_cast<char>(c);
  }
}
bool IsMapped(unsigned char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '!' || c == '|' ||
         c == '$' || c == '+' || c == '<' || c == '@';
}

// The round count and the sizes are part of what is stored: changing them makes existing hashes
// fail the check. Text past kFilterPasswordField characters does not count.
void HashPassword(const char* text, const uint8_t* salt, uint8_t* hash) {
  CryptoPP::PKCS5_PBKDF2_HMAC<CryptoPP::SHA256> kdf;
  const size_t n = strnlen(text, kFilterPasswordField);
  kdf.DeriveKey(hash, kFilterHashSize, 0, reinterpret_cast<const CryptoPP::byte*>(text), n, salt, kFilterSaltSize,
                kFilterPbkdf2Rounds);
}

bool AllZero(const uint8_t* p, size_t n) {
  for (size_t i = 0; i < n; ++i)
    if (p[i]) return false;
  return true;
}

// The data paths are spelled with '\\': the file goes where the path layer finds that folder.
std::string FilePath() {
  if (!gPathOverride.empty()) return host::ResolvePath(gPathOverride);
  return host::ResolvePath(std::string(Paths_GetPath(1)) + "unwise.exe");
}

// One pass of the mask over the list: the first word that occurs anywhere is masked wherever it
// occurs. The list's lock is held for the walk, so pages may edit the list meanwhile.
class MaskPass final : public cQVisitor {
 public:
  MaskPass(char* text, char* norm, const int32_t* positions) : text_(text), norm_(norm), positions_(positions) {}
  int Visit(void* item, int, int, void*) override {
    const auto* w = static_cast<const FilterWord*>(item);
    if (w->length <= 0) return 1;
    // Matches in norm_ and writes to both buffers. For "s-P @m" the normalised text is "spam" with
    // positions 0, 2, 4, 5, so those four characters are masked and the dash and the space stay.
    // The search resumes behind the masked stretch.
    for (char* at = std::strstr(norm_, w->normalised); at; at = std::strstr(at, w->normalised)) {
      for (int32_t i = 0; i < w->length; ++i) {
        const char symbol = kMaskSymbols[gRandom.load()() % (sizeof kMaskSymbols - 1)];
        at[i] = symbol;
        text_[positions_[at - norm_ + i]] = symbol;
      }
      at += w->length;
      masked = true;
    }
    // 0 ends the walk: the text has changed, and ChatFilter_Filter normalises it again before
    // trying the words from the start.
    return masked ? 0 : 1;
  }
  bool masked = false;

 private:
  char* text_;
  char* norm_;
  const int32_t* positions_;
};

}  // namespace

// `out` needs length + 1 bytes and `positions`, when given, length entries. With `text` set,
// characters outside IsMapped are dropped along with the whitespace; list words are normalised
// without it and keep them.
size_t ChatFilter_Normalise(const char* in, size_t length, char* out, int32_t* positions, bool text) {
  size_t n = 0;
  for (size_t i = 0; i < length && in[i]; ++i) {
    const unsigned char c = static_cast<unsigned char>(in[i]);
    if (c == ' ' || (c >= '\t' && c <= '\r')) continue;
    if (text && !IsMapped(c)) continue;
    if (positions) positions[n] = static_cast<int32_t>(i);
    out[n++] = MapChar(c);
  }
  out[n] = 0;
  return n;
}

void ChatFilter_Create() {
  std::lock_guard<std::mutex> g(gFilterLock);
  if (!gFilter) gFilter = std::make_unique<Filter>();
}

void ChatFilter_Destroy() {
  std::unique_ptr<Filter> gone;
  {
    std::lock_guard<std::mutex> g(gFilterLock);
    // Only the pointer moves under the lock; `gone` is deleted after the lock is released. The
    // destructor joins the worker, which itself takes gFilterLock through TheFilter, so deleting
    // in here could leave each waiting for the other.
    gone.swap(gFilter);
  }
}

int ChatFilter_Running() {
  Filter* f = TheFilter();
  return f && f->running_ ? 1 : 0;
}

int ChatFilter_AddWord(const char* word) {
  Filter* f = TheFilter();
  if (!f || !word || !*word) return 0;
  FilterWord w{};
  std::strncpy(w.entered, word, kFilterEnteredMax);
  if (f->words.Find(w.entered, nullptr)) return 0;
  char norm[kFilterEnteredMax + 1];
  const size_t n = ChatFilter_Normalise(w.entered, kFilterEnteredMax, norm, nullptr, false);
  // A longer form does not fit the record; an empty one would match everywhere.
  if (n == 0 || n > static_cast<size_t>(kFilterWordMax)) return 0;
  std::memcpy(w.normalised, norm, n + 1);
  w.length = static_cast<int32_t>(n);
  return f->words.Add(&w, "filterword") ? 1 : 0;
}

int ChatFilter_RemoveWord(const char* word) {
  Filter* f = TheFilter();
  if (!f || !word) return 0;
  char key[kFilterEnteredMax + 1] = {};
  // Cut as ChatFilter_AddWord cuts, or a long word could not be found again.
  std::strncpy(key, word, kFilterEnteredMax);
  return f->words.Remove(key) ? 1 : 0;
}

cQ* ChatFilter_Words() {
  Filter* f = TheFilter();
  return f ? &f->words : nullptr;
}

int ChatFilter_Filter(char* text) {
  Filter* f = TheFilter();
  if (!f || !text || !*text) return 0;
  const size_t length = std::strlen(text);
  std::vector<char> norm(length + 1);
  std::vector<int32_t> positions(length + 1);
  int result = 0;
  // Each pass masks at least one character; a mask symbol that maps to a letter ("!" is "i")
  // could otherwise make a word of i's match for ever.
  for (size_t pass = 0; pass <= length; ++pass) {
    // Done afresh for each pass, because masking can bring letters together: "spspamam" may first
    // become "sp####am", whose normalised form is "spam" again, and the second pass masks that
    // too.
    ChatFilter_Normalise(text, length, norm.data(), positions.data(), true);
    MaskPass mask(text, norm.data(), positions.data());
    f->words.Iterate(kQWalkForward, nullptr, &mask);
    if (!mask.masked) break;
    result = 1;
  }
  return result;
}

int ChatFilter_CheckPassword(const char* text) {
  Filter* f = TheFilter();
  if (!f) return 1;
  std::lock_guard<std::mutex> g(f->passwordLock);
  if (AllZero(f->password, sizeof f->password)) return 1;
  if (!text) return 0;
  uint8_t hash[kFilterHashSize];
  HashPassword(text, f->password, hash);
  return CryptoPP::VerifyBufsEqual(hash, f->password + kFilterSaltSize, kFilterHashSize) ? 1 : 0;
}

void ChatFilter_SetPassword(const char* text) {
  Filter* f = TheFilter();
  if (!f) return;
  std::lock_guard<std::mutex> g(f->passwordLock);
  // Set even when the text is empty, so the flag alone does not mean that a password exists.
  f->setFlag = 1;
  std::memset(f->password, 0, sizeof f->password);
  if (!text || !*text) return;
  CryptoPP::AutoSeededRandomPool rng;
  // A salt of zeros is drawn again, so that a field holding a password is not taken for the
  // all-zero one that means none.
  do rng.GenerateBlock(f->password, kFilterSaltSize);
  while (AllZero(f->password, kFilterSaltSize));
  HashPassword(text, f->password, f->password + kFilterSaltSize);
}

int ChatFilter_PasswordSet() {
  Filter* f = TheFilter();
  return f ? f->setFlag.load() : 0;
}

void ChatFilter_SetEnabled(int on) {
  if (Filter* f = TheFilter()) f->enabled = on ? 1 : 0;
}

int ChatFilter_Enabled() {
  Filter* f = TheFilter();
  return f ? f->enabled.load() : 0;
}

void ChatFilter_SetPath(const char* path) { gPathOverride = path ? path : ""; }

void ChatFilter_Load() {
  std::vector<uint8_t> bytes;
  if (std::FILE* file = std::fopen(FilePath().c_str(), "rb")) {
    uint8_t chunk[4096];
    for (size_t n; (n = std::fread(chunk, 1, sizeof chunk, file)) > 0;) bytes.insert(bytes.end(), chunk, chunk + n);
    std::fclose(file);
  }
  // A file that cannot be opened gives no bytes, and ChatFilter_LoadBytes then leaves an empty,
  // disabled filter without a password.
  ChatFilter_LoadBytes(bytes.data(), bytes.size());
}

void ChatFilter_LoadBytes(const uint8_t* bytes, size_t size) {
  Filter* f = TheFilter();
  if (!f) return;
  // The flags, the password and the words are reset before the size is tested, so short input does
  // not leave old ones behind.
  f->setFlag = 0;
  f->enabled = 0;
  {
    std::lock_guard<std::mutex> g(f->passwordLock);
    std::memset(f->password, 0, sizeof f->password);
  }
  f->words.Clear();
  if (!bytes || size < kFilterPasswordField) return;
  {
    std::lock_guard<std::mutex> g(f->passwordLock);
    std::memcpy(f->password, bytes, kFilterPasswordField);
  }
  f->setFlag = 1;
  if (size < kFilterPasswordField + 8) return;
  f->enabled = commlib::LoadLE32(bytes + 16) ? 1 : 0;
  const uint32_t count = commlib::LoadLE32(bytes + 20);
  size_t at = kFilterPasswordField + 8;
  // `count` comes from the file, so `at < size` bounds the loop as well. An entry is a length byte
  // and that many scrambled bytes; one that runs past the end stops the loading, and the words
  // before it stay.
  for (uint32_t i = 0; i < count && at < size; ++i) {
    const size_t length = bytes[at++];
    if (size - at < length) break;
    char word[kFilterEnteredMax + 2] = {};
    const size_t keep = length < kFilterEnteredMax + 1 ? length : kFilterEnteredMax + 1;
    for (size_t k = 0; k < keep; ++k) word[k] = static_cast<char>(bytes[at + k] ^ kScramble);
    word[kFilterEnteredMax + 1] = 0;
    // Advances by the full length, even if fewer characters were kept, to land on the next entry.
    at += length;
    ChatFilter_AddWord(word);
  }
}

int ChatFilter_Save() {
  Filter* f = TheFilter();
  if (!f) return 0;
  std::vector<uint8_t> out(kFilterPasswordField + 8);
  {
    std::lock_guard<std::mutex> g(f->passwordLock);
    std::memcpy(out.data(), f->password, kFilterPasswordField);
  }
  commlib::StoreLE32(out.data() + 16, static_cast<uint32_t>(f->enabled.load()));
  class Writer final : public cQVisitor {
   public:
    explicit Writer(std::vector<uint8_t>& out) : out_(out) {}
    int Visit(void* item, int, int, void*) override {
      const auto* w = static_cast<const FilterWord*>(item);
      // The terminator is counted and scrambled too: "ab" is written as 3, 0xC6, 0xC5, 0xA7.
      const size_t n = strnlen(w->entered, kFilterEnteredMax) + 1;
      out_.push_back(static_cast<uint8_t>(n));
      for (size_t i = 0; i < n; ++i) out_.push_back(static_cast<uint8_t>(w->entered[i]) ^ kScramble);
      ++count;
      return 1;
    }
    uint32_t count = 0;

   private:
    std::vector<uint8_t>& out_;
  } writer(out);
  f->words.Iterate(kQWalkForward, nullptr, &writer);
  commlib::StoreLE32(out.data() + 20, writer.count);
  // A write that fails half-way leaves the old file in place.
  const std::string path = FilePath();
  const std::string temporary = path + ".tmp";
  std::FILE* file = std::fopen(temporary.c_str(), "wb");
  if (!file) return 0;
  const bool written = std::fwrite(out.data(), 1, out.size(), file) == out.size();
  // fclose is tested first so that the file is closed on each path; it also writes out what is
  // still buffered, so its failure counts as a failed write.
  if (std::fclose(file) != 0 || !written || std::rename(temporary.c_str(), path.c_str()) != 0) {
    std::remove(temporary.c_str());
    return 0;
  }
  return 1;
}

int ChatFilter_Queue(int list, const ChatLine& line) {
  Filter* f = TheFilter();
  return f && f->Queue(list, line) ? 1 : 0;
}

void ChatFilter_Drain() {
  if (Filter* f = TheFilter()) f->Drain();
}

// `next` is called on the worker thread as well, so a replacement must allow for that; null brings
// back DefaultRandom.
void ChatFilter_SetRandom(uint32_t (*next)()) { gRandom = next ? next : DefaultRandom; }
