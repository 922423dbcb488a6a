#pragma once
// Shared by the GUI tests: a private data folder and the warnings that fail a test.
#include <QRegularExpression>
#include <QTest>

#include <cstdlib>
#include <string>

#include "TempFolder.h"

// The data folder of the whole test program lies in a fresh temp folder, so
// settings, lastuser.txt and the store never touch the user's own.
inline const std::string& DeskDataHome()
{
    static TempFolder folder;
    static const bool set = ::setenv("XDG_DATA_HOME", folder.Path().c_str(), 1) == 0;
    (void)set;
    return folder.Path();
}

// A broken signal or slot connection fails the test that made it; call from init().
inline void FailOnConnectionWarnings()
{
    QTest::failOnWarning(QRegularExpression(QStringLiteral("No such (method|slot|signal)|QObject::connect")));
}
