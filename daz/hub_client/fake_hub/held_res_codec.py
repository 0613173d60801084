"""The held-resource, report, DCDN statistics and IPv6 ping commands as the
hubs see them: request encoders (to compare with what the engine sends) and
the replies the fake hub gives, written from the wire layouts.

Framing B (peer hub and cid-data hub): IsRCOnline 51/52, ReportRCList 53/54,
InsertRC 55/56, DeleteRC 57/58, NeedSyncLocalRes 101/102, QueryLocalRes
103/104, ReportLocalRes 105 (no reply awaited), DcdnUploadStat 93/94; the
UDP invalid-peer report 21 (no length word). Framing A (report hub):
ReportInsertRes 2005/2006, VoteUrlInfo 2007/2008, ReportChg2 2009/2010,
ReportRcQuality 3019/3020. The IPv6 ping (51) and logout (53): phub.ping
messages behind the 13-byte header."""

import struct

import hub_codec as hc
import hub_schemas as hs
import proto3

RELEASE_ID = 3409874
NO_CODE_PAGE = 0xFFFFFFFF


def is_rc_online_request(seq, peer_id):
    return hc.framing_b(67, seq, 51, hc.string(peer_id))


def report_rc_list_request(seq, peer_id, rcs, capability):
    body = hc.string(peer_id) + hc.u32(len(rcs))
    for cid, size, gcid in rcs:
        body += hc.u32(16 + len(cid) + len(gcid)) + hc.string(cid) + hc.u64(size) + hc.string(gcid)
    return hc.framing_b(67, seq, 53, body + hc.u32(capability))


def insert_rc_request(seq, peer_id, cid, size, gcid, capability, ranges):
    """ranges: (pos, length) pairs as sent; state 1 for a part."""
    state = 0 if not ranges else 1
    sent = list(ranges)[:128] if ranges else [(0, size)]
    body = (hc.string(peer_id) + hc.string(cid) + hc.u64(size) + hc.string(gcid) + hc.u32(capability)
            + hc.u8(state) + hc.u32(len(sent)))
    for pos, length in sent:
        body += hc.u32(16) + hc.u64(pos) + hc.u64(length)
    return hc.framing_b(70, seq, 55, body)


def delete_rc_request(seq, peer_id, cid, size, gcid):
    return hc.framing_b(67, seq, 57, hc.string(peer_id) + hc.string(cid) + hc.u64(size) + hc.string(gcid))


def need_sync_request(seq, peer_id, count):
    return hc.framing_b(68, seq, 101, hc.string(peer_id) + hc.u32(RELEASE_ID) + hc.u32(count))


def query_local_res_request(seq, peer_id):
    return hc.framing_b(68, seq, 103, hc.string(peer_id) + hc.u32(RELEASE_ID))


def report_local_res_request(seq, peer_id, mode, blob, count):
    return hc.framing_b(68, seq, 105, hc.string(peer_id) + hc.u32(RELEASE_ID) + hc.u8(mode) + hc.string(blob)
                        + hc.u32(count))


def dcdn_upload_stat_request(seq, nat_type, user_id, records, peer_id, tp_version, product_version,
                             product_type=b"17"):
    """records: (key, bytes, p2p id, gcid) in key order."""
    body = hc.u16(0) + hc.u32(nat_type) + hc.string(user_id) + hc.u32(len(records))
    for key, count, p2p_id, gcid in records:
        key = (key.encode() if isinstance(key, str) else key)[:16].ljust(16, b"\0")
        body += (hc.u32(73 + len(product_type)) + hc.u64(p2p_id) + hc.string(key) + hc.u64(count) + hc.u32(0)
                 + hc.u16(0) + hc.u16(0) + hc.u8(0) + hc.string(gcid) + hc.string(product_type))
    body += hc.string(peer_id) + hc.string(tp_version) + hc.string(product_version)
    return hc.framing_b(68, seq, 93, body)


def invalid_peer_request(seq, gcid, size, peer_id, ip_word, cid, state):
    return (hc.u32(70) + hc.u32(seq) + hc.u8(21) + hc.string(gcid) + hc.u64(size) + hc.string(peer_id) + hc.u8(1)
            + hc.u32(ip_word) + hc.string(cid) + hc.u8(state))


def report_insert_res_request(seq, block, peer_id, url, ref_url, redirect_url, size, cid, gcid, level, block_size,
                              bcid, suffix, origin_no_data, local_ip, course):
    body = (hc.string(peer_id) + hc.string(url) + hc.u32(NO_CODE_PAGE) + hc.string(ref_url) + hc.u32(NO_CODE_PAGE)
            + hc.string(redirect_url) + hc.u32(NO_CODE_PAGE) + hc.u64(size) + hc.string(cid) + hc.string(gcid)
            + hc.u32(level) + hc.u32(block_size) + hc.string(bcid) + hc.string(suffix) + hc.u32(origin_no_data)
            + hc.u8(0) + hc.u32(local_ip) + hc.u32(0) + hc.u32(course))
    return hc.framing_a(61, seq, 2005, block, body)


