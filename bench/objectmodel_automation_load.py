#!/usr/bin/python3
"""Groups, variables and macro waits of the object model in the maker IP rig, each beside its
reference in the same run:

- 1,000 writes and reads of NC.Variables['v'].AsInteger from a script (nc_pasrun --nc, timed inside
  the script with NC.System.UTCNow) against as many VariableSetAsString/VariableGetAsString pairs
  through the bare proxy (bench_objectmodel variables); target at most 1.2x;
- Switch of a group of 20 simulated devices against the same 20 SwitchEndpoint calls in turn by
  tests/nc_controlhook (the control routine against the data service, as the database server runs
  it); target at most 1.1x;
- how long after the stand-in macro host's end ExecuteWait returns (the host writes the moment it
  ends, the script the moment ExecuteWait came back); target p95 at most 150 ms.

Run as root inside a namespace of its own, with the Release build of build/bench:
    NC_PROGRAM_DIR=build/bench/Server NC_TEST_PROGRAM_DIR=build/bench/tests \\
        tests/system/nsrun /usr/bin/python3 bench/objectmodel_automation_load.py
"""
import os
import shutil
import subprocess
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "../tests/system"))
from ncsystem import helper_program, program  # noqa: E402
from rig_bench import bench_rig, percentile  # noqa: E402
from test_dbserver_automation import Home, new_macro  # noqa: E402
from test_nidoraip import ok  # noqa: E402
import nidoraipsim as sim  # noqa: E402

BENCH = os.environ.get("NC_BENCH_PROGRAM", os.path.join(HERE, "../build/bench/bench/bench_objectmodel"))
DEVICES = [(sim.KINDS[i % 2], (0x0A1B2C000000 + i + 1).to_bytes(6, "big")) for i in range(20)]
VARIABLES = 1000
GROUP_ROUNDS = 10
WAITS = 40

# Appends the moment it ends (seconds since the epoch) before it exits.
MACRO_HOST = """#!/bin/sh
date +%s.%N >> "$(dirname "$0")/ended"
printf 'done\\n' > "$2"
"""

VARIABLES_SCRIPT = """\
var I, T, Bad;
begin
  NC.Variables['v'].AsInteger := 0;
  Bad := 0;
  T := NC.System.UTCNow;
  for I := 1 to %d do
  begin
    NC.Variables['v'].AsInteger := I;
    if NC.Variables['v'].AsInteger <> I then Bad := Bad + 1;
  end;
  WriteLn((NC.System.UTCNow - T) * 86400000);
  WriteLn(Bad);
end;
"""

GROUP_SCRIPT = """\
var G, I, T, Refused;
begin
  G := NC.EndpointGroups['Bench'];
  G.Switch(False);
  Refused := 0;
  T := NC.System.UTCNow;
  for I := 1 to %d do
    if not G.Switch(I mod 2 = 1) then Refused := Refused + 1;
  WriteLn((NC.System.UTCNow - T) * 86400000);
  WriteLn(Refused);
end;
"""

WAIT_SCRIPT = """\
var M, I;
begin
  M := NC.Macros.ItemByMacroID(7);
  for I := 1 to %d do
  begin
    M.ExecuteWait;
    WriteLn(VarToStr((NC.System.UTCNow - 25569) * 86400));
  end;
end;
"""


def script(tmp, name, text):
    path = tmp / name
    path.write_text(text)
    r = subprocess.run([helper_program("nc_pasrun"), "--nc", str(path)], capture_output=True, text=True, check=True,
                       timeout=600)
    return r.stdout.split()


def beside_macro_host(tmp):
    """The database server's program folder of its own, beside the stand-in macro host."""
    hosts = tmp / "Hosts"
    hosts.mkdir()
    shutil.copy2(program("NCDBServer"), hosts / "NCDBServer")
    (hosts / "NCMacroHost").write_text(MACRO_HOST)
    (hosts / "NCMacroHost").chmod(0o755)
    return {"dbserver": str(hosts / "NCDBServer")}


def main():
    with bench_rig(DEVICES, prepare=beside_macro_host) as (rig, ask, tmp):
        endpoints = list(rig.endpoints.values())

        bare = float(subprocess.run([BENCH, "variables", str(VARIABLES)], capture_output=True, text=True,
                                    check=True).stdout)
        scripted = []
        for _ in range(3):
            ms, bad = script(tmp, "variables.pas", VARIABLES_SCRIPT % VARIABLES)
            assert bad == "0"
            scripted.append(float(ms))
        print("AsInteger write+read x %d by script %8.1f ms   bare proxy %8.1f ms   ratio %.2f (target <= 1.2)"
              % (VARIABLES, min(scripted), bare, min(scripted) / bare))

        items = [{"ItemType": "gitEndpoint", "ItemID": e} for e in endpoints]
        ok("StoreGroup", Group={"GroupID": 0, "Description": "Bench", "Items": items})
        calls = [[e, r % 2 == 0] for r in range(GROUP_ROUNDS) for e in endpoints]
        ask(cmd="load", name="SwitchEndpoint", threads=1, calls=[[e, False] for e in endpoints])
        reference, grouped = [], []
        for _ in range(3):
            answer = ask(cmd="load", name="SwitchEndpoint", threads=1, calls=calls)
            assert answer["failed"] == 0, answer
            reference.append(answer["seconds"] * 1e3)
            ms, refused = script(tmp, "group.pas", GROUP_SCRIPT % GROUP_ROUNDS)
            assert refused == "0"
            grouped.append(float(ms))
        print("Group Switch of 20 x %d     %8.1f ms   SwitchEndpoint in turn %8.1f ms   ratio %.2f (target <= 1.1)"
              % (GROUP_ROUNDS, min(grouped), min(reference), min(grouped) / min(reference)))

        assert new_macro(Home(tmp, rig.db), "Bench", 7) == 7
        returned = [float(t) for t in script(tmp, "wait.pas", WAIT_SCRIPT % WAITS)]
        ended = [float(x) for x in (tmp / "Hosts" / "ended").read_text().split()]
        assert len(ended) == len(returned) == WAITS
        delays = [(r - e) * 1e3 for r, e in zip(returned, ended)]
        print("ExecuteWait after the host's end: p50 %6.1f ms   p95 %6.1f ms   max %6.1f ms (target p95 <= 150)"
              % (percentile(delays, 0.5), percentile(delays, 0.95), max(delays)))


if __name__ == "__main__":
    main()
