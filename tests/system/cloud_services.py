"""A stand-in for the maker's cloud portal over TLS: the upload service (SOAP 1.1, served by spyne
with the lxml validator, so element order and types are checked against its schema) under
/DataUpload/DataUploadWS.asmx, the weather service (spyne) under /WeatherService/WeatherServiceWS.asmx,
and the mobile API's JSON paths under /mobileapi/<operation>.aspx, which check the member names, their
order and their types.

Its certificate for 127.0.0.1 comes from a CA that python3-trustme makes per run; clients trust it
through NC_CA_FILE. The service's namespace is "http://" + host + "/DataUploadService" for the host
the clients are told (the [Hosts] Portal setting); the weather service's is "http://" + the host and
port the clients reach it at (the port left out when it is 443) + "/WeatherService".

Used in two ways:
- imported by a test: CloudServices(host, port) runs the server on a thread; the test sets the
  answers on it and reads `calls`;
- run as a program (for the unit tests): prints "CA <file>" and "PORT <n>"; POST /_control with a
  JSON object sets the same attributes, POST /_control/calls answers the calls so far.

Every call is recorded in `calls` as {"op", "action", "args", "at"}; SOAP actions are checked against the
namespace and the operation.
"""
import argparse
import io
import json
import os
import ssl
import sys
import threading
import time
from http.server import BaseHTTPRequestHandler

from lxml import etree
from spyne import Application, Array, Boolean, ComplexModel, Double, Fault, Integer, ServiceBase, Unicode, rpc
from spyne.protocol.soap import Soap11
from spyne.server.wsgi import WsgiApplication
from tls_stand_in import TLSServer, send_redirect, trusted_context

UPLOAD_PATH = "/DataUpload/DataUploadWS.asmx"
WEATHER_PATH = "/WeatherService/WeatherServiceWS.asmx"
SOAP_ENV = "http://schemas.xmlsoap.org/soap/envelope/"

# The mobile API's operations and their parameters, in order, with their JSON types.
MOBILE_PARAMS = {
    "RenewAccessToken": [("TemporaryAccessToken", str)],
    "GetHomeUsers": [("AccessToken", str), ("RemoteAccessKey", str)],
    "CheckCredentials": [("UserName", str), ("Password", str)],
    "EnumerateHomes": [("UserName", str), ("Password", str)],
    "GetHomeURL": [("PublisherKey", str)],
    "GetHomeURLv6": [("PublisherKey", str)],
    "GetACTransactions": [("UserName", str), ("Password", str), ("PublisherKey", str), ("DateTimeStart", float),
                          ("DateTimeEnd", float), ("LocalDateTime", bool)],
    "GetMeteringTransactions": [("UserName", str), ("Password", str), ("PublisherKey", str), ("DateTimeStart", float),
                                ("DateTimeEnd", float)],
}


def required(kind):
    return kind.customize(min_occurs=1, nillable=False)


