// A 1024-bit RSA key pair made with the openssl CLI for one test, installed
// as the public key of version 10000 in the engine's settings, so that the
// python3 hub can unwrap what the client wraps. The folder is removed with
// the object.
#pragma once

#include <gtest/gtest.h>
#include <stdlib.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "utility/setting.h"
#include "utility/singleton_ex.h"

class TestHubKeys {
 public:
  TestHubKeys() {
    char tmpl[] = "/tmp/hub_keys_XXXXXX";
    if (mkdtemp(tmpl) == nullptr) return;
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
      doc["content"]["server"]["shub_rsa_pub_key_10000"] = public_b64_;
      return 0;
    });
  }
  ~TestHubKeys() {
    if (Setting* s = SingletonEx<Setting>::GetInstance()) {
      s->ChangeDocument([](Json::Value& doc) {
        if (doc.isObject() && doc["content"]["server"].isObject())
          doc["content"]["server"].removeMember("shub_rsa_pub_key_10000");
        return 0;
      });
    }
    if (created_) SingletonEx<Setting>::DestroyInstance();
    if (!dir_.empty()) std::filesystem::remove_all(dir_);
  }
  TestHubKeys(const TestHubKeys&) = delete;
  TestHubKeys& operator=(const TestHubKeys&) = delete;

  bool ok() const { return public_b64_.size() > 100; }
  std::string PrivatePemPath() const { return dir_ + "/private.pem"; }

 private:
  std::string dir_;
  std::string public_b64_;
  bool created_ = false;
};
