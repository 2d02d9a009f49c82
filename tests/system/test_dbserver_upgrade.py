"""The database server started on databases of older versions: the start-up upgrades them in place and
then serves them, old passwords included. The databases are written by legacy_databases.py."""
import hashlib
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



# Changes that make a database one the server does not know. The middle form gives the upgrade work
# to do: its value of the retired type 14 is deleted in an early step, its passwords are hashed in a
# late one.
HOSTILE = {
    "users with other columns": "DROP TABLE SystemUsers; CREATE TABLE SystemUsers (UserID TEXT NOT NULL PRIMARY KEY, "
                                "Name TEXT, Secret TEXT); INSERT INTO SystemUsers VALUES ('admin', 'Admin', 'x');",
    "a trigger that raises": "CREATE TRIGGER KeepValues BEFORE DELETE ON EndpointValues "
                             "BEGIN SELECT RAISE(ABORT, 'values are kept'); END;",
}
DATABASES = ("NidoraCore.sqlite", "NCMetering.sqlite")


def with_change(data, sql):
    db = sqlite3.connect(data / "NidoraCore.sqlite")
    db.executescript(sql)
    db.commit()
    db.close()


@pytest.mark.parametrize("change", HOSTILE)
def test_a_database_in_an_unknown_form_is_refused_before_anything_rewrites_it(start, tmp_path, change):
    data = tmp_path / "Data"
    build("middle", data)
    with_change(data, HOSTILE[change])
    before = {name: hashlib.sha256((data / name).read_bytes()).hexdigest() for name in DATABASES}

    server = start("NCDBServer", data_dir=data)
    assert server.proc.wait(timeout=120) == 1
    assert {name: hashlib.sha256((data / name).read_bytes()).hexdigest() for name in DATABASES} == before
    logs = read_logs(str(data))
    assert "is not in a form this server knows" in logs
    assert "compact" not in logs.lower() and "Database upgrade step" not in logs


def test_what_the_server_does_not_use_does_not_stop_the_start(start, tmp_path):
    """A column of its own that inserts need not fill, and a table with a trigger of the owner's own."""
    data = tmp_path / "Data"
    build("middle", data)
    with_change(data, "ALTER TABLE Devices ADD COLUMN Room TEXT; CREATE TABLE Notes (Text TEXT); "
                      "CREATE TRIGGER NoNotes BEFORE INSERT ON Notes BEGIN SELECT RAISE(ABORT, 'no'); END;")
    server = start_server(start, tmp_path, data)
    assert post("GetGroups", "admin", PLAIN_PASSWORDS["admin"]).status_code == 200
    stop_server(server)