def make_upload_application(fake, tns):
    class EntityDevice(ComplexModel):
        __namespace__ = tns
        _type_info = [("DeviceID", required(Integer)), ("Description", required(Unicode)),
                      ("Technology", required(Integer)), ("Model", required(Unicode)), ("Online", required(Boolean))]

    class EntityEndpoint(ComplexModel):
        __namespace__ = tns
        _type_info = [("EndpointID", required(Integer)), ("Description", required(Unicode)),
                      ("DeviceID", required(Integer)), ("EndpointType", required(Integer)),
                      ("MeteringCategory", required(Integer))]

    class EntitySettings(ComplexModel):
        __namespace__ = tns
        _type_info = [("CurrencySymbol", required(Unicode)), ("EnergyCostkWh", required(Double)),
                      ("EnergyCostDailyTarget", required(Double))]

    def fields(record):
        return {name: getattr(record, name) for name, _ in record._type_info.items()}

    class DataUploadService(ServiceBase):
        @rpc(required(Unicode), Array(EntityDevice, min_occurs=1, nillable=False),
             Array(EntityEndpoint, min_occurs=1, nillable=False), required(EntitySettings))
        def StoreEntities(ctx, LicenseKey, Devices, Endpoints, Settings):
            fake.answer_upload("StoreEntities", {
                "LicenseKey": LicenseKey, "Devices": [fields(d) for d in Devices or []],
                "Endpoints": [fields(e) for e in Endpoints or []], "Settings": fields(Settings)})

        @rpc(required(Unicode), required(Integer), required(Integer), required(Integer), required(Integer),
             required(Integer), required(Unicode), required(Double), required(Double))
        def UploadAccessControlTransaction(ctx, LicenseKey, TransactionID, EndpointID, AccessType, AccessSubtype,
                                           UserID, UserName, LocalDateTime, UTCDateTime):
            fake.answer_upload("UploadAccessControlTransaction", {
                "LicenseKey": LicenseKey, "TransactionID": TransactionID, "EndpointID": EndpointID,
                "AccessType": AccessType, "AccessSubtype": AccessSubtype, "UserID": UserID, "UserName": UserName,
                "LocalDateTime": LocalDateTime, "UTCDateTime": UTCDateTime})

        @rpc(required(Unicode), required(Unicode), required(Integer), required(Integer), required(Double),
             required(Double), required(Integer), required(Double))
        def UploadMeteringSample(ctx, LicenseKey, ActivationKey, MeteringSampleID, EndpointID, LocalDateTime,
                                 UTCDateTime, UnitID, SampleValue):
            fake.answer_upload("UploadMeteringSample", {
                "LicenseKey": LicenseKey, "ActivationKey": ActivationKey, "MeteringSampleID": MeteringSampleID,
                "EndpointID": EndpointID, "LocalDateTime": LocalDateTime, "UTCDateTime": UTCDateTime,
                "UnitID": UnitID, "SampleValue": SampleValue})

    return WsgiApplication(Application([DataUploadService], tns=tns, in_protocol=Soap11(validator="lxml"),
                                       out_protocol=Soap11()))


def make_weather_application(fake, tns):
    # The conditions travel as texts, so that a test can send any spelling of their names.
    class MetarReport(ComplexModel):
        __namespace__ = tns
        _type_info = [("Report", Unicode), ("Station", Unicode), ("StationName", Unicode), ("DateTimeUTC", Double),
                      ("WindDirectionDegrees", Integer), ("WindSpeedKnots", Double), ("TemperatureCelsius", Double),
                      ("HumidityPercentage", Double), ("DewPointCelsius", Double), ("PressureMilliBars", Double),
                      ("CloudConditions", Unicode), ("WeatherConditions", Unicode), ("WeatherImageURL", Unicode)]

    class WeatherLocation(ComplexModel):
        __namespace__ = tns
        _type_info = [("LocationID", Unicode), ("Country", Unicode), ("LocationName", Unicode), ("Latitude", Double),
                      ("Longitude", Double), ("Altitude", Double), ("LastObservation", Double)]

    class WeatherService(ServiceBase):
        @rpc(Unicode, _returns=MetarReport, _out_variable_name="METAR")
        def GetWeatherData(ctx, LocationID):
            return MetarReport(**fake.answer_weather("GetWeatherData", {"LocationID": LocationID}))

        @rpc(_returns=Array(WeatherLocation), _out_variable_name="Locations")
        def EnumWeatherLocations(ctx):
            return [WeatherLocation(**l) for l in fake.answer_weather("EnumWeatherLocations", {})]

    return WsgiApplication(Application([WeatherService], tns=tns, in_protocol=Soap11(), out_protocol=Soap11()))


def password_hash(password):
    """The stored password form: Base64 of the SHA-1 of the UTF-16LE text."""
    import base64
    import hashlib
    return base64.b64encode(hashlib.sha1(password.encode("utf-16-le")).digest()).decode()


