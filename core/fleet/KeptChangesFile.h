#pragma once
// The changes a store had not taken when the program was stopped by a
// signal, where no one could be asked: kept in a file of the user's state
// folder, outside the store that refused them, one file per store, and
// written into the store when it is next opened.
#include <string>
#include <vector>

#include "fleet/CKeptWrites.h"

// The file for that store in the program's state folder.
std::string KeptChangesPath(const std::string& storePath);

// Replaces the file with these changes (each object as it is to be written),
// the settings without their password digest; storedDigest, the store's own
// when it could be read, tells whether the kept one differs. False, with why,
// when it cannot be written.
bool SaveKeptChanges(const std::string& path, const std::string& storePath, const std::vector<SKeptWrite>& writes,
    const std::string* storedDigest, std::string& why);

// The changes of the file (a missing file holds none); false, with why, when
// it is there and cannot be read whole, or was kept for another store. The
// writes have their keys, users, objects or settings and listed fields;
// their orders are the caller's to give. Settings come with storedPassword
// set; passwordTyped tells that they held a password the file does not keep.
bool LoadKeptChanges(const std::string& path, const std::string& storePath, std::vector<SKeptWrite>& writes,
    std::string& why, bool* passwordTyped = nullptr);
