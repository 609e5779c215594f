#include "foundation/dos_date.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <vector>

#include "foundation/format.h"

using namespace rec;

TEST(DosDate, FormatsBothModes) {
    struct Case {
        uint16_t Time, Date;
        int Mode;
        const char* Expected;
    };
    const Case cases[] = {
        {0x6000, 0x3C21, 1, "01.01.2010 12:00"},
        {0x6000, 0x3C21, 2, "2010.01.01 12:00"},
        {0xBF7D, 0xFF9F, 1, "31.12.2107 23:59"},  // largest year, seconds bits ignored
        {0x0000, 0x0021, 2, "1980.01.01 00:00"},
        {0x0000, 0x0000, 1, "00.00.1980 00:00"},  // raw fields, no validation when formatting
        {0x6000, 0x3C21, 3, ""},
    };
    for (const auto& c : cases) EXPECT_EQ(FormatDosDateTime(c.Time, c.Date, c.Mode), c.Expected) << c.Expected;
    EXPECT_EQ(FormatDosDate(0x3C21, 1), "01.01.2010");
    EXPECT_EQ(FormatDosDate(0x3C21, 2), "2010.01.01");
}

TEST(DosDate, ConvertsToDateTimeAndRejectsImpossibleValues) {
    // 2010-01-01 is day 40179 of the class library's calendar.
    EXPECT_DOUBLE_EQ(DosDateTimeToDateTime(0x6000, 0x3C21), 40179.5);
    EXPECT_DOUBLE_EQ(DosDateTimeToDateTime(0x0000, 0x0021), 29221.0);             // 1980-01-01
    EXPECT_DOUBLE_EQ(DosDateTimeToDateTime(0x0000, (20 << 9) | (2 << 5) | 29), 36585.0);  // 2000-02-29
    EXPECT_DOUBLE_EQ(DosDateTimeToDateTime(0x001F, 0x3C21), 40179.0);             // seconds are dropped
    const uint16_t badDates[] = {0x0000, 0x3C01, 0x3DA1, (21 << 9) | (2 << 5) | 29, (20 << 9) | (4 << 5) | 31};
    for (uint16_t d : badDates) EXPECT_THROW(DosDateTimeToDateTime(0, d), EConvertError) << d;
    EXPECT_THROW(DosDateTimeToDateTime(24 << 11, 0x3C21), EConvertError);
    EXPECT_THROW(DosDateTimeToDateTime(60 << 5, 0x3C21), EConvertError);
}

// The cached local time is what localtime_r says, in zones with whole-hour,
// half-hour and odd offsets and summer times of an hour and of half an hour,
// over two centuries and hour by hour across the changes of a year.
TEST(CachedLocalTime, AgreesWithTheZone) {
    const char* saved = std::getenv("TZ");
    const std::string previous = saved ? saved : "";
    for (const char* zone : {"UTC", "Europe/Berlin", "America/St_Johns", "Australia/Lord_Howe", "Asia/Kathmandu"}) {
        ::setenv("TZ", zone, 1);
        ::tzset();
        std::vector<int64_t> moments;
        for (int64_t t = -2208988800; t < 4102444800; t += 3600 * 24 * 37 + 4271) moments.push_back(t);
        for (int64_t t = 1609459200; t < 1640995200; t += 3600) moments.push_back(t);  // 2021, hourly
        for (const int64_t t : moments) {
            struct tm expected {}, got {};
            const time_t tt = static_cast<time_t>(t);
            ASSERT_TRUE(localtime_r(&tt, &expected));
            ASSERT_TRUE(CachedLocalTime(t, got)) << zone << " " << t;
            const auto fields = [](const struct tm& T) {
                return std::vector<long>{T.tm_year, T.tm_mon,  T.tm_mday,  T.tm_hour,  T.tm_min,
                                         T.tm_sec,  T.tm_wday, T.tm_yday, T.tm_isdst, T.tm_gmtoff};
            };
            ASSERT_EQ(fields(got), fields(expected)) << zone << " " << t;
        }
    }
    if (saved)
        ::setenv("TZ", previous.c_str(), 1);
    else
        ::unsetenv("TZ");
    ::tzset();
}
