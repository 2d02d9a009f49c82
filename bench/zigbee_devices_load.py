#!/usr/bin/python3
"""ZigBee devices through the whole program, each figure against a reference of the same run. One
NCDBServer and one NCServer carry both the ZigBee coordinator (tests/system/xbeesim.py in this
process, plugged in as /dev/ttyUSB0) and the maker IP devices of the veth rig (tests/system/iprig):

  reports  100 HA temperature sensors and 20 maker sensors each report once a second: the delay from
           the simulator's write to the value's appearance in the data service, against
           SetEndpointValueInteger posted straight to port 8001 (20 a second, the same observer);
           and the processor time of the ZigBee interface's threads.
  ota      an HA device downloads a 256 KiB image in 64-byte blocks: blocks a second, against the
           same download over a bare pseudo-terminal whose other end is a Python peer that answers
           each request at once (the same frames, the same device in this process).
  switch   SwitchEndpoint on port 8001 to the simulated maker ZigBee dimmer, against the same call
           to a maker IP dimmer, interleaved.

The observer of stored values watches the endpoint values' update serial in shared memory and reads
GetEndpointValues when it moves; its delay is in both sides of the comparison.

Run as root, with the Release build:
    NC_PROGRAM_DIR=$PWD/build/bench/Server tests/system/nsrun tests/system/zbrig /usr/bin/python3 bench/zigbee_devices_load.py [seconds] [switch calls] [reports,ota,switch]
"""
import http.client
import json
import mmap
import os
import struct
import sys
import threading
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "../tests/system"))
import xbeesim  # noqa: E402
from nidoraip_load import cpu_counters  # noqa: E402
from ncsystem import read_logs, wait_for  # noqa: E402
from rig_bench import bench_rig, percentile  # noqa: E402
from test_nidoraip import DEVICES as IP_DEVICES  # noqa: E402

SERVICE = "/json/DBService/"
CONTROL = "/json/ControlService/"
HA_SENSORS, MAKER_SENSORS, DIRECT_PER_SECOND = 100, 20, 20
DIMMER, OTA_DEVICE = "0013A20040F00001", "0013A20040F00002"
ENDPOINT_VALUES_SLOT = 30003
OTA_SIZE, BLOCK = 256 * 1024, 64


class Service:
    """A kept-alive connection to port 8001."""

    def __init__(self):
        self.connection = http.client.HTTPConnection("127.0.0.1", 8001, timeout=60)

    def __call__(self, path, operation, **body):
        self.connection.request("POST", path + operation, json.dumps(body), {"Content-Type": "application/json"})
        reply = self.connection.getresponse()
        data = reply.read()
        assert reply.status == 200, data
        return json.loads(data).get("Result")


def store(service, name, technology, address, endpoint_type):
    device = {"DeviceID": 0, "Comments": "", "ScriptObjectID": name, "DeviceModel": "SIM", "Description": name,
              "Technology": technology, "Managed": True, "Address": address, "IsOnline": False, "Parameters": []}
    device_id = service(SERVICE, "StoreDevice", Device=device)
    endpoint = {"EndpointID": 0, "ScriptObjectID": name + "_1", "DeviceID": device_id, "DeviceAddress": "",
                "DeviceModel": "", "Description": name, "Address": "1", "EndpointType": endpoint_type,
                "Functional": True, "Capabilities": 3, "Technology": 0, "OffDownImageFormat": "png",
                "OnUpImageFormat": "png", "Parameters": []}
    return service(SERVICE, "StoreEndpoint", Endpoint=endpoint)


class Observer(threading.Thread):
    """Notes when each (endpoint, value) first shows in the data service."""

    def __init__(self):
        super().__init__(daemon=True)
        fd = os.open("/dev/shm/NC.UpdateSerials", os.O_RDONLY)
        self.table = mmap.mmap(fd, 0, prot=mmap.PROT_READ)
        os.close(fd)
        self.seen, self.stopping = {}, False
        self.service = Service()

    def serial(self):
        return struct.unpack_from("<i", self.table, 4 + 4 * ENDPOINT_VALUES_SLOT)[0]

    def run(self):
        last = None
        while not self.stopping:
            now = self.serial()
            if now == last:
                time.sleep(0.0002)
                continue
            last = now
            values = self.service(SERVICE, "GetEndpointValues")
            at = time.monotonic()
            for v in values:
                self.seen.setdefault((v["EndpointID"], value_text(v["Value"])), at)


