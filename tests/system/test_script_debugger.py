"""The script debugger on Pascal-like scripts, driven through nc_scriptdebug: breakpoints with pass
counts, conditions, groups and actions; stepping over and into calls; the stack, variables and
evaluations of a stopped script; stops on request; and the errors of a debugger used wrongly.
Lines are 0-based, as the debugger counts them.
"""
import json
import queue
import subprocess
import threading

import pytest

from ncsystem import helper_program

# The events that come by themselves rather than as the answer to a command.
ASYNC = {"log", "break", "output", "invalidBreakpoint", "finished"}

LOOP = """\
var Total;
procedure Add(x);
begin
  Total := Total + x;
end;
procedure Main;
var i, arr;
begin
  Total := 0;
  arr := array[1..3]; arr[2] := 'two';
  for i := 1 to 9 do
  begin
    Add(i);
  end;
  Host.WriteLn('total ', Total);
end;
"""
ADD_LINE, LOOP_LINE, DECL_LINE, END_LINE = 3, 12, 6, 14


class Debugger:
    def __init__(self, tmp_path, *options):
        self.tmp_path = tmp_path
        self.proc = subprocess.Popen([helper_program("nc_scriptdebug"), *options], stdin=subprocess.PIPE,
                                     stdout=subprocess.PIPE, text=True, bufsize=1)
        self.events = queue.Queue()
        self.seen = []  # every event of its own kind, in order
        self.pending = []  # those of them no wait has taken yet
        threading.Thread(target=self._read, daemon=True).start()

    def _read(self):
        for line in self.proc.stdout:
            self.events.put(json.loads(line))

    def send(self, **command):
        self.proc.stdin.write(json.dumps(command) + "\n")
        self.proc.stdin.flush()

    def until(self, pred, timeout=60):
        """The first event that pred accepts; events of their own kind that it passes stay pending
        (they may come before the answer to a command that caused them)."""
        for event in self.pending:
            if pred(event):
                self.pending.remove(event)
                return event
        while True:
            event = self.events.get(timeout=timeout)
            if event["event"] in ASYNC:
                self.seen.append(event)
                if not pred(event):
                    self.pending.append(event)
                    continue
            if pred(event):
                return event

    def ask(self, **command):
        """Sends a command and returns its answer."""
        self.send(**command)
        return self.until(lambda e: e["event"] not in ASYNC)

    def wait(self, event):
        return self.until(lambda e: e["event"] == event)

    def load(self, module, text):
        path = self.tmp_path / f"{module}.pas"
        path.write_text(text)
        assert self.ask(cmd="load", module=module, file=str(path)) == {"event": "loaded", "module": module}

    def logs(self):
        """The log texts seen so far (and forgets them)."""
        texts = [e["text"] for e in self.seen if e["event"] == "log"]
        self.seen = [e for e in self.seen if e["event"] != "log"]
        return texts

    def close(self):
        try:
            self.send(cmd="quit")
            self.proc.stdin.close()
        except BrokenPipeError:
            pass
        assert self.proc.wait(timeout=30) == 0


@pytest.fixture(params=["break thread", "synch"])
def debugger(request, tmp_path):
    d = Debugger(tmp_path, *(["--synch"] if request.param == "synch" else []))
    yield d
    d.close()


def test_a_pass_count_of_three_stops_on_every_third_pass(debugger):
    debugger.load("Main", LOOP)
    assert debugger.ask(cmd="break", module="Main", line=LOOP_LINE, passCount=3)["valid"] is True
    debugger.send(cmd="run", module="Main")
    stops = []
    for _ in range(3):
        stop = debugger.wait("break")
        stops.append(debugger.ask(cmd="eval", frame=0, expr="i")["value"])
        assert stop == {"event": "break", "module": "Main", "line": LOOP_LINE, "kind": "breakpoint"}
        assert debugger.ask(cmd="resume", kind="continue") == {"event": "resumed"}
    assert debugger.wait("finished")["error"] is None
    assert stops == ["3", "6", "9"]
    assert debugger.logs() == [f"Breakpoint at Main, line: {LOOP_LINE}. Pass {n} of 3" for n in (1, 2, 3) * 3]
    assert [e for e in debugger.seen if e["event"] == "output"] == [{"event": "output", "text": "total 45"}]