class CloudServices:
    """The fake portal. Attributes a test sets (all optional):
    access_tokens: temporary token -> access token that RenewAccessToken answers ("" answers none);
    refused_tokens: access tokens GetHomeUsers refuses with "8001:";
    home_users: the list GetHomeUsers answers; home_users_reply: the whole answer instead;
    fail_transactions: TransactionIDs whose upload faults once;
    fail_upload: {operation: fault text} for every call of a SOAP operation;
    hollow_upload: SOAP operations answered 200 with an envelope whose body holds nothing;
    hold: operation names whose calls wait until release(name);
    keep_bodies: keep each SOAP request's body in `bodies`;
    weather: station code in capitals -> the MetarReport fields GetWeatherData answers for that code in
    any case (other codes fault);
    weather_locations: the list of WeatherLocation fields EnumWeatherLocations answers;
    fail_weather: a fault text every weather call answers with;
    moved_to: a base URL (another host's): every service call is answered 307 to it, with its path,
    and counted in `redirected`.
    """

    def __init__(self, host="127.0.0.1", port=443, tns_host=None, ca_path=None):
        self.lock = threading.Lock()
        self.calls = []
        self.bodies = []
        self.access_tokens = {}
        self.refused_tokens = set()
        self.home_users = []
        self.home_users_reply = None
        self.fail_transactions = set()
        self.fail_upload = {}
        self.hollow_upload = set()
        self.hold = set()
        self.keep_bodies = False
        self.weather = {}
        self.weather_locations = []
        self.fail_weather = None
        self.moved_to = None
        self.redirected = 0
        self._released = {}
        self.tns = "http://%s/DataUploadService" % (tns_host or host)
        self.upload_app = make_upload_application(self, self.tns)
        self.soap_lock = threading.Lock()

        self.ssl_context, self.ca_path = trusted_context(ca_path, "cloud-ca-")

        fake = self

        class Handler(CloudHandler):
            services = fake

        self.server = TLSServer((host, port), Handler, self.ssl_context)
        self.port = self.server.server_address[1]
        self.weather_tns = "http://%s/WeatherService" % (host if self.port == 443 else "%s:%d" % (host, self.port))
        self.weather_app = make_weather_application(self, self.weather_tns)
        self.thread = threading.Thread(target=self.server.serve_forever, daemon=True)
        self.thread.start()

    def close(self):
        for event in list(self._released.values()):
            event.set()
        self.server.shutdown()
        self.server.server_close()
        self.thread.join()
        if os.path.exists(self.ca_path):
            os.unlink(self.ca_path)

    # ---- what the test reads ----

    def ops(self, op=None):
        with self.lock:
            return [c for c in self.calls if op is None or c["op"] == op]

    def transaction_ids(self):
        return [c["args"]["TransactionID"] for c in self.ops("UploadAccessControlTransaction")]

    def release(self, op):
        self._event(op).set()

    def _event(self, op):
        with self.lock:
            return self._released.setdefault(op, threading.Event())

    def waiting(self, op):
        """True while a call of op waits to be released."""
        with self.lock:
            return any(c["op"] == op and c.get("held") for c in self.calls)

    # ---- answers ----

    def record(self, op, args, action=""):
        call = {"op": op, "action": action, "args": args, "at": time.monotonic()}
        with self.lock:
            self.calls.append(call)
        if op in self.hold:
            call["held"] = True
            self._event(op).wait(120)
            call["held"] = False
        return call

    def answer_upload(self, op, args):
        self.record(op, args, self.current_action.value)
        if op == "UploadAccessControlTransaction" and args["TransactionID"] in self.fail_transactions:
            self.fail_transactions.discard(args["TransactionID"])
            raise Fault(faultcode="Server", faultstring="Transaction %d could not be stored" % args["TransactionID"])
        if op in self.fail_upload:
            raise Fault(faultcode="Server", faultstring=self.fail_upload[op])

    current_action = threading.local()

    def answer_weather(self, op, args):
        self.record(op, args, self.current_action.value)
        if self.fail_weather:
            raise Fault(faultcode="Server", faultstring=self.fail_weather)
        if op == "EnumWeatherLocations":
            return self.weather_locations
        report = self.weather.get((args["LocationID"] or "").upper())
        if report is None:
            raise Fault(faultcode="Client", faultstring="Unknown station \"%s\"" % args["LocationID"])
        return report

    def answer_mobile(self, op, args):
        self.record(op, args)
        if op == "RenewAccessToken":
            token = args["TemporaryAccessToken"]
            if token in self.refused_tokens:
                return 500, refusal()
            return 200, {"Result": self.access_tokens.get(token, "access-for-" + token)}
        if op == "GetHomeUsers":
            if args["AccessToken"] in self.refused_tokens:
                return 500, refusal()
            if self.home_users_reply is not None:
                return 200, self.home_users_reply
            return 200, {"Result": self.home_users}
        if op == "CheckCredentials":
            return 200, {"Result": args["Password"] == "right"}
        if op == "EnumerateHomes":
            return 200, {"Result": [{"PublisherKey": "PK1", "Description": "Home", "IsOwner": True},
                                    {"Version": "2.0", "IsOnline": True, "IsDefault": True, "OwnerName": "Ann"}]}
        if op in ("GetHomeURL", "GetHomeURLv6"):
            return 200, {"Result": "https://%s.homes.test/" % args["PublisherKey"] + ("v6" if op.endswith("v6") else "")}
        if op == "GetACTransactions":
            return 200, {"Result": [{"TransactionID": 7, "EndpointID": 3, "AccessType": 1, "AccessSubtype": 2,
                                     "UserID": "12", "UserName": "Ann", "LocalDateTime": args["DateTimeStart"],
                                     "UTCDateTime": args["DateTimeEnd"]}, {}]}
        if op == "GetMeteringTransactions":
            return 200, {"Result": {"not": "a list"}}
        return 404, {"Exception": {"ClassName": "Exception", "Message": "no such operation"}}


