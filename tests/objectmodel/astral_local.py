#!/usr/bin/python3
"""Sunrise and sunset of one day at one place from astral (Debian's python3-astral), as local times of
day in a time zone: "hh:mm:ss hh:mm:ss". Arguments: yyyy-mm-dd latitude longitude zone."""
import datetime
import sys
from zoneinfo import ZoneInfo

import astral

day = datetime.date.fromisoformat(sys.argv[1])
latitude, longitude, zone = float(sys.argv[2]), float(sys.argv[3]), ZoneInfo(sys.argv[4])
a = astral.Astral()
print(" ".join(moment.astimezone(zone).strftime("%H:%M:%S")
               for moment in (a.sunrise_utc(day, latitude, longitude), a.sunset_utc(day, latitude, longitude))))
