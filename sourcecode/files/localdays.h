#pragma once
// Local calendar days. Around a change of the clocks a day has 23 or 25
// hours, so the start of a day is worked out from its date, never by taking
// hours off a time.
#include "platform/CTime.h"

// The moment the given local date shows hour:minute:second; a time that the
// clocks skip that day gives the first moment after the gap. The date may
// run past its month (the 32nd of January is the 1st of February).
CTime LocalMoment(int year, int month, int day, int hour, int minute, int second);
// The local midnight that begins the day of time, moved by whole days.
CTime StartOfLocalDay(CTime time, int days = 0);
// The local date as yyyymmdd, so that dates compare as numbers.
int LocalDateKey(CTime time);
