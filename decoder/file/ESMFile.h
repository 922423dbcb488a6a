#pragma once

#include <QByteArray>
#include <QCoreApplication>
#include <QSharedPointer>
#include <QVector>

#include "frame/TopLevelBlock.h"

// A tachograph download file cut into its top-level blocks.
class ESMFile {
    Q_DECLARE_TR_FUNCTIONS(ESMFile)
public:
    explicit ESMFile(const QString& fileName);
    // The same from bytes already in memory.
    explicit ESMFile(const QByteArray& bytes);

    QString suggestTitle() const;

    QByteArray data;
    QVector<QSharedPointer<TopLevelBlock>> blocks;

private:
    void split();
};

// The first block whose class is T, or null.
template <class T>
QSharedPointer<T> findFirstBlock(QVector<QSharedPointer<TopLevelBlock>> blocks) {
    for (const QSharedPointer<TopLevelBlock>& block : blocks) {
        QSharedPointer<T> found = qSharedPointerDynamicCast<T>(block);
        if (found) return found;
    }
    return QSharedPointer<T>();
}

// Every block as a section, then the report title.
Reporter& operator<<(Reporter& report, const ESMFile& file);
