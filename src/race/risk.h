// Reading numbers from free text and cells from comma-separated text tables held in memory (rows
// end at a line feed, cells are separated by commas). Every reader is bounded by the text's length:
// none needs a terminating zero.
#pragma once
#include <cstddef>
#include <cstdint>

bool Risk_IsNumberChar(char c);
// The next whole number at `*cursor`, not reading at or past `end`: characters before it are
// skipped, '/' starts a comment (the character after it is passed over, then everything up to and
// including the next '/'). At most 255 number characters are kept; the cursor is left behind the
// run. 0 when the text ends first. Runs the loading screen's abort check first.
int32_t Risk_ReadInt(const char** cursor, const char* end);
// Columns: 1 + the commas of the first line; rows: 1 + the line feeds of the whole text; both 0 for
// an empty text.
void Risk_TableSize(const char* text, size_t length, int32_t* rows, int32_t* columns);
// The cell at (row, column) into `out` (cut to size - 1 characters, terminated); false when the
// row or cell does not exist or is empty.
bool Risk_GetCell(const char* text, size_t length, int32_t row, int32_t column, char* out, size_t size);
// The first cell equal to `name` (case-sensitive), searching column by column and each column row
// by row.
bool Risk_FindCell(const char* text, size_t length, const char* name, int32_t* row, int32_t* column);
