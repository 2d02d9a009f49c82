"""One road out: no object of the suite's programs calls connect() but the one that judges who
listens (platform/Outbound.cpp) and the Unix socket's (platform/Sockets.cpp, ConnectUnixSocket,
whose peer the kernel names by its credentials). libcurl connects nowhere itself: every transfer
hands it sockets made on that road, and takes no socket it did not get so."""
import os
import pathlib
import re
import subprocess

SOURCE = pathlib.Path(os.environ["NC_SOURCE_DIR"])
BINARY = pathlib.Path(os.environ["NC_BINARY_DIR"])
ROAD = {"Outbound.cpp.o", "Sockets.cpp.o"}
PRODUCT = ("platform", "foundation", "model", "scriptengine", "objectmodel", "dbserver", "controlserver",
           "dataupload", "publisher", "video", "macrohost", "scripthost")


def objects():
    for folder in PRODUCT:
        yield from (BINARY / folder).rglob("*.o")


def callers_of(symbol, files):
    found = []
    for chunk in range(0, len(files), 200):
        out = subprocess.run(["nm", "-A", "-u", *map(str, files[chunk:chunk + 200])], capture_output=True,
                             text=True, check=True).stdout
        found += [line.split(":")[0] for line in out.splitlines() if line.split()[-1] == symbol]
    return found


def test_only_the_road_calls_connect():
    files = list(objects())
    assert len(files) > 100, "the product's objects are not built in " + str(BINARY)
    outside = sorted({f for f in callers_of("connect", files) if pathlib.Path(f).name not in ROAD})
    assert outside == []


def test_the_unix_socket_is_the_only_connect_beside_the_road():
    text = (SOURCE / "platform" / "Sockets.cpp").read_text()
    calls = [m.start() for m in re.finditer(r"\bconnect\(", text)]
    assert len(calls) == 1
    assert text.rfind("int ConnectUnixSocket(", 0, calls[0]) > text.rfind("\n}\n", 0, calls[0])


def test_every_transfer_hands_libcurl_its_sockets():
    text = (SOURCE / "platform" / "HttpTransport.cpp").read_text()
    start = text[text.index("    void start("):]
    start = start[:start.index("\n    }\n")]
    for option in ("CURLOPT_OPENSOCKETFUNCTION", "CURLOPT_SOCKOPTFUNCTION", "CURLOPT_CLOSESOCKETFUNCTION"):
        assert "set(%s, " % option in start, option
    for path in SOURCE.rglob("*.cpp"):
        if path.parts[len(SOURCE.parts)] in PRODUCT and path.name != "HttpTransport.cpp":
            assert "curl_easy_init" not in path.read_text(errors="replace"), path
