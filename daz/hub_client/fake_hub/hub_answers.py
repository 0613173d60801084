"""The index hub's commands as the fake hub speaks them: request encoders
(to compare with what the engine sends) and reply encoders, written from the
wire layouts of the resource-info (2021/2022), mirror (2023/2024) and
block-id (2003/2004) commands, and the peer hub's peer query (framing B,
59/60) and the DCDN hub's peer query (framing B, 91/92)."""

import held_res_codec as held
import hub_codec as hc


def query_res_info_request(seq, block, flags, url, ref_url, origin_url, cid, file_size, query_type, peer_id,
                           local_ip, status_option, file_name, trace_id):
    by_cid = flags & 1
    resource = b""
    if by_cid:
        resource += hc.string(cid) + hc.u64(file_size)
    resource += hc.string(url) + hc.u32(0xFFFFFFFF) + hc.string(origin_url) + hc.u32(0xFFFFFFFF)
    resource += hc.string(ref_url) + hc.u32(0xFFFFFFFF)
    if by_cid:
        resource += hc.u8(query_type)
    body = hc.u8(flags) + hc.u32(len(resource)) + resource + hc.string(peer_id) + hc.u32(local_ip)
    body += hc.u32(seq + 1) + hc.u32(0) + hc.u32(0xFFFFFFFF) + hc.u32(status_option)
    body += hc.string(file_name) + hc.string(trace_id)
    return hc.framing_a(67, seq, 2021, block, body)


def query_server_res_request(seq, block, cid, file_size, gcid, level, url, ref_url, query_type, peer_id, local_ip,
                             max_servers=20, bonus=20):
    body = hc.string(cid) + hc.u64(file_size) + hc.string(gcid) + hc.u32(level)
    body += hc.string(url) + hc.u32(0xFFFFFFFF) + hc.string(b"") + hc.u32(0xFFFFFFFF)
    body += hc.string(ref_url) + hc.u32(0xFFFFFFFF) + hc.u8(query_type) + hc.u32(max_servers) + hc.u8(bonus)
    body += hc.string(peer_id) + hc.u32(local_ip) + hc.u32(seq + 1) + hc.string(b"")
    return hc.framing_a(61, seq, 2023, block, body)


def query_bcid_request(seq, block, peer_id, gcid, file_size, app_name, product_flag):
    body = hc.string(peer_id) + hc.string(gcid) + hc.u64(file_size) + hc.string(app_name) + hc.u32(product_flag)
    return hc.framing_a(60, seq, 2003, block, body)


def res_info_body(f):
    """The reply fields of 2022 from a dict (missing fields are empty)."""
    b = lambda k: bytes.fromhex(f.get(k, ""))  # noqa: E731
    out = hc.string(b("cid")) + hc.u64(f.get("file_size", 0)) + hc.string(b("gcid"))
    out += hc.u32(f.get("gcid_part_size", 0)) + hc.u32(f.get("gcid_level", 0)) + hc.string(b("bcid"))
    out += hc.u32(f.get("control_flag", 0)) + hc.u32(f.get("svr_speed_threshold", 0))
    out += hc.u32(f.get("pub_file_size_threshold", 0)) + hc.u8(f.get("res_type", 0)) + hc.u8(f.get("spider", 0))
    out += hc.string(f.get("file_suffix", "")) + hc.u32(f.get("download_strategy", 0))
    out += hc.u8(f.get("bcid_exists", 1 if f.get("bcid") else 0)) + hc.u32(f.get("res_status", 0))
    out += hc.u32(f.get("error_code", 0))
    if "extra_data" in f:
        out += hc.string(f["extra_data"])
    return out + bytes.fromhex(f.get("trailer", ""))


def server_entry(url, ref_url, attribute=0, rank=0, extra=b""):
    inner = hc.string(url) + b"\0" * 4 + hc.string(ref_url) + b"\0" * 4 + b"\0" * 21 + hc.u8(attribute)
    inner += hc.u8(rank) + extra
    return hc.u32(len(inner)) + inner


def server_res_body(f):
    entries = b""
    servers = f.get("servers", [])
    for s in servers:
        entries += server_entry(s["url"], s.get("ref", ""), s.get("attribute", 0), s.get("rank", 0))
    count = f.get("announced", len(servers))
    return (hc.string(bytes.fromhex(f.get("cid", ""))) + hc.u64(f.get("file_size", 0)) +
            hc.string(bytes.fromhex(f.get("gcid", ""))) + hc.u32(count) + entries + hc.u8(f.get("bonus", 0)))


