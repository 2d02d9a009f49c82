"""The data upload program against the database server and a stand-in of the cloud portal on port 443
of the test's namespace (cloud_services.py: spyne for the upload service, the mobile API's JSON
paths, a trustme certificate for 127.0.0.1): what reaches the cloud, the resumption of transactions,
the token rules, the synchronisation of cloud users, the start by the server, and one run at a time."""
import os
import re
import subprocess

import pytest
import requests

from cloud_services import CloudServices, password_hash
from ncsystem import AccountListener, descendants, program, read_logs, wait_for, wait_port
from tls_stand_in import SecondHost

SERVICE = "http://127.0.0.1:8001/json/DBService/"


def call(operation, body=None, params=None):
    r = requests.post(SERVICE + operation, json=body or {}, params=params, timeout=30)
    assert r.status_code == 200, (operation, r.status_code, r.text)
    return r.json().get("Result")


def can_log_in(user, password):
    r = requests.post(SERVICE + "GetDevices", json={}, params={"username": user, "password": password}, timeout=30)
    assert r.status_code in (200, 403), r.text
    return r.status_code == 200


def users():
    """The users by their ID in lower case (the server names its administrator "Admin")."""
    return {u["UserID"].lower(): u for u in call("GetUsers")}


def setting(data_dir, key):
    with open(os.path.join(data_dir, "Setup.ini"), encoding="utf-8") as f:
        m = re.search(r"^%s=(.*?)\r?$" % key, f.read(), re.M | re.I)
    return m.group(1) if m else None


def stamp(year, month, day, hour=12, minute=0):
    return {"Date": {"Day": day, "Month": month, "Year": year},
            "Time": {"Hour": hour, "Minute": minute, "Second": 0, "Millisecond": 0}}


def cloud_user(email, name, password):
    return {"UserEmail": email, "UserName": name, "PasswordHash": password_hash(password)}


def add_door_lock():
    """A virtual door lock: its device's and its endpoint's IDs."""
    device = call("StoreDevice", {"Device": {
        "DeviceID": 0, "Comments": "", "ScriptObjectID": "lock", "DeviceModel": "Lock-1", "Description": "Front door",
        "Technology": 100, "Managed": False, "Address": "", "IsOnline": True, "Parameters": []}})
    call("StoreEndpoint", {"Endpoint": {
        "EndpointID": 0, "ScriptObjectID": "door", "DeviceID": device, "DeviceAddress": "", "DeviceModel": "",
        "Description": "Door", "Address": "1", "EndpointType": 19, "Functional": True, "Capabilities": 0,
        "Technology": 100, "OffDownImageFormat": "png", "OnUpImageFormat": "png", "Parameters": []}})
    call("SetDeviceOnlineStatus", {"DeviceID": device, "IsOnline": True})
    return device, [e for e in call("GetEndpoints") if e["ScriptObjectID"] == "door"][0]["EndpointID"]


def add_transactions(endpoint, count):
    """count openings by keypad, one a day through March 2024 at 08:00 local time (07:00 UTC)."""
    with requests.Session() as s:
        for i in range(count):
            r = s.post(SERVICE + "StoreAccessControlTransaction", json={"Transaction": {
                "AccessControlID": 0, "EndpointID": endpoint, "AccessType": "actOpenEntry",
                "AccessSubtype": "acsKeypad", "UserID": 0, "UserName": "",
                "LocalDateTime": stamp(2024, 3, 1 + i % 28, 8), "UTCDateTime": stamp(2024, 3, 1 + i % 28, 7)}},
                timeout=30)
            assert r.status_code == 200, r.text


class Home:
    """A database server with its data folder, the cloud's stand-in, and runs of NCDataUpload."""

    def __init__(self, start, tmp_path):
        self.data_dir = tmp_path / "Data"
        self.data_dir.mkdir()
        (self.data_dir / "Setup.ini").write_text("[Hosts]\r\nPortal=127.0.0.1\r\n")
        self.cloud = CloudServices("127.0.0.1", 443, ca_path=str(tmp_path / "cloud-ca.pem"))
        self.env = {"NC_CA_FILE": self.cloud.ca_path}
        self.server = start("NCDBServer", data_dir=self.data_dir, env=self.env)
        wait_port(8001)

    def close(self):
        self.cloud.close()

    def environment(self):
        env = dict(os.environ)
        env.update(self.env)
        env["NC_DATA_DIR"] = str(self.data_dir)
        return env

    def upload(self, *args, token=None):
        """One run: its exit code, standard output and standard error."""
        r = subprocess.run([program("NCDataUpload"), *args], env=self.environment(), capture_output=True,
                           input=(token or "").encode(), timeout=300)
        return r.returncode, r.stdout.decode(), r.stderr.decode()

    def start_upload(self, *args, token=None):
        p = subprocess.Popen([program("NCDataUpload"), *args], env=self.environment(), stdin=subprocess.PIPE,
                             stdout=subprocess.PIPE, stderr=subprocess.PIPE)
        p.stdin.write((token or "").encode())
        p.stdin.close()
        return p

    def logs(self):
        return read_logs(str(self.data_dir))


