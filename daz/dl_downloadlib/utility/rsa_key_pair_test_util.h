// A 1024-bit RSA key pair made with the openssl CLI for one test, its public
// key installed in the engine's settings under content.server.<name>, so that
// a python3 peer holding the private key can unwrap what the engine wraps.
// The settings made for it and the folder go with the object.
#pragma once

#include <stdlib.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "utility/setting.h"
#include "utility/singleton_ex.h"

class TestRsaKeyPair {
 public:
  // `prefix` names the folder made for the pair below /tmp.
  TestRsaKeyPair(const std::string& prefix, const std::string& name) {
    std::string tmpl = (std::filesystem::temp_directory_path() / (prefix + "_XXXXXX")).string();
    if (mkdtemp(tmpl.data()) == nullptr) return;
    dir_ = tmpl;
    const std::string cmd =
        "cd " + dir_ +
        " && openssl genrsa -out private.pem 1024 2>/dev/null"
        " && openssl rsa -in private.pem -RSAPublicKey_out -outform DER -out public.der 2>/dev/null"
        " && base64 -w0 public.der > public.b64";
    if (std::system(cmd.c_str()) != 0) return;
    std::ifstream in(dir_ + "/public.b64");
    std::stringstream text;
    text << in.rdbuf();
    public_b64_ = text.str();
    created_ = SingletonEx<Setting>::GetInstance() == nullptr;
    if (created_) SingletonEx<Setting>::CreateInstance();
    SingletonEx<Setting>::GetInstance()->ChangeDocument([&](Json::Value& doc) {
      doc["content"]["server"][name] = public_b64_;
      return 0;
    });
  }
  ~TestRsaKeyPair() {
    if (created_) SingletonEx<Setting>::DestroyInstance();
    if (!dir_.empty()) std::filesystem::remove_all(dir_);
  }
  TestRsaKeyPair(const TestRsaKeyPair&) = delete;
  TestRsaKeyPair& operator=(const TestRsaKeyPair&) = delete;

  bool ok() const { return public_b64_.size() > 100; }
  std::string PrivatePemPath() const { return dir_ + "/private.pem"; }

 private:
  std::string dir_;
  std::string public_b64_;
  bool created_ = false;
};
