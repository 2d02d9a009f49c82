#!/usr/bin/python3
"""The object model's network tools from a script (nc_pasrun --nc), each beside a reference in the
same run, every figure the best of three whole-process runs unless said otherwise:

- NC.Network.FTP: a 100 MiB download and upload with pyftpdlib on loopback, against curl with the same
  server and file; target at most 1.3x, and the script's resident memory at most 16 MiB above the same
  runner's for a script that transfers nothing;
- NC.Network.TCP: 10,000 round trips of 64 bytes against socat echoing through cat, against a blocking
  send/recv loop in C++ (bench_network tcp); target at most 2x;
- NC.Network.HTTP.Get of a 10 MiB file from nginx-light, against curl (the best of five); target at
  most 1.5x. The call alone, timed in the script, is shown beside curl's own transfer time.

Run as root inside a namespace of its own, with the Release build of build/bench:
    NC_PROGRAM_DIR=build/bench/Server NC_TEST_PROGRAM_DIR=build/bench/tests \\
        tests/system/nsrun /usr/bin/python3 bench/network_load.py
"""
import filecmp
import os
import subprocess
import sys
import tempfile
import time
from pathlib import Path

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "../tests/system"))
from ncsystem import helper_program, wait_port  # noqa: E402

BENCH = os.environ.get("NC_BENCH_PROGRAM", os.path.join(HERE, "../build/bench/bench/bench_network"))
FTP_PEER = os.path.join(HERE, "../tests/objectmodel/peers/ftp_peer.py")
MIB = 1 << 20


def run(argv):
    """Wall time and peak resident memory (KiB) of one run of the program, and its output. The peak
    comes from /usr/bin/time: a child of this process would count this process's own memory at the
    fork among its peak (the kernel keeps it across exec)."""
    out_file = tempfile.NamedTemporaryFile()
    t0 = time.monotonic()
    r = subprocess.run(["/usr/bin/time", "-f", "%M", "-o", out_file.name] + argv, capture_output=True, text=True)
    elapsed = time.monotonic() - t0
    if r.returncode != 0:
        raise RuntimeError("%s failed: %s" % (argv[0], r.stdout + r.stderr))
    return elapsed, int(open(out_file.name).read().split()[-1]), r.stdout


def best(argv, rounds=3, check=None):
    times, peak = [], 0
    for _ in range(rounds):
        t, rss, out = run(argv)
        if check:
            check(out)
        times.append(t)
        peak = max(peak, rss)
    return min(times), peak


def script(folder, name, text):
    path = folder / name
    path.write_text(text)
    return [helper_program("nc_pasrun"), "--nc", str(path)]


def expect(text):
    def check(out):
        assert out.strip() == text, out
    return check


def report(what, scripted, reference, target, name="curl"):
    print("%-34s script %8.1f ms   %-6s %8.1f ms   ratio %.2f (target <= %.1f)"
          % (what, scripted * 1e3, name, reference * 1e3, scripted / reference, target))


def ftp(tmp):
    root = tmp / "ftp"
    root.mkdir()
    big = root / "big.bin"
    with open(big, "wb") as f:
        for _ in range(100):
            f.write(os.urandom(MIB))
    peer = subprocess.Popen(["/usr/bin/python3", FTP_PEER, str(root)], stdout=subprocess.PIPE, text=True)
    try:
        port = int(peer.stdout.readline().split()[1])
        host = "127.0.0.1:%d" % port
        url = "ftp://u:p%%26w@%s/" % host
        local = tmp / "local.bin"
        down = script(tmp, "get.pas", "begin\n  WriteLn(NC.Network.FTP.GetFile('%s', 'u', 'p&w', 'big.bin', '%s', True));\nend;\n"
                      % (host, local))
        up = script(tmp, "put.pas", "begin\n  WriteLn(NC.Network.FTP.PutFile('%s', 'u', 'p&w', '%s', 'up.bin', True));\nend;\n"
                    % (host, big))
        idle = script(tmp, "idle.pas", "begin\n  WriteLn(NC.Network.FTP.ErrorMessage = '');\nend;\n")

        _, baseline = best(idle, check=expect("TRUE"))
        scripted, peak = best(down, check=expect("TRUE"))
        assert filecmp.cmp(local, big, shallow=False)
        reference, _ = best(["curl", "-sS", "-o", str(tmp / "curl.bin"), url + "big.bin"])
        report("FTP download 100 MiB", scripted, reference, 1.3)
        print("%-34s %8.1f MiB above the idle script's (target < 16)" % ("  resident memory", (peak - baseline) / 1024))

        scripted, peak = best(up, check=expect("TRUE"))
        assert (root / "up.bin").stat().st_size == 100 * MIB
        reference, _ = best(["curl", "-sS", "-T", str(big), url + "curl-up.bin"])
        report("FTP upload 100 MiB", scripted, reference, 1.3)
        print("%-34s %8.1f MiB above the idle script's (target < 16)" % ("  resident memory", (peak - baseline) / 1024))
    finally:
        peer.kill()
        peer.wait()


