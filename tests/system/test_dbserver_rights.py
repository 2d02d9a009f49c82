"""Who may do what on port 8001, driven with requests: administrators, item rights, hashes that stay on
the server, service paths closed to other web pages, and gateway-only operations."""
import base64
import configparser
import hashlib
import json
import os
import sqlite3

import pytest
import requests

from ncsystem import recording_systemctl, wait_port

BASE = "http://127.0.0.1:8001"
SERVICE = BASE + "/json/DBService/"
PASSWORDS = {"admin": "root pw", "bob": "bob pw", "carol": "carol pw"}


def password_hash(password):
    """The stored form of a password: Base64 of the SHA-1 of its UTF-16LE bytes."""
    return base64.b64encode(hashlib.sha1(password.encode("utf-16-le")).digest()).decode()


def post(operation, body=None, user=None, password=None, headers=None):
    """One call, as user when one is given (with its own password unless another is given)."""
    params = None
    if user:
        params = {"username": user, "password": PASSWORDS.get(user, "") if password is None else password}
    return requests.post(SERVICE + operation, json={} if body is None else body, params=params,
                         headers=headers, timeout=30)


def ok(operation, body=None, user=None):
    r = post(operation, body, user)
    assert r.status_code == 200, (operation, r.status_code, r.text)
    return r.json().get("Result")


def allowed(r):
    """The rights let the call through: it ran, or the operation itself refused it (no such item)."""
    if r.status_code == 200:
        return True
    return r.status_code == 500 and r.json()["Exception"]["ClassName"] != "EAccessDenied"


def user(user_id, groups=(), password="", full_name=""):
    return {"UserID": user_id, "FullName": full_name, "Password": password, "DefaultPlanID": 0,
            "Groups": list(groups)}


def setup_ini(server):
    ini = configparser.ConfigParser(interpolation=None, strict=False)
    ini.read(os.path.join(server.data_dir, "Setup.ini"))
    return {f"{s.lower()}.{k}": v for s in ini.sections() for k, v in ini[s].items()}


def db_rows(server, sql):
    with sqlite3.connect(f"file:{os.path.join(server.data_dir, 'NidoraCore.sqlite')}?mode=ro", uri=True) as db:
        return db.execute(sql).fetchall()


@pytest.fixture
def server(start, tmp_path):
    """A server whose reboots and restarts go to a recording stand-in for systemctl."""
    fake, s_calls = recording_systemctl(tmp_path)
    s = start("NCDBServer", env={"NC_SYSTEMCTL": fake})
    s.systemctl_calls = s_calls
    wait_port(8001)
    yield s
    code, _, err = s.stop()
    assert code == 0, err


@pytest.fixture
def home(server):
    """Logins on and loopback not trusted: admin, bob (no groups), carol (in Admins), two lamps (bob
    is denied the second, its keys spelled in other letters) and a camera."""
    for name, groups in (("admin", ["Admins"]), ("bob", []), ("carol", ["Admins"])):
        ok("StoreUser", {"User": user(name, groups, password_hash(PASSWORDS[name]), name.title())})
    device_id = ok("StoreDevice", {"Device": {
        "DeviceID": 0, "Comments": "", "ScriptObjectID": "hall", "DeviceModel": "NCX-2000", "Description": "Hall",
        "Technology": 7, "Managed": True, "Address": "0A1B2C3D4E5F", "IsOnline": True, "Parameters": []}})
    lamps = [ok("StoreEndpoint", {"Endpoint": {
        "EndpointID": 0, "ScriptObjectID": f"lamp{i}", "DeviceID": device_id, "DeviceAddress": "", "DeviceModel": "",
        "Description": name, "Address": str(i), "EndpointType": 2, "Functional": True, "Capabilities": 0,
        "Technology": 0, "OffDownImageFormat": "png", "OnUpImageFormat": "png", "Parameters": []}})
        for i, name in enumerate(("Free lamp", "Kept lamp"), 1)]
    for key in (f"endpoint_{lamps[1]}_r", f"ENDPOINT_{lamps[1]}_W"):
        ok("StorePermission", {"Permission": {"PermissionID": key, "UserID": "bob", "GroupID": "", "Allowed": False}})
    for i, lamp in enumerate(lamps):
        ok("SetEndpointValueStr", {"EndpointID": lamp, "ValueType": "evtOn", "Value": str(i)})
    ok("SetLANNetworks", {"Value": "10.99.0.0/16"})
    assert post("GetDevices").status_code == 403
    server.lamps = lamps
    return server


