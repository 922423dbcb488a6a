#pragma once

#include "report/PictureGenerator.h"

// A 24-hour frame, 720 units wide and 100 high, with the hour axis below it.
class SvgDayGraph : public PictureGenerator {
public:
    static QString axes();
    static QString svgFrame(const QString& body, int width);

protected:
    ~SvgDayGraph() = default;

private:
    static QString buildAxes();
};

// A day's activities as bars: x and width in minutes, height by activity.
class SvgDayActivity final : public SvgDayGraph {
public:
    QString render() override;
    virtual void add(int x, int width, float heightFactor, const QString& colour, const QString& title);

    static QString legend();
    // Bar height in frame units for a height factor.
    static int barHeight(float heightFactor);

private:
    static QString buildLegend();
};

// A day's detailed speed as one line: a point per second of the day.
class SvgDayVelocity final : public SvgDayGraph {
public:
    QString render() override;
    virtual void add(int second, int speed);

    static QString speedScale();
};
