"""A stand-in for the cloud platform's interface service over TLS (JSON under
/Services/Interfaces/PinwheelInterfaceService.svc/<operation>).

Every request is checked against the service's contract, written out below from the platform's
description: the operation's members by name and order, each record's members by name and order,
numbers where numbers belong (enumerations as ordinals in their range, never Booleans), texts,
Booleans and arrays. A request that breaks it is answered 400 and recorded with its "error".

Its certificate for 127.0.0.1 and localhost comes from a CA that python3-trustme makes per run;
clients trust it through NC_CA_FILE.

Used in two ways:
- imported by a test: PinwheelPlatform(port=443) runs on a thread; the test sets its answers and
  reads `calls`;
- run as a program (for the unit tests): prints "CA <file>" and "PORT <n>"; POST /_control with a
  JSON object sets attributes, POST /_control/calls answers the calls so far (and forgets them when
  the object says {"clear": true}), POST /_control/commands adds pending commands.

Attributes a test sets:
  commands: pending commands (PinwheelInterfaceCommand objects); a poll takes them all;
  hold_polls: a poll with nothing pending waits for commands up to its timeoutSeconds (default True);
  fail: {operation: [status, message]} answers every call of it so; fail_times: {operation: n} for
      the next n calls only;
  permissions: GetEndpointPermissions' result (None: null; "missing": no member);
  delay: {operation: seconds} before answering;
  drip: {operation: seconds} sends the answer one byte at a time, each that long after the last
      (a peer that is never silent long, but never done);
  null_results: answer the list operations with null;
  moved_to: a base URL (another host's): every service call is answered 307 to it, with its path,
      and its operation added to `redirected` instead of `calls`.
"""
import argparse
import json
import os
import ssl
import threading
import time
from http.server import BaseHTTPRequestHandler

from tls_stand_in import TLSServer, send_redirect, trusted_context

SERVICE_PATH = "/Services/Interfaces/PinwheelInterfaceService.svc/"

ENUMS = {
    "ApplianceEndpointSubType": 7, "ClosureCommandType": 6, "CommandResponseType": 3, "DeviceCommandType": 7,
    "CloudEndpointType": 43, "IASEndpointSubType": 11, "IASSensorState": 11, "ManagementCommandType": 6,
    "MVConcentrationSensorSubType": 4, "OnOffCommandType": 3, "PpmConcentrationSensorSubType": 9,
    "ThermostatCommandType": 4, "ThermostatFanMode": 5, "ThermostatMode": 7, "PinwheelInterfaceEndpointPermission": 3,
}


def array(kind):
    return ("array", kind)