def test_every_class_of_the_rights_column(home):
    free, kept = home.lamps
    # Item rights count only with advanced user management, which admin switches on here.
    assert post("SetAdvancedUserManagement", {"Value": True}, "bob").status_code == 403
    ok("SetAdvancedUserManagement", {"Value": True}, "admin")
    cases = [
        # (who, operation, body, allowed)
        ("bob", "GetDevices", {}, True),                                   # no rights attribute
        ("bob", "StoreUser", {"User": user("eve", password="x")}, False),  # admin: users
        ("carol", "StoreSystemGroup", {"Group": {"GroupID": "Staff", "Description": ""}}, True),
        ("bob", "StorePermission", {"Permission": {"PermissionID": "Plan_1", "UserID": "bob", "Allowed": True}}, False),
        ("bob", "GetUsers", {}, False),
        ("bob", "SetDefaultSecurityPolicy", {"Value": "dspDeny"}, False),  # admin: security policy
        ("bob", "GetRemoteAccessInfo", {}, False),                         # admin: secrets
        ("admin", "GetRemoteAccessInfo", {}, True),
        ("bob", "SetupGetCloudAccessToken", {}, False),
        ("bob", "SetupGetStratolab", {}, False),
        ("bob", "SetupGetNetwork", {}, False),                             # the proxy password
        ("carol", "SetupGetNetwork", {}, True),
        ("bob", "SetupSetNetwork", {"Settings": {"WebServerPort": 1, "ProxySettings": {}}}, False),
        ("bob", "RecreatePublisherKey", {}, False),
        ("bob", "SetInterfaceWatchdogEnabled", {"Value": True}, False),    # admin: restarts
        ("bob", "ScheduleFirmwareUpdate", {"Address": "0A1B2C3D4E5F"}, False),
        ("bob", "BL_Reboot", {}, False),                                   # admin and appliance
        ("bob", "GetUser", {"UserID": "BOB"}, True),                       # self
        ("bob", "GetUser", {"UserID": "carol"}, False),
        ("bob", "GetUserPermissions", {"UserID": "bob"}, True),
        ("bob", "GetUserDefaultPlan", {"UserID": "admin"}, False),
        ("admin", "GetUserPermissions", {"UserID": "bob"}, True),
        ("bob", "SetEndpointValueStr", {"EndpointID": free, "ValueType": "evtOn", "Value": "1"}, True),  # endpoint
        ("bob", "SetEndpointValueStr", {"EndpointID": kept, "ValueType": "evtOn", "Value": "0"}, False),
        ("carol", "SetEndpointValueStr", {"EndpointID": kept, "ValueType": "evtOn", "Value": "1"}, True),
        ("bob", "GetEndpoint", {"EndpointID": free}, True),                # endpoint view
        ("bob", "GetEndpoint", {"EndpointID": kept}, False),
        ("bob", "GetEndpointValueStr", {"EndpointID": kept, "ValueType": "evtOn"}, False),
        ("bob", "GetScene", {"SceneID": 3}, True),                         # scene, granted to AllUsers below
        ("bob", "GetScene", {"SceneID": 4}, False),
        ("bob", "StartMacro", {"MacroID": 5}, True),                       # macro
        ("bob", "StartMacro", {"MacroID": 6}, False),
        ("admin", "StartMacro", {"MacroID": 6}, True),
        ("bob", "GetPlan", {"PlanID": 7}, True),                           # plan
        ("bob", "GetPlanWithObjects", {"PlanID": 8}, False),
    ]
    for key in ("Scene_3", "macro_5", "PLAN_7"):
        ok("StorePermission", {"Permission": {"PermissionID": key, "UserID": "", "GroupID": "AllUsers",
                                              "Allowed": True}}, "admin")
    for who, operation, body, expected in cases:
        r = post(operation, body, who)
        assert allowed(r) == expected and (expected or r.status_code == 403), (who, operation, r.status_code, r.text)
        if not expected:
            assert r.json()["Exception"]["ClassName"] == "EAccessDenied"
    assert post("GetUser", {"UserID": "carol"}, "bob").json()["Exception"]["Message"] == \
        'Only administrators may call "GetUser" for another user'
    assert post("StoreUser", {"User": user("eve")}, "bob").json()["Exception"]["Message"] == \
        'Only administrators may call "StoreUser"'
    assert post("GetEndpoint", {"EndpointID": kept}, "bob").json()["Exception"]["Message"] == \
        f'User "bob" may not view endpoint {kept}'
    # Refused calls changed nothing.
    assert ok("GetEndpointValueStr", {"EndpointID": kept, "ValueType": "evtOn"}, "admin") == "1"
    assert db_rows(home, "SELECT COUNT(*) FROM SystemUsers WHERE UserID = 'eve'") == [(0,)]
    assert db_rows(home, "SELECT COUNT(*) FROM UserPermissions WHERE PermissionID = 'Plan_1'") == [(0,)]
    assert "reboot" not in home.systemctl_calls()


