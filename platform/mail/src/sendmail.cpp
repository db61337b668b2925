// A message built with GMime and handed to the system's sendmail interface.
#include <fcntl.h>
#include <gmime/gmime.h>
#include <pwd.h>
#include <unistd.h>

#include <cstdlib>
#include <memory>
#include <mutex>

#include "outgoing.h"
#include "velmora/runtime/process.h"

namespace mapi::detail {
namespace {

void InitMime() {
  static std::once_flag once;
  // call_once makes g_mime_init run a single time, even when several threads build messages.
  std::call_once(once, [] { g_mime_init(); });
}

std::string HostName() {
  char host[256] = {};
  // One byte is held back so the zeroed buffer stays terminated if the name is cut short. A
  // failure or an empty name gives localhost, which becomes the domain of the Message-ID.
  if (gethostname(host, sizeof host - 1) != 0 || !host[0]) return "localhost";
  return host;
}

// Without an originator a receipt goes back to the local user.
std::string LocalUser() {
  // Tried in order: the password entry of the real user, then USER, then root.
  if (const passwd* pw = getpwuid(getuid()); pw && pw->pw_name) return pw->pw_name;
  if (const char* user = std::getenv("USER")) return user;
  return "root";
}

GMimeAddressType AddressType(ULONG recipClass) {
  switch (recipClass) {
    case MAPI_CC: return GMIME_ADDRESS_TYPE_CC;
    case MAPI_BCC: return GMIME_ADDRESS_TYPE_BCC;
    // MAPI_TO and any class not matched above become To.
    default: return GMIME_ADDRESS_TYPE_TO;
  }
}

template <class T>
struct Unref {
  // Lets a GObject reference live in a unique_ptr that drops it with g_object_unref on scope exit,
  // including the early returns in MimeMessage.
  void operator()(T* p) const { g_object_unref(p); }
};
template <class T>
using Ref = std::unique_ptr<T, Unref<T>>;

GMimeObject* TextPart(const std::string& text) {
  GMimeTextPart* part = g_mime_text_part_new_with_subtype("plain");
  g_mime_text_part_set_text(part, text.c_str());
  GMimePart* p = GMIME_PART(part);
  // The encoding is chosen to fit 7-bit transport, so text holding 8-bit UTF-8 bytes is encoded
  // rather than sent raw.
  g_mime_part_set_content_encoding(p, g_mime_part_get_best_content_encoding(p, GMIME_ENCODING_CONSTRAINT_7BIT));
  return GMIME_OBJECT(part);
}

// nullptr when the file cannot be opened.
GMimeObject* FilePart(const Attached& a) {
  GError* error = nullptr;
  GMimeStream* stream = g_mime_stream_fs_open(a.path.c_str(), O_RDONLY, 0, &error);
  if (!stream) {
    if (error) g_error_free(error);
    return nullptr;
  }
  GMimePart* part = g_mime_part_new_with_type("application", "octet-stream");
  Ref<GMimeDataWrapper> content(g_mime_data_wrapper_new_with_stream(stream, GMIME_CONTENT_ENCODING_DEFAULT));
  // The wrapper holds the stream from here on, so the local reference to the stream is dropped.
  // Ref drops the local reference to the wrapper once the part has it.
  g_object_unref(stream);
  g_mime_part_set_content(part, content.get());
  g_mime_part_set_filename(part, a.name.c_str());
  // Attachments are always base64, whatever their contents.
  g_mime_part_set_content_encoding(part, GMIME_CONTENT_ENCODING_BASE64);
  return GMIME_OBJECT(part);
}

}  // namespace

std::string MimeMessage(const Outgoing& m) {
  InitMime();
  // Owned by Ref. top is a borrowed view of the same object, used for the generic header call and
  // for writing out.
  Ref<GMimeMessage> message(g_mime_message_new(TRUE));
  GMimeObject* top = GMIME_OBJECT(message.get());
  if (m.from) g_mime_message_add_mailbox(message.get(), GMIME_ADDRESS_TYPE_FROM, m.from->name.c_str(), m.from->address.c_str());
  for (const Party& p : m.recipients)
    g_mime_message_add_mailbox(message.get(), AddressType(p.recipClass), p.name.c_str(), p.address.c_str());
  if (m.subject) g_mime_message_set_subject(message.get(), m.subject->c_str(), "utf-8");
  GDateTime* now = g_date_time_new_now_local();
  g_mime_message_set_date(message.get(), now);
  g_date_time_unref(now);
  char* id = g_mime_utils_generate_message_id(HostName().c_str());
  g_mime_message_set_message_id(message.get(), id);
  g_free(id);
  // The receipt goes to the originator, formatted as a mailbox string with name and address.
  // Without an originator it goes to the local user name.
  if (m.receipt) {
    std::string to;
    if (m.from) {
      InternetAddress* a = internet_address_mailbox_new(m.from->name.c_str(), m.from->address.c_str());
      char* text = internet_address_to_string(a, nullptr, TRUE);
      to = text;
      g_free(text);
      g_object_unref(a);
    } else {
      to = LocalUser();
    }
    g_mime_object_set_header(top, "Disposition-Notification-To", to.c_str(), "utf-8");
  }

  GMimeObject* body = TextPart(m.text.value_or(""));
  // Without files the text part is the whole body. With files it becomes the first part of a
  // multipart/mixed, followed by each file in order. Each local reference is released once the
  // parent holds the part.
  if (m.files.empty()) {
    g_mime_message_set_mime_part(message.get(), body);
    g_object_unref(body);
  } else {
    GMimeMultipart* mixed = g_mime_multipart_new_with_subtype("mixed");
    g_mime_multipart_add(mixed, body);
    g_object_unref(body);
    for (const Attached& a : m.files) {
      GMimeObject* part = FilePart(a);
      // A file that cannot be opened abandons the whole message. The empty result is what
      // SendThroughSendmail turns into MAPI_E_ATTACHMENT_OPEN_FAILURE.
      if (!part) {
        g_object_unref(mixed);
        return {};
      }
      g_mime_multipart_add(mixed, part);
      g_object_unref(part);
    }
    g_mime_message_set_mime_part(message.get(), GMIME_OBJECT(mixed));
    g_object_unref(mixed);
  }

  Ref<GMimeStream> out(g_mime_stream_mem_new());
  // A failed write also returns an empty string, which the caller treats the same way.
  if (g_mime_object_write_to_stream(top, nullptr, out.get()) < 0) return {};
  GByteArray* bytes = g_mime_stream_mem_get_byte_array(GMIME_STREAM_MEM(out.get()));
  return std::string(reinterpret_cast<const char*>(bytes->data), bytes->len);
}

ULONG SendThroughSendmail(const Outgoing& m) {
  std::string bytes = MimeMessage(m);
  if (bytes.empty()) return MAPI_E_ATTACHMENT_OPEN_FAILURE;
  const char* configured = std::getenv("VELMORA_SENDMAIL");
  // An empty VELMORA_SENDMAIL counts as unset.
  std::string program = configured && *configured ? configured : "/usr/sbin/sendmail";
  rt::RunOptions o;
  o.input = std::move(bytes);
  // The message goes in on standard input. -t takes the recipients from the To, Cc and Bcc
  // headers, and -i stops a line holding a single dot from ending the input.
  rt::ProcessResult r = rt::RunProgram({program, "-t", "-i"}, o);
  // Both checks are needed: a run that exits with 0 but reports an error still fails. The advice
  // below explains that case as sendmail having stopped reading before the message's end.
  if (r.Succeeded() && r.error == 0) return SUCCESS_SUCCESS;
  if (!r.started)
    SetFailureAdvice("No mail program was found: there is no sendmail at " + program +
                     ". Install a mail server that provides sendmail and set it up to send mail, or set "
                     "VELMORA_SENDMAIL to a sendmail program.");
  else
    SetFailureAdvice("sendmail (" + program + ") did not take the message" +
                     (r.signal         ? std::string(" (it was stopped)")
                      : r.exitCode != 0 ? " (status " + std::to_string(r.exitCode) + ")"
                                        : std::string(" (it stopped reading before the message's end)")) +
                     ". Check that this computer's sendmail is set up to send mail.");
  // Whether sendmail did not start, was stopped or refused the message, the result is
  // MAPI_E_FAILURE with the advice set.
  return MAPI_E_FAILURE;
}

}  // namespace mapi::detail
