"""The next execution of daily, weekly and monthly macro triggers against dateutil's rrule.

Hypothesis draws schedules (start and end dates, frequencies, weekday and month masks, month-day and
nth-weekday rules) and moments over several years in a European and an American zone, across their
daylight-saving changes; the server's computation (nc_triggerschedule, one case per line) must give
rrule's first occurrence after the local moment.
"""
import datetime as dt
import subprocess
from zoneinfo import ZoneInfo

import pytest
from dateutil import rrule
from hypothesis import HealthCheck, given, settings, strategies as st

from ncsystem import helper_program

ZONES = ["Europe/Berlin", "America/New_York"]
WEEKDAYS = [rrule.MO, rrule.TU, rrule.WE, rrule.TH, rrule.FR, rrule.SA, rrule.SU]
# MonthWeekDay counts 1 Sunday to 7 Saturday.
BY_MONTH_WEEK_DAY = [None, rrule.SU, rrule.MO, rrule.TU, rrule.WE, rrule.TH, rrule.FR, rrule.SA]
# Without an end the schedule runs 10000 days from today.
NO_END_DAYS = 10000


@pytest.fixture(scope="module")
def schedule():
    proc = subprocess.Popen([helper_program("nc_triggerschedule")], stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                            text=True, bufsize=1)

    def ask(line):
        proc.stdin.write(line + "\n")
        proc.stdin.flush()
        return proc.stdout.readline().strip()
    yield ask
    proc.stdin.close()
    assert proc.wait(timeout=10) == 0


def mask(bits):
    return "".join("1" if b else "0" for b in bits)


def expected(kind, start, end, freq, days, months, month_day, month_week, month_week_day, time, now):
    """rrule's first occurrence after now (local, naive), as the server writes it, or "none"."""
    freq = max(freq, 1)
    until_day = end if end else now.date() + dt.timedelta(days=NO_END_DAYS)
    until = dt.datetime.combine(until_day, dt.time(23, 59, 59))
    first = dt.datetime.combine(start, time)
    if kind == "daily":
        rule = rrule.rrule(rrule.DAILY, interval=freq, dtstart=first, until=until)
    elif kind == "weekly":
        chosen = [w for w, on in zip(WEEKDAYS, days) if on]
        if not chosen:
            return "none"
        rule = rrule.rrule(rrule.WEEKLY, interval=freq, byweekday=chosen, wkst=rrule.MO, dtstart=first, until=until)
    else:
        chosen = [m + 1 for m, on in enumerate(months) if on]
        if not chosen:
            return "none"
        if month_day > 0:
            by = dict(bymonthday=month_day)
        else:
            by = dict(byweekday=BY_MONTH_WEEK_DAY[month_week_day](-1 if month_week == 5 else month_week))
        rule = rrule.rrule(rrule.MONTHLY, interval=freq, bymonth=chosen, dtstart=first, until=until, **by)
    x = rule.after(now, inc=False)
    return x.strftime("%Y-%m-%d %H:%M:%S") if x else "none"


dates = st.dates(min_value=dt.date(2021, 1, 1), max_value=dt.date(2026, 12, 31))
# Whole minutes, with the hours that daylight-saving changes skip or repeat drawn more often.
times = st.one_of(st.builds(dt.time, st.integers(0, 23), st.integers(0, 59)),
                  st.builds(dt.time, st.integers(1, 3), st.sampled_from([0, 30, 59])))


@st.composite
def cases(draw):
    kind = draw(st.sampled_from(["daily", "weekly", "monthly"]))
    start = draw(dates)
    end = draw(st.one_of(st.none(), st.builds(lambda d: start + dt.timedelta(days=d), st.integers(0, 1500))))
    freq = draw(st.integers(0, 9))
    days = draw(st.lists(st.booleans(), min_size=7, max_size=7))
    months = draw(st.lists(st.booleans(), min_size=12, max_size=12))
    if draw(st.booleans()):
        month_day, month_week, month_week_day = draw(st.integers(1, 31)), 0, 0
    else:
        month_day, month_week, month_week_day = 0, draw(st.integers(1, 5)), draw(st.integers(1, 7))
    time = draw(times)
    zone = draw(st.sampled_from(ZONES))
    # Moments before the start, during the schedule and after its end; some on a change of
    # daylight-saving time.
    utc = draw(st.one_of(
        st.datetimes(min_value=dt.datetime(2020, 6, 1), max_value=dt.datetime(2031, 12, 31)),
        st.builds(lambda d, h, m: dt.datetime.combine(d, dt.time(h, m)),
                  st.sampled_from([dt.date(2024, 3, 10), dt.date(2024, 3, 31), dt.date(2024, 10, 27),
                                   dt.date(2024, 11, 3)]),
                  st.integers(0, 23), st.integers(0, 59)))).replace(microsecond=0)
    return kind, start, end, freq, days, months, month_day, month_week, month_week_day, time, zone, utc


@settings(max_examples=1500, deadline=None, database=None, suppress_health_check=[HealthCheck.too_slow])
@given(cases())
def test_next_execution_matches_rrule(schedule, case):
    kind, start, end, freq, days, months, month_day, month_week, month_week_day, time, zone, utc = case
    now = utc.replace(tzinfo=dt.timezone.utc).astimezone(ZoneInfo(zone)).replace(tzinfo=None)
    line = " ".join([zone, kind, start.isoformat(), end.isoformat() if end else "-", str(freq), mask(days),
                     mask(months), str(month_day), str(month_week), str(month_week_day),
                     time.strftime("%H:%M:%S"), utc.strftime("%Y-%m-%dT%H:%M:%S")])
    want = expected(kind, start, end, freq, days, months, month_day, month_week, month_week_day, time, now)
    assert schedule(line) == want, (line, str(now))


@pytest.mark.parametrize("zone,utc,local", [
    ("Europe/Berlin", "2024-03-31T00:59:59", "2024-03-31 01:59:59"),
    ("Europe/Berlin", "2024-03-31T01:00:00", "2024-03-31 03:00:00"),
    ("America/New_York", "2024-11-03T05:30:00", "2024-11-03 01:30:00"),
    ("America/New_York", "2024-11-03T06:30:00", "2024-11-03 01:30:00"),
    ("America/New_York", "2024-03-10T04:00:00", "2024-03-09 23:00:00"),
])
def test_the_local_moment_follows_the_zone(schedule, zone, utc, local):
    # A daily trigger at the local moment itself is due the next day; one a second later today.
    day, clock = local.split(" ")
    line = f"{zone} daily 2024-01-01 - 1 1111111 111111111111 0 0 0 {clock} {utc}"
    nxt = (dt.date.fromisoformat(day) + dt.timedelta(days=1)).isoformat()
    assert schedule(line) == f"{nxt} {clock}"