def test_item_rights_and_filtered_lists_follow_advanced_user_management(home):
    free, kept = home.lamps

    def seen(operation, user):
        return sorted(e["EndpointID"] for e in ok(operation, {}, user))

    def operate(lamp, user):
        return post("SetEndpointValueStr", {"EndpointID": lamp, "ValueType": "evtOn", "Value": "1"}, user).status_code

    # Off (the default): every logged-in user reaches every item.
    assert seen("GetEndpoints", "bob") == [free, kept] and operate(kept, "bob") == 200
    ok("SetAdvancedUserManagement", {"Value": True}, "carol")
    for operation in ("GetEndpoints", "GetEndpointsOrderedByDescription", "GetEndpointValues"):
        assert seen(operation, "bob") == [free], operation
        assert seen(operation, "admin") == [free, kept], operation
    assert operate(kept, "bob") == 403 and operate(free, "bob") == 200
    # A grant in other letters than the denial does not undo it.
    ok("StorePermission", {"Permission": {"PermissionID": f"Endpoint_{kept}_W", "UserID": "", "GroupID": "AllUsers",
                                          "Allowed": True}}, "admin")
    assert operate(kept, "bob") == 403
    rows = ok("GetPermission", {"PermissionID": f"endpoint_{kept}_w"}, "admin")
    assert {(p["UserID"], p["GroupID"], p["Allowed"]) for p in rows} == \
        {("", "Admins", True), ("", "AllUsers", True), ("bob", "", False)}
    # Joining Admins gives everything; leaving it takes it away again.
    ok("StoreUser", {"User": user("bob", ["admins"], full_name="Bob")}, "admin")
    assert seen("GetEndpoints", "bob") == [free, kept] and operate(kept, "bob") == 200
    ok("StoreUser", {"User": user("bob", full_name="Bob")}, "admin")
    assert operate(kept, "bob") == 403
    ok("SetAdvancedUserManagement", {"Value": False}, "admin")
    assert seen("GetEndpoints", "bob") == [free, kept] and operate(kept, "bob") == 200


