"""The suite's own clients speak only to the suite: any account of this machine may hold a port the
suite calls while the suite's server is not there (before it starts, at boot, in a restart), so a
client of the suite asks the kernel who listens before it sends a byte. Port 9000 held by guest before
NCServer starts, on 127.0.0.1 or on the loopback device alone, gets none of the database server's
commands, whether the first command was run as root, as op, or the suite runs as its services; both
servers say whose the port is, NCServer as the state it is and not as a fault, and once guest lets it
go the devices are switched again without a restart."""
import os
import time

import pytest
import requests

from ncsystem import AccountListener, clear_shared_memory, place_program, read_logs, wait_for
from test_least_privilege import as_service
from test_nidoraip import MAC, open_rig

GUEST = 4272
OP = 4271
SERVICES = 4263
CONTROL = "http://127.0.0.1:8001/json/ControlService/"


def switch(rig, on):
    """An app's SwitchEndpoint of the maker IP switch: its answer."""
    r = requests.post(CONTROL + "SwitchEndpoint", json={"EndpointID": rig.endpoints["switch"], "TurnOn": on},
                      timeout=60)
    return r.status_code, r.json()


def switched_on(rig):
    return rig.sim(cmd="state")["devices"][MAC["switch"].hex().upper()]["on"]


@pytest.fixture(params=["root", "op", "services"])
def run(request, start, tmp_path):
    """How the suite's programs are started: as root by hand, as op by hand, or as the services' units
    run them (each as its user, with the program folder read-only)."""
    clear_shared_memory()  # an earlier server's table is root's: another account's server would not use it
    if request.param == "root":
        return start
    programs = tmp_path / "Programs"
    programs.mkdir()
    for name in ("NCDBServer", "NCServer", "NCScriptHost", "NCMacroHost", "NCDataUpload"):
        place_program(name, programs)
    return as_service(start, tmp_path, programs, {}, uid=OP if request.param == "op" else SERVICES)


def held_port_gets_no_command(run, tmp_path, device=None, host="127.0.0.1", at="127.0.0.1"):
    """Guest holds host:9000 (on the device alone, when given) while NCServer starts, which listens at
    at (its ListenAddress)."""
    setup = "" if at == "127.0.0.1" else f"[Control Server]\r\nListenAddress={at}\r\n"
    for rig in open_rig(run, tmp_path, setup=setup, control_host=at):
        assert switch(rig, True) == (200, {"Result": True})
        assert rig.ctl.stop()[0] == 0
        with AccountListener(GUEST, 9000, host, device=device) as guest:
            ctl = run("NCServer", env={"NC_SERVER_DIR": str(tmp_path / "Server")})
            # Commands (an alarm's PIN among what might go) reach nobody while guest holds the port.
            for on in (False, True, False):
                assert switch(rig, on)[1] != {"Result": True}
            time.sleep(5)  # NCServer tries again every 2 s meanwhile
            assert guest.release() == ""
        assert switched_on(rig) is True
        held = f"{at}:9000 is held by uid {GUEST}, not by an account of the suite"
        rig.db.wait_log(f"Control: the device control server at {at}:9000 is not reachable: {held}")
        ctl.wait_log(f"ControlServer: Could not bind port 9000 on {at}: Address already in use; uid {GUEST} "
                     "listens there")
        said = [line for line in read_logs(ctl.data_dir).splitlines() if "Could not bind port 9000" in line]
        assert len(said) == 1, "said once, not every 2 s"
        assert "Unexpected exception" not in said[0], "a port another account holds is a state, not a fault"
        ctl.wait_log(f"ControlServer: listening on {at} port 9000")
        # The database server's link connects again by itself.
        wait_for(lambda: switch(rig, False) == (200, {"Result": True}), 30, interval=0.5,
                 what="a command through the link once the port is the server's")
        assert switched_on(rig) is False
        assert ctl.stop()[0] == 0


def test_another_account_holding_port_9000_first_gets_no_command(run, tmp_path):
    held_port_gets_no_command(run, tmp_path)


def test_another_account_holding_port_9000_on_the_loopback_device_alone_gets_no_command(start, tmp_path):
    """Any account may bind its socket to the loopback device: NCServer's own listener then cannot
    have the port, and the database server's connections over loopback reach guest's."""
    clear_shared_memory()
    held_port_gets_no_command(start, tmp_path, device="lo")


def test_another_account_holding_port_9000_on_both_families_first_gets_no_command(start, tmp_path):
    """Guest's listener on [::] takes IPv4 too: both servers name it beside the suite's own IPv4
    listeners (port 8001 and the rest)."""
    clear_shared_memory()
    held_port_gets_no_command(start, tmp_path, host="::")


def test_another_account_holding_port_9000_on_the_device_of_an_interface_address_gets_no_command(start, tmp_path):
    """NCServer listens on the address of the rig's veth end: any account may bind its socket to that
    device, where the database server's connections to the address arrive (not on loopback, which
    they travel over)."""
    clear_shared_memory()
    held_port_gets_no_command(start, tmp_path, device="nc0", host="0.0.0.0", at="10.77.0.1")
