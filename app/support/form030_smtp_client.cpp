/*
 * Sends mail through libcurl, with a fresh handle for each operation. Session prepares the handle
 * with the account and time limits, Connect uses it to try the login, and Send adds envelope,
 * headers and MIME parts before running it. No session is kept between calls, so Send does not
 * depend on an earlier Connect. Failures leave as ESmtpError.
 */
#include "app/support/form030_smtp_client.h"

#include <curl/curl.h>

#include <QByteArray>
#include <memory>

namespace {

using TCurl = std::unique_ptr<CURL, decltype(&curl_easy_cleanup)>;

// A header value outside plain ASCII goes as UTF-8 in base64.
std::string HeaderText(const std::string& text) {
  // The unsigned type matters: as a signed char, a byte above 0x7F would be negative and never
  // reach 0x80. One such byte encodes the whole value: "Dúvida" becomes
  // "=?UTF-8?B?RMO6dmlkYQ==?=".
  for (unsigned char c : text)
    if (c >= 0x80) {
      return "=?UTF-8?B?" +
             QByteArray::fromStdString(text).toBase64().toStdString() + "?=";
    }
  return text;
}

// The common part of Connect and Send. libcurl copies string options, so url and the client's
// strings need not outlive this call.
TCurl Session(const std::string& url, const TSmtpClient& client) {
  TCurl curl(curl_easy_init(), curl_easy_cleanup);
  if (!curl) throw ESmtpError("Não foi possível iniciar a conexão.");
  curl_easy_setopt(curl.get(), CURLOPT_URL, url.c_str());
  curl_easy_setopt(curl.get(), CURLOPT_PROTOCOLS_STR, "smtp,smtps");
  curl_easy_setopt(curl.get(), CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(curl.get(), CURLOPT_USE_SSL, static_cast<long>(CURLUSESSL_TRY));
  curl_easy_setopt(curl.get(), CURLOPT_USERNAME, client.UserName.c_str());
  curl_easy_setopt(curl.get(), CURLOPT_PASSWORD, client.Password.c_str());
  curl_easy_setopt(curl.get(), CURLOPT_CONNECTTIMEOUT, 20L);
  // Seconds for the whole transfer, attachments included; a send that takes longer fails as a
  // time-out.
  curl_easy_setopt(curl.get(), CURLOPT_TIMEOUT, 120L);
  return curl;
}

void Check(CURLcode code) {
  if (code != CURLE_OK) throw ESmtpError(curl_easy_strerror(code));
}

}  // namespace

std::string TSmtpClient::Url() const {
  if (Host.empty()) throw ESmtpError("O servidor de e-mail não foi configurado.");
  return "smtp://" + Host + (Host.find(':') == std::string::npos ? ":587" : "");
}

void TSmtpClient::Connect() {
  Status("Conectando");
  TCurl curl = Session(Url(), *this);
  // Stops after connecting and logging in, with no mail sent. The handle is released when the
  // method returns, which closes the session.
  curl_easy_setopt(curl.get(), CURLOPT_CONNECT_ONLY, 1L);
  Check(curl_easy_perform(curl.get()));
  Status("Conectado");
}

// Only reports the status: the handles of Connect and Send are local, so nothing is left open
// here.
void TSmtpClient::Disconnect() { Status("Desconectado"); }

void TSmtpClient::Send(const TSmtpMessage& message) {
  TCurl curl = Session(Url(), *this);
  const std::string from = "<" + message.FromAddress + ">";
  curl_easy_setopt(curl.get(), CURLOPT_MAIL_FROM, from.c_str());
  // libcurl does not copy this list, nor the headers and MIME parts below. Their owners must live
  // until curl_easy_perform returns, and being declared after curl they are freed before it.
  std::unique_ptr<curl_slist, decltype(&curl_slist_free_all)> recipients(
      curl_slist_append(nullptr, ("<" + message.To + ">").c_str()), curl_slist_free_all);
  curl_easy_setopt(curl.get(), CURLOPT_MAIL_RCPT, recipients.get());

  curl_slist* raw_headers = nullptr;
  for (const std::string& header :
       {"From: " + HeaderText(message.FromName) + " " + from, "To: <" + message.To + ">",
        "Subject: " + HeaderText(message.Subject)})
    raw_headers = curl_slist_append(raw_headers, header.c_str());
  // Ownership is taken after the loop, once the head of the finished list is known.
  std::unique_ptr<curl_slist, decltype(&curl_slist_free_all)> headers(raw_headers,
                                                                      curl_slist_free_all);
  curl_easy_setopt(curl.get(), CURLOPT_HTTPHEADER, headers.get());

  std::unique_ptr<curl_mime, decltype(&curl_mime_free)> mime(curl_mime_init(curl.get()),
                                                             curl_mime_free);
  std::string body;
  for (const std::string& line : message.Body) body += line + "\r\n";
  curl_mimepart* text = curl_mime_addpart(mime.get());
  // The text is copied into the part, its length given explicitly.
  curl_mime_data(text, body.c_str(), body.size());
  curl_mime_type(text, "text/plain; charset=UTF-8");
  curl_mime_encoder(text, "quoted-printable");
  for (const std::string& file : message.Attachments) {
    curl_mimepart* part = curl_mime_addpart(mime.get());
    // An unreadable file is noticed here, before anything goes to the server; the content itself
    // is read during the transfer.
    if (curl_mime_filedata(part, file.c_str()) != CURLE_OK)
      throw ESmtpError("Não foi possível ler o anexo " + file);
    curl_mime_encoder(part, "base64");
  }
  curl_easy_setopt(curl.get(), CURLOPT_MIMEPOST, mime.get());
  Status("Enviando");
  Check(curl_easy_perform(curl.get()));
  Status("Enviado");
}