def ha_report(sequence, centidegrees):
    """A Report Attributes frame of the temperature cluster, as a sensor sends it."""
    return bytes([0x18, sequence & 0xFF, 0x0A, 0x00, 0x00, 0x29]) + struct.pack("<h", centidegrees)


def value_text(v):
    """Values as numbers, however the data service writes them."""
    try:
        return float(v)
    except ValueError:
        return v


def reports(module, rig, service, seconds):
    sensors = [(f"0013A2004010{i:04X}", 3) for i in range(HA_SENSORS)] + \
              [(f"0013A2004020{i:04X}", 4) for i in range(MAKER_SENSORS)]
    endpoints = {address: store(service, f"s{n}", technology, address, 14)
                 for n, (address, technology) in enumerate(sensors)}
    direct = [store(service, f"direct{n}", 100, "", 4) for n in range(DIRECT_PER_SECOND)]
    # The interface's directory follows the stores: one report of each, then the measurement.
    written, posted = {}, {}
    observer = Observer()
    observer.start()

    def send(address, k):
        src16 = 0x2000 + int(address[-4:], 16)
        if address[10:12] == "10":
            centi = 1000 + k  # 10.00 °C onwards, a new value each time
            frame = ha_report(k, centi)
            expected = (endpoints[address], value_text(centi / 100))
            cluster, profile = 0x0402, 0x0104
        else:
            raw = 1000 + k  # TEMPERATURE_REPORT: (raw - 1000) / 10 °C
            frame = bytes([k & 0xFF, 96, 1, raw >> 8, raw & 0xFF])
            expected = (endpoints[address], value_text((raw - 1000) / 10))
            cluster, profile = 0x0021, 0xFACE
        at = time.monotonic()
        module.send_explicit(address, src16, 1, 1, cluster, profile, frame)
        return expected, at

    for address in endpoints:
        send(address, 0)
    wait_for(lambda: all((endpoints[a], value_text(10.0 if a[10:12] == "10" else 0.0)) in observer.seen
                         for a in endpoints), 60, what="every sensor's first report")

    def direct_poster(stop):
        poster = Service()
        k, period = 0, 1.0 / DIRECT_PER_SECOND
        next_at = time.monotonic()
        while not stop.is_set():
            k += 1
            endpoint = direct[k % len(direct)]
            at = time.monotonic()
            poster(SERVICE, "SetEndpointValueInteger", EndpointID=endpoint, ValueType="evtLightLevel", Value=k)
            posted[(endpoint, value_text(k))] = at
            next_at += period
            time.sleep(max(0.0, next_at - time.monotonic()))

    stop = threading.Event()
    poster = threading.Thread(target=direct_poster, args=(stop,))
    before = cpu_counters(rig.ctl.proc.pid, rig.db.proc.pid, prefix="Nidora ZB")
    started = time.monotonic()
    poster.start()
    addresses = list(endpoints)
    period = 1.0 / len(addresses)
    next_at = time.monotonic()
    for second in range(1, int(seconds) + 1):
        for address in addresses:
            expected, at = send(address, second)
            written[expected] = at
            next_at += period
            time.sleep(max(0.0, next_at - time.monotonic()))
    stop.set()
    poster.join()
    wait_for(lambda: all(k in observer.seen for k in list(written) + list(posted)), 30, what="the last values")
    elapsed = time.monotonic() - started
    after = cpu_counters(rig.ctl.proc.pid, rig.db.proc.pid, prefix="Nidora ZB")
    observer.stopping = True
    observer.join()
    ours = [(observer.seen[k] - t) * 1000 for k, t in written.items()]
    theirs = [(observer.seen[k] - t) * 1000 for k, t in posted.items()]
    threads = {name: (after[name] - before.get(name, 0)) / elapsed for name in after if name.startswith("Nidora ZB")}
    return ours, theirs, threads


