"""A name server for the client tests, on dnslib, whose answers change query by query.

Usage: dns_peer.py ADDRESS PORT NAME=ANSWERS [NAME=ANSWERS ...]
Each ANSWERS is a JSON object:
  "A", "AAAA"   lists of answers, one list of addresses a query of that type, given in turn (the
                last one again once they run out)
  "fail_after"  how many queries of the name it answers; the later ones get SERVFAIL
Any other name gets NXDOMAIN. It listens on UDP and TCP, answers with a TTL of 0 and prints
"PORT <n>" once it listens.
"""
import json
import sys
import threading

from dnslib import AAAA, QTYPE, RCODE, RR, A
from dnslib.server import BaseResolver, DNSServer


class Resolver(BaseResolver):
    def __init__(self, names):
        self.names = names
        self.asked = {}  # (name, type) -> queries so far
        self.total = {}  # name -> queries so far
        self.lock = threading.Lock()

    def resolve(self, request, handler):
        reply = request.reply()
        name = str(request.q.qname).rstrip(".").lower()
        qtype = QTYPE[request.q.qtype]
        given = self.names.get(name)
        if given is None:
            reply.header.rcode = RCODE.NXDOMAIN
            return reply
        with self.lock:
            total = self.total.get(name, 0)
            self.total[name] = total + 1
            turn = self.asked.get((name, qtype), 0)
            self.asked[(name, qtype)] = turn + 1
        if "fail_after" in given and total >= given["fail_after"]:
            reply.header.rcode = RCODE.SERVFAIL
            return reply
        answers = given.get(qtype) or [[]]
        for address in answers[min(turn, len(answers) - 1)]:
            record = A(address) if qtype == "A" else AAAA(address)
            reply.add_answer(RR(request.q.qname, request.q.qtype, rdata=record, ttl=0))
        return reply


class Quiet:
    def __getattr__(self, _):
        return lambda *args: None


def main():
    address, port = sys.argv[1], int(sys.argv[2])
    names = {}
    for arg in sys.argv[3:]:
        name, given = arg.split("=", 1)
        names[name.lower()] = json.loads(given)
    resolver = Resolver(names)
    servers = [DNSServer(resolver, address=address, port=port, tcp=tcp, logger=Quiet()) for tcp in (False, True)]
    for s in servers:
        s.start_thread()
    print("PORT %d" % port, flush=True)
    threading.Event().wait()


if __name__ == "__main__":
    main()
