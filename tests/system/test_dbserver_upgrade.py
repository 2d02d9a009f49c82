"""The database server started on databases of older versions: the start-up upgrades them in place and
then serves them, old passwords included. The databases are written by legacy_databases.py."""
import sqlite3

import pytest
import requests

from legacy_databases import CAROL_PASSWORD, PLAIN_PASSWORDS, build
from ncsystem import read_logs, recording_systemctl, wait_port

SERVICE = "http://127.0.0.1:8001/json/DBService/"


def post(operation, user, password, body=None):
    return requests.post(SERVICE + operation, json={} if body is None else body,
                         params={"username": user, "password": password}, timeout=30)


def start_server(start, tmp_path, data):
    fake, _ = recording_systemctl(tmp_path)
    server = start("NCDBServer", data_dir=data, env={"NC_SYSTEMCTL": fake})
    wait_port(8001)
    return server


def stop_server(server):
    code, _, err = server.stop()
    assert code == 0, err


@pytest.fixture
def oldest_data(tmp_path):
    """The oldest form, where loopback clients must log in."""
    data = tmp_path / "Data"
    build("oldest", data)
    with open(data / "Setup.ini", "a") as f:
        f.write("[Authentication]\nEnabled=1\nSkipLAN=1\nLocalNetworks=10.99.0.0/16\n")
    return data


@pytest.fixture
def oldest(start, tmp_path, oldest_data):
    server = start_server(start, tmp_path, oldest_data)
    yield server
    stop_server(server)


def test_the_oldest_form_serves_groups_macros_and_old_logins(oldest):
    admin = PLAIN_PASSWORDS["admin"]
    r = post("GetGroups", "admin", admin)
    assert r.status_code == 200, r.text
    groups = [(g["GroupID"], g["Description"], [(i["ItemType"], i["ItemID"]) for i in g["Items"]])
              for g in r.json()["Result"]]
    assert groups == [(1, "Downstairs", [("gitEndpoint", 1), ("gitEndpoint", 2)]),
                      (2, "Outside", [("gitEndpoint", 3)])]

    r = post("GetMacros", "admin", admin)
    assert r.status_code == 200, r.text
    macros = {m["MacroID"]: m for m in r.json()["Result"]}
    assert sorted(macros) == [1, 2, 3]
    assert [macros[i]["AllowInteractiveRun"] for i in (1, 2, 3)] == [False, True, True]
    assert all(m["RunForever"] is False and m["SkipOnErrors"] is True for m in macros.values())

    # Passwords stored in the clear before still log in, and a wrong one still does not.
    for user, password in (("admin", admin), ("bob", PLAIN_PASSWORDS["bob"]), ("eve", PLAIN_PASSWORDS["eve"]),
                           ("carol", CAROL_PASSWORD)):
        r = post("GetUser", user, password, {"UserID": user})
        assert r.status_code == 200, (user, r.text)
        assert r.json()["Result"]["UserID"].lower() == user.lower()
    assert post("GetUser", "admin", "Secret", {"UserID": "admin"}).status_code == 403
    assert post("GetGroups", "Anonymous", "").status_code == 403

    db = sqlite3.connect(f"file:{oldest.data_dir}/NidoraCore.sqlite?mode=ro", uri=True)
    try:
        assert db.execute("SELECT COUNT(*) FROM SystemUsers WHERE Password = ?", (admin,)).fetchone() == (0,)
    finally:
        db.close()
    logs = read_logs(oldest.data_dir)
    assert "DBServer: Database upgrade step 20: numbered 2 groups with 3 items" in logs
    assert admin not in logs


def test_a_second_start_upgrades_nothing(start, tmp_path, oldest_data):
    stop_server(start_server(start, tmp_path, oldest_data))
    before = read_logs(str(oldest_data)).count("Database upgrade step")
    assert before > 20
    again = start_server(start, tmp_path, oldest_data)
    assert post("GetGroups", "admin", PLAIN_PASSWORDS["admin"]).status_code == 200
    stop_server(again)
    assert read_logs(str(oldest_data)).count("Database upgrade step") == before
