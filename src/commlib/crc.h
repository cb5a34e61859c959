// The client's checksums. Crc32 is the reflected 0xEDB88320 CRC started at 0xFFFFFFFF and kept
// without the usual final inversion (stored checksums depend on that), so it equals
// ~zlib-crc32 of the same bytes. Crc16 is the CCITT (0x1021) table form in which each byte is
// added after the table step.
#pragma once
#include <cstdint>

uint32_t Crc32(int length, const void* data);
uint16_t Crc16(int length, const void* data);