@pytest.fixture
def home(start, tmp_path):
    h = Home(start, tmp_path)
    yield h
    h.close()


def test_entities_and_transactions_reach_the_cloud_and_a_fault_resumes_where_it_stopped(home):
    device, endpoint = add_door_lock()
    call("SetupSetEnergy", {"Settings": {"CostkWh": 0.25, "DailyTarget": 8}})
    add_transactions(endpoint, 250)
    ids = [t["AccessControlID"] for t in call("GetAccessControlTransactions", {"StartID": 1, "Count": 1000})]
    assert len(ids) == 250
    home.cloud.fail_transactions = {ids[130]}

    code, out, err = home.upload()
    assert code == 1
    assert "Transaction %d could not be stored" % ids[130] in err
    assert err.startswith("ERemoteException: ")
    assert home.cloud.transaction_ids() == ids[:131]
    assert setting(home.data_dir, "LastAccessControlTrx") == str(ids[129])
    assert "Data upload failed: " in home.logs()

    code, out, err = home.upload()
    assert (code, err) == (0, "")
    assert out == ("No temporary access token\n"
                   "Reading entities ... Done.\n"
                   "Uploading entities ... Done.\n"
                   "Updating access control data... Ok\n"
                   "Synchronizing cloud users... no access token\n"
                   "All done.\n")
    assert home.cloud.transaction_ids() == ids[:131] + ids[130:]
    assert setting(home.data_dir, "LastAccessControlTrx") == str(ids[-1])
    uploaded = home.cloud.ops("UploadAccessControlTransaction")[-1]["args"]
    # 2024-03-26 08:00 as days since 1899-12-30.
    assert (uploaded["AccessType"], uploaded["AccessSubtype"]) == (1, 1)
    assert uploaded["LocalDateTime"] == pytest.approx(45377 + 8 / 24, abs=1e-9)

    entities = home.cloud.ops("StoreEntities")[-1]["args"]
    assert entities["Devices"] == [{"DeviceID": device, "Description": "Front door", "Technology": 100,
                                    "Model": "Lock-1", "Online": True}]
    assert [(e["EndpointID"], e["EndpointType"]) for e in entities["Endpoints"]] == [(endpoint, 19)]
    assert (entities["Settings"]["EnergyCostkWh"], entities["Settings"]["EnergyCostDailyTarget"]) == (0.25, 8)
    assert entities["LicenseKey"] == setting(home.data_dir, "LicenseKey")
    assert re.fullmatch(r"[0-9A-F-]{36}", entities["LicenseKey"])


def test_an_answer_without_its_response_element_is_a_failure(home):
    home.cloud.hollow_upload = {"StoreEntities"}
    code, out, err = home.upload()
    assert code == 1, out
    assert "The cloud's answer to StoreEntities holds no StoreEntitiesResponse" in err
    assert "All done." not in out
    assert not home.cloud.ops("UploadAccessControlTransaction")


def test_a_redirect_to_another_host_takes_neither_the_upload_nor_the_token_there(home):
    other = SecondHost(home.cloud.ssl_context)
    try:
        home.cloud.moved_to = other.url
        # The upload service's call (with the installation's key), then the mobile API's (with the
        # temporary token).
        for args, token in (((), None), (("-tokenstdin",), "temporary-token-7")):
            redirected = home.cloud.redirected
            code, out, err = home.upload(*args, token=token)
            assert other.seen() == []
            assert code == 1, out
            assert "Redirect to another server (%s) not followed: the request carries credentials" % other.url in err
            assert home.cloud.redirected == redirected + 1
    finally:
        other.close()


def test_a_proxy_port_of_this_machine_held_by_another_account_gets_nothing(home):
    """The proxy is the home's setting. While the proxy program is not there (at boot, in a restart),
    any account may hold its port: the proxy's password (and the upload) go to no other login
    account's listener there, and the error names the account."""
    network = call("SetupGetNetwork")
    network["ProxySettings"] = {"Enabled": True, "Name": "127.0.0.1", "Port": 3128, "UserName": "home",
                                "Password": "proxy secret"}
    call("SetupSetNetwork", {"Settings": network})
    with AccountListener(4272, 3128) as guest:
        code, out, err = home.upload()
        assert guest.release() == ""
    assert code == 1, out
    assert "127.0.0.1:3128 is held by uid 4272, not by an account of the suite or a system account" in err
    assert not home.cloud.ops("StoreEntities")


