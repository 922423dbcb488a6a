#pragma once
// Text conversions and folder creation used across the library. Every
// conversion is independent of the process locale.
#include <string>

// The leading decimal number of the text (blanks skipped, optional sign,
// stops at the first non-digit, 0 without digits); clamped to the int range.
int StringToInt(std::string text);
std::string IntToString(int value);
// Byte i of out from characters 2i and 2i+1 of hex; a last odd character is
// ignored and a character that is no hex digit counts as 0. out holds
// hexLength / 2 bytes. Returns 1.
int HexToBytes(unsigned char* out, const char* hex, int hexLength);
// Two upper-case hex digits per byte and a NUL; out holds 2 * length + 1
// characters. Returns 1.
int HexDump(char* out, const unsigned char* data, int length);
// True when the path is a folder afterwards; missing parents are created
// first. New folders are private to the user (0700).
bool CreateDirectoryRecursively(std::string path);
