/*
 * Converts between packed DOS words, day-number date values and civil dates, and turns UTC seconds
 * into local time through a small cache. Formatting shows the raw fields unchecked, while
 * conversion to TDateTime runs through EncodeDate and EncodeTime, which throw for impossible
 * values. The day arithmetic counts years from March, so that a leap day comes last in its year.
 */
#include "foundation/dos_date.h"

#include <array>
#include <climits>

#include "foundation/format.h"

namespace rec {

namespace {

// For 0x3C21 these give day 1, month 1 and year 30 + 1980 = 2010. The masks do not validate: a
// month can come out as 0 to 15.
unsigned DosDay(uint16_t Date) { return Date & 0x1F; }
unsigned DosMonth(uint16_t Date) { return (Date >> 5) & 0x0F; }
unsigned DosYear(uint16_t Date) { return (Date >> 9) + 1980u; }
unsigned DosHour(uint16_t Time) { return Time >> 11; }
unsigned DosMinute(uint16_t Time) { return (Time >> 5) & 0x3F; }

bool IsLeapYear(int Year) { return (Year % 4 == 0 && Year % 100 != 0) || Year % 400 == 0; }

int DaysInMonth(int Year, int Month) {
    static constexpr int kDays[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    // Month must be 1 to 12 here; EncodeDate checks it before it evaluates the day limit.
    return Month == 2 && IsLeapYear(Year) ? 29 : kDays[Month - 1];
}

// Days from 1970-01-01 to the given civil date (proleptic Gregorian).
int64_t DaysFromCivil(int64_t y, int64_t m, int64_t d) {
    y -= m <= 2;
    // An era is 400 years or 146097 days. Division truncates toward zero, so negative years are
    // shifted first to round down.
    const int64_t era = (y >= 0 ? y : y - 399) / 400;
    const int64_t yoe = y - era * 400;
    const int64_t doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
    const int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    // 1970-01-01 becomes year 1969 of the March count: era 4, yoe 369, doy 306, doe 135080, and
    // 584388 + 135080 - 719468 = 0.
    return era * 146097 + doe - 719468;
}

}  // namespace

std::string FormatDosDate(uint16_t Date, int Mode) {
    switch (Mode) {
        case 1: return Format("%02u.%02u.%04u", DosDay(Date), DosMonth(Date), DosYear(Date));
        case 2: return Format("%04u.%02u.%02u", DosYear(Date), DosMonth(Date), DosDay(Date));
        default: return {};
    }
}

std::string FormatDosDateTime(uint16_t Time, uint16_t Date, int Mode) {
    // Without this check another mode would return the time alone, since FormatDosDate gives ""
    // for it.
    if (Mode != 1 && Mode != 2) return {};
    return FormatDosDate(Date, Mode) + Format(" %02u:%02u", DosHour(Time), DosMinute(Time));
}

TDateTime EncodeDate(int Year, int Month, int Day) {
    if (Year < 1 || Year > 9999 || Month < 1 || Month > 12 || Day < 1 || Day > DaysInMonth(Year, Month))
        throw EConvertError("Invalid argument to date encode");
    // 1899-12-30 is day 0.
    return static_cast<TDateTime>(DaysFromCivil(Year, Month, Day) - DaysFromCivil(1899, 12, 30));
}

TDateTime EncodeTime(int Hour, int Minute, int Second, int MilliSecond) {
    if (Hour < 0 || Hour > 23 || Minute < 0 || Minute > 59 || Second < 0 || Second > 59 || MilliSecond < 0 ||
        MilliSecond > 999)
        throw EConvertError("Invalid argument to time encode");
    // The largest sum, 86399999, fits an int, and the floating divisor keeps the fraction: 12:00
    // gives 43200000 / 86400000.0 = 0.5.
    return (((Hour * 60 + Minute) * 60 + Second) * 1000 + MilliSecond) / 86400000.0;
}

TDateTime DosDateTimeToDateTime(uint16_t Time, uint16_t Date) {
    return EncodeDate(static_cast<int>(DosYear(Date)), static_cast<int>(DosMonth(Date)), static_cast<int>(DosDay(Date))) +
           EncodeTime(static_cast<int>(DosHour(Time)), static_cast<int>(DosMinute(Time)), 0, 0);
}

bool MakeDosDateTime(int Year, int Month, int Day, int Hour, int Minute, int Second, uint16_t& Date,
                     uint16_t& Time) {
    // Seven bits hold the year, so 1980 + 127 = 2107 is the last. The other fields are not checked
    // and must be in range, or their bits run into the neighbouring field.
    if (Year < 1980 || Year > 2107) return false;
    Date = static_cast<uint16_t>(((Year - 1980) << 9) | (Month << 5) | Day);
    // Seconds are kept in steps of two: 59 is stored as 29 and reads back as 58.
    Time = static_cast<uint16_t>((Hour << 11) | (Minute << 5) | (Second / 2));
    return true;
}

namespace {

constexpr int64_t SecondsPerDay = 86400;

// Rounds down where plain division rounds toward zero: -1 / 86400 is 0, but the second before 1970
// belongs to day -1.
int64_t FloorDiv(int64_t A, int64_t B) { return A / B - ((A % B != 0) && ((A < 0) != (B < 0))); }

// Days since 1970-01-01 back to the civil date.
void CivilFromDays(int64_t Z, int64_t& Y, unsigned& M, unsigned& D) {
    Z += 719468;
    const int64_t era = FloorDiv(Z, 146097);
    const unsigned doe = static_cast<unsigned>(Z - era * 146097);
    // Takes the leap days out before dividing by 365. For day 0, doe is 135080, so (135080 - 92 +
    // 3 - 0) / 365 = 369, which leads back to January 1970.
    const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const unsigned mp = (5 * doy + 2) / 153;
    D = doy - (153 * mp + 2) / 5 + 1;
    M = mp < 10 ? mp + 3 : mp - 9;
    Y = static_cast<int64_t>(yoe) + era * 400 + (M <= 2);
}

// What the zone says of one UTC day, and which zone said it.
struct TZoneDay {
    int64_t Day = INT64_MIN;
    bool Steady = false;  // one offset from the day's first second to its last
    long Offset = 0;
    int IsDst = 0;
    const char* Zone = nullptr;
    const char* Name0 = nullptr;
    const char* Name1 = nullptr;
    long Timezone = 0;
};

// Compares the tzname pointers, not their texts. A difference in either one or in timezone makes
// the entry stale.
bool SameZone(const TZoneDay& C) { return C.Name0 == tzname[0] && C.Name1 == tzname[1] && C.Timezone == timezone; }

}  // namespace

bool CachedLocalTime(int64_t Seconds, struct tm& Out) {
    // One cache per thread needs no lock. Days 16 apart share a slot and replace each other.
    thread_local std::array<TZoneDay, 16> days;
    const int64_t day = FloorDiv(Seconds, SecondsPerDay);
    // The unsigned cast keeps the index in range for days before 1970: day -1 lands in slot 15.
    TZoneDay& c = days[static_cast<size_t>(static_cast<uint64_t>(day) % days.size())];
    if (c.Day != day || !SameZone(c)) {
        const time_t first = static_cast<time_t>(day * SecondsPerDay);
        const time_t last = first + (SecondsPerDay - 1);
        struct tm a {}, b {};
        if (!localtime_r(&first, &a) || !localtime_r(&last, &b)) {
            // Marks the slot empty; no day computed from 64-bit seconds can reach this value.
            c.Day = INT64_MIN;
            const time_t t = static_cast<time_t>(Seconds);
            return localtime_r(&t, &Out) != nullptr;
        }
        c = {day, a.tm_gmtoff == b.tm_gmtoff && a.tm_isdst == b.tm_isdst, a.tm_gmtoff, a.tm_isdst, a.tm_zone,
             tzname[0], tzname[1], timezone};
    }
    if (!c.Steady) {
        const time_t t = static_cast<time_t>(Seconds);
        return localtime_r(&t, &Out) != nullptr;
    }
    // The offset can move the moment into a neighbouring day, so the day is worked out again:
    // 84600 (23:30 UTC) plus 3600 is day 1, second 1800, or 00:30.
    const int64_t local = Seconds + c.Offset;
    const int64_t localDay = FloorDiv(local, SecondsPerDay);
    const int64_t second = local - localDay * SecondsPerDay;
    int64_t year = 0;
    unsigned month = 0, mday = 0;
    CivilFromDays(localDay, year, month, mday);
    if (year - 1900 > INT_MAX || year - 1900 < INT_MIN) return false;
    Out = {};
    Out.tm_year = static_cast<int>(year - 1900);
    Out.tm_mon = static_cast<int>(month) - 1;
    Out.tm_mday = static_cast<int>(mday);
    Out.tm_hour = static_cast<int>(second / 3600);
    Out.tm_min = static_cast<int>(second / 60 % 60);
    Out.tm_sec = static_cast<int>(second % 60);
    Out.tm_wday = static_cast<int>(localDay + 4 - FloorDiv(localDay + 4, 7) * 7);  // 1970-01-01 was a Thursday
    Out.tm_yday = static_cast<int>(localDay - DaysFromCivil(year, 1, 1));
    Out.tm_isdst = c.IsDst;
    Out.tm_gmtoff = c.Offset;
    Out.tm_zone = c.Zone;
    return true;
}

}  // namespace rec
