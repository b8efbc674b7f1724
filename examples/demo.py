#!/usr/bin/env python3
"""Runs the agent on the example switch, and shows what a collector gets, as tshark decodes it.

    examples/demo.py build/sflow-host
"""

import json
import socket
import struct
import subprocess
import sys
import tempfile
import textwrap
import time
from collections import Counter, namedtuple
from ipaddress import ip_address
from pathlib import Path
from xml.etree import ElementTree

STATE = json.loads(Path(__file__).with_name("switch.json").read_text())
PORTS = {port["ifIndex"]: name for name, port in STATE["interfaces"].items() if "ifIndex" in port}
ROUTER = STATE["bridging"]["routerMac"]
SFLOW_PORT = 6343

Flow = namedtuple("Flow", "port src_mac dst_mac src dst vlan", defaults=[None])
FLOWS = [
    Flow("Ethernet1", "02:00:00:00:10:11", "02:00:00:00:10:12", "10.0.10.11", "10.0.10.12"),
    Flow("Ethernet1", "02:00:00:00:10:11", ROUTER, "10.0.10.11", "198.51.100.7"),
    Flow("Ethernet2", "02:00:00:00:20:21", ROUTER, "2001:db8:20::21", "2001:db8:ff::7"),
    Flow("Ethernet2", "02:00:00:00:20:21", ROUTER, "10.0.20.21", "10.0.20.1"),
    Flow("Ethernet3", "02:00:00:00:03:02", ROUTER, "198.51.100.7", "10.0.10.12"),
    Flow("Port-Channel1", "02:00:00:00:10:12", ROUTER, "10.0.10.12", "10.0.20.21", vlan=10),
]
FRAMES_PER_FLOW = 3000


def udp_frame(flow, port, payload):
    """An Ethernet frame that carries the payload. Its checksums are left zero."""
    src, dst = ip_address(flow.src), ip_address(flow.dst)
    udp = struct.pack("!4H", port, port, 8 + len(payload), 0) + payload
    if dst.version == 4:
        ip = struct.pack("!HBxH4xBB2x", 0x0800, 0x45, 20 + len(udp), 64, socket.IPPROTO_UDP)
    else:
        ip = struct.pack("!HB3xHBB", 0x86DD, 0x60, len(udp), socket.IPPROTO_UDP, 64)
    macs = bytes.fromhex((flow.dst_mac + flow.src_mac).replace(":", ""))
    tag = struct.pack("!2H", 0x8100, flow.vlan) if flow.vlan else b""
    return macs + tag + ip + src.packed + dst.packed + udp


def pcap(frames):
    header = struct.pack("=I2H4I", 0xA1B2C3D4, 2, 4, 0, 0, 65535, 1)
    return header + b"".join(struct.pack("=4I", 0, 0, len(f), len(f)) + f for f in frames)


def run_switch(program, directory):
    """Replays every flow. Returns how many frames the hardware sampled, and the last status."""
    state, traffic = directory / "switch.json", directory / "traffic.pcap"
    state.write_text(json.dumps(STATE))
    pipes = {"stdin": subprocess.PIPE, "stdout": subprocess.PIPE, "text": True}
    host = subprocess.Popen([program, state], **pipes)

    def command(line):
        print(line, file=host.stdin, flush=True)
        reply = json.loads(host.stdout.readline() or '{"error": "the host has ended"}')
        if "error" in reply:
            sys.exit(f"{line}: {reply['error']}")
        return reply

    try:
        sampled = 0
        for flow in FLOWS:
            traffic.write_bytes(pcap([udp_frame(flow, 9, bytes(200))] * FRAMES_PER_FLOW))
            sampled += command(f"replay {flow.port} {traffic}")["sampled"]
        time.sleep(STATE["sflow"]["pollingInterval"])  # So that the status shows a poll.
        status = command("status")["status"]
        command("quit")
    finally:
        host.terminate()
    if host.wait() != 0:
        sys.exit(f"the host ended with status {host.returncode}")
    return sampled, status


def received(collector):
    try:
        while True:
            yield collector.recv(65535, socket.MSG_DONTWAIT)
    except BlockingIOError:
        return