class OTADownloader:
    """An HA device that downloads its image as fast as its answers come: the frames built and read
    by offset, as light on the device's side as the reference's peer. The simulator's zigpy devices
    take longer per frame than the whole round trip measured here."""

    def __init__(self, module, address, manufacturer, image_type):
        self.module, self.src64, self.src16, self.ep = module, address, 0x3001, 1
        self.ids = struct.pack("<HH", manufacturer, image_type)
        self.data, self.size, self.version, self.tsn = bytearray(), 0, b"", 0
        self.blocks, self.largest, self.heard = 0, 0, []  # the simulator notes a failure in heard
        self.done = threading.Event()

    def send(self, command, body):
        self.tsn = (self.tsn + 1) & 0xFF
        self.module.send_explicit(self.src64, self.src16, self.ep, 1, 0x0019, 0x0104,
                                  bytes([0x01, self.tsn, command]) + body)

    def start(self):
        self.send(0x01, bytes([0]) + self.ids + struct.pack("<I", 0x01020304))  # Query Next Image Request

    def request(self):
        self.send(0x03, bytes([0]) + self.ids + self.version + struct.pack("<IB", len(self.data), BLOCK))

    def handle(self, f):
        if f["cluster"] != 0x0019:
            return
        zcl = bytes.fromhex(f["data"])
        command, body = zcl[2], zcl[3:]
        if command == 0x02 and body[0] == 0:  # Query Next Image Response: the version and size
            self.version, self.size = body[5:9], struct.unpack_from("<I", body, 9)[0]
            self.request()
        elif command == 0x05 and body[0] == 0:  # Image Block Response
            offset, count = struct.unpack_from("<IB", body, 9)
            if offset != len(self.data):
                raise AssertionError(f"block at {offset}, {len(self.data)} expected")
            self.data += body[14:14 + count]
            self.blocks, self.largest = self.blocks + 1, max(self.largest, count)
            if len(self.data) < self.size and count:
                self.request()
            else:
                self.done.set()


def ota(module, tmp):
    from zigpy.ota.image import OTAImage, OTAImageHeader, SubElement
    header = OTAImageHeader(upgrade_file_id=OTAImageHeader.MAGIC_VALUE, header_version=256, header_length=56,
                            field_control=0, manufacturer_id=0x1234, image_type=0xABCD, file_version=0x05060708,
                            stack_version=2, header_string="bench image".ljust(32, "\0"), image_size=0)
    body = OTA_SIZE - 56 - 6
    image = OTAImage(header=header, subelements=[SubElement(tag_id=0, data=bytes(i & 0xFF for i in range(body)))])
    image.header.image_size = OTA_SIZE
    data = image.serialize()
    assert len(data) == OTA_SIZE
    server_dir = tmp / "Server"
    (server_dir / "Zigbee.OTA.1234-ABCD.bin").write_bytes(data)
    ours, reference = [], []
    # The best of three rounds each, taken in turn: the machine's load comes and goes.
    for _ in range(3):
        (tmp / "Data" / "AppMgr.ini").write_text(f"[Machine.{OTA_DEVICE}]\r\nForce=1\r\n")
        ours.append(download(module, data))
        reference.append(pty_round_trips(str(server_dir / "Zigbee.OTA.1234-ABCD.bin"), data))
    return max(ours), max(reference)


def download(module, data):
    """Blocks a second of one download by the device behind the module."""
    device = OTADownloader(module, OTA_DEVICE, 0x1234, 0xABCD)
    module.devices[OTA_DEVICE] = device
    started = time.monotonic()
    device.start()
    assert device.done.wait(600), "the download did not end"
    elapsed = time.monotonic() - started
    assert bytes(device.data) == data and device.largest == BLOCK, (len(device.data), device.largest)
    return device.blocks / elapsed


def ota_peer(slave_path, image_path):
    """The reference's coordinator side (a process of its own): each Query Next Image and Image
    Block Request read on the pseudo-terminal is answered at once with the image's bytes, in the
    frames NCServer sends, without a check or a log."""
    import termios
    import tty
    image = open(image_path, "rb").read()
    fd = os.open(slave_path, os.O_RDWR | os.O_NOCTTY)
    tty.setraw(fd)
    termios.tcflush(fd, termios.TCIOFLUSH)
    print("ready", flush=True)
    buffer = b""
    while True:
        chunk = os.read(fd, 4096)
        if not chunk:
            return
        buffer += chunk
        while len(buffer) >= 4:
            length = (buffer[1] << 8) | buffer[2]
            if len(buffer) < length + 4:
                break
            data, buffer = buffer[3:3 + length], buffer[4 + length:]
            head, zcl = data[1:18], data[18:]
            ids, tsn = zcl[4:8], zcl[1]
            if zcl[2] == 0x01:
                answer = bytes([0x19, tsn, 0x02, 0]) + ids + image[14:18] + struct.pack("<I", len(image))
            else:
                offset = struct.unpack_from("<I", zcl, 12)[0]
                block = image[offset:offset + min(zcl[16], BLOCK)]
                answer = bytes([0x19, tsn, 0x05, 0]) + ids + zcl[8:16] + bytes([len(block)]) + block
            os.write(fd, xbeesim.frame(bytes([0x11, 0]) + head[:10] + bytes([head[11], head[10]]) + head[12:16] +
                                       bytes([0, 0]) + answer))


