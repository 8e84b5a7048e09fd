// TSmtpClient: the support e-mail's sending, on libcurl. A message is a subject, body lines and
// files attached in order, from one mailbox to one recipient; it travels as MIME (the text first,
// then one base64 part per file). The session goes to `host` (port 587 when it names none), uses
// STARTTLS when the server offers it, and logs in with the mailbox's account and password.
//
// Connect opens and closes a session to see that the server takes the account; Send runs a whole
// session of its own. Both raise ESmtpError with the library's text on failure.
#pragma once

#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

class ESmtpError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

struct TSmtpMessage {
  std::string FromAddress;
  std::string FromName;
  std::string To;
  std::string Subject;
  std::vector<std::string> Body;         // lines
  std::vector<std::string> Attachments;  // file paths, in order
};

class TSmtpClient {
 public:
  std::string Host;
  std::string UserName;
  std::string Password;
  // What the client is doing ("Conectando", "Enviando", ...).
  std::function<void(const std::string& status)> OnStatus;

  void Connect();
  void Send(const TSmtpMessage& message);
  void Disconnect();

 private:
  std::string Url() const;
  void Status(const std::string& text) const {
    if (OnStatus) OnStatus(text);
  }
};
