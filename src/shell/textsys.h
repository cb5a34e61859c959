// The game texts: one file per language ("text.<code>" in data path 10), loaded whole on first
// use and served by number (1..3523) or by key name ("kEnum<n>", or a "kText"/"kTxt"/"kMenu" name).
#pragma once
#include <cstdint>
#include <string>
#include <vector>

constexpr int kTextCount = 3524;  // numbers 0..3523; 0 is never served

// The key name of a text number; "" outside 0..3523.
const char* TextSys_KeyName(int n);

// Loads the table of a language (0..5) when none is loaded. A missing or inconsistent file is
// reported through the report routine; the table then stays empty until TextSys_Free.
bool TextSys_Load(int language);
void TextSys_Free();
const char* TextSys_GetText(int n);  // null for numbers outside 1..3523 or without a table
int TextSys_GetTextLength(int n);
// The text in the first language (English), whatever the player's; null as TextSys_GetText.
const char* TextSys_GetFirstLanguageText(int n);
const char* TextSys_FindText(const char* key, int* indexOut);
// Never null: "" where TextSys_GetText gives null.
const char* TextSys_Get(int n);

// Checks a text file image; "" when it is sound, else what is wrong with it.
std::string TextSys_Check(const std::vector<uint8_t>& image, const std::string& fileName);
// The last load failure's text ("" after a good load).
const std::string& TextSys_LastError();
// Where load failures go (a fatal report routine); null restores the error box.
void TextSys_SetReport(void (*report)(const char* text));
