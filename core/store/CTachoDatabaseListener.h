#pragma once
// What the store tells of its own troubles. Every slot does nothing by
// default. Called with the store lock held: a listener keeps the text and
// tells it on once it holds no lock.
#include <string>

class CTachoDatabaseListener
{
public:
    virtual ~CTachoDatabaseListener() {}
    // The file could not be opened or read; for a message box.
    virtual void OnDatabaseUnreadable(std::string) {}
    // For the user's status log: a write that failed and why, or a table
    // that was missing and has been made anew.
    virtual void OnDatabaseMessage(std::string) {}
};