DATETIME = [("Date", "DateDT"), ("Time", "TimeDT")]
RECORDS = {
    "DateDT": [("Day", "int"), ("Month", "int"), ("Year", "int")],
    "TimeDT": [("Hour", "int"), ("Millisecond", "int"), ("Minute", "int"), ("Second", "int")],
    "DateTimeDT": DATETIME,
    "DeviceCommandResponse": [("CommandID", "int"), ("ErrorCode", "string"), ("ErrorMessage", "string"),
                              ("ResponseData", "string"), ("ResponseType", "CommandResponseType")],
    "DeviceDataPacketCamera": [("FeedURL", "string")],
    "DeviceDataPacketClosureController": [("IsMoving", "bool"), ("Position", "int")],
    "DeviceDataPacketDimmer": [("DimValue", "int"), ("IsOn", "bool")],
    "DeviceDataPacketIASSensor": [("State", "IASSensorState")],
    "DeviceDataPacketLocationTracker": [("Flags", "int"), ("Latitude", "double"), ("Longitude", "double")],
    "DeviceDataPacketOnOff": [("IsOn", "bool")],
    "DeviceDataPacketScalarSensor": [("Value", "double")],
    "ThermostatFanCombination": [("AllowedFanModes", array("ThermostatFanMode")), ("ThermostatMode", "ThermostatMode")],
    "ThermostatModeSetpoints": [("AllowedSetpointValues", array("double")), ("ThermostatMode", "ThermostatMode")],
    "ThermostatOperatingParameters": [
        ("AllowedFanModes", array("ThermostatFanCombination")), ("AllowedModes", array("ThermostatMode")),
        ("AllowedSetpointValues", array("ThermostatModeSetpoints")),
        ("ModesWithHorizontalSwing", array("ThermostatMode")), ("ModesWithTurbo", array("ThermostatMode")),
        ("ModesWithVerticalSwing", array("ThermostatMode"))],
    "DeviceDataPacketThermostat": [("AmbientTemperature", "double"), ("FanMode", "ThermostatFanMode"),
                                   ("Mode", "ThermostatMode"), ("OperatingParameters", "ThermostatOperatingParameters"),
                                   ("Setpoint", "double")],
    "DeviceDataPacketEndpointStatus": [
        ("Camera", "DeviceDataPacketCamera"), ("ClosureController", "DeviceDataPacketClosureController"),
        ("Dimmer", "DeviceDataPacketDimmer"), ("IASSensor", "DeviceDataPacketIASSensor"),
        ("LocationTracker", "DeviceDataPacketLocationTracker"), ("OnOff", "DeviceDataPacketOnOff"),
        ("ScalarSensor", "DeviceDataPacketScalarSensor"), ("Thermostat", "DeviceDataPacketThermostat")],
    "DeviceDataPacketEndpoint": [
        ("Address", "string"), ("ApplianceEndpointSubType", "ApplianceEndpointSubType"), ("Capabilities", "int64"),
        ("Description", "string"), ("EndpointID", "int"), ("EndpointType", "CloudEndpointType"),
        ("HasStatus", "bool"), ("IASEndpointSubType", "IASEndpointSubType"),
        ("MVConcentrationSensorSubType", "MVConcentrationSensorSubType"),
        ("PpmConcentrationSensorSubType", "PpmConcentrationSensorSubType"),
        ("Status", "DeviceDataPacketEndpointStatus"), ("VariableTypeID", "int")],
    "DeviceDataPacketDevice": [("Address", "string"), ("Description", "string"), ("DeviceID", "int"),
                               ("DeviceModel", "string"), ("Endpoints", array("DeviceDataPacketEndpoint")),
                               ("FirmwareVersion", "string"), ("IsOnline", "bool")],
    "PinwheelGatewayInfo": [("FirmwareVersion", "string")],
    "PinwheelInterfaceAlarm": [("AlarmTypeID", "int"), ("Comments", "string"), ("DeviceAddress", "string"),
                               ("EndpointAddress", "string"), ("UTCDateTime", "DateTimeDT")],
    "Pinwheel_EndpointMeteringValue_ActiveApparent": [
        ("ActiveSummation", "double"), ("ApparentSummation", "double"), ("AverageActivePower", "double"),
        ("AverageApparentPower", "double"), ("AverageCosPhi", "double"), ("AverageCurrent", "double"),
        ("AverageVoltage", "double"), ("DurationSeconds", "int"), ("MeteringDateTimeUTC", "DateTimeDT"),
        ("MeteringSampleID", "int")],
    "Pinwheel_EndpointMeteringValue_ActiveReactive": [
        ("ActiveSummation", "double"), ("AverageActivePower", "double"), ("AverageCosPhi", "double"),
        ("AverageCurrent", "double"), ("AverageReactivePower", "double"), ("AverageVoltage", "double"),
        ("DurationSeconds", "int"), ("MeteringDateTimeUTC", "DateTimeDT"), ("MeteringSampleID", "int"),
        ("ReactiveSummation", "double")],
}

OPERATIONS = {
    "Ping": [],
    "UpdateControllerData": [("accessToken", "string"), ("gatewayInfo", "PinwheelGatewayInfo"),
                             ("devices", array("DeviceDataPacketDevice")), ("updateDevices", "bool"),
                             ("updateEndpoints", "bool"), ("updateStatus", "bool")],
    "RespondCommand": [("accessToken", "string"), ("response", "DeviceCommandResponse")],
    "RetrievePendingCommands": [("accessToken", "string"), ("timeoutSeconds", "int")],
    "StorePowerMeteringData_ActiveApparent": [
        ("accessToken", "string"), ("deviceAddress", "string"), ("endpointAddress", "string"),
        ("meteringValues", array("Pinwheel_EndpointMeteringValue_ActiveApparent"))],
    "StorePowerMeteringData_ActiveReactive": [
        ("accessToken", "string"), ("deviceAddress", "string"), ("endpointAddress", "string"),
        ("meteringValues", array("Pinwheel_EndpointMeteringValue_ActiveReactive"))],
    "CloseAlarm": [("accessToken", "string"), ("alarm", "PinwheelInterfaceAlarm")],
    "CreateAlarm": [("accessToken", "string"), ("alarm", "PinwheelInterfaceAlarm"), ("closeExistingSameType", "bool")],
    "GetEndpointPermissions": [("accessToken", "string"), ("userAccessToken", "string"), ("deviceAddress", "string"),
                               ("endpointAddress", "string")],
}