def test_bob_cannot_take_over_but_an_administrator_can_change_security(home):
    before = setup_ini(home)
    attempts = [
        ("StoreUser", {"User": user("admin", password=password_hash("mine"))}),
        ("StoreUser", {"User": user("bob", ["Admins"])}),
        ("StoreSystemGroup", {"Group": {"GroupID": "Admins", "Description": "bob's"}}),
        ("SetLANNetworks", {"Value": "0.0.0.0/0"}),
        ("SetSkipLANAuthentication", {"Value": True}),
        ("SetAuthenticationEnabled", {"Value": False}),
    ]
    for operation, body in attempts:
        r = post(operation, body, "bob")
        assert r.status_code == 403 and r.json()["Exception"]["ClassName"] == "EAccessDenied", operation
    assert setup_ini(home) == before
    assert post("GetDevices", user="admin").status_code == 200
    assert post("GetDevices", user="admin", password="mine").status_code == 403
    assert db_rows(home, "SELECT GroupID FROM UserGroups WHERE UserID = 'bob'") == [("AllUsers",)]
    assert post("GetDevices").status_code == 403

    # An administrator (here a member of Admins) can.
    ok("StoreUser", {"User": user("bob", ["Admins"], full_name="Bob")}, "carol")
    ok("SetLANNetworks", {"Value": "10.99.0.0/16, 127.0.0.0/8"}, "bob")
    assert setup_ini(home)["authentication.localnetworks"] == "10.99.0.0/16, 127.0.0.0/8"
    ok("SetSkipLANAuthentication", {"Value": False}, "bob")
    assert post("GetDevices").status_code == 403
    ok("SetAuthenticationEnabled", {"Value": False}, "admin")
    assert setup_ini(home)["authentication.enabled"] == "0"
    assert post("GetDevices").status_code == 200


def test_hashes_stay_on_the_server_and_a_read_edit_store_keeps_the_password(home):
    users = ok("GetUsers", {}, "admin")
    assert {u["UserID"] for u in users} == {"Admin", "Anonymous", "bob", "carol"}
    assert all(u["Password"] == "" for u in users)
    bob = ok("GetUser", {"UserID": "bob"}, "bob")
    assert bob["Password"] == ""
    for text in (post("GetUsers", user="admin").text, post("GetUser", {"UserID": "admin"}, "carol").text):
        assert password_hash(PASSWORDS["admin"]) not in text

    bob["FullName"] = "Robert"
    ok("StoreUser", {"User": bob}, "admin")
    assert ok("GetUser", {"UserID": "bob"}, "bob")["FullName"] == "Robert"
    assert db_rows(home, "SELECT Password FROM SystemUsers WHERE UserID = 'bob'") == [(password_hash("bob pw"),)]
    # A new password is still stored when one is sent.
    bob["Password"] = password_hash("new pw")
    ok("StoreUser", {"User": bob}, "admin")
    assert post("GetDevices", user="bob", password="new pw").status_code == 200
    assert post("GetDevices", user="bob").status_code == 403


@pytest.mark.parametrize("how", ["GET", "HEAD", "Origin", "null Origin", "Referer", "Sec-Fetch-Site"])
def test_other_methods_and_other_web_pages_run_nothing(server, how):
    """Loopback is trusted as by default: what a page in a browser on this machine could send."""
    before = setup_ini(server)
    evil = {"Origin": {"Origin": "http://evil.example"}, "null Origin": {"Origin": "null"},
            "Referer": {"Referer": "http://evil.example/page.html"},
            "Sec-Fetch-Site": {"Sec-Fetch-Site": "cross-site"}}
    for operation, body in (("SetAuthenticationEnabled", '{"Value":false}'),
                            ("StoreUser", '{"User":{"UserID":"mallory","Password":"x"}}'),
                            ("BL_Reboot", "{}")):
        if how in ("GET", "HEAD"):
            r = requests.request(how, SERVICE + operation, data=body, timeout=30)
            assert r.status_code == 405, operation
        else:
            # A form post: text/plain needs no preflight.
            r = requests.post(SERVICE + operation, data=body, timeout=30,
                              headers={"Content-Type": "text/plain", **evil[how]})
            assert r.status_code == 403, operation
            assert r.json()["Exception"]["Message"] == "Requests from other web pages are refused"
    assert setup_ini(server) == before
    assert db_rows(server, "SELECT COUNT(*) FROM SystemUsers WHERE UserID = 'mallory'") == [(0,)]
    assert "reboot" not in server.systemctl_calls()


