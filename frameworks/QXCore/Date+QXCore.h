#pragma once

#include <Foundation/Date.h>

// The moment of that calendar date and wall-clock time in the user's time zone (TZ, else
// the system's), as the Gregorian calendar counts it. Fields out of range carry over
// (month 13 is January of the next year).
Date dateFrom(int day, int month, int year, int hour = 0, int minute = 0, int second = 0);