def test_the_clouds_refusal_of_the_token_clears_it(home):
    call("SetupSetCloudAccessToken", {"AccessToken": "stored-token-1"})
    home.cloud.refused_tokens = {"stored-token-1"}
    code, out, err = home.upload()
    assert code == 1
    assert "8001: The access token is not valid" in err
    assert call("SetupGetCloudAccessToken") == ""
    assert "Data upload failed: " in home.logs()
    assert "stored-token-1" not in out + err + home.logs()


def test_cloud_users_are_kept_in_line_and_local_ones_left_alone(home):
    call("StoreUser", {"User": {"UserID": "local@home.test", "FullName": "Made here", "Password": password_hash("local pw"),
                                "DefaultPlanID": 0, "Groups": []}})
    admin = users()["admin"]
    call("SetupSetCloudAccessToken", {"AccessToken": "AT-1"})
    home.cloud.home_users = [cloud_user("ann@home.test", "Ann", "ann pw"), cloud_user("bob@home.test", "Bob", "bob pw"),
                             cloud_user("LOCAL@home.test", "Cloud's", "cloud pw"), cloud_user("admin", "Cloud admin", "x")]
    assert home.upload()[0] == 0
    assert home.cloud.ops("GetHomeUsers")[-1]["args"] == {"AccessToken": "AT-1",
                                                          "RemoteAccessKey": call("GetRemoteAccessInfo")["PublisherKey"]}
    now = users()
    assert (now["ann@home.test"]["FullName"], now["bob@home.test"]["FullName"]) == ("Ann", "Bob")
    assert can_log_in("ann@home.test", "ann pw") and not can_log_in("ann@home.test", "bob pw")
    assert now["local@home.test"]["FullName"] == "Made here" and now["admin"] == admin
    assert can_log_in("local@home.test", "local pw") and not can_log_in("local@home.test", "cloud pw")
    assert os.stat(home.data_dir / "CloudUsers.json").st_mode & 0o777 == 0o600

    # Renamed and re-hashed; the groups given here stay.
    call("StoreUser", {"User": dict(now["ann@home.test"], Groups=["Kitchen"])})
    home.cloud.home_users = [cloud_user("ann@home.test", "Ann B", "ann pw"), cloud_user("bob@home.test", "Bob", "bob pw 2")]
    assert home.upload()[0] == 0
    now = users()
    assert now["ann@home.test"]["FullName"] == "Ann B"
    assert "Kitchen" in now["ann@home.test"]["Groups"]
    assert can_log_in("bob@home.test", "bob pw 2") and not can_log_in("bob@home.test", "bob pw")
    assert "local@home.test" in now  # the cloud stopped listing it; it was never the cloud's

    # Dropped: deleted, unless an administrator here.
    call("StoreUser", {"User": dict(now["ann@home.test"], Groups=["Admins"])})
    home.cloud.home_users = []
    assert home.upload()[0] == 0
    now = users()
    assert "bob@home.test" not in now and "ann@home.test" in now and "local@home.test" in now

    # An answer without a list of users changes nothing.
    home.cloud.home_users = [cloud_user("carl@home.test", "Carl", "c")]
    home.cloud.home_users_reply = {"Users": []}
    code, out, err = home.upload()
    assert code == 1 and "no list of users" in err
    assert users().keys() == now.keys()


def test_update_cloud_credentials_hands_the_token_over_unseen(home):
    token = "TEMP-7f3a9c-secret"
    home.cloud.hold = {"RenewAccessToken"}
    r = subprocess.run(["curl", "-s", "-o", "/dev/null", "-w", "%{http_code}", "-H", "Content-Type: application/json", "-d",
                        '{"AccessToken":"%s"}' % token, SERVICE + "UpdateCloudCredentials"],
                       capture_output=True, text=True, timeout=60)
    assert r.stdout == "200"
    wait_for(lambda: home.cloud.waiting("RenewAccessToken"), 60, what="the renewal")
    assert home.cloud.ops("RenewAccessToken")[0]["args"] == {"TemporaryAccessToken": token}
    running = uploads_running(home)
    assert len(running) == 1
    with open(f"/proc/{running[0]}/cmdline", "rb") as f:
        assert f.read().split(b"\0")[:2] == [program("NCDataUpload").encode(), b"-tokenstdin"]
    home.cloud.release("RenewAccessToken")

    wait_for(lambda: home.cloud.ops("GetHomeUsers"), 60, what="the synchronisation of users")
    assert home.cloud.ops("GetHomeUsers")[0]["args"]["AccessToken"] == "access-for-" + token
    assert call("SetupGetCloudAccessToken") == "access-for-" + token
    wait_for(lambda: not any(os.path.exists(f"/proc/{pid}") for pid in running), 60, what="the run's end")
    code, out, err = home.server.stop()
    assert code == 0, err
    logs = home.logs()
    assert "NCDataUpload: Temporary access token: given" in logs and "Ok, got a new access token" in logs
    assert "Temporary access token" not in out, "the run's lines go to the log, not the server's terminal"
    assert token not in out + err + logs


