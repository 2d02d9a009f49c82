"""Stand-ins for the two outside SOAP services on loopback, served by spyne (SOAP 1.1): the local
appliance service under /NCApplianceService.asmx and the mail and social relay under
/CvTwitterWS.asmx, in the namespaces the clients use by default.

It prints "PORT <n>" once it listens. Calls() of either service lists what was called so far, each
with its SOAP action and arguments. With "--tls CAFILE" it speaks HTTPS with a certificate for
127.0.0.1 from a CA that python3-trustme makes, whose certificate it writes to CAFILE first.
"""
import hashlib
import logging
import ssl
import sys
from wsgiref.simple_server import WSGIRequestHandler, make_server

from spyne import (Application, Array, Boolean, ByteArray, ComplexModel, Enum, Fault, Integer, ServiceBase,
                   Unicode, UnsignedByte, rpc)
from spyne.protocol.soap import Soap11
from spyne.server.wsgi import WsgiApplication

APPLIANCE = "http://www.nidoracore.example/nidoracore"
RELAY = "http://www.nidoracore.example/TwitterService"

calls = []
action = [""]
box = {"DeviceName": "gateway", "TimeZone": "UTC", "broken": False}


def note(*parts):
    calls.append(" ".join([action[0]] + [str(p) for p in parts]))


def joined(data):
    return b"".join(data or [])


SecurityType = Enum("stOpen", "stWep", "stWPA", type_name="SecurityType")
FirmwareUpgradeStatus = Enum("fusNone", "fusStored", "fusUpgrading", "fusFinished", "fusError", "fusDownloading",
                             type_name="FirmwareUpgradeStatus")


class IPData(ComplexModel):
    __namespace__ = APPLIANCE
    IPAddress = Unicode
    MaskBits = Integer
    Gateway = Unicode
    DNSServer = Unicode


class BootLoaderData(ComplexModel):
    __namespace__ = APPLIANCE
    SerialNumber = Unicode
    ProductCode = Unicode
    BootloaderVersion = Unicode
    ProductVersion = Unicode
    DeviceName = Unicode
    TimeZone = Unicode
    IPData = IPData


class WiFiData(ComplexModel):
    __namespace__ = APPLIANCE
    SSID = ByteArray
    Key = ByteArray
    SecurityType = SecurityType


class OSData(ComplexModel):
    __namespace__ = APPLIANCE
    OSName = Unicode
    OSDescription = Unicode
    OSVersion = Unicode


class BootLoaderData2(ComplexModel):
    __namespace__ = APPLIANCE
    ServerType = Unicode
    SerialNumber = Unicode
    ProductCode = Unicode
    BootloaderVersion = Unicode
    ProductVersion = Unicode
    LastUpdateSession = Unicode
    DeviceName = Unicode
    TimeZone = Unicode
    IPData = IPData
    CurrentIPData = IPData
    WiFiPresent = Boolean
    WiFiData = WiFiData
    EthernetLink = Boolean
    WiFiLink = Boolean
    OSData = OSData


class FirmwareUpgradeInformation(ComplexModel):
    __namespace__ = APPLIANCE
    Status = FirmwareUpgradeStatus
    Progress = UnsignedByte
    StatusMessage = Unicode


def lan():
    return IPData(IPAddress="192.168.1.20", MaskBits=24, Gateway="192.168.1.1", DNSServer="192.168.1.1")


class ApplianceService(ServiceBase):
    @rpc(_returns=BootLoaderData)
    def GetConfiguration(ctx):
        note()
        return BootLoaderData(SerialNumber="SN-0042", ProductCode="GW1", BootloaderVersion="1.0",
                              ProductVersion="2.5", DeviceName=box["DeviceName"], TimeZone=box["TimeZone"],
                              IPData=lan())

    @rpc(_returns=BootLoaderData2)
    def GetConfiguration2(ctx):
        note()
        # No CurrentIPData: a missing record reads as empty.
        return BootLoaderData2(ServerType="Box", SerialNumber="SN-0042", DeviceName=box["DeviceName"],
                               IPData=lan(), WiFiPresent=True,
                               WiFiData=WiFiData(SSID=["Home \u00e9".encode()], Key=[b"\x00\xff\x10"],
                                                 SecurityType="stWPA"),
                               EthernetLink=False, WiFiLink=True,
                               OSData=OSData(OSName="Linux", OSDescription="line one\nline two", OSVersion="6.1"))

    @rpc(_returns=Array(Unicode))
    def GetTimeZones(ctx):
        note()
        return ["UTC", "Europe/Berlin", "America/New_York"]

    @rpc(Unicode)
    def SetTimeZone(ctx, TimeZoneName):
        note(TimeZoneName)
        box["TimeZone"] = TimeZoneName

    @rpc(Unicode)
    def SetDeviceName(ctx, DeviceName):
        note(DeviceName)
        box["DeviceName"] = DeviceName

    @rpc(ByteArray, _returns=Unicode, _out_variable_name="VersionDescription")
    def StoreFirmware(ctx, Firmware):
        data = joined(Firmware)
        note(len(data))
        return "%d bytes %s" % (len(data), hashlib.sha1(data).hexdigest())

    @rpc()
    def StartFirmwareUpgrade(ctx):
        note()

    @rpc(_returns=FirmwareUpgradeInformation)
    def QueryFirmwareUpgradeInformation(ctx):
        note()
        progress = None if box["broken"] else 42
        return FirmwareUpgradeInformation(Status="fusDownloading", Progress=progress, StatusMessage="downloading")

    @rpc(Unicode, _returns=Unicode, _out_variable_name="VersionDescription")
    def DownloadFirmware(ctx, URL):
        note(URL)
        if URL == "broken":
            box["broken"] = True
        if not URL.startswith("http"):
            raise Fault(faultcode="Client.BadURL", faultstring="cannot download \"%s\"" % URL)
        return "2.6 from " + URL

    @rpc()
    def StopFirmwareDownload(ctx):
        note()

    @rpc()
    def RestartBox(ctx):
        note()

    @rpc()
    def PowerOffBox(ctx):
        note()

    @rpc(_returns=Array(Unicode))
    def Calls(ctx):
        return calls


