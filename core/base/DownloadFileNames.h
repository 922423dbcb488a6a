#pragma once
// Every name made from a download file's name (the ".partial_ddd" and
// ".ddd" files, the export copies in both naming modes and their
// temporaries) must stay one file name of at most 255 bytes. The parts that
// come from the fleet (VIN, plate, names) are cut to make room, at a UTF-8
// character boundary; the time stamps and ids are never cut, so names stay
// unique and the stamps in them stay readable.
#include <cstddef>
#include <string>
#include <vector>

#include "platform/ZolvexExport.h"

// Longest file name on the file systems written to.
constexpr std::size_t MAX_FILE_NAME_BYTES = 255;
// Downloads of one name in one folder: the first has no number, the others
// "-2" to "-9999" before the last stamp.
constexpr int MAX_DOWNLOAD_NAME_NUMBER = 9999;

// The longest start of text of at most maxBytes that ends at a character boundary.
ZOLVEX_API std::string CutAtCharacterBoundary(const std::string& text, std::size_t maxBytes);
// Cuts the longest parts first, each at a character boundary, until all of
// them together take at most budget bytes.
ZOLVEX_API void FitNameParts(std::vector<std::string>& parts, std::size_t budget);
// Bytes the VIN, plate and name of a download file's name may take together.
ZOLVEX_API std::size_t DownloadNamePartsBudget();
// Longest name of an export copy: its temporary adds to it.
ZOLVEX_API std::size_t MaxExportNameBytes();
// The name with the text between its first "_" and its stamps (with the
// number before the last one) cut so that the name takes at most maxBytes;
// the name as it is when it fits already or cannot be cut enough.
ZOLVEX_API std::string ShortenDownloadFileName(const std::string& name, std::size_t maxBytes);