def uploads_running(home):
    def name(pid):
        try:
            return os.path.basename(os.readlink(f"/proc/{pid}/exe"))
        except OSError:
            return ""  # ended meanwhile
    return [pid for pid in descendants(home.server.proc.pid) if name(pid) == "NCDataUpload"]


def test_calls_during_a_run_share_one_run_and_the_owners_token_replaces_the_stored_one(home):
    # A token linked to someone else's account is stored; the owner then links the home to his own
    # while a caller keeps asking.
    call("SetupSetCloudAccessToken", {"AccessToken": "someone-elses"})
    home.cloud.hold = {"RenewAccessToken"}
    for i in range(40):
        call("UpdateCloudCredentials", {"AccessToken": f"temp-{i}"})
    wait_for(lambda: home.cloud.waiting("RenewAccessToken"), 60, what="the first run's renewal")
    assert len(uploads_running(home)) == 1
    for i in range(40, 50):
        call("UpdateCloudCredentials", {"AccessToken": f"temp-{i}"})
    assert len(uploads_running(home)) == 1
    home.cloud.release("RenewAccessToken")

    wait_for(lambda: len(home.cloud.ops("GetHomeUsers")) == 2 and not uploads_running(home), 60,
             what="the run and the one queued behind it")
    assert [c["args"]["TemporaryAccessToken"] for c in home.cloud.ops("RenewAccessToken")] == ["temp-0", "temp-49"]
    assert home.cloud.ops("GetHomeUsers")[-1]["args"]["AccessToken"] == "access-for-temp-49"
    assert call("SetupGetCloudAccessToken") == "access-for-temp-49"


def waiting_for_lock(pid):
    with open("/proc/locks") as f:
        return any(line.split()[1] == "->" and line.split()[5] == str(pid) for line in f if len(line.split()) > 5)


def test_one_run_at_a_time(home):
    home.cloud.hold = {"StoreEntities"}
    first = home.start_upload()
    wait_for(lambda: home.cloud.waiting("StoreEntities"), 60, what="the first run")

    # A periodic run finds the lock held and leaves at once.
    code, out, err = home.upload()
    assert (code, out, err) == (0, "Another upload run is in progress\n", "")

    # A run with a token waits for it.
    second = home.start_upload("-tokenstdin", token="temp-2")
    wait_for(lambda: waiting_for_lock(second.pid), 60, what="the second run to wait for the lock")
    assert not home.cloud.ops("RenewAccessToken")
    home.cloud.release("StoreEntities")
    assert first.wait(60) == 0
    assert second.wait(120) == 0, second.stderr.read()
    assert [c["op"] for c in home.cloud.ops()] == ["StoreEntities", "RenewAccessToken", "StoreEntities", "GetHomeUsers"]
    first.stdout.close(), first.stderr.close(), second.stdout.close(), second.stderr.close()


def test_the_server_starts_a_run_a_minute_after_its_start_with_its_lines_in_the_log(home):
    call("SetupSetCloudAccessToken", {"AccessToken": "stored-token-2"})
    wait_for(lambda: home.cloud.ops("GetHomeUsers"), 120, interval=0.5, what="the server's periodic start")
    wait_for(lambda: setting(home.data_dir, "LicenseKey"), 30, what="the identity")
    assert home.cloud.ops("StoreEntities")[0]["args"]["LicenseKey"] == setting(home.data_dir, "LicenseKey")
    wait_for(lambda: "NCDataUpload: All done." in home.logs(), 30, what="the run's last line in the log")
    assert "NCDataUpload: Reading entities ... Done.\r\n" in home.logs()
    # The run's console lines are not the server's: they never reach its terminal.
    _, out, err = home.server.stop()
    assert "Reading entities" not in out + err and "All done" not in out + err


def test_a_home_without_cloud_account_uploads_nothing_and_says_so_once(home):
    line = "Data upload: the home is not linked to a cloud account; nothing is uploaded until it is"
    home.server.wait_log(line, 120)
    assert not home.cloud.ops()
    assert "Data upload failed" not in home.logs() and "NCDataUpload: " not in home.logs()
    assert home.logs().count(line) == 1