def pty_round_trips(image_path, image):
    """The same download over a pseudo-terminal of its own, with the bare peer in place of NCServer."""
    import subprocess
    module = xbeesim.Module(None, False, "")
    peer = subprocess.Popen([sys.executable, __file__, "--ota-peer", module.slave_path, image_path],
                            stdout=subprocess.PIPE, text=True)
    try:
        assert peer.stdout.readline().strip() == "ready"
        return download(module, image)
    finally:
        peer.kill()
        peer.wait()
        module.unplug()


def switches(service, zigbee_endpoint, ip_endpoint, calls):
    ours, theirs = [], []
    for k in range(calls):
        for endpoint, delays in ((zigbee_endpoint, ours), (ip_endpoint, theirs)):
            at = time.monotonic()
            assert service(CONTROL, "SwitchEndpoint", EndpointID=endpoint, TurnOn=bool(k % 2)) is True
            delays.append((time.monotonic() - at) * 1000)
    return ours, theirs


def main():
    seconds = float(sys.argv[1]) if len(sys.argv) > 1 else 30
    calls = int(sys.argv[2]) if len(sys.argv) > 2 else 500
    parts = sys.argv[3].split(",") if len(sys.argv) > 3 else ["reports", "ota", "switch"]
    module = xbeesim.Module("/dev/ttyUSB0", False, "")
    module.command({"cmd": "device", "kind": "maker_dimmer", "src64": DIMMER})
    setup = "[Nidora ZB Interface]\r\nEnabled=1\r\nComPort=/dev/ttyUSB0\r\n"
    try:
        with bench_rig(IP_DEVICES, setup=setup) as (rig, _, tmp):
            wait_for(lambda: "using interface attached to /dev/ttyUSB0" in read_logs(rig.ctl.data_dir), 30,
                     what="the coordinator's set-up")
            service = Service()
            dimmer = store(service, "zbdimmer", 4, DIMMER, 2)
            store(service, "otalight", 3, OTA_DEVICE, 2)
            # The first call waits for the interface's directory to hold the new devices.
            wait_for(lambda: service(CONTROL, "SwitchEndpoint", EndpointID=dimmer, TurnOn=True), 30,
                     what="the dimmer in the directory")
            if "switch" in parts:
                ours_switch, ip_switch = switches(service, dimmer, rig.endpoints["dimmer"], calls)
            if "ota" in parts:
                ota_rate, pty_rate = ota(module, tmp)
            if "reports" in parts:
                ours, direct, threads = reports(module, rig, service, seconds)
    finally:
        module.unplug()
    if "reports" in parts:
        print_reports(ours, direct, threads)
    if "ota" in parts:
        print(f"ota: {ota_rate:.0f} blocks/s, bare pseudo-terminal round trips {pty_rate:.0f}/s, "
              f"ratio {ota_rate / pty_rate:.2f} (target at least 0.5)")
    if "switch" in parts:
        z99, i99 = percentile(ours_switch, 0.99), percentile(ip_switch, 0.99)
        print(f"switch p50/p99 ms: ZigBee {percentile(ours_switch, 0.5):.2f}/{z99:.2f}, maker IP "
              f"{percentile(ip_switch, 0.5):.2f}/{i99:.2f}; p99 ratio {z99 / i99:.2f} "
              "(target under 20 ms and at most 1.5)")


def print_reports(ours, direct, threads):
    p99, d99 = percentile(ours, 0.99), percentile(direct, 0.99)
    print(f"reports: {len(ours)} from the simulator, {len(direct)} posted to port 8001")
    print(f"  delay p50/p99 ms: ZigBee {percentile(ours, 0.5):.2f}/{p99:.2f}, "
          f"SetEndpointValueInteger {percentile(direct, 0.5):.2f}/{d99:.2f}; p99 ratio {p99 / d99:.2f}, "
          f"difference {p99 - d99:+.2f} ms (target at most +5)")
    for name, share in sorted(threads.items()):
        print(f"  thread {name!r}: {share * 100:.2f}% of a core (target for the interface under 5%)")


if __name__ == "__main__":
    if len(sys.argv) == 4 and sys.argv[1] == "--ota-peer":
        ota_peer(sys.argv[2], sys.argv[3])
    else:
        main()
