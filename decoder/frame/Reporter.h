#pragma once

#include <QByteArray>
#include <QString>
#include <QIODevice>
#include <QTextStream>

class Block;
template <class T> class Subblocks;

// What every decoded item writes itself into: named values, nested items and
// lists, each at a nesting level (1 for a top-level block).
class Reporter {
public:
    Reporter();
    Reporter(const Reporter&) = delete;
    Reporter& operator=(const Reporter&) = delete;

    virtual void tagValuePair(const QString& tag, int value);
    // A value from the file: a writer must show it as plain text.
    virtual void tagValuePair(const QString& tag, const QString& value) = 0;
    virtual void writeBlock(const Block& item, const QString& tag);
    virtual QByteArray renderReport() = 0;
    virtual void setTitle(const QString& text);
    virtual bool allowSvg() const = 0;
    virtual void writeBlockImpl(const Block& item, const QString& tag) = 0;
    virtual void arrayStart(int count, const QString& what, bool defaultShown);
    virtual void arrayEnd(int count);
    // The decoder's own markup (graphs, time sheets), written as it stands;
    // whoever builds it escapes every file text inside it.
    virtual void tagRawValuePair(const QString& tag, const QString& markup) = 0;

    template <class T> void writeArray(const Subblocks<T>& list, const QString& what, bool defaultShown);

    int nestLevel = 0;
    QByteArray body;
    QTextStream bodyStream;
    QString title;

protected:
    ~Reporter() = default;
};

// The list template defines writeArray; include it wherever lists are written.
#include "frame/Subblocks.h"