class Members(list):
    """A JSON object as its members in the order they came."""


def pairs_to_dict(value):
    """The request as parsed into Members, back into plain dictionaries."""
    if isinstance(value, Members):
        return {k: pairs_to_dict(v) for k, v in value}
    if isinstance(value, list):
        return [pairs_to_dict(v) for v in value]
    return value


def check(value, kind, where):
    """Raises ValueError naming the place where value does not follow kind."""
    if isinstance(kind, tuple):
        if not isinstance(value, list) or isinstance(value, Members):
            raise ValueError("%s: an array was expected" % where)
        for i, item in enumerate(value):
            check(item, kind[1], "%s[%d]" % (where, i))
    elif kind == "string":
        if not isinstance(value, str):
            raise ValueError("%s: a text was expected" % where)
    elif kind == "bool":
        if not isinstance(value, bool):
            raise ValueError("%s: a Boolean was expected" % where)
    elif kind in ("int", "int64"):
        limit = 2 ** 31 if kind == "int" else 2 ** 63
        if not isinstance(value, int) or isinstance(value, bool) or not -limit <= value < limit:
            raise ValueError("%s: an integer was expected" % where)
    elif kind == "double":
        if not isinstance(value, (int, float)) or isinstance(value, bool):
            raise ValueError("%s: a number was expected" % where)
    elif kind in ENUMS:
        if not isinstance(value, int) or isinstance(value, bool) or not 0 <= value < ENUMS[kind]:
            raise ValueError("%s: an ordinal of %s was expected, not %r" % (where, kind, value))
    else:
        members = RECORDS[kind]
        if not isinstance(value, Members):
            raise ValueError("%s: a %s object was expected" % (where, kind))
        names = [name for name, _ in value]
        expected = [name for name, _ in members]
        if names != expected:
            raise ValueError("%s: members %r, expected %r" % (where, names, expected))
        for (name, item), (_, item_kind) in zip(value, members):
            check(item, item_kind, "%s.%s" % (where, name))


class PinwheelPlatform:
    def __init__(self, host="127.0.0.1", port=443, ca_path=None):
        self.lock = threading.Condition()
        self.calls = []
        self.commands = []
        self.hold_polls = True
        self.fail = {}
        self.fail_times = {}
        self.permissions = []
        self.delay = {}
        self.drip = {}
        self.null_results = False
        self.moved_to = None
        self.redirected = []
        self.closing = False
        self.waiting = 0

        self.context, self.ca_path = trusted_context(ca_path, "pinwheel-ca-")
        context = self.context

        platform = self

        class Handler(PlatformHandler):
            fake = platform

        self.server = TLSServer((host, port), Handler, context)
        self.port = self.server.server_address[1]
        self.thread = threading.Thread(target=self.server.serve_forever, daemon=True)
        self.thread.start()

    def close(self):
        with self.lock:
            self.closing = True
            self.lock.notify_all()
        self.server.shutdown()
        self.server.server_close()
        self.thread.join()
        if os.path.exists(self.ca_path):
            os.unlink(self.ca_path)

    # ---- what the test reads and sets ----

    def ops(self, op=None):
        with self.lock:
            return [c for c in self.calls if op is None or c["op"] == op]

    def waiting_polls(self):
        """How many polls the stand-in holds open now."""
        with self.lock:
            return self.waiting

    def add_commands(self, commands):
        with self.lock:
            self.commands.extend(commands)
            self.lock.notify_all()

    def set(self, **attributes):
        with self.lock:
            for name, value in attributes.items():
                setattr(self, name, value)
            self.lock.notify_all()

    # ---- answers ----

    def answer(self, op, args):
        """The status and the reply object of a call whose form was checked."""
        with self.lock:
            delay = self.delay.get(op, 0)
            if op in self.fail_times and self.fail_times[op] > 0:
                self.fail_times[op] -= 1
                status, message = 500, "%s failed on purpose" % op
            elif op in self.fail:
                status, message = self.fail[op]
            else:
                status = None
        if delay:
            time.sleep(delay)
        if status is not None:
            return status, {"Exception": {"ClassName": "FaultException", "Message": message}}
        if op == "RetrievePendingCommands":
            deadline = time.monotonic() + max(0, args["timeoutSeconds"])
            with self.lock:
                self.waiting += 1
                while not self.commands and self.hold_polls and not self.closing:
                    left = deadline - time.monotonic()
                    if left <= 0 or not self.lock.wait(left):
                        break
                self.waiting -= 1
                taken, self.commands = self.commands, []
                null = self.null_results
            return 200, {"RetrievePendingCommandsResult": None if null and not taken else taken}
        if op == "GetEndpointPermissions":
            with self.lock:
                permissions = None if self.null_results else self.permissions
            if permissions == "missing":
                return 200, {}
            return 200, {"GetEndpointPermissionsResult": permissions}
        return 200, {}


