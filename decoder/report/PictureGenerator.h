#pragma once

#include <QString>
#include <QTextStream>

// Base of the inline pictures of the report: a text body built by add calls.
class PictureGenerator {
public:
    PictureGenerator();
    PictureGenerator(const PictureGenerator&) = delete;
    PictureGenerator& operator=(const PictureGenerator&) = delete;

    virtual QString render();
    virtual void clear();

protected:
    ~PictureGenerator() = default;
    // The body so far, with everything written through stream flushed into it.
    const QString& body();

    QString buffer;
    QTextStream stream;
};