@pytest.mark.parametrize("condition,stops", [
    ("i = 4", ["4"]),
    ("i > 7", ["8", "9"]),
    ("False", []),
    ("i", []),                          # a value other than True does not hold
    ("NoSuchName + 1", [str(i) for i in range(1, 10)]),  # cannot be evaluated: holds
])
def test_a_condition_stops_only_where_it_holds(debugger, condition, stops):
    debugger.load("Main", LOOP)
    debugger.ask(cmd="break", module="Main", line=LOOP_LINE, condition=condition)
    debugger.send(cmd="run", module="Main")
    seen = []
    while True:
        event = debugger.until(lambda e: e["event"] in ("break", "finished"))
        if event["event"] == "finished":
            break
        seen.append(debugger.ask(cmd="eval", frame=0, expr="i")["value"])
        debugger.ask(cmd="resume", kind="continue")
    assert event["error"] is None
    assert seen == stops
    # A condition that does not hold does not even log.
    assert debugger.logs() == [f"Breakpoint at Main, line: {LOOP_LINE}"] * len(stops)


def test_actions_log_evaluate_list_the_stack_and_switch_groups(debugger):
    debugger.load("Main", LOOP)
    # Never breaks: logs its message and the value on every pass, and the stack on the first.
    debugger.ask(cmd="break", module="Main", line=ADD_LINE, log="adding", eval="Total + x", stack="all",
                 group="inner", disableGroup="inner", **{"break": False})
    # Stops at the end; its action enables the inner group again, which logs once more (x = 9 is past).
    debugger.ask(cmd="break", module="Main", line=END_LINE, enableGroup="inner", stack=1)
    debugger.send(cmd="run", module="Main")
    assert debugger.wait("break")["line"] == END_LINE
    logs = debugger.logs()
    assert logs == [
        f"Breakpoint at Main, line: {ADD_LINE}",
        "Breakpoint message: adding",
        "Breakpoint expression Total + x: 1",
        "Breakpoint Call Stack: log all stack frames",
        f"    Main: Add, line {ADD_LINE}",
        f"    Main: Main, line {LOOP_LINE}",
        f"Breakpoint at Main, line: {END_LINE}",
        "Breakpoint Call Stack: log 1 stack frame(s)",
        f"    Main: Main, line {END_LINE}",
    ]
    debugger.ask(cmd="resume", kind="continue")
    assert debugger.wait("finished")["error"] is None


def test_without_break_a_log_message_comes_on_every_pass(debugger):
    debugger.load("Main", LOOP)
    debugger.ask(cmd="break", module="Main", line=ADD_LINE, log="x", **{"break": False})
    debugger.send(cmd="run", module="Main")
    assert debugger.wait("finished")["error"] is None
    assert not [e for e in debugger.seen if e["event"] == "break"]
    assert debugger.logs() == [f"Breakpoint at Main, line: {ADD_LINE}", "Breakpoint message: x"] * 9


def test_step_over_passes_the_call_and_step_into_enters_it(debugger):
    debugger.load("Main", LOOP)
    debugger.ask(cmd="break", module="Main", line=LOOP_LINE)
    debugger.send(cmd="run", module="Main")
    assert debugger.wait("break")["line"] == LOOP_LINE
    debugger.ask(cmd="resume", kind="over")
    stop = debugger.wait("break")
    assert (stop["kind"], stop["line"]) == ("step", LOOP_LINE - 2)  # the loop's head
    debugger.ask(cmd="resume", kind="continue")
    assert debugger.wait("break")["line"] == LOOP_LINE
    debugger.ask(cmd="resume", kind="into")
    stop = debugger.wait("break")
    assert (stop["kind"], stop["line"]) == ("step", ADD_LINE)
    frames = debugger.ask(cmd="stack")["frames"]
    assert [(f["short"], f["line"]) for f in frames] == [("Add", ADD_LINE), ("Main", LOOP_LINE)]
    assert debugger.ask(cmd="eval", frame=0, expr="x * 10") == \
        {"event": "eval", "name": "x * 10", "type": "Integer", "value": "20"}
    assert debugger.ask(cmd="eval", frame=1, expr="i")["value"] == "2"
    debugger.ask(cmd="clear")
    debugger.ask(cmd="resume", kind="continue")
    assert debugger.wait("finished")["error"] is None