def bcid_body(f):
    return hc.string(bytes.fromhex(f.get("gcid", ""))) + hc.string(bytes.fromhex(f.get("bcid", "")))


BODIES = {2021: res_info_body, 2023: server_res_body, 2003: bcid_body}
VERSIONS = {2021: 67, 2023: 61, 2003: 60}


def answer(plain, answers):
    """The reply to a framing A request from the scripted fields of its
    command ("answers"["2021"] ...); a field "retry": [type, value] makes a
    failure with retry fields. Framing B requests (a command byte where
    framing A has its reserved zeros) are answered by answer_b."""
    if len(plain) > 12 and plain[12] in B_BODIES:
        return answer_b(plain, answers)
    if len(plain) > 12 and plain[12] in held.COMMANDS:
        return held.answer(plain, answers)
    request = hc.parse_framing_a_request(plain)
    command = request["command"]
    fields = answers.get(str(command), {})
    version = VERSIONS.get(command, request["version"])
    if "retry" in fields:
        return hc.reply_a(version, request["seq"], command + 1, 0, retry=tuple(fields["retry"]))
    body = BODIES[command](fields) if command in BODIES else b""
    return hc.reply_a(version, request["seq"], command + 1, 1, body=body)


# --- The peer hub (framing B) ---

def query_p2p_res_request(seq, peer_id, cid, file_size, gcid, capability, internal_ip, nat_type, query_times,
                          p2p_capability, upnp_ip, upnp_port, partner_id, product_flag, client_version,
                          engine_version, jwt, ranges=()):
    """The peer query (command 59): the header sequence is the query's
    sequence + 0x00FFFFFF, QueryTimes the sequence itself."""
    body = (hc.string(peer_id) + hc.string(cid) + hc.u64(file_size) + hc.string(gcid) + hc.u32(capability)
            + hc.u32(internal_ip) + hc.u32(nat_type) + hc.u8(0) + hc.u8(4) + hc.u32(0) + hc.u32(query_times)
            + hc.u32(p2p_capability) + hc.u32(upnp_ip) + hc.u16(upnp_port) + hc.u8(1) + hc.string(partner_id)
            + hc.u32(product_flag) + hc.string(client_version) + hc.string(engine_version) + hc.string(jwt)
            + hc.u32(len(ranges)))
    for pos, length in ranges:
        body += hc.u32(16) + hc.u64(pos) + hc.u64(length)
    return hc.framing_b(70, (seq + 0x00FFFFFF) & 0xFFFFFFFF, 59, body)


def ipv4_word(text):
    """An IPv4 address as the hubs carry it: its network-order bytes."""
    import socket
    return int.from_bytes(socket.inet_aton(text), "little")


def p2p_peer_record(p):
    out = (hc.string(p.get("peer_id", "").encode()) + hc.string(p.get("file_name", "").encode())
           + hc.u32(ipv4_word(p.get("ip", "0.0.0.0"))) + hc.u16(p.get("tcp_port", 0)) + hc.u16(p.get("udp_port", 0))
           + hc.u8(p.get("level", 0)) + hc.u8(p.get("priority", 0)) + hc.u32(p.get("capability", 0))
           + hc.u32(p.get("cdn_type", 0)))
    nodes = p.get("super_nodes", [])
    out += hc.u8(len(nodes))
    for n in nodes:
        out += hc.u32(ipv4_word(n.get("ip", "0.0.0.0"))) + hc.u16(n.get("port", 0)) + hc.string(n.get("name", "").encode())
    out += hc.u8(p.get("sub_type", 0)) + hc.u8(p.get("hub", 0))
    return out


def p2p_res_body(f):
    """The peer query's reply body: "peers" records; "peer_count" may
    announce another count, "trailer": false leaves the totals off."""
    peers = f.get("peers", [])
    body = (hc.string(bytes.fromhex(f.get("cid", ""))) + hc.u64(f.get("file_size", 0))
            + hc.string(bytes.fromhex(f.get("gcid", ""))) + hc.u8(f.get("level", 0))
            + hc.u32(f.get("peer_count", len(peers))))
    for p in peers:
        record = p2p_peer_record(p)
        body += hc.u32(len(record)) + record
    if f.get("trailer", True):
        body += hc.u32(f.get("total_peers", len(peers))) + hc.u16(f.get("report_time", 0)) \
            + hc.u32(f.get("delta_peers", 0) & 0xFFFFFFFF)
    return body


