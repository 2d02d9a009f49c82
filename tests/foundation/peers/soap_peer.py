"""A SOAP 1.1 service on loopback for the SOAP client tests, served by spyne (document/literal).

It prints "PORT <n>" once it listens. Every request's SOAPAction header is kept and handed back by
LastAction.
"""
import hashlib
import logging
import sys
from wsgiref.simple_server import WSGIRequestHandler, make_server

from spyne import (Application, Array, Boolean, ByteArray, ComplexModel, Double, Enum, Fault, Integer,
                   ServiceBase, Unicode, rpc)
from spyne.protocol.soap import Soap11
from spyne.server.wsgi import WsgiApplication

NAMESPACE = "http://nidoracore.example/test"
last_action = [""]

SecurityType = Enum("stOpen", "stWep", "stWPA", type_name="SecurityType")


class WiFiData(ComplexModel):
    __namespace__ = NAMESPACE
    SSID = Unicode
    MaskBits = Integer
    Enabled = Boolean
    Security = SecurityType


class TestService(ServiceBase):
    @rpc(Integer, Integer, _returns=Integer)
    def Add(ctx, A, B):
        return A + B

    @rpc(Double, _returns=Double)
    def Scale(ctx, Value):
        return Value * 2

    @rpc(Unicode, _returns=Unicode)
    def Echo(ctx, Text):
        return Text

    @rpc(Unicode, Unicode, _returns=(Unicode, Unicode, Unicode),
         _out_variable_names=("AccessToken", "AccessSecret", "ScreenName"))
    def GetAccessToken(ctx, RequestToken, Verifier):
        return "token-" + RequestToken, "secret-" + Verifier, "screen name"

    @rpc(ByteArray, _returns=Unicode, _out_variable_name="VersionDescription")
    def StoreFirmware(ctx, Firmware):
        data = b"".join(Firmware or [])
        return "%d bytes %s" % (len(data), hashlib.sha1(data).hexdigest())

    @rpc(Unicode)
    def Fail(ctx, Reason):
        raise Fault(faultcode="Client.Refused", faultstring=Reason)

    @rpc(_returns=WiFiData)
    def GetWiFi(ctx):
        return WiFiData(SSID="Home \u00e9", MaskBits=24, Enabled=True, Security="stWPA")

    @rpc(_returns=Array(Unicode))
    def GetTimeZones(ctx):
        return ["UTC", "Europe/Berlin", "America/New_York"]

    @rpc(_returns=Unicode)
    def LastAction(ctx):
        return last_action[0]


class Quiet(WSGIRequestHandler):
    def log_message(self, *args):
        pass


def main():
    logging.disable(logging.CRITICAL)
    app = Application([TestService], tns=NAMESPACE, in_protocol=Soap11(), out_protocol=Soap11())
    wsgi = WsgiApplication(app)

    def remember_action(environ, start_response):
        action = environ.get("HTTP_SOAPACTION", "")
        if "LastAction" not in action:
            last_action[0] = action
        return wsgi(environ, start_response)

    server = make_server("127.0.0.1", 0, remember_action, handler_class=Quiet)
    print("PORT %d" % server.server_address[1], flush=True)
    server.serve_forever()


if __name__ == "__main__":
    main()