def vote_url_info_request(seq, block, peer_id, url, size, cid, gcid, level, app_name, product_flag):
    body = (hc.string(peer_id) + hc.string(url) + hc.u32(NO_CODE_PAGE) + hc.u64(size) + hc.string(cid)
            + hc.string(gcid) + hc.u32(level) + hc.string(url) + hc.u32(NO_CODE_PAGE) + hc.string(app_name)
            + hc.u32(product_flag))
    return hc.framing_a(61, seq, 2007, block, body)


def report_chg2_request(seq, block, peer_id, entries, cid, size, gcid, app_id, product_flag):
    """entries: (down url, referrer, url flag, origin url)."""
    body = hc.string(peer_id) + hc.u32(len(entries))
    for down, ref, flag, origin in entries:
        inner = (hc.string(down) + hc.u32(NO_CODE_PAGE) + hc.string(ref) + hc.u32(NO_CODE_PAGE) + hc.u8(flag)
                 + hc.string(origin) + hc.u32(NO_CODE_PAGE))
        body += hc.u32(len(inner)) + inner
    body += hc.string(cid) + hc.u64(size) + hc.string(gcid) + hc.string(app_id) + hc.u32(product_flag)
    return hc.framing_a(61, seq, 2009, block, body)


def report_rc_quality_request(seq, block, peer_id, total_ms, size, cid, gcid, entries, speed_limit, app_id,
                              product_flag):
    """entries: (before url, after url, referrer, bytes, download time, connect time)."""
    body = hc.string(peer_id) + hc.u32(total_ms) + hc.u64(size) + hc.string(cid) + hc.string(gcid)
    body += hc.u32(len(entries))
    for before, after, ref, count, down_ms, connect_ms in entries:
        inner = (hc.string(before) + hc.u32(NO_CODE_PAGE) + hc.string(after) + hc.u32(NO_CODE_PAGE)
                 + hc.string(ref) + hc.u32(NO_CODE_PAGE) + hc.u64(count) + hc.u32(down_ms) + hc.u32(connect_ms))
        body += hc.u32(len(inner)) + inner
    body += hc.u32(speed_limit) + hc.string(app_id) + hc.u32(product_flag)
    return hc.framing_a(61, seq, 3019, block, body)


# --- The IPv6 ping service ---

def c_header(command, seq, body):
    return struct.pack("<IBII", 1, command, seq, len(body)) + body


def ping_request(seq, fields):
    return c_header(51, seq, proto3.encode(hs.PING, "PingReq", fields))


def logout_request(seq, peer_id):
    return c_header(53, seq, proto3.encode(hs.PING, "Logout", {"PeerID": peer_id}))


def ping_reply(seq, fields):
    return c_header(52, seq, proto3.encode(hs.PING, "PingResp", fields))


def decode_udp(plain):
    """(header, message) of a datagram the fake hub receives: a ping or a
    logout, or the invalid-peer report (no message)."""
    if len(plain) >= 13 and plain[4] in (51, 53) and struct.unpack("<I", plain[:4])[0] == 1:
        version, command, seq, length = struct.unpack("<IBII", plain[:13])
        name = "PingReq" if command == 51 else "Logout"
        return ({"version": version, "command": command, "seq": seq, "length": length},
                proto3.decode(hs.PING, name, plain[13:]))
    r = hc.Reader(plain)
    return {"version": r.u32(), "seq": r.u32(), "command": r.u8()}, None


# --- Framing B replies ---

def reply_b(version, seq, command, result, body=b""):
    after = hc.u8(command) + hc.u8(result) + body
    return hc.u32(version) + hc.u32(seq) + hc.u32(len(after)) + after


def is_rc_online_body(f):
    return hc.u32(f.get("should_report", 0) & 0xFFFFFFFF)


def need_sync_body(f):
    return hc.u32(f.get("control_flag", 0)) + hc.string(f.get("host", "")) + hc.u32(f.get("port", 0))


def query_local_res_body(f):
    return hc.string(f.get("peer_id", "")) + hc.u8(f.get("format", 0)) + hc.string(bytes.fromhex(f.get("blob", "")))


# Command: (version, the result byte of success, reply body).
COMMANDS = {51: (67, 0, is_rc_online_body), 53: (67, 0, None), 55: (70, 0, None), 57: (67, 0, None),
            101: (68, 1, need_sync_body), 103: (68, 1, query_local_res_body), 105: (68, 0, None),
            93: (68, 0, None)}


def answer(plain, answers):
    """The reply to one of COMMANDS: the scripted "result" (else success)
    and the body of its fields; "body": false leaves the body off."""
    r = hc.Reader(plain)
    version, seq, _length = r.u32(), r.u32(), r.u32()
    command = r.u8()
    fields = answers.get(str(command), {})
    _, ok, body_of = COMMANDS[command]
    result = fields.get("result", ok)
    body = body_of(fields) if body_of is not None and result == ok and fields.get("body", True) else b""
    return reply_b(version, seq, command + 1, result, body)