class PlatformHandler(BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"
    fake = None

    def log_message(self, *args):
        pass

    def reply(self, status, body, drip=0):
        data = json.dumps(body).encode()
        self.send_response(status)
        self.send_header("Content-Type", "application/json; charset=utf-8")
        self.send_header("Content-Length", str(len(data)))
        self.end_headers()
        if not drip:
            self.wfile.write(data)
            return
        self.wfile.flush()
        for i in range(len(data)):
            if self.fake.closing:
                return
            self.wfile.write(data[i:i + 1])
            self.wfile.flush()
            time.sleep(drip)

    def do_POST(self):
        try:
            body = self.rfile.read(int(self.headers.get("Content-Length", "0")))
        except (ssl.SSLError, OSError):
            self.close_connection = True
            return
        fake = self.fake
        path = self.path.split("?", 1)[0]
        if path == "/_control":
            fake.set(**json.loads(body))
            return self.reply(200, {})
        if path == "/_control/calls":
            request = json.loads(body or b"{}")
            with fake.lock:
                calls = list(fake.calls)
                if request.get("clear"):
                    fake.calls = []
            return self.reply(200, calls)
        if path == "/_control/commands":
            fake.add_commands(json.loads(body))
            return self.reply(200, {})
        if not path.startswith(SERVICE_PATH):
            return self.reply(404, {"Exception": {"ClassName": "Exception", "Message": "no such path " + path}})
        op = path[len(SERVICE_PATH):]
        with fake.lock:
            moved_to = fake.moved_to
            if moved_to:
                fake.redirected.append(op)
        if moved_to:
            return send_redirect(self, moved_to + self.path)
        call = {"op": op, "at": time.monotonic()}
        try:
            if op not in OPERATIONS:
                raise ValueError("no operation %s" % op)
            if self.headers.get("Content-Type", "").split(";")[0].strip() != "application/json":
                raise ValueError("Content-Type %r" % self.headers.get("Content-Type"))
            args = json.loads(body, object_pairs_hook=Members)
            members = OPERATIONS[op]
            if not isinstance(args, Members) or [n for n, _ in args] != [n for n, _ in members]:
                raise ValueError("%s: members %r, expected %r" % (
                    op, [n for n, _ in args] if isinstance(args, Members) else args, [n for n, _ in members]))
            for (name, value), (_, kind) in zip(args, members):
                check(value, kind, name)
            call["args"] = pairs_to_dict(args)
        except ValueError as e:
            call["error"] = str(e)
            with fake.lock:
                fake.calls.append(call)
            return self.reply(400, {"Exception": {"ClassName": "ArgumentException", "Message": str(e)}})
        with fake.lock:
            fake.calls.append(call)
            fake.lock.notify_all()
        status, answer = fake.answer(op, call["args"])
        try:
            self.reply(status, answer, fake.drip.get(op, 0))
        except (ssl.SSLError, OSError):
            self.close_connection = True


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--ca", required=True)
    parser.add_argument("--port", type=int, default=0)
    options = parser.parse_args()
    platform = PinwheelPlatform("127.0.0.1", options.port, options.ca)
    print("CA %s" % platform.ca_path, flush=True)
    print("PORT %d" % platform.port, flush=True)
    platform.thread.join()


if __name__ == "__main__":
    main()
