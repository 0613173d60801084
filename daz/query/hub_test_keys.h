// A 1024-bit RSA key pair made with the openssl CLI for one test, installed
// as the public key of version 10000 in the engine's settings, so that the
// python3 hub can unwrap what the client wraps. The folder is removed with
// the object, and the key taken out of settings that outlive it.
#pragma once

#include <gtest/gtest.h>

#include "utility/rsa_key_pair_test_util.h"
#include "utility/setting.h"
#include "utility/singleton_ex.h"

class TestHubKeys : public TestRsaKeyPair {
 public:
  TestHubKeys() : TestRsaKeyPair("hub_keys", "shub_rsa_pub_key_10000") {}
  ~TestHubKeys() {
    if (Setting* s = SingletonEx<Setting>::GetInstance()) {
      s->ChangeDocument([](Json::Value& doc) {
        if (doc.isObject() && doc["content"]["server"].isObject())
          doc["content"]["server"].removeMember("shub_rsa_pub_key_10000");
        return 0;
      });
    }
  }
};
