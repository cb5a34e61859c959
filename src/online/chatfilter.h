// The chat word filter: a player-kept list of words masked in incoming chat, also when spelled
// with digits or symbols for letters or with spaces and punctuation between the letters. A worker
// thread masks queued lines and files them into their chat lists, so the thread that received
// them never waits on the list. The words, the on/off flag and a password guarding the filter's
// settings live in one file of ours ("unwise.exe" in data path 1): the password is kept as a salt
// and a truncated PBKDF2 hash, never in the clear.
#pragma once
#include <cstddef>
#include <cstdint>

#include "host/cq.h"

struct ChatLine;

constexpr int kFilterWordMax = 20;     // characters of a normalised word
constexpr int kFilterEnteredMax = 40;  // characters of a word as entered
constexpr int kFilterWordCount = 500;  // a full list drops its oldest word
constexpr int kFilterPasswordField = 16;

struct FilterWord {
  int32_t length;  // characters of the normalised word
  char normalised[kFilterWordMax + 1];
  char entered[kFilterEnteredMax + 1];
};

// The file's password field: an all-zero field means no password.
constexpr int kFilterSaltSize = 8;
constexpr int kFilterHashSize = 8;
constexpr unsigned kFilterPbkdf2Rounds = 4096;  // PBKDF2-HMAC-SHA256
static_assert(kFilterSaltSize + kFilterHashSize == kFilterPasswordField);

// Makes the filter and starts its worker (at start-up; Chat_Init makes it when missing). When the
// worker cannot start, the two log lines are written and the chat runs unfiltered.
void ChatFilter_Create();
// Stops the worker and deletes the filter (at exit); queued lines are dropped.
void ChatFilter_Destroy();
// 1 while the filter exists with a running worker.
int ChatFilter_Running();

// 0 for a null, empty or listed word (same entered form) and for one whose normalised form is
// longer than 20 characters; 1 when added.
int ChatFilter_AddWord(const char* word);
// 1 when a word with that entered form was removed.
int ChatFilter_RemoveWord(const char* word);
// The listed words, a locked list of FilterWord in the order they were added (pages walk it).
cQ* ChatFilter_Words();
// Masks every listed word in `text` in place: 1 when something was masked.
int ChatFilter_Filter(char* text);
// 1 when no password is set; else 0 for null and 1 only for the password itself.
int ChatFilter_CheckPassword(const char* text);
// Sets the password (at most 16 characters are used); null or empty clears it.
void ChatFilter_SetPassword(const char* text);
// 1 once a password was set or the file's password field was read.
int ChatFilter_PasswordSet();
// The on/off flag of incoming chat filtering (kept in the file).
void ChatFilter_SetEnabled(int on);
int ChatFilter_Enabled();
// Reads the file: what it holds up to the first short read; a missing file leaves the list empty.
void ChatFilter_Load();
// The same from the file's bytes (the one reader of the format).
void ChatFilter_LoadBytes(const uint8_t* bytes, size_t size);
// Writes the file through a temporary file renamed over it: 1 on success.
int ChatFilter_Save();
// The file's path, data path 1 unless a test points it elsewhere (null: back to data path 1).
void ChatFilter_SetPath(const char* path);

// Queues a line for the worker, which masks it and files it into `list`. Any thread. 0 when the
// filter or its worker is missing (the caller files the line itself).
int ChatFilter_Queue(int list, const ChatLine& line);
// Waits until the worker has filed everything queued so far (tests, and the shutdown of a pass).
void ChatFilter_Drain();

// The masking symbols are drawn from this source; tests put a fixed one in (null: the default).
void ChatFilter_SetRandom(uint32_t (*next)());

// Normalising, shared by words and texts: a word keeps every character it does not map; a text
// drops what is neither a letter, a digit nor a mapped symbol and records each kept character's
// position. Returns the normalised length.
size_t ChatFilter_Normalise(const char* in, size_t length, char* out, int32_t* positions, bool text);
