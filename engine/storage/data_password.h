// TDataPassword: one table password known to a session.
//
// A password is its 8-bit text, the MD5 digest of that text and the cipher key context made from
// the digest. A table of the session keeps a copy that shares the session's key context without
// owning it: the copy takes the context pointer but not its size, and only a password with a size
// frees its context. The session therefore never frees a password before it is destroyed itself.
#pragma once

#include <cstdint>
#include <string>

#include "engine/base/md5.h"

namespace qdb {

class TDataSession;

class TDataPassword {
 public:
  explicit TDataPassword(TDataSession* owner) : FDataSession(owner) {}
  ~TDataPassword();
  TDataPassword(const TDataPassword&) = delete;
  TDataPassword& operator=(const TDataPassword&) = delete;

  // Stores the text, its digest and a new key context made from the 16 digest bytes.
  void Initialize(const std::string& password);
  // The text equals Value, case-sensitively.
  bool ComparePassword(const std::string& value) const;
  // Value decrypted with this key equals this password's digest: a table header holds the digest
  // of its password encrypted with that password's own key, so exactly the right password fits.
  bool CompareDigest(const TMD5Digest& value) const;
  // Takes the text, the digest and the key context of Value, without owning the context.
  void Copy(const TDataPassword& value);

  TDataSession* DataSession() const { return FDataSession; }
  const std::string& Password() const { return FPassword; }
  const TMD5Digest& Digest() const { return FDigest; }
  void* Data() const { return FData; }

 private:
  void FreeData();

  TDataSession* FDataSession;
  std::string FPassword;
  TMD5Digest FDigest;
  void* FData = nullptr;
  int32_t FDataSize = 0;
};

}  // namespace qdb
