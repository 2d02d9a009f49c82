"""Macros that start by themselves: a daily trigger on the server's clock, and an endpoint switched on
through the data service. Stand-in hosts run the macros (see test_dbserver_automation.py).

The server's wall clock is the real one: libfaketime cannot stand in for it, because it also shifts
the absolute timerfd deadlines of the main loop, which then never fire.
"""
import datetime as dt

import pytest

from ncsystem import wait_for
from test_dbserver_automation import home, new_device, new_endpoint, new_macro, ok, start_home  # noqa: F401


@pytest.fixture
def utc_home(start, tmp_path):
    """A server whose local time is UTC."""
    h = start_home(start, tmp_path, {"TZ": "UTC"})
    yield h
    code, _, err = h.proc.stop()
    assert code == 0, err


def with_trigger(home, macro_id, **columns):
    """Adds a trigger row and stores the macro again through the service, in the form GetMacro gives."""
    names = ", ".join(["MacroID", *columns])
    home.sql(f"INSERT INTO MacroTriggers ({names}) VALUES ({', '.join('?' * (len(columns) + 1))})", macro_id,
             *columns.values())
    ok("StoreMacro", Macro=ok("GetMacro", MacroID=macro_id))


def last_execution(home, macro_id):
    return home.sql("SELECT LastExecution, LastExecutionResult FROM Macros WHERE MacroID = ?", macro_id)[0]


def test_a_daily_trigger_starts_its_macro_on_time(utc_home):
    home = utc_home
    m = new_macro(home, "Good morning", 1)
    # A few seconds ahead, well before the handler's first round 30 seconds after the start: the
    # handler wakes for the trigger itself.
    due = (dt.datetime.now(dt.timezone.utc) + dt.timedelta(seconds=5)).replace(microsecond=0, tzinfo=None)
    with_trigger(home, m, TriggerType=1, TimeType=3, Frequency=1, Time=f"1899-12-30 {due:%H:%M:%S}",
                 StartDate=f"{due.date()} 00:00:00", RepeatMinutes=0, RepetitionsLeft=0, OffsetMinutes=0)
    macro = ok("GetMacro", MacroID=m)
    assert macro["NextExecution"] == macro["Triggers"][0]["NextExecution"]
    assert home.sql("SELECT NextExecution FROM MacroTriggers WHERE MacroID = ?", m) == [(f"{due}",)]
    assert last_execution(home, m) == (None, 0)
    started = wait_for(lambda: last_execution(home, m)[0], timeout=20, what="the macro's start")
    assert f"{due}" <= started <= f"{due + dt.timedelta(seconds=1)}"
    wait_for(lambda: last_execution(home, m)[1] == 1, what="the macro's end")
    assert home.sql("SELECT NextExecution FROM MacroTriggers WHERE MacroID = ?", m) == \
        [(f"{due + dt.timedelta(days=1)}",)]


def test_an_endpoint_switched_on_starts_its_macro(home):
    endpoint = new_endpoint(new_device(), "7", "Porch light")
    m = new_macro(home, "Porch", 1)
    with_trigger(home, m, TriggerType=4, TriggerEndpointID=endpoint, TimeType=3)
    assert ok("SetEndpointValueInteger", EndpointID=endpoint, ValueType="evtOn", Value=0) is True
    assert last_execution(home, m) == (None, 0)
    assert ok("SetEndpointValueInteger", EndpointID=endpoint, ValueType="evtOn", Value=1) is True
    wait_for(lambda: last_execution(home, m)[1] == 1, what="the macro's run")
    assert ok("GetEndpointValueInteger", EndpointID=endpoint, ValueType="evtOn") == 1
