#include <QXCore/Date+QXCore.h>

#include <ctime>

Date dateFrom(int day, int month, int year, int hour, int minute, int second) {
    std::tm fields{};
    fields.tm_mday = day;
    fields.tm_mon = month - 1;
    fields.tm_year = year - 1900;
    fields.tm_hour = hour;
    fields.tm_min = minute;
    fields.tm_sec = second;
    fields.tm_isdst = -1; // let the time zone say whether summer time applies
    return Date::fromTimeIntervalSince1970(static_cast<TimeInterval>(std::mktime(&fields)));
}
