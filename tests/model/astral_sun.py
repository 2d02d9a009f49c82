#!/usr/bin/python3
"""Sunrise and sunset in UTC from astral (Debian's python3-astral) for a table of places and dates.

Prints one line per case: "year month day latitude longitude sunrise sunset", the times as
minutes after midnight UTC of their own day (with seconds as a fraction). SunCalcTest compares
them with CalcSunriseSunset.
"""
import datetime

import astral

PLACES = [
    (40.4168, -3.7038),    # Madrid
    (40.7128, -74.0060),   # New York
    (-33.8688, 151.2093),  # Sydney
    (-34.6037, -58.3816),  # Buenos Aires
    (35.6762, 139.6503),   # Tokyo
    (59.9139, 10.7522),    # Oslo
    (1.3521, 103.8198),    # Singapore
    (-33.9249, 18.4241),   # Cape Town
    (-0.1807, -78.4678),   # Quito
    (21.3069, -157.8583),  # Honolulu
    (-36.8485, 174.7633),  # Auckland
    (55.7558, 37.6173),    # Moscow
    (52.52, 13.405),       # Berlin
    (-41.2865, 174.7762),  # Wellington
]
DATES = [datetime.date(2024, 1, 15), datetime.date(2024, 3, 20), datetime.date(2024, 6, 21),
         datetime.date(2024, 9, 1), datetime.date(2024, 12, 21), datetime.date(2025, 2, 28)]


def minutes(moment):
    return moment.hour * 60 + moment.minute + moment.second / 60


a = astral.Astral()
for date in DATES:
    for lat, lon in PLACES:
        rise = a.sunrise_utc(date, lat, lon)
        set_ = a.sunset_utc(date, lat, lon)
        print(date.year, date.month, date.day, lat, lon, f"{minutes(rise):.3f}", f"{minutes(set_):.3f}")