def test_pages_of_the_server_itself_and_clients_without_a_page_get_through(server):
    for headers in ({}, {"Origin": "http://127.0.0.1:8001"}, {"Referer": "http://127.0.0.1:8001/app/index.html"},
                    {"Origin": "http://127.0.0.1:8001", "Sec-Fetch-Site": "same-origin"}):
        assert post("GetDevices", headers=headers).status_code == 200, headers
    r = post("GetDevices", headers={"Origin": "http://127.0.0.1:8002"})
    assert r.status_code == 403


def test_appliance_operations_run_only_on_the_gateway(server):
    # Trusted callers too: the software edition has no appliance to reboot.
    for operation in ("BL_Reboot", "BL_GetTimeZones", "BL_StartFirmwareUpgrade"):
        r = post(operation)
        assert r.status_code == 500, operation
        assert r.json()["Exception"]["Message"] == f'The operation "{operation}" is only available on the gateway'
    assert "reboot" not in server.systemctl_calls()

    # The stand-in does record a reboot where one is allowed.
    with open(os.path.join(server.data_dir, "Setup.ini"), "a") as f:
        f.write("\n[General]\nIsAppliance=1\n")
    assert post("BL_Reboot").status_code == 200
    assert server.systemctl_calls() == "reboot|"


def test_only_administrators_change_settings_and_numbers_out_of_range_are_refused(home):
    regional = {"Country": "AR", "Region": "BA", "City": "X", "Latitude": 10.5, "Longitude": 20.25,
                "CurrencySymbol": "$"}
    settings = [
        ("SetSceneProgrammingScheduledEndpoints", {"EndpointStr": "1,2"}),
        ("SetNidoraZBInterfaceAddress", {"Address": "10.0.0.9"}),
        ("SetAlarmArchiveDuration", {"Days": 5}),
        ("SetAlarmNotificationSubject", {"Subject": "bob's"}),
        ("SetServerLogRetentionDays", {"Days": 5}),
        ("ExtensionIniEraseSection", {"ExtensionName": "Ext", "Section": "S"}),
        ("ExtensionIniWriteInteger", {"ExtensionName": "Ext", "Section": "S", "Key": "K", "Value": 1}),
        ("ExtensionIniWriteString", {"ExtensionName": "Ext", "Section": "S", "Key": "K", "Value": "v"}),
        ("SetNidoraZBEnabled", {"Value": True}),
        ("SetNidoraZBNetwork", {"Network": "0011223344556677"}),
        ("SetNidoraZBNetwork16", {"Value": "1234"}),
        ("SetNidoraZBChannel", {"Channel": 15}),
        ("SetNidoraZBInterfaceComPort", {"Port": "/dev/ttyUSB3"}),
        ("SetNidoraZBJoinEnabled", {"Enabled": True}),
        ("SetupSetRegional", {"Settings": regional}),
        ("SetupSetEnergy", {"Settings": {"CostkWh": 2.5, "DailyTarget": 3}}),
        ("SetDatabaseSynchronousMode", {"Synchronous": True}),
    ]
    before = setup_ini(home)
    for operation, body in settings:
        r = post(operation, body, "bob")
        assert r.status_code == 403 and r.json()["Exception"]["Message"] == \
            f'Only administrators may call "{operation}"', (operation, r.status_code, r.text)
    assert setup_ini(home) == before
    assert not os.path.exists(os.path.join(home.data_dir, "Ext_Ext.ini"))
    for operation, body in settings:
        assert post(operation, body, "carol").status_code == 200, operation
    after = setup_ini(home)
    assert (after["server.logretentiondays"], after["alarms.archiveduration"]) == ("5", "5")

    # Numbers that size work are checked; a refused value changes nothing.
    out_of_range = [
        ("SetServerLogRetentionDays", {"Days": -2147483648}, "Days must lie between 1 and 3650; -2147483648 was given"),
        ("SetServerLogRetentionDays", {"Days": -1}, "Days must lie between 1 and 3650; -1 was given"),
        ("SetServerLogRetentionDays", {"Days": 0}, "Days must lie between 1 and 3650; 0 was given"),
        ("SetAlarmArchiveDuration", {"Days": -1}, "Days must lie between 1 and 3650; -1 was given"),
        ("SetAlarmArchiveDuration", {"Days": -2147483648}, "Days must lie between 1 and 3650; -2147483648 was given"),
        ("SetAlarmArchiveDuration", {"Days": 3651}, "Days must lie between 1 and 3650; 3651 was given"),
        ("SetNidoraZBChannel", {"Channel": 27}, "Channel must lie between 11 and 26; 27 was given"),
        ("SetNidoraZBChannel", {"Channel": -5}, "Channel must lie between 11 and 26; -5 was given"),
        ("SetupSetRegional", {"Settings": dict(regional, Latitude=91)}, "Latitude must lie between -90 and 90; 91 was given"),
        ("SetupSetRegional", {"Settings": dict(regional, Longitude=-180.5)},
         "Longitude must lie between -180 and 180; -180.5 was given"),
        ("SetupSetEnergy", {"Settings": {"CostkWh": -1, "DailyTarget": 3}}, "CostkWh must lie between 0 and 1000000000; -1 was given"),
        ("SetupSetNetwork", {"Settings": {"WebServerPort": 70000, "ProxySettings": {
            "Enabled": False, "Name": "", "Port": 0, "UserName": "", "Password": ""}}},
         "WebServerPort must lie between 1 and 65535; 70000 was given"),
    ]
    for operation, body, message in out_of_range:
        r = post(operation, body, "admin")
        assert r.status_code == 500 and r.json()["Exception"]["Message"] == message, (operation, r.text)
    assert setup_ini(home) == after
    for operation, body in (("SetServerLogRetentionDays", {"Days": 3650}), ("SetAlarmArchiveDuration", {"Days": 1}),
                            ("SetNidoraZBChannel", {"Channel": 0}), ("SetNidoraZBChannel", {"Channel": 26})):
        assert post(operation, body, "admin").status_code == 200, (operation, body)


