#!/usr/bin/python3
"""NCDataUpload sending pending access-control transactions to the cloud portal's stand-in
(tests/system/cloud_services.py, TLS on port 443), in transactions per second, against the same
envelopes posted one after the other by the bare HTTP client (tests/nc_soappost) in the same run.
Both rates are taken by the stand-in, from the first transaction it received to the last. The run's
own cost over the reference is its reading of the transactions from NCDBServer (100 at a time) and
the write of [DataUpload] LastAccessControlTrx after each transaction.

Run as root inside a namespace of its own, with the programs built in Release:
    NC_PROGRAM_DIR=build/bench/Server NC_TEST_PROGRAM_DIR=build/bench/tests \\
        tests/system/nsrun /usr/bin/python3 bench/dataupload_load.py [transactions]
"""
import base64
import logging
import os
import subprocess
import sys
import tempfile
from pathlib import Path


HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "../tests/system"))
from cloud_services import CloudServices  # noqa: E402
from ncsystem import Program, helper_program, program, wait_port  # noqa: E402
from test_dataupload import add_door_lock, add_transactions  # noqa: E402



def rate(calls):
    if len(calls) < 2:
        return 0.0
    return (len(calls) - 1) / (calls[-1]["at"] - calls[0]["at"])


def main():
    count = int(sys.argv[1]) if len(sys.argv) > 1 else 10000
    logging.disable(logging.CRITICAL)
    with tempfile.TemporaryDirectory() as folder:
        tmp = Path(folder)
        data = tmp / "Data"
        data.mkdir()
        (data / "Setup.ini").write_text("[Hosts]\r\nPortal=127.0.0.1\r\n")
        cloud = CloudServices("127.0.0.1", 443, ca_path=str(tmp / "ca.pem"))
        env = {"NC_CA_FILE": cloud.ca_path}
        server = Program("NCDBServer", data, (), env, output=subprocess.DEVNULL)
        try:
            wait_port(8001)
            add_transactions(add_door_lock()[1], count)
            cloud.keep_bodies = True
            environment = dict(os.environ, NC_DATA_DIR=str(data), **env)
            run = subprocess.run([program("NCDataUpload")], env=environment, capture_output=True, timeout=3600)
            if run.returncode != 0:
                raise SystemExit("NCDataUpload failed: " + run.stderr.decode())
            uploaded = cloud.ops("UploadAccessControlTransaction")
            envelopes = [body for body in cloud.bodies if b"UploadAccessControlTransaction" in body]
            assert len(uploaded) == len(envelopes) == count, (len(uploaded), len(envelopes))

            cloud.keep_bodies = False
            action = '"%s/UploadAccessControlTransaction"' % cloud.tns
            lines = "".join("%s\t%s\n" % (action, base64.b64encode(b).decode()) for b in envelopes)
            before = len(uploaded)
            post = subprocess.run([helper_program("nc_soappost"), "https://127.0.0.1/DataUpload/DataUploadWS.asmx"],
                                  input=lines.encode(), env=environment, capture_output=True, timeout=3600)
            if post.returncode != 0:
                raise SystemExit("nc_soappost failed: " + post.stderr.decode())
            reference = cloud.ops("UploadAccessControlTransaction")[before:]
        finally:
            server.kill()
            cloud.close()

    program_rate, reference_rate = rate(uploaded), rate(reference)
    print(f"{count} access-control transactions to the stand-in of the upload service")
    print(f"  NCDataUpload                      {program_rate:8.0f} transactions/s")
    print(f"  bare HTTP client (reference)      {reference_rate:8.0f} transactions/s")
    print(f"  ratio NCDataUpload / reference    {program_rate / reference_rate:8.2f}  (target at least 0.5)")


if __name__ == "__main__":
    main()