def test_variables_of_a_frame_unfold_on_demand(debugger):
    debugger.load("Main", LOOP)
    debugger.ask(cmd="break", module="Main", line=ADD_LINE, passCount=2)
    debugger.send(cmd="run", module="Main")
    debugger.wait("break")
    root = debugger.ask(cmd="variables", frame=1)["root"]
    assert (root["name"], root["type"], root["value"], root["expandable"]) == ("Locals", "object", "{...}", True)
    locals_ = debugger.ask(cmd="children", id=root["id"])["items"]
    assert [(v["name"], v["type"], v["value"]) for v in locals_] == \
        [("i", "Integer", "2"), ("arr", "array of Variant", "{...}")]
    elements = debugger.ask(cmd="children", id=locals_[1]["id"])["items"]
    assert [(v["name"], v["value"]) for v in elements] == [("[1]", "Unassigned"), ("[2]", "'two'"), ("[3]", "Unassigned")]
    ids = [root["id"]] + [v["id"] for v in locals_ + elements]
    assert len(set(ids)) == len(ids)
    top = debugger.ask(cmd="variables", frame=0)["root"]
    assert [(v["name"], v["value"]) for v in debugger.ask(cmd="children", id=top["id"])["items"]] == [("x", "2")]
    # The global code's frame is not on the stack; the script's globals are reached by name.
    assert debugger.ask(cmd="eval", frame=0, expr="Total")["value"] == "1"
    assert debugger.ask(cmd="eval", frame=0, expr="NoSuchName")["type"] == "Error"
    debugger.ask(cmd="resume", kind="abort")
    assert debugger.wait("finished")["error"].startswith("Script execution has been aborted.")


def test_evaluations_run_on_the_scripts_thread(debugger):
    debugger.load("Main", LOOP)
    debugger.ask(cmd="break", module="Main", line=ADD_LINE)
    debugger.send(cmd="run", module="Main")
    debugger.wait("break")
    assert debugger.ask(cmd="eval", frame=0, expr="Host.Where")["value"] == "'script'"
    debugger.ask(cmd="resume", kind="abort")
    debugger.wait("finished")


def test_a_caused_break_stops_an_endless_loop_and_abort_ends_it(debugger):
    debugger.load("Main", "procedure Main;\nvar n;\nbegin\n  n := 0;\n  Host.WriteLn('looping');\n"
                          "  while True do\n    n := n + 1;\nend;\n")
    debugger.send(cmd="run", module="Main")
    debugger.wait("output")
    assert debugger.ask(cmd="resume", kind="continue") == \
        {"event": "error", "message": "Script debugger is not in break."}
    assert debugger.ask(cmd="causeBreak") == {"event": "ok"}
    stop = debugger.wait("break")
    assert (stop["kind"], stop["module"]) == ("caused", "Main")
    # Where the script stands: the output comes while the WriteLn's statement still runs, so a busy
    # machine may stop it there, before the loop.
    assert stop["line"] in (4, 5, 6)
    assert int(debugger.ask(cmd="eval", frame=0, expr="n")["value"]) >= 0
    debugger.ask(cmd="resume", kind="abort")
    error = debugger.wait("finished")["error"]
    assert error.startswith("Script execution has been aborted.\r\nSource: "), error


def test_breakpoint_bookkeeping(debugger):
    debugger.load("Main", LOOP)
    assert debugger.ask(cmd="break", module="Main", line=DECL_LINE)["valid"] is False
    assert {"event": "invalidBreakpoint", "module": "Main", "line": DECL_LINE} in debugger.seen
    assert debugger.ask(cmd="break", module="Main", line=ADD_LINE)["valid"] is True
    # A move onto another breakpoint's line is refused and changes nothing.
    answer = debugger.ask(cmd="move", moves=[{"module": "Main", "line": ADD_LINE, "to": DECL_LINE}])
    assert answer == {"event": "error", "message": "Duplicate breakpoint lines found."}
    assert debugger.ask(cmd="move", moves=[{"module": "Main", "line": ADD_LINE, "to": LOOP_LINE},
                                           {"module": "Main", "line": DECL_LINE, "to": ADD_LINE}]) == \
        {"event": "ok", "lines": [LOOP_LINE, ADD_LINE]}
    # Both moved breakpoints work at their new lines.
    debugger.send(cmd="run", module="Main")
    assert debugger.wait("break")["line"] == LOOP_LINE
    debugger.ask(cmd="resume", kind="continue")
    assert debugger.wait("break")["line"] == ADD_LINE
    debugger.ask(cmd="disableGroup", group="")  # an empty group name does nothing
    debugger.ask(cmd="clear", module="Main")
    debugger.ask(cmd="resume", kind="continue")
    assert debugger.wait("finished")["error"] is None
    assert debugger.ask(cmd="resume", kind="continue")["message"] == "Script debugger is not in break."