@pytest.mark.parametrize("retention", ["-2147483648", "-1", "7"])
def test_the_log_purge_at_the_start_keeps_to_the_files_present(start, tmp_path, retention):
    """A retention out of range (an old file) keeps every log and the server starts at once; one in range
    deletes the old logs, also those of years long past, and nothing that is not a day's log."""
    import datetime
    data = tmp_path / "Data"
    logs = data / "Logs"
    logs.mkdir(parents=True)
    (data / "Setup.ini").write_text(f"[Server]\nLogRetentionDays={retention}\n")
    today = datetime.date.today()
    names = {"old": "20100101.log", "yesterday": (today - datetime.timedelta(days=1)).strftime("%Y%m%d.log"),
             "other": "notes.txt"}
    for name in names.values():
        (logs / name).write_text("x")
    s = start("NCDBServer", data_dir=data)
    wait_port(8001, timeout=10)
    assert requests.post(SERVICE + "GetDevices", json={}, timeout=30).status_code == 200
    left = {p.name for p in logs.iterdir()}
    assert names["other"] in left and names["yesterday"] in left
    today_log = (logs / today.strftime("%Y%m%d.log")).read_text()
    if retention == "7":
        assert names["old"] not in left
        assert "Log files are not purged" not in today_log
    else:
        assert names["old"] in left
        assert f"Log files are not purged: [Server] LogRetentionDays={retention} lies outside 1 to 3650" in today_log
    code, _, err = s.stop()
    assert code == 0, err