def decode(datagrams):
    """Has tshark decode the datagrams. A sample maps tshark's field names to lists of values."""
    loopback = Flow(None, ROUTER, ROUTER, "127.0.0.1", "127.0.0.1")
    capture = pcap(udp_frame(loopback, SFLOW_PORT, datagram) for datagram in datagrams)
    tshark = subprocess.run(["tshark", "-nr-", "-Tpdml"], input=capture, capture_output=True)
    if tshark.returncode != 0:
        sys.exit(tshark.stderr.decode())
    samples = []
    for node in ElementTree.fromstring(tshark.stdout).iterfind("packet/proto[@name='sflow']/*[field]"):
        samples.append({})
        for field in node.iter("field"):
            samples[-1].setdefault(field.get("name"), []).append(field.get("show"))
    return samples


def value(sample, *names):
    """The values of whichever of the named fields the sample has."""
    return " ".join(text for name in names for text in sample.get(name, [])) or "-"


def port_name(if_index):
    names = {**PORTS, 0x3FFFFFFF: "CPU"}
    name = names.get(int(if_index, 0), if_index) if if_index != "-" else if_index
    return name.replace("Ethernet", "Et").replace("Port-Channel", "Po")


def as_path(sample):
    """tshark lists the communities under the same name, after the path."""
    numbers = sample.get("sflow_245.dstAS", [])
    communities = int(sample.get("sflow_245.communityEntries", [0])[0])
    return " ".join(numbers[: len(numbers) - communities]) or "-"


def flow_row(sample):
    vlans = value(sample, "sflow_245.vlan.in", "sflow_245.vlan.out")
    return (
        port_name(value(sample, "sflow.flow_sample.input_interface")),
        port_name(value(sample, "sflow.flow_sample.output_interface")),
        vlans.replace(str(0xFFFFFFFF), "-").replace(" ", " > "),
        value(sample, "ip.src", "ipv6.src"),
        value(sample, "ip.dst", "ipv6.dst"),
        value(sample, "sflow_245.nexthop", "sflow_245.nexthop.v6").split()[-1],
        as_path(sample),
    )


def counter_row(sample):
    return (
        port_name(value(sample, "sflow_245.ifindex")),
        f"{int(value(sample, 'sflow_245.ifspeed')) // 10**9}G",
        value(sample, "sflow_245.ifinoct"),
        value(sample, "sflow_245.ifinpkt"),
        value(sample, "sflow_245.ifoutoct"),
        value(sample, "sflow_245.dot3StatsFCSErrors"),
        port_name(value(sample, "sflow.lag_port.attached_agg_id")),
        value(sample, "sflow.lag_port.partner_oper_system_id"),
    )


def print_table(title, heads, rows):
    rows = [heads.split(", "), *rows]
    widths = [max(map(len, column)) for column in zip(*rows)]
    print(f"\n{title}\n")
    for row in rows:
        print("  " + "  ".join(map(str.ljust, row, widths)).rstrip())


def print_status(status):
    vrfs = status.pop("vrfs")
    for title, members in [("Status", status), *((f"VRF {name}", vrfs[name]) for name in vrfs)]:
        words = (f"{key}={json.dumps(members[key], separators=',:')}" for key in members)
        lines = textwrap.wrap("  ".join(words).replace('"', ""), 94, break_on_hyphens=False)
        print(f"\n{title}\n", *lines, sep="\n  ")


def main(program):
    with socket.socket(type=socket.SOCK_DGRAM) as collector, tempfile.TemporaryDirectory() as work:
        collector.bind(("127.0.0.1", 0))
        STATE["sflow"]["vrfs"]["default"]["collectors"] = dict([collector.getsockname()])
        sampled, status = run_switch(program, Path(work))
        samples = decode(received(collector))

    flows = Counter(flow_row(sample) for sample in samples if "sflow_245.header" in sample)
    ports = {row[0]: row for row in (counter_row(s) for s in samples if "sflow_245.ifindex" in s)}
    print_table(
        f"Flow samples: 1 in {STATE['sflow']['sampleRate']} of {FRAMES_PER_FLOW} frames a flow",
        "In, Out, VLAN, Source, Destination, Next hop, AS path, Samples",
        [(*row, str(count)) for row, count in flows.items()],
    )
    print_table(
        "Counter samples: the latest of each port",
        "Port, Speed, Octets in, Unicast in, Octets out, FCS errors, LAG, LACP partner",
        sorted(ports.values()),
    )
    print_status(status)

    got, due = (flows.total(), len(flows), len(ports)), (sampled, len(FLOWS), len(PORTS))
    if got != due:
        sys.exit(f"Samples are missing: (flow samples, flows, polled ports) is {got}, not {due}")


if __name__ == "__main__":
    if len(sys.argv) != 2:
        sys.exit(__doc__)
    main(sys.argv[1])