def reply_b(version, seq, command, result, body=b""):
    after = hc.u8(command) + hc.u8(result) + body
    return hc.u32(version) + hc.u32(seq) + hc.u32(len(after)) + after


# --- The DCDN hub (framing B, 91/92) ---

DCDN_REQUEST_FIELDS = (
    ("peer_id", "s"), ("cid", "s"), ("file_size", "Q"), ("gcid", "s"), ("peer_capability", "I"), ("local_ip", "I"),
    ("nat_type", "I"), ("p2p_capability", "I"), ("upnp_ip", "I"), ("upnp_port", "I"), ("userid", "s"),
    ("tp_version", "s"), ("product_version", "s"), ("product_type", "s"), ("reserved1", "Q"), ("reserved2", "Q"),
    ("reserved3", "s"), ("reserved4", "B"), ("reserved5", "s"), ("request_url", "s"), ("request_filename", "s"),
    ("reserved6", "s"), ("reserved7", "s"), ("client_ip", "I"), ("ranges", "R"), ("jwt", "s"), ("info_hash", "s"),
    ("download_id", "s"), ("query_times", "I"), ("client_name", "s"))


def dcdn_peer_query_request(plain):
    """The fields of a DCDN peer query (command 91) as a dict: strings as
    hex, ranges as [pos, length] pairs; "body_length" is the header's word
    and "left" the bytes after the last field."""
    r = hc.Reader(plain)
    out = {"version": r.u32(), "seq": r.u32(), "body_length": r.u32(), "command": r.u8()}
    for name, kind in DCDN_REQUEST_FIELDS:
        if kind == "s":
            out[name] = r.take(r.u32()).hex()
        elif kind == "Q":
            out[name] = r.u64()
        elif kind == "I":
            out[name] = r.u32()
        elif kind == "B":
            out[name] = r.u8()
        else:
            out[name] = [[r.u64(), r.u64()] for _ in range(r.u32())]
    out["left"] = r.left()
    return out


def dcdn_peer_record(p):
    """One record: "extra" (hex) bytes after the fields; "length" states
    another record length than the bytes it holds."""
    fields = (hc.string(p.get("peer_id", "").encode()) + hc.u32(ipv4_word(p.get("ip", "0.0.0.0")))
              + hc.u16(p.get("tcp_port", 0)) + hc.u16(p.get("udp_port", 0)) + hc.u8(p.get("level", 0))
              + hc.u8(p.get("priority", 0)) + hc.u32(p.get("capability", 0)) + hc.u32(p.get("peer_type", 0))
              + bytes.fromhex(p.get("extra", "")))
    return hc.u32(p.get("length", len(fields))) + fields


def dcdn_peer_body(f):
    """The reply body of 92: "peers" records, "announced" another count,
    "trailer": false leaves the trailer off."""
    peers = f.get("peers", [])
    body = (hc.string(bytes.fromhex(f.get("cid", ""))) + hc.u64(f.get("file_size", 0))
            + hc.string(bytes.fromhex(f.get("gcid", ""))) + hc.u32(f.get("announced", len(peers))))
    for p in peers:
        body += dcdn_peer_record(p)
    if f.get("trailer", True):
        body += (hc.u64(f.get("p2p_id", 0)) + hc.u16(f.get("report_time", 0)) + hc.u16(f.get("total", 0))
                 + hc.u16(f.get("delta", 0) & 0xFFFF) + hc.u32(f.get("zone_speed", 0))
                 + hc.u32(f.get("global_speed", 0)))
    return body


B_BODIES = {59: p2p_res_body, 91: dcdn_peer_body}


def answer_b(plain, answers):
    """The reply to a framing B request: result 0 and the scripted body, or
    the scripted "result" byte alone."""
    r = hc.Reader(plain)
    version, seq, _length = r.u32(), r.u32(), r.u32()
    command = r.u8()
    fields = answers.get(str(command), {})
    if fields.get("result", 0) != 0:
        return reply_b(version, seq, command + 1, fields["result"])
    return reply_b(version, seq, command + 1, 0, body=B_BODIES[command](fields))