class RelayService(ServiceBase):
    @rpc(Unicode, _returns=Unicode)
    def GetRequestToken(ctx, CallbackUrl):
        note(CallbackUrl)
        return "rt:" + CallbackUrl

    @rpc(Unicode, _returns=Unicode)
    def GetAuthorizarionURI(ctx, RequestToken):
        note(RequestToken)
        return "https://relay.test/authorize?token=" + RequestToken

    @rpc(Unicode, Unicode, _returns=(Unicode, Unicode, Unicode),
         _out_variable_names=("AccessToken", "AccessSecret", "ScreenName"))
    def GetAccessToken(ctx, RequestToken, Verifier):
        note(RequestToken, Verifier)
        return "at-" + RequestToken, "as-" + Verifier, "Home \u00e9"

    @rpc(Unicode, Unicode, Unicode)
    def PostUpdate(ctx, AccessToken, AccessSecret, Update):
        note(AccessToken, AccessSecret, Update)

    @rpc(Unicode, Unicode, Unicode, ByteArray, Unicode)
    def PostUpdateWithSnapshot(ctx, AccessToken, AccessSecret, Update, Snapshot, OriginalFileName):
        note(AccessToken, AccessSecret, Update, hashlib.sha1(joined(Snapshot)).hexdigest(), OriginalFileName)

    @rpc(Unicode, Unicode, Unicode, Unicode, Unicode)
    def SendEMail(ctx, MailTo, CC, Bcc, Subject, Body):
        if not MailTo:
            raise Fault(faultcode="Client.NoRecipient", faultstring="no recipient")
        note(MailTo, CC or "", Bcc or "", Subject, Body)

    @rpc(Unicode, Unicode, Unicode, Unicode, Unicode, ByteArray, Unicode)
    def SendEMailWithSnapshot(ctx, MailTo, CC, Bcc, Subject, Body, Snapshot, OriginalFileName):
        note(MailTo, CC or "", Bcc or "", Subject, Body, hashlib.sha1(joined(Snapshot)).hexdigest(),
             OriginalFileName)

    @rpc(_returns=Array(Unicode))
    def Calls(ctx):
        return calls


class Quiet(WSGIRequestHandler):
    def log_message(self, *args):
        pass


def main():
    logging.disable(logging.CRITICAL)
    apps = {
        "/NCApplianceService.asmx": WsgiApplication(Application([ApplianceService], tns=APPLIANCE,
                                                                 in_protocol=Soap11(), out_protocol=Soap11())),
        "/CvTwitterWS.asmx": WsgiApplication(Application([RelayService], tns=RELAY, in_protocol=Soap11(),
                                                         out_protocol=Soap11())),
    }

    def route(environ, start_response):
        app = apps.get(environ.get("PATH_INFO", ""))
        if app is None:
            start_response("404 Not Found", [("Content-Type", "text/plain")])
            return [b"no such service"]
        soap_action = environ.get("HTTP_SOAPACTION", "")
        if not soap_action.endswith('/Calls"'):
            action[0] = soap_action
        return app(environ, start_response)

    server = make_server("127.0.0.1", 0, route, handler_class=Quiet)
    if len(sys.argv) == 3 and sys.argv[1] == "--tls":
        import trustme
        ca = trustme.CA()
        context = ssl.create_default_context(ssl.Purpose.CLIENT_AUTH)
        ca.issue_cert("127.0.0.1").configure_cert(context)
        ca.cert_pem.write_to_path(sys.argv[2])
        server.socket = context.wrap_socket(server.socket, server_side=True)
    print("PORT %d" % server.server_address[1], flush=True)
    server.serve_forever()


if __name__ == "__main__":
    main()
