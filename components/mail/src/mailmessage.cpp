// The mail message class: filling the message and handing it to Simple MAPI.
#include "velmora/mail/mailmessage.h"

#include <algorithm>
#include <filesystem>
#include <vector>

#include "velmora/runtime/paths.h"
#include "velmora/runtime/system.h"
#include "velmora/runtime/text.h"
#include "velmora/runtime/threads.h"
#include "velmora/win/version.h"

namespace mail {
namespace {

// Builds one outgoing message in three queues (FROM, RECIPIENTS, ATTACHMENTS) and a few shared
// texts, then hands it to Simple MAPI. Create keeps the window handle and calls Reset, which
// destroys the old state and allocates empty queues; the Add, Set and Clear operations then edit
// that state, clipping each text. Send copies at most 50 recipients and 10 files into MAPI
// descriptors that point straight into the object's texts, so those texts must stay unchanged
// until MAPISendMail returns. Destroy, which the destructor also runs, clears the recipient and
// attachment entries and drops every queue and text.
TextRef NewText(std::string_view text) { return std::make_shared<std::string>(text); }

// A NUL-terminated copy of at most `max` characters, as the fixed buffers
// of the MAPI calls hold them.
std::string Buffer(std::string_view text, size_t max) {
  // Cut to `max` first, then at the first NUL, so "ab\0cd" gives "ab", as a C buffer would read
  // it.
  std::string s(text.substr(0, std::min(text.size(), max)));
  if (size_t nul = s.find('\0'); nul != std::string::npos) s.resize(nul);
  return s;
}

// A null text gives a null pointer, so MAPI sees an absent field rather than an empty string; a
// non-null pointer aliases the shared text.
char* Chars(const TextRef& text) { return text ? text->data() : nullptr; }

}  // namespace

// Calls the class's own Destroy directly, not through the slot table; while the base part is being
// destroyed, a derived override could not run anyway.
MailMessage::~MailMessage() { MailMessage::Destroy(); }

// The result is the parent window passed to every MAPI call for its dialogs.
mapi::ULONG_PTR MailMessage::UiParam() const {
  if (TARGETHANDLE != 0) return TARGETHANDLE;
  return reinterpret_cast<mapi::ULONG_PTR>(win::GetDesktopWindow());
}

// Without a handle, TARGETHANDLE keeps its earlier value, so a later Create does not lose the
// window.
void MailMessage::Create(std::optional<uint32_t> window) {
  if (window) TARGETHANDLE = *window;
  Reset();
}

void MailMessage::Destroy() {
  // Entries are cleared only while both queues exist; a second Destroy finds them null and only
  // resets references that are already empty.
  if (RECIPIENTS && ATTACHMENTS) ClearQueues();
  FROM.reset();
  SUBJECT.reset();
  RECIPIENTS.reset();
  TONAME.reset();
  USERNAME.reset();
  USERPASSWORD.reset();
  MESSAGETEXT.reset();
  ATTACHMENTS.reset();
}

void MailMessage::Reset() {
  // Destroy runs first so the old queues and texts are released before new ones replace them.
  // SUBJECT and MESSAGETEXT stay null until set, and Send passes them as null pointers. USERNAME
  // and USERPASSWORD become 200 NUL characters each.
  Destroy();
  FROM = std::make_unique<rt::Queue<RecipientEntry>>();
  SUBJECT.reset();
  RECIPIENTS = std::make_unique<rt::Queue<RecipientEntry>>();
  TONAME.reset();
  USERNAME = NewText(std::string(200, '\0'));
  USERPASSWORD = NewText(std::string(200, '\0'));
  MESSAGETEXT.reset();
  ATTACHMENTS = std::make_unique<rt::Queue<AttachmentEntry>>();
}

void MailMessage::AddRecipient(std::string_view name, std::string_view address, rt::Byte type) {
  if (!RECIPIENTS) return;
  // The address is cut to 200 characters before clipping, while the name is not cut. An empty
  // clipped name takes the address, so name "  " with address "a@b" shows as "a@b".
  const std::string addr = rt::Clip(address.substr(0, std::min<size_t>(address.size(), 200)));
  const std::string clippedName = rt::Clip(name);
  RecipientEntry& e = RECIPIENTS->Buffer();
  e.NAME = NewText(clippedName.empty() ? addr : clippedName);
  e.ADDR = NewText(addr);
  e.TYPE = type;
  RECIPIENTS->Add();
}

// TYPE holds the MAPI recipient class itself, and FillRecipDesc passes it on unchanged as
// ulRecipClass.
void MailMessage::AddTo(std::string_view name, std::string_view address) { AddRecipient(name, address, mapi::MAPI_TO); }
void MailMessage::AddCc(std::string_view name, std::string_view address) { AddRecipient(name, address, mapi::MAPI_CC); }
void MailMessage::AddBcc(std::string_view name, std::string_view address) { AddRecipient(name, address, mapi::MAPI_BCC); }

// Each call replaces the previous shared text, not appending to it.
void MailMessage::SetSubject(std::string_view text) { SUBJECT = NewText(rt::Clip(text)); }
void MailMessage::SetMessageText(std::string_view text) { MESSAGETEXT = NewText(rt::Clip(text)); }

void MailMessage::AddAttachment(std::string_view fileName) {
  // Host paths have no short form: the long form is the name itself.
  const std::string path = rt::Clip(fileName.substr(0, std::min<size_t>(fileName.size(), 516)));
  // Using the error-code overload keeps exists from throwing; a path that cannot be checked counts
  // as missing.
  std::error_code ec;
  // Existence is checked on the host form of the path, while the entry keeps the path as given.
  if (path.empty() || !std::filesystem::exists(rt::HostPath(path), ec)) {
    rt::Message("MS-Mail: Email attachment file " + rt::ShownPath(path) + " not found!", "Error", rt::kIconNone,
                rt::kButtonOk);
    return;
  }
  // The short name is what follows the last backslash or slash, capped at 256 characters:
  // "C:\docs\a.txt" gives "a.txt", and a name with no separator is kept whole.
  const size_t folderEnd = path.find_last_of("\\/");
  std::string shortName = folderEnd == std::string::npos ? path : path.substr(folderEnd + 1);
  shortName.resize(std::min<size_t>(shortName.size(), 256));
  if (!ATTACHMENTS) return;
  AttachmentEntry& e = ATTACHMENTS->Buffer();
  e.FILENAME = NewText(path);
  e.FILESHORTNAME = NewText(rt::Clip(shortName));
  // FILETYPE stays 0 and FILECOPYNAME null; FillFileDesc reads neither of them.
  e.FILETYPE = 0;
  e.FILECOPYNAME.reset();
  ATTACHMENTS->Add();
}

void MailMessage::ClearQueues() {
  ClearToRecipients();
  ClearCcRecipients();
  ClearBccRecipients();
  ClearAttachments();
}

void MailMessage::ClearRecipients(rt::Byte type) {
  if (!RECIPIENTS) return;
  // Counting down means a Delete only shifts entries already visited: deleting entry 2 of 3 moves
  // entry 3 to position 2, which was checked first.
  for (long i = RECIPIENTS->Count(); i >= 1; --i) {
    RECIPIENTS->Get(i);
    if (RECIPIENTS->Buffer().TYPE != type) continue;
    RECIPIENTS->Buffer().NAME.reset();
    RECIPIENTS->Buffer().ADDR.reset();
    RECIPIENTS->Delete();
  }
  RECIPIENTS->ClearBuffer();
}

void MailMessage::ClearToRecipients() { ClearRecipients(mapi::MAPI_TO); }
void MailMessage::ClearCcRecipients() { ClearRecipients(mapi::MAPI_CC); }
void MailMessage::ClearBccRecipients() { ClearRecipients(mapi::MAPI_BCC); }

void MailMessage::ClearAttachments() {
  if (!ATTACHMENTS) return;
  ATTACHMENTS->Free();
  ATTACHMENTS->ClearBuffer();
}

ULONG MailMessage::Logon(std::string_view profile, std::string_view password) {
  // Profile and password are cut to 100 characters and at any NUL before being passed as C
  // strings.
  const std::string p = Buffer(profile, 100), w = Buffer(password, 100);
  mapi::LHANDLE session = 0;
  // MAPI_LOGON_UI lets the mail system ask for missing logon data; MAPI_NEW_SESSION requests a
  // session of its own instead of sharing one.
  ULONG result = mapi::MAPILogon(UiParam(), p.c_str(), w.c_str(), mapi::MAPI_LOGON_UI | mapi::MAPI_NEW_SESSION, 0,
                                 &session);
  // The handle is narrowed to 32 bits to fit SESSIONHANDLE; a failed logon stores 0.
  SESSIONHANDLE = result == mapi::SUCCESS_SUCCESS ? static_cast<uint32_t>(session) : 0;
  return result;
}

ULONG MailMessage::Logoff() { return mapi::MAPILogoff(SESSIONHANDLE, UiParam(), 0, 0); }

void MailMessage::FillRecipDesc(mapi::MapiRecipDesc& d, int source) {
  // Source 0 reads FROM's buffer and any other value reads RECIPIENTS'. The caller must have
  // fetched the entry with Get beforehand, and the chosen queue must exist.
  const RecipientEntry& e = source == 0 ? FROM->Buffer() : RECIPIENTS->Buffer();
  d.ulReserved = 0;
  d.ulRecipClass = e.TYPE;
  // The descriptor borrows the entry's texts, so they must stay unchanged until the MAPI call
  // returns.
  d.lpszName = Chars(e.NAME);
  d.lpszAddress = Chars(e.ADDR);
  d.ulEIDSize = 0;
  d.lpEntryID = nullptr;
}

void MailMessage::FillFileDesc(mapi::MapiFileDesc& d) {
  const AttachmentEntry& e = ATTACHMENTS->Buffer();
  d.ulReserved = 0;
  d.flFlags = 0;
  d.nPosition = ~0u;  // -1: not placed in the note text
  d.lpszPathName = Chars(e.FILENAME);
  d.lpszFileName = Chars(e.FILESHORTNAME);
  d.lpFileType = nullptr;  // FILETYPE 0: no type
}

ULONG MailMessage::Send(rt::Byte showDialog, rt::Byte receipt) {
  // Without its queues there is no message to send.
  if (!FROM || !RECIPIENTS || !ATTACHMENTS) return mapi::MAPI_E_FAILURE;

  // Zero-initialized so every field not set below stays null or 0; with no FROM entry,
  // lpOriginator stays null.
  mapi::MapiRecipDesc originator{};
  mapi::MapiMessage message{};
  if (FROM->Count() > 0) {
    FROM->Get(1);
    FillRecipDesc(originator, 0);
    message.lpOriginator = &originator;
  }
  // The descriptor arrays are fixed at 50 and 10 entries. Further entries are left out without an
  // error, so 60 recipients send only the first 50.
  std::vector<mapi::MapiRecipDesc> recips(kMaxRecipients);
  ULONG recipCount = 0;
  for (long i = 1; i <= RECIPIENTS->Count() && recipCount < kMaxRecipients; ++i) {
    RECIPIENTS->Get(i);
    FillRecipDesc(recips[recipCount++], 1);
  }
  std::vector<mapi::MapiFileDesc> files(kMaxFiles);
  ULONG fileCount = 0;
  for (long i = 1; i <= ATTACHMENTS->Count() && fileCount < kMaxFiles; ++i) {
    ATTACHMENTS->Get(i);
    FillFileDesc(files[fileCount++]);
  }
  message.lpszSubject = Chars(SUBJECT);
  message.lpszNoteText = Chars(MESSAGETEXT);
  // Only a receipt of exactly 1 asks for a read receipt; any other value asks for none.
  message.flFlags = receipt == 1 ? mapi::FLAGS{mapi::MAPI_RECEIPT_REQUESTED} : 0u;
  message.nRecipCount = recipCount;
  message.lpRecips = recips.data();
  message.nFileCount = fileCount;
  message.lpFiles = files.data();
  // MAPI_LOGON_UI is always set because session 0 is passed below, so the mail system may need to
  // log on.
  const mapi::FLAGS flags = mapi::MAPI_LOGON_UI | (showDialog != 0 ? mapi::FLAGS{mapi::MAPI_DIALOG} : 0u);

  struct {
    win::OSVERSIONINFOA info;
    uint8_t extended[8] = {};  // the extended structure's further fields
  } version;
  // The size field tells GetVersionExA which form of the structure is passed; the 8 spare bytes
  // give room for the longer form.
  version.info.dwOSVersionInfoSize = 156;
  mapi::ULONG_PTR ui = UiParam();
  // When the system reports version 4.10, no parent window is passed.
  if (win::GetVersionExA(&version.info) && version.info.dwMajorVersion == 4 && version.info.dwMinorVersion == 10)
    ui = 0;

  // The hand-over blocks until the user is done with the mail system.
  const bool held = rt::HoldsThreadLock();
  // Only a lock this thread holds is released, and it is taken back before AfterSend runs,
  // whatever the result.
  if (held) rt::UnlockThread();
  ULONG result = mapi::MAPISendMail(0, ui, &message, flags, 0);
  if (held) rt::LockThread();
  // AfterSend runs only on SUCCESS_SUCCESS; a user abort or any failure skips it.
  if (result == mapi::SUCCESS_SUCCESS) AfterSend();
  return result;
}

ULONG MailMessage::AddressBook(std::string_view caption, RecipientList& list) {
  const std::string title = Buffer(caption, 100);
  ULONG count = 0;
  mapi::MapiRecipDesc* chosen = nullptr;
  // No recipients are passed in, so the address book opens empty, and the entries already in
  // `list` are not shown to it.
  ULONG result = mapi::MAPIAddress(SESSIONHANDLE, UiParam(), title.c_str(), 4, "", 0, nullptr, mapi::MAPI_LOGON_UI,
                                   0, &count, &chosen);
  // The chosen recipients' buffer is released on every path.
  struct Release {
    // Holds a reference to `chosen`, so whatever MAPIAddress stored there is freed on each of the
    // three returns below.
    mapi::MapiRecipDesc*& p;
    ~Release() {
      if (p) mapi::MAPIFreeBuffer(p);
    }
  } release{chosen};
  if (result != mapi::SUCCESS_SUCCESS) return result;
  // A success with nothing chosen leaves `list` unchanged.
  if (count == 0 || !chosen) return mapi::SUCCESS_SUCCESS;

  static constexpr const char* kTypes[] = {"ORIG", "TO", "CC", "BCC"};
  std::string type;
  for (ULONG i = 0; i < count; ++i) {
    const mapi::MapiRecipDesc& d = chosen[i];
    // The recipient class indexes kTypes, so class 2 gives "CC"; a class above MAPI_BCC is not
    // looked up.
    if (d.ulRecipClass <= mapi::MAPI_BCC) type = kTypes[d.ulRecipClass];
    RecipientListEntry& e = list.Buffer();
    e.NAME = rt::Clip(d.lpszName ? d.lpszName : "");
    e.ADDR = rt::Clip(d.lpszAddress ? d.lpszAddress : "");
    e.TYPE = type;
    // A copy of the filled row is kept because the key lookup below works through the same buffer,
    // and the row to add is restored from the copy.
    const RecipientListEntry wanted = e;
    list.GetByKey(&RecipientListEntry::NAME, &RecipientListEntry::ADDR, &RecipientListEntry::TYPE);
    // ErrorCode 0 means a row with the same name, address and type is already in `list`, so the
    // recipient is not added a second time.
    if (rt::ErrorCode() == 0) continue;
    list.Buffer() = wanted;
    list.Add();
  }
  return mapi::SUCCESS_SUCCESS;
}

void MailMessage::ContactList(std::string_view, RecipientList&) {}

std::string MailMessage::MapiErrorText(ULONG code) {
  // Indexed by the MAPI result code.
  static constexpr const char* kTexts[] = {
      "",                                   // 0
      "MS-Mail: User Abort",                // 1
      "MS-Mail: Failure",                   // 2
      "MS-Mail: Login Failure",             // 3
      "MS-Mail: Disk Full",                 // 4
      "MS-Mail: Insufficient Memory",       // 5
      "MS-Mail: Access Denied",             // 6
      nullptr,                              // 7
      "MS-Mail: Too Many MAPI Sessions",    // 8
      "MS-Mail: Too Many Files",            // 9
      "MS-Mail: Too Many Recipients",       // 10
      "MS-Mail: Attachment Not Found",      // 11
      "MS-Mail: Attachment Open Failure",   // 12
      "MS-Mail: Attachment Write Failure",  // 13
      "MS-Mail: Unknown Recipient",         // 14
      "MS-Mail: Bad Recipient",             // 15
      "MS-Mail: No Messages",               // 16
      "MS-Mail: Invalid Message",           // 17
      "MS-Mail: Text Too Large",            // 18
      "MS-Mail: Invalid Session",           // 19
      "MS-Mail: Type Not Supported",        // 20
      "MS-Mail: Ambig Recipient",           // 21
      "MS-Mail: Message In Use",            // 22
      "MS-Mail: Network Failure",           // 23
      "MS-Mail: Invalid Editfields",        // 24
      "MS-Mail: Invalid Recipients",        // 25
      "MS-Mail: Feature Not Supported",     // 26
  };
  std::string text;
  // Codes past the table, and code 7, which has no text, get their number instead: code 30 gives
  // "MS-Mail: Unknown MAPI error 30". Code 0 gives an empty text.
  if (code < std::size(kTexts) && kTexts[code]) text = kTexts[code];
  else text = "MS-Mail: Unknown MAPI error " + std::to_string(code);
  // The text is capped at 255 characters.
  text.resize(std::min<size_t>(text.size(), 255));
  return text;
}

std::string MailMessage::FailureText(ULONG code) {
  std::string text = MapiErrorText(code);
  // Only MAPI_E_FAILURE gets advice added; every other code returns the table text alone.
  if (code != mapi::MAPI_E_FAILURE) return text;
  std::string advice = mapi::FailureAdvice();
  if (advice.empty())
    advice = "No mail program took the message. Install a mail program and make it the desktop's default mail "
             "client (xdg-email hands the message to it), or set up this computer's sendmail to send mail.";
  // The two parts are joined by "||", and the advice is converted from UTF-8 into the runtime's
  // text.
  return text + "||" + rt::FromUtf8(advice);
}

void MailMessage::AfterSend() {}

}  // namespace mail
