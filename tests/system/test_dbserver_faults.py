"""Faults of the database server seen from outside: what a client, a full disk or another process can do
to it must neither lose stored data nor be reported as success."""
import json
import os
import subprocess

import pytest

from ncsystem import wait_port
from test_dbserver_dataservice import call, device, endpoint, server  # noqa: F401


def exception_message(reply):
    return reply["Exception"]["Message"]


def test_a_full_disk_leaves_a_variable_as_it_was(server):
    assert call("VariableSetAsString", {"VariableName": "mode", "Value": "away"})[0] == 200
    folder = os.path.join(server.data_dir, "Variables")
    subprocess.run(["mount", "-t", "tmpfs", "-o", "size=16k", "tmpfs", folder], check=True, timeout=30)
    try:
        assert call("VariableSetAsString", {"VariableName": "mode", "Value": "home"})[0] == 200
        status, reply = call("VariableSetAsString", {"VariableName": "mode", "Value": "x" * 200000})
        assert status == 500 and 'Could not write variable "mode"' in exception_message(reply)
        assert call("VariableGetAsString", {"VariableName": "mode"}) == (200, {"Result": "home"})
        assert os.listdir(folder) == ["mode.txt"]
    finally:
        subprocess.run(["umount", folder], check=True, timeout=30)
