#include "foundation/dos_date.h"

#include "foundation/format.h"

namespace rec {

namespace {

unsigned DosDay(uint16_t Date) { return Date & 0x1F; }
unsigned DosMonth(uint16_t Date) { return (Date >> 5) & 0x0F; }
unsigned DosYear(uint16_t Date) { return (Date >> 9) + 1980u; }
unsigned DosHour(uint16_t Time) { return Time >> 11; }
unsigned DosMinute(uint16_t Time) { return (Time >> 5) & 0x3F; }

bool IsLeapYear(int Year) { return (Year % 4 == 0 && Year % 100 != 0) || Year % 400 == 0; }

int DaysInMonth(int Year, int Month) {
    static constexpr int kDays[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    return Month == 2 && IsLeapYear(Year) ? 29 : kDays[Month - 1];
}

// Days from 1970-01-01 to the given civil date (proleptic Gregorian).
int64_t DaysFromCivil(int64_t y, int64_t m, int64_t d) {
    y -= m <= 2;
    const int64_t era = (y >= 0 ? y : y - 399) / 400;
    const int64_t yoe = y - era * 400;
    const int64_t doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
    const int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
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
    return (((Hour * 60 + Minute) * 60 + Second) * 1000 + MilliSecond) / 86400000.0;
}

TDateTime DosDateTimeToDateTime(uint16_t Time, uint16_t Date) {
    return EncodeDate(static_cast<int>(DosYear(Date)), static_cast<int>(DosMonth(Date)), static_cast<int>(DosDay(Date))) +
           EncodeTime(static_cast<int>(DosHour(Time)), static_cast<int>(DosMinute(Time)), 0, 0);
}

bool MakeDosDateTime(int Year, int Month, int Day, int Hour, int Minute, int Second, uint16_t& Date,
                     uint16_t& Time) {
    if (Year < 1980 || Year > 2107) return false;
    Date = static_cast<uint16_t>(((Year - 1980) << 9) | (Month << 5) | Day);
    Time = static_cast<uint16_t>((Hour << 11) | (Minute << 5) | (Second / 2));
    return true;
}

}  // namespace rec
