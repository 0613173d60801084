// Behaviour of the statistics kit that its callers cannot see from the
// interfaces alone, gathered in one place so that it is decided once:
//
// - Strict Base64 decoding: a final incomplete group must carry exactly the
//   "=" that complete it to 4 characters (standard alphabet); the URL-safe
//   strict decoder takes that padding or none. A lone last character is
//   malformed in every decoder.
// - The lenient decoders and Base32 decoding need output room for exactly
//   the bytes they produce; less room gives kCoderNoRoom and writes nothing.
// - known_key_aes_encrypt refuses an offset past the length as a missing
//   buffer (-1); known_key_aes_decrypt counts it as a data part that is not
//   whole blocks (-2).
// - PSID_GenerateKey writes the key and its NUL into the caller's buffer;
//   when the buffer is too small it writes nothing and reports the room it
//   needs, as the coders do.
// - The report TCP client bounds each operation with one loop timer per
//   client, armed when resolution, a write or a read starts and stopped when
//   it completes; a time-out of kNoTimeout disables the bound. A receive
//   that asks for more bytes than its buffer holds does not start (114).
// - Packet key: the MD5 digest of the packet's clear header bytes 0-3
//   (version and reserved field). It hides the body from casual eyes; it is
//   not secret, since anyone with a packet can build it.
// - Channel handles: a process-wide 64-bit counter starting at 1, so a
//   handle is never 0 and never reused. The registry holds channels by
//   shared pointer and a lookup returns a strong reference, so a call that
//   races qj_stat_uninit on another thread finishes on a live channel.
// - The report gate and the report-timer step are one pure function of the
//   switches, the network types and the accumulated time
//   (qjstat::report_timer_step); the channel takes an injectable clock for
//   record times and the sequence-id seed.
// - Report hosts are empty by default. With no host the sender appends each
//   packet it would send, as sent, to "<store file>.outbox" beside the store
//   (fsynced) and counts the batch as confirmed.
// - The store file and the sequence-id file are replaced atomically
//   (temporary file, fsync, rename), in their usual formats; a sequence-id
//   write that fails keeps the id marked for the next write.
#pragma once

#include <cstdint>

namespace qjstat {

// A TcpClient time-out of this many milliseconds means "wait for ever".
inline constexpr uint64_t kNoTimeout = 0;

// A channel reporting only on Wi-Fi or wired networks reports on a mobile
// network once per window, with at most this many records.
inline constexpr uint64_t kMobileWindowMs = 120000;
inline constexpr uint32_t kMobileCap = 6;

}  // namespace qjstat
