// An origin that cannot finish a download before the test lets it: nginx
// passes one file's requests to held_tail_origin.py, which answers them as
// nginx would but sends the file's last `hold` bytes only once Release()
// was called (one byte every 2 s before, so the connection stays alive).
// However a loaded machine delays a test's kill or stop, the task is still
// unfinished when it comes.
#pragma once

#include <cstdint>
#include <fstream>
#include <string>

#include "TestPaths.h"
#include "net_reactor/net_test_util.h"

class DazHeldTail {
 public:
  // Serves `file`, holding its end until the file `release` exists.
  DazHeldTail(const std::string& file, uint64_t hold, std::string release)
      : m_release(std::move(release)),
        m_origin({"python3",
                  jv::testing::SourcePath("daz/dl_downloadlib/task_manager/held_tail_origin.py"),
                  file, std::to_string(hold), m_release}) {}
  DazHeldTail(const DazHeldTail&) = delete;
  DazHeldTail& operator=(const DazHeldTail&) = delete;

  bool ok() const { return m_origin.port() > 0; }
  // nginx's server config that passes the requests for `uri` ("/f.bin") to
  // this origin. Buffered, as nginx proxies by default: its rate cap holds
  // only then (an unbuffered answer goes out as fast as it comes), and its
  // log counts the bytes it sent on, as for the files it serves itself.
  std::string Location(const std::string& uri) const {
    return "location = " + uri +
           " { proxy_pass http://127.0.0.1:" + std::to_string(m_origin.port()) + "; }";
  }
  // From now on the end is sent as soon as it is asked for.
  void Release() const { std::ofstream(m_release) << ""; }

 private:
  std::string m_release;
  nettest::ChildServer m_origin;  // its first line is its port
};
