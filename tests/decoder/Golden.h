/*
 * Ties a test's output to a file in the source tree, which is found at run time through an
 * environment variable. The ASSERT macros return from this helper only, so the calling test goes
 * on after a failure here.
 */
#pragma once

#include <gtest/gtest.h>

#include <QByteArray>
#include <QFile>
#include <QString>

#include <cstdlib>

// Compares text with a stored golden file of tests/decoder/golden. With
// ZOLVEX_UPDATE_GOLDEN set, the file is (re)written instead.
inline void expectGolden(const QString& name, const QByteArray& actual) {
    const char* source = std::getenv("ZOLVEX_SOURCE_DIR");
    ASSERT_NE(source, nullptr) << "ZOLVEX_SOURCE_DIR is not set";
    const QString path = QString::fromLocal8Bit(source) + "/tests/decoder/golden/" + name;
    QFile file(path);
    // Only the variable's presence counts, whatever its value; nothing is compared in this mode.
    if (std::getenv("ZOLVEX_UPDATE_GOLDEN")) {
        ASSERT_TRUE(file.open(QIODevice::WriteOnly)) << path.toStdString();
        file.write(actual);
        return;
    }
    ASSERT_TRUE(file.open(QIODevice::ReadOnly)) << "missing golden file " << path.toStdString();
    const QByteArray expected = file.readAll();
    EXPECT_EQ(expected.toStdString(), actual.toStdString()) << "golden file " << path.toStdString();
}