def raw_exchange(request):
    """Sends raw request bytes to port 8001 and returns the status of the answer."""
    import socket
    with socket.create_connection(("127.0.0.1", 8001), timeout=30) as s:
        s.sendall(request)
        answer = b""
        while b"\r\n" not in answer:
            chunk = s.recv(4096)
            if not chunk:
                break
            answer += chunk
    return int(answer.split(b" ")[1])


def test_the_http_edges_of_the_service_paths(server):
    """Loopback trusted as by default: what an older browser's page, or a sloppy client, could send."""
    body = b'{"VariableName":"x","Value":"set"}'
    # Which server a request is for must not be a guess.
    for head in (b"POST /json/DBService/VariableSetAsString HTTP/1.1\r\n",
                 b"POST /json/DBService/VariableSetAsString HTTP/1.1\r\nHost: 127.0.0.1:8001\r\nHost: evil.example\r\n",
                 b"POST /json/DBService/VariableSetAsString HTTP/1.1\r\nHost: evil.example\r\nHost: 127.0.0.1:8001\r\n"):
        request = head + b"Content-Type: application/json\r\nContent-Length: %d\r\n\r\n" % len(body) + body
        assert raw_exchange(request) == 400, head
    assert raw_exchange(b"POST /json/DBService/GetDevices HTTP/1.0\r\nContent-Length: 2\r\n\r\n{}") == 200

    # A body any page may post without asking, with neither Origin nor Referer: refused.
    multipart = (b'--b\r\nContent-Disposition: form-data; name="{\\"VariableName\\":\\"x\\",\\"Value\\":\\"set\\",'
                 b'\\"p\\":\\""\r\n\r\n"}\r\n--b--\r\n')
    for content_type, data in (("text/plain", body), ("text/plain;charset=UTF-8", body),
                               ("application/x-www-form-urlencoded", body),
                               ("multipart/form-data; boundary=b", multipart)):
        r = requests.post(SERVICE + "VariableSetAsString", data=data, headers={"Content-Type": content_type},
                          timeout=30)
        assert r.status_code == 403, content_type
        assert r.json()["Exception"]["Message"] == ("A form or plain-text body is taken only from this server's own "
                                                    "pages; send the call as application/json")
    assert ok("VariableExists", {"VariableName": "x"}) is False
    # The server's own pages may.
    r = requests.post(SERVICE + "VariableSetAsString", data=body,
                      headers={"Content-Type": "text/plain", "Origin": "http://127.0.0.1:8001"}, timeout=30)
    assert r.status_code == 200, r.text

    # Text after the JSON value, and Base64 that is none, are errors; nothing is stored.
    r = requests.post(SERVICE + "VariableSetAsString", data=b'{"VariableName":"y","Value":"1"} xyz',
                      headers={"Content-Type": "application/json"}, timeout=30)
    assert r.status_code == 500 and r.json()["Exception"]["Message"] == \
        "The request's JSON value is followed by other text"
    assert ok("VariableExists", {"VariableName": "y"}) is False
    for content in ("!!!not base64!!!", "QUJD====", "QUJDRA=x"):
        r = post("StoreScriptFile", {"ScriptFileName": "b.vbs", "Content": content, "ExternalScripts": []})
        assert r.status_code == 500, content
        assert r.json()["Exception"]["Message"] == 'Invalid Base64 text in member "Content"', content
    assert ok("ScriptExists", {"ScriptFileName": "b.vbs"}) is False
    ok("StoreScriptFile", {"ScriptFileName": "b.vbs", "Content": "QUJD", "ExternalScripts": []})
    assert base64.b64decode(ok("GetScriptFile", {"ScriptFileName": "b.vbs"})) == b"ABC"
