// The listener of the three-sample CID: the 20-byte CID computed from three
// samples of a file that the hub could not find by URL, or why it could not
// be computed.
#pragma once

class IThreeCIDEvent {
 public:
  virtual void OnGetCidError(int code) = 0;
  // `cid` points at 20 bytes.
  virtual void OnGetCidSuccess(char* cid) = 0;

 protected:
  ~IThreeCIDEvent() = default;
};