def tcp(tmp):
    rounds, size = 10000, 64
    echo = subprocess.Popen(["socat", "TCP-LISTEN:7007,bind=127.0.0.1,reuseaddr,fork", "EXEC:cat"])
    try:
        wait_port(7007)
        loop = script(tmp, "tcp.pas", """\
var S, B, R, I, N;
begin
  S := NC.Network.TCP.CreateSocket('127.0.0.1', 7007);
  B := '%s';
  N := 0;
  for I := 1 to %d do
  begin
    S.Write(B);
    R := S.Read(%d);
    if R = B then N := N + 1;
  end;
  WriteLn(N);
end;
""" % ("x" * size, rounds, size))
        scripted, _ = best(loop, check=expect(str(rounds)))
        reference, _ = best([BENCH, "tcp", "7007", str(rounds), str(size)], check=expect(str(rounds)))
        report("TCP 10,000 round trips of 64 B", scripted, reference, 2.0, "C++")
    finally:
        echo.kill()
        echo.wait()


def http(tmp):
    www = tmp / "www"
    www.mkdir()
    body = os.urandom(5 * MIB).hex()[: 10 * MIB]  # text, so that the script reads it as such
    (www / "big.txt").write_text(body)
    conf = tmp / "nginx.conf"
    # One process, as root: no worker left behind, none that cannot read the temporary folder.
    conf.write_text("master_process off;\npid %s/nginx.pid;\nerror_log %s/error.log;\ndaemon off;\n"
                    "events { worker_connections 64; }\nhttp {\n  access_log off;\n%s"
                    "  server { listen 127.0.0.1:8088; root %s; }\n}\n"
                    % (tmp, tmp, "".join("  %s_temp_path %s/%s;\n" % (t, tmp, t)
                                         for t in ("client_body", "proxy", "fastcgi", "uwsgi", "scgi")), www))
    nginx = subprocess.Popen(["/usr/sbin/nginx", "-p", str(tmp), "-c", str(conf)])
    try:
        wait_port(8088)
        url = "http://127.0.0.1:8088/big.txt"
        get = script(tmp, "http.pas", "var T, T0, T1;\nbegin\n  T0 := NC.System.UTCNow;\n"
                     "  T := NC.Network.HTTP.Get('%s');\n  T1 := NC.System.UTCNow;\n"
                     "  WriteLn(Length(T), ' ', Round((T1 - T0) * 86400000));\nend;\n" % url)
        processes, calls, curls, transfers = [], [], [], []
        for _ in range(5):
            elapsed, _, out = run(get)
            assert out.split()[0] == str(len(body)), out
            processes.append(elapsed)
            calls.append(int(out.split()[1]) / 1e3)
            t0 = time.monotonic()
            curl = subprocess.run(["curl", "-sS", "-o", "/dev/null", "-w", "%{time_total}", url], capture_output=True,
                                  text=True, check=True)
            curls.append(time.monotonic() - t0)
            transfers.append(float(curl.stdout))
        report("HTTP.Get 10 MiB", min(processes), min(curls), 1.5)
        # The call alone (UTCNow around it) beside curl's own transfer time, which keeps nothing of the
        # body: what building a script's 20 MB text costs.
        print("%-34s script %8.1f ms   curl   %8.1f ms   (for information)" % ("  the call alone", min(calls) * 1e3,
                                                                              min(transfers) * 1e3))
    finally:
        nginx.kill()
        nginx.wait()


def main():
    with tempfile.TemporaryDirectory() as folder:
        tmp = Path(folder)
        for part in (ftp, tcp, http):
            sub = tmp / part.__name__
            sub.mkdir()
            part(sub)


if __name__ == "__main__":
    main()
