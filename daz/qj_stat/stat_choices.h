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
#pragma once

#include <cstdint>

namespace qjstat {

// A TcpClient time-out of this many milliseconds means "wait for ever".
inline constexpr uint64_t kNoTimeout = 0;

}  // namespace qjstat
