// DOS date and time words (FAT directory entries), 16 bits each:
//   date: bits 0-4 day, 5-8 month, 9-15 year - 1980
//   time: bits 0-4 seconds / 2, 5-10 minute, 11-15 hour
#pragma once

#include <cstdint>
#include <ctime>
#include <string>

namespace rec {

// The class library's date-time value: days since 1899-12-30, the time of day
// as the fraction.
using TDateTime = double;

// Mode 1: "dd.mm.yyyy hh:nn", Mode 2: "yyyy.mm.dd hh:nn"; other modes give "".
std::string FormatDosDateTime(uint16_t Time, uint16_t Date, int Mode);
// Mode 1: "dd.mm.yyyy", Mode 2: "yyyy.mm.dd"; other modes give "".
std::string FormatDosDate(uint16_t Date, int Mode);

// Year, month, day, hour and minute of the words, seconds 0. An impossible date
// or time raises EConvertError.
TDateTime DosDateTimeToDateTime(uint16_t Time, uint16_t Date);

// Raise EConvertError for an impossible date or time.
TDateTime EncodeDate(int Year, int Month, int Day);
TDateTime EncodeTime(int Hour, int Minute, int Second, int MilliSecond);

// Packs a local date and time into the DOS words; False for a year outside
// 1980..2107.
bool MakeDosDateTime(int Year, int Month, int Day, int Hour, int Minute, int Second, uint16_t& Date,
                     uint16_t& Time);

// The local time of a moment (seconds since 1970 UTC) as localtime_r gives it,
// for the zone the last tzset set. The zone is asked once per day that moments
// fall in (a day on which the zone's offset changes is asked each time): a walk
// converts three stamps per file, mostly of a few days.
bool CachedLocalTime(int64_t Seconds, struct tm& Out);

}  // namespace rec