def refusal():
    return {"Exception": {"ClassName": "ECloudException", "Message": "8001: The access token is not valid"}}


class CloudHandler(BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"
    services = None

    def log_message(self, *args):
        pass

    def reply(self, status, body, content_type="application/json; charset=utf-8"):
        data = body if isinstance(body, bytes) else json.dumps(body).encode()
        self.send_response(status)
        self.send_header("Content-Type", content_type)
        self.send_header("Content-Length", str(len(data)))
        self.end_headers()
        self.wfile.write(data)

    def do_POST(self):
        try:
            body = self.rfile.read(int(self.headers.get("Content-Length", "0")))
        except (ssl.SSLError, OSError):
            self.close_connection = True
            return
        fake = self.services
        path = self.path.split("?", 1)[0]
        if fake.moved_to and (path in (UPLOAD_PATH, WEATHER_PATH) or path.startswith("/mobileapi/")):
            with fake.lock:
                fake.redirected += 1
            return send_redirect(self, fake.moved_to + self.path)
        if path == UPLOAD_PATH:
            return self.soap(fake, fake.upload_app, fake.tns, UPLOAD_PATH, body)
        if path == WEATHER_PATH:
            return self.soap(fake, fake.weather_app, fake.weather_tns, WEATHER_PATH, body)
        if path.startswith("/mobileapi/") and path.endswith(".aspx"):
            return self.mobile(fake, path[len("/mobileapi/"):-len(".aspx")], body)
        if path == "/_control":
            for name, value in json.loads(body).items():
                if name in ("refused_tokens", "fail_transactions", "hold", "hollow_upload"):
                    value = set(value)
                setattr(fake, name, value)
            return self.reply(200, {})
        if path == "/_control/calls":
            return self.reply(200, fake.ops())
        self.reply(404, {"Exception": {"ClassName": "Exception", "Message": "no such path " + path}})

    def mobile(self, fake, op, body):
        expected = MOBILE_PARAMS.get(op)
        if expected is None:
            return self.reply(404, {"Exception": {"ClassName": "Exception", "Message": "no operation " + op}})
        try:
            args = json.loads(body, object_pairs_hook=list)
        except ValueError:
            return self.reply(400, {"Exception": {"ClassName": "Exception", "Message": "no JSON"}})
        names = [name for name, _ in args] if isinstance(args, list) else None
        if names != [name for name, _ in expected]:
            return self.reply(400, {"Exception": {"ClassName": "Exception",
                                                  "Message": "members %r, expected %r" % (names, expected)}})
        for (name, value), (_, kind) in zip(args, expected):
            ok = isinstance(value, bool) if kind is bool else \
                isinstance(value, (int, float)) and not isinstance(value, bool) if kind is float else \
                isinstance(value, kind)
            if not ok:
                return self.reply(400, {"Exception": {"ClassName": "Exception", "Message": "%s is no %s" %
                                                      (name, kind.__name__)}})
        status, answer = fake.answer_mobile(op, dict(args))
        self.reply(status, answer)

    def soap(self, fake, app, tns, path, body):
        action = self.headers.get("SOAPAction", "")
        try:
            op = etree.QName(etree.fromstring(body).find("{%s}Body" % SOAP_ENV)[0]).localname
        except Exception:  # noqa: BLE001 - anything unreadable is the validator's to answer
            op = ""
        if action != '"%s/%s"' % (tns, op):
            return self.reply(500, soap_fault("Client.SOAPAction", "SOAPAction %s does not name %s" % (action, op)),
                              "text/xml; charset=utf-8")
        if fake.keep_bodies:
            with fake.lock:
                fake.bodies.append(body)
        if op in fake.hollow_upload:
            fake.record(op, {}, action)
            return self.reply(200, ('<?xml version="1.0" encoding="utf-8"?><soap:Envelope xmlns:soap="%s">'
                                    '<soap:Body/></soap:Envelope>' % SOAP_ENV).encode(), "text/xml; charset=utf-8")
        environ = {
            "REQUEST_METHOD": "POST", "PATH_INFO": path, "SCRIPT_NAME": "", "QUERY_STRING": "",
            "CONTENT_TYPE": self.headers.get("Content-Type", ""), "CONTENT_LENGTH": str(len(body)),
            "SERVER_NAME": "127.0.0.1", "SERVER_PORT": str(fake.port), "SERVER_PROTOCOL": "HTTP/1.1",
            "HTTP_HOST": self.headers.get("Host", ""), "HTTP_SOAPACTION": action,
            "wsgi.input": io.BytesIO(body), "wsgi.errors": sys.stderr, "wsgi.version": (1, 0),
            "wsgi.url_scheme": "https", "wsgi.multithread": True, "wsgi.multiprocess": False, "wsgi.run_once": False,
        }
        started = {}

        def start_response(status, headers, exc_info=None):
            started["status"], started["headers"] = status, headers

        fake.current_action.value = action
        chunks = app(environ, start_response)
        data = b"".join(chunks)
        self.send_response(int(started["status"].split()[0]))
        for name, value in started["headers"]:
            if name.lower() not in ("content-length", "connection"):
                self.send_header(name, value)
        self.send_header("Content-Length", str(len(data)))
        self.end_headers()
        self.wfile.write(data)


def soap_fault(code, text):
    return ('<?xml version="1.0" encoding="utf-8"?><soap:Envelope xmlns:soap="%s"><soap:Body><soap:Fault>'
            '<faultcode>%s</faultcode><faultstring>%s</faultstring></soap:Fault></soap:Body></soap:Envelope>'
            % (SOAP_ENV, code, text)).encode()


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--tns-host", default="portal.nidoracore.example")
    parser.add_argument("--ca", required=True)
    options = parser.parse_args()
    import logging
    logging.disable(logging.CRITICAL)
    services = CloudServices("127.0.0.1", 0, options.tns_host, options.ca)
    print("CA %s" % services.ca_path, flush=True)
    print("PORT %d" % services.port, flush=True)
    services.thread.join()


if __name__ == "__main__":
    main()
