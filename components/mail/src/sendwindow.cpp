// The "Send Message" window.
#include "velmora/mail/sendwindow.h"

#include <algorithm>
#include <mutex>

#include "velmora/ui/backend.h"
#include "velmora/ui/dialogs.h"
#include "velmora/ui/events.h"
#include "velmora/ui/keys.h"
#include "velmora/ui/queue_rows.h"

namespace mail {
namespace {

// Runs the "Send Message" window over a MailMessage. Setup copies the object's subject, note text,
// attachments and recipients into the window's own variables and queues. SendMessage writes them
// back through Reset and the Add and Set operations, then calls Send. Recipients are edited in
// place: three edit controls are laid over the open row, and mode_ records whether that row is
// being inserted or changed. Up to seven hidden attachment buttons show the first entries of
// attachments_ in order. DispatchEvent highlights the control that each field event concerns
// before the base dispatch runs.
constexpr long kLightYellow = 255 | (255 << 8) | (128 << 16);
constexpr long kCyan = 0 | (255 << 8) | (255 << 16);
constexpr long kYellow = 255 | (255 << 8);

// The attachment buttons by their use names: the k-th button is always
// found by its own name, never by counting past the seventh.
constexpr const char* kAttachUse[kMaxShownAttachments] = {"?ATTACH1", "?ATTACH2", "?ATTACH3", "?ATTACH4",
                                                          "?ATTACH5", "?ATTACH6", "?ATTACH7"};

ui::ControlDesc Control(ui::ControlType type, std::string use, int number, int x, int y, int w, int h,
                        std::string text = {}, std::string tip = {}, std::string icon = {}) {
  ui::ControlDesc d;
  d.type = type;
  d.use = std::move(use);
  d.number = number;
  d.x = x, d.y = y, d.width = w, d.height = h;
  d.text = std::move(text);
  d.tip = std::move(tip);
  d.icon = std::move(icon);
  return d;
}

// The mail component's picture folder is registered once per process, however many windows open,
// before any window description is loaded.
void UseOwnPictures() {
  static std::once_flag once;
  std::call_once(once, [] { ui::AddResourceFolder(VELMORA_MAIL_RESOURCES); });
}

// Only entry-like controls get the highlight: entries, checks, combos, spins, texts, radios and
// drop lists, plus a list only when its Drop is above 0. Every other type returns false.
bool Highlighted(ui::Window& w, int control) {
  switch (static_cast<ui::ControlType>(w.GetLong(control, ui::Prop::Type))) {
    case ui::ControlType::Entry: case ui::ControlType::Check: case ui::ControlType::Combo:
    case ui::ControlType::Spin: case ui::ControlType::Text: case ui::ControlType::Radio:
    case ui::ControlType::DropList: case ui::ControlType::DropCombo:
      return true;
    case ui::ControlType::List: return w.GetLong(control, ui::Prop::Drop) > 0;
    default: return false;
  }
}

// Turns a MAPI recipient class into the list's type text. SendMessage later skips "ORIG" and the
// empty text that any class above 3 gives.
const char* TypeText(int recipClass) {
  switch (recipClass) {
    case 0: return "ORIG";
    case 1: return "TO";
    case 2: return "CC";
    case 3: return "BCC";
    default: return "";
  }
}

}  // namespace

// Prompts are given the size of their text.
ui::WindowDesc SendMessageWindowDesc() {
  using ui::ControlType;
  ui::WindowDesc d;
  d.caption = "Send Message";
  d.width = 529;
  d.height = 308;
  d.font = {"MS Sans Serif", 8, 0, -1};
  d.controls.push_back(Control(ControlType::Button, "?EMAILLOOKUPFILES", kEmailLookupFiles, 18, 4, 56, 38,
                               "Attachments", "Select files to send with email.  A maxium of 7 can be sent",
                               "FILE.ICO"));
  d.controls.push_back(Control(ControlType::Prompt, "?PROMPT2", kPrompt2, 94, 6, 14, 10, "To:"));
  d.controls.push_back(Control(ControlType::Panel, "?PANEL1", kPanel1, 94, 98, 430, 2));
  // The seven attachment buttons stack down the left side at these heights. Each starts hidden
  // until ShowAttachment reveals it, and each alerts the right mouse button, which OnFieldEvent
  // turns into the remove popup.
  const int ys[kMaxShownAttachments] = {51, 88, 125, 162, 199, 236, 272};
  for (int k = 0; k < kMaxShownAttachments; ++k) {
    ui::ControlDesc b = Control(ControlType::Button, kAttachUse[k], kAttach1 + k, 6, ys[k], 78, k < 5 ? 38 : 37,
                                "Attachment " + std::to_string(k + 1), {}, "CLIP07.ICO");
    b.hidden = true;
    b.alerts = {ui::key::MouseRight};
    d.controls.push_back(b);
  }
  d.controls.push_back(Control(ControlType::Button, "?MAPITOBUTTON", kMapiToButton, 111, 68, 65, 24, "&Address Book",
                               "Select the recipients for this message from your email system.", "TO2.ICO"));
  d.controls.push_back(Control(ControlType::Button, "?LOOKUPTO", kLookupTo, 183, 68, 59, 24, "&Contact List",
                               "Select the recipients for this message from your contacts.", "TO2.ICO"));
  d.controls.push_back(Control(ControlType::Button, "?INSERT", kInsert, 443, 68, 25, 24, {}, "Add a new Recipient",
                               "NEW1.ICO"));
  d.controls.push_back(Control(ControlType::Button, "?CHANGE", kChange, 472, 68, 25, 24, {},
                               "Edit the Highlighted Recipient", "EDIT1.ICO"));
  d.controls.push_back(Control(ControlType::Button, "?DELETE", kDelete, 501, 68, 25, 24, {},
                               "Delete the Highlighted recipient", "DELETE1.ICO"));
  ui::ControlDesc list = Control(ControlType::List, "?EMAILTO", kEmailTo, 111, 7, 414, 57);
  // There are three columns: name 135 wide, address 136, type 20. BeginEdit places the edit
  // controls using the same widths.
  list.format = "135L(2)|M~Name~136L(2)|M~Address~20L(2)|M~Type~";
  // These keys reach OnFieldEvent as AlertKey events on the list, which passes them to EditKey.
  list.alerts = {ui::key::Insert, ui::key::Enter, ui::key::Delete, ui::key::MouseLeft2};
  d.controls.push_back(list);
  d.controls.push_back(Control(ControlType::Prompt, "?EMAILSUBJECT:PROMPT", kEmailSubjectPrompt, 94, 104, 34, 10,
                               "&Subject:"));
  d.controls.push_back(Control(ControlType::Entry, "?EMAILSUBJECT", kEmailSubject, 130, 104, 392, 10, {},
                               "The subject of the email"));
  d.controls.push_back(Control(ControlType::Text, "?EMAILMESSAGETEXT", kEmailMessageText, 94, 119, 428, 161, {},
                               "The email message text"));
  d.controls.push_back(Control(ControlType::Button, "?EMAILSEND", kEmailSend, 420, 285, 50, 18, "   &Send",
                               "Send email now", "SEND2.ICO"));
  d.controls.push_back(Control(ControlType::Button, "?EXIT", kExit, 474, 285, 50, 18, "&Close", "Close this window",
                               "exit5.ico"));
  return d;
}

// rows_ shows recipients_ in the list through each entry's NAME, ADDR and TYPE.
SendMessageWindow::SendMessageWindow(MailMessage& message, rt::Byte showDialog, rt::Byte receipt)
    : ProcedureWindow("SendMessage"),
      message_(message),
      showDialog_(showDialog),
      receipt_(receipt),
      rows_(recipients_, &RecipientListEntry::NAME, &RecipientListEntry::ADDR, &RecipientListEntry::TYPE) {}

int SendMessageWindow::Setup() {
  UseOwnPictures();
  // The base setup runs first, then the description is loaded and the rows and variables are bound
  // before Open.
  ProcedureWindow::Setup();
  Load(SendMessageWindowDesc());
  ui::Window& w = Win();
  w.SetRows(kEmailTo, &rows_);
  w.Bind(kEmailSubject, ui::UseVar::Of(subject_));
  w.Bind(kEmailMessageText, ui::UseVar::Of(text_));
  Open();

  // 1. subject and note text of the object
  subject_ = message_.SUBJECT ? *message_.SUBJECT : std::string();
  text_ = message_.MESSAGETEXT ? *message_.MESSAGETEXT : std::string();
  // 2. its attachments
  if (message_.ATTACHMENTS)
    for (long i = 1; i <= message_.ATTACHMENTS->Count(); ++i) {
      const AttachmentEntry& e = message_.ATTACHMENTS->At(i);
      // Only entries with a file name are copied. Past the seventh, entries still enter
      // attachments_ but get no button.
      if (e.FILENAME) AddAttachment(*e.FILENAME);
    }
  // 3. its recipients
  if (message_.RECIPIENTS)
    for (long i = 1; i <= message_.RECIPIENTS->Count(); ++i) {
      const RecipientEntry& e = message_.RECIPIENTS->At(i);
      // A null text becomes an empty cell.
      recipients_->NAME = e.NAME ? *e.NAME : std::string();
      recipients_->ADDR = e.ADDR ? *e.ADDR : std::string();
      recipients_->TYPE = TypeText(e.TYPE);
      recipients_.Add();
    }
  // 4. the edit controls over the list's columns
  const std::string font = w.Get(kEmailTo, ui::Prop::FontName);
  // The edit controls take the list's font and size so they match the cells they cover; an empty
  // font name or a size of 0 leaves their own.
  const long size = w.GetLong(kEmailTo, ui::Prop::FontSize);
  const int edits[] = {kEditName, kEditAddress, kEditType};
  w.CreateControl(ui::ControlType::Entry, kEditName);
  w.CreateControl(ui::ControlType::Entry, kEditAddress);
  w.CreateControl(ui::ControlType::DropList, kEditType);
  // Name and address take at most 100 characters, which fits the 101-byte fields they are bound
  // to.
  w.Set(kEditName, ui::Prop::Picture, "@s100");
  w.Set(kEditAddress, ui::Prop::Picture, "@s100");
  // The type can be chosen only from TO, CC and BCC, never ORIG.
  w.Set(kEditType, ui::Prop::From, "TO|CC|BCC");
  w.Set(kEditType, ui::Prop::Format, "20L@s10@");
  w.Set(kEditType, ui::Prop::Drop, 5L);
  w.Bind(kEditName, ui::UseVar::Of(recipients_->NAME));
  w.Bind(kEditAddress, ui::UseVar::Of(recipients_->ADDR));
  w.Bind(kEditType, ui::UseVar::Of(recipients_->TYPE));
  // Each edit control alerts Enter, Tab, Esc, Ctrl+Enter and Shift+Tab, and OnFieldEvent passes
  // those keys to EditFieldKey.
  for (int e : edits) {
    if (!font.empty()) w.Set(e, ui::Prop::FontName, font);
    if (size > 0) w.Set(e, ui::Prop::FontSize, size);
    for (int k : {ui::key::Enter, ui::key::Tab, ui::key::Esc, ui::key::Ctrl | ui::key::Enter,
                  ui::key::Shift | ui::key::Tab})
      w.Alert(e, k);
  }
  // Esc on the window itself (control 0) reaches OnFieldEvent, which cancels an open row or else
  // closes the window.
  w.Alert(0, ui::key::Esc);
  w.Display();
  return cl::kBenign;
}

// ---- highlighting: the control an event concerns shows a light background

void SendMessageWindow::Highlight(int control) {
  ui::Window& w = Win();
  // Repeated events on the same control change nothing.
  if (control == lastControl_) return;
  // The previous control gets its colour back only if this method changed it and that control
  // still exists.
  if (highlighted_ && w.Exists(lastControl_)) w.Set(lastControl_, ui::Prop::Color, savedColor_);
  highlighted_ = false;
  lastControl_ = control;
  if (!Highlighted(w, control)) return;
  savedColor_ = w.GetLong(control, ui::Prop::Color);
  // An unset colour is saved as -1 and set back as -1 when the highlight moves on.
  if (w.Get(control, ui::Prop::Color).empty()) savedColor_ = -1;
  // On a yellow window the highlight is cyan, otherwise light yellow, so it stays visible against
  // the background.
  w.Set(control, ui::Prop::Color, w.GetLong(0, ui::Prop::Color) == kYellow ? kCyan : kLightYellow);
  highlighted_ = true;
}

int SendMessageWindow::DispatchEvent() {
  ui::Window& w = Win();
  // Field 0 is the window itself and is never highlighted.
  if (ui::IsFieldEvent(w.EventNo()) && w.Field() != 0) Highlight(w.Field());
  return ProcedureWindow::DispatchEvent();
}

// ---- buttons

int SendMessageWindow::OnAccepted() {
  ui::Window& w = Win();
  const int control = w.Field();
  switch (control) {
    case kMapiToButton: OpenAddressBook(); break;
    case kLookupTo:
      // ContactList is slot 6, so a derived MailMessage may fill recipients_ here; the base does
      // nothing.
      message_.ContactList("Test Address Book", recipients_);
      w.Display(kEmailTo);
      w.Select(kEmailTo);
      break;
    // The toolbar's Insert, Change and Delete post the matching key to the list, so they take the
    // same path through EditKey as the keyboard.
    case kInsert: w.Post(ui::ev::AlertKey, kEmailTo, ui::key::Insert); break;
    case kChange: w.Post(ui::ev::AlertKey, kEmailTo, ui::key::Enter); break;
    case kDelete:
      w.Post(ui::ev::AlertKey, kEmailTo, ui::key::Delete);
      w.Select(kEmailTo);
      break;
    case kEmailLookupFiles: ChooseAttachments(); break;
    case kEmailSend: SendMessage(); break;
    case kExit: w.Post(ui::ev::CloseWindow); break;
    default:
      // Pressing an attachment button only returns focus to the note text; removing a file needs
      // the right mouse button.
      if (control >= kAttach1 && control <= kAttach7) w.Select(kEmailMessageText);
      break;
  }
  return cl::kBenign;
}

void SendMessageWindow::OpenAddressBook() {
  ui::Window& w = Win();
  const ULONG result = message_.AddressBook("Test Address Book", recipients_);
  // A user abort is not reported; any other failure shows its MAPI text.
  if (result != mapi::SUCCESS_SUCCESS && result != mapi::MAPI_USER_ABORT)
    ui::Message(message_.MapiErrorText(result), "Error", ui::icon::None, ui::button::Ok);
  w.Display(kEmailTo);
  w.Select(kEmailTo);
}

// ---- attachments

void SendMessageWindow::AddAttachment(const std::string& path) {
  // attachments_ keeps every path, while ShowAttachment gives a button only to the first seven.
  attachments_->EMAILATTACHMENTS = path;
  attachments_.Add();
  ShowAttachment(path);
}

void SendMessageWindow::ShowAttachment(const std::string& path) {
  if (shown_ >= kMaxShownAttachments) return;
  ui::Window& w = Win();
  // The button is found by its use name, so the k-th shown button always belongs to the k-th
  // attachment.
  const int button = w.Number(kAttachUse[shown_]);
  ++shown_;
  const std::string lower = rt::Lower(rt::Clip(path));
  std::string text = lower;
  // Paths of 16 or more characters show only the file name, cut to 17 characters plus "..." when
  // it is longer than 16: "c:\data\quarterlyreport.xlsx" shows "quarterlyreport.x...". The tip
  // keeps the whole lower-cased path.
  if (lower.size() >= 16) {
    const size_t sep = lower.find_last_of("\\/");
    text = sep == std::string::npos ? lower : lower.substr(sep + 1);
    if (text.size() > 16) text = text.substr(0, 17) + "...";
  }
  w.Set(button, ui::Prop::Tip, lower);
  w.Set(button, ui::Prop::Text, text);
  w.Unhide(button);
}

void SendMessageWindow::RemoveAttachment(int k) {
  ui::Window& w = Win();
  // k counts from 1 and must name a button that is shown.
  if (k < 1 || k > shown_) return;
  attachments_.Get(k);
  // The entry is deleted only when Get found it.
  if (rt::ErrorCode() == 0) attachments_.Delete();
  // Each later button takes the text and tip of the one after it, and then the last shown button
  // is hidden: removing 2 of 4 moves 3 to 2 and 4 to 3, then hides 4.
  for (int j = k; j < shown_; ++j) {
    const int to = w.Number(kAttachUse[j - 1]), from = w.Number(kAttachUse[j]);
    w.Set(to, ui::Prop::Text, w.Get(from, ui::Prop::Text));
    w.Set(to, ui::Prop::Tip, w.Get(from, ui::Prop::Tip));
  }
  w.Hide(w.Number(kAttachUse[shown_ - 1]));
  --shown_;
  w.Select(kEmailMessageText);
}

void SendMessageWindow::ChooseAttachments() {
  ui::Window& w = Win();
  // The window's limit is seven files, below the kMaxFiles of 10 that Send would pass.
  if (attachments_.Count() >= kMaxShownAttachments) {
    ui::Message("Unable to attach any more files at this time the max of 7 has been reached.", "Note..",
                ui::icon::Information, ui::button::Ok);
    w.Select(kEmailMessageText);
    return;
  }
  ui::FileRequest request;
  request.title = "Choose File to Attach";
  request.masks = ui::ParseFileMasks("All|*.*|Text|*.txt|Zip|*.zip");
  request.multiple = true;
  // Every chosen name is taken whole, however long the selection is.
  const std::vector<std::string> names = ui::FileDialog(request);
  for (const std::string& name : names) {
    // The limit is checked again for each chosen file, so choosing five with five already attached
    // adds two and then shows the note.
    if (attachments_.Count() >= kMaxShownAttachments) {
      ui::Message("Unable to attach any more files at this time.  The max of 7 has been reached.", "Note..",
                  ui::icon::Information, ui::button::Ok);
      break;
    }
    AddAttachment(name);
  }
  w.Select(kEmailMessageText);
}

// ---- sending

void SendMessageWindow::SendMessage() {
  ui::Window& w = Win();
  // With no recipients, Send does nothing and the window stays open.
  if (recipients_.Count() == 0) return;
  // Update copies the controls' contents into subject_ and text_ before they are read.
  w.Update();
  // Reset discards whatever the object held, so the message sent matches the window and nothing
  // more.
  message_.Reset();
  message_.SetSubject(subject_.View());
  message_.SetMessageText(text_.View());
  // MailMessage::AddAttachment checks each file again and reports a missing one in its own message
  // box, leaving that file out.
  for (long i = 1; i <= attachments_.Count(); ++i) message_.AddAttachment(attachments_.At(i).EMAILATTACHMENTS.View());
  for (long i = 1; i <= recipients_.Count(); ++i) {
    const RecipientListEntry& r = recipients_.At(i);
    const std::string type = rt::Clip(r.TYPE.View());
    // Rows typed ORIG, or with any other text, are left out of the message.
    if (type == "TO") message_.AddTo(r.NAME.View(), r.ADDR.View());
    else if (type == "CC") message_.AddCc(r.NAME.View(), r.ADDR.View());
    else if (type == "BCC") message_.AddBcc(r.NAME.View(), r.ADDR.View());
  }
  const ULONG result = message_.Send(showDialog_, receipt_);
  if (result != mapi::SUCCESS_SUCCESS && result != mapi::MAPI_USER_ABORT) {
    // The composed message stays as the user left it.
    ui::Message("Send Mail Error: " + message_.FailureText(result), "Error", ui::icon::None, ui::button::Ok);
    return;
  }
  // Both success and a user abort empty the window's queues and close the window.
  attachments_.Free();
  recipients_.Free();
  w.Post(ui::ev::CloseWindow);
}

// ---- the recipient list edited in place

int SendMessageWindow::OnNewSelection() {
  // Choosing another place in the list while a row is open stores that row, as Ctrl+Enter would,
  // but without checking the address.
  if (Win().Field() == kEmailTo && (mode_ == kInserting || mode_ == kChanging)) CompleteRow();
  return cl::kBenign;
}

int SendMessageWindow::OnFieldEvent() {
  ui::Window& w = Win();
  if (w.EventNo() != ui::ev::AlertKey) return cl::kBenign;
  const int control = w.Field(), key = w.Keycode();
  // Edit-control keys are handled first, so Esc inside a row cancels that row instead of closing
  // the window.
  if (control == kEditName || control == kEditAddress || control == kEditType) {
    EditFieldKey(control, key);
  } else if (key == ui::key::Esc) {
    if (mode_ != kNoEdit) CancelRow();
    else w.Post(ui::ev::CloseWindow);
  } else if (control == kEmailTo) {
    EditKey(key);
  } else if (control >= kAttach1 && control <= kAttach7 && key == ui::key::MouseRight) {
    // Popup returns 1 for its first item; the pressed button is then matched by number to its
    // position among the attachment buttons.
    if (ui::Popup("Remove this attachment|Close Popup") == 1) {
      for (int k = 1; k <= kMaxShownAttachments; ++k)
        if (w.Number(kAttachUse[k - 1]) == control) RemoveAttachment(k);
    }
  }
  return cl::kBenign;
}

void SendMessageWindow::EditKey(int key) {
  ui::Window& w = Win();
  // The selection is clamped to 0 through Count, where 0 means no row is selected.
  const long selected = std::clamp(w.GetLong(kEmailTo, ui::Prop::Selected), 0L, recipients_.Count());
  // List keys are ignored while a row is open.
  if (mode_ != kNoEdit) return;
  if (key == ui::key::Enter || key == ui::key::MouseLeft2) {
    if (recipients_.Count() == 0) return;
    mode_ = kChanging;
    // Changing with nothing selected opens the first row.
    recipients_.Get(selected > 0 ? selected : 1);
  } else if (key == ui::key::Insert) {
    mode_ = kInserting;
    recipients_.ClearBuffer();
    recipients_->TYPE = "TO";
    // A new row goes after the selected one, or at the end when none is selected, with its type
    // preset to TO.
    recipients_.AddAt(selected > 0 ? selected + 1 : recipients_.Count() + 1);
  } else if (key == ui::key::Delete) {
    if (recipients_.Count() == 0) return;
    recipients_.Get(selected > 0 ? selected : 1);
    recipients_.Delete();
    w.Display(kEmailTo);
    // After a delete the selection keeps its position, moving up when the last row went: with 3
    // rows and row 3 deleted, it becomes 2. An emptied list selects 0.
    w.Set(kEmailTo, ui::Prop::Selected, std::min(std::max(selected, 1L), recipients_.Count()));
    return;
  } else {
    return;
  }
  // The row as it was is kept in saved_, so CancelRow can restore a changed row.
  saved_ = recipients_.Buffer();
  w.Display(kEmailTo);
  // The list selects the open row before the edit controls are placed over it.
  w.Set(kEmailTo, ui::Prop::Selected, recipients_.Position());
  BeginEdit(1);
}

void SendMessageWindow::BeginEdit(int column) {
  ui::Window& w = Win();
  // The edit controls lie over the row's cells: columns of 135, 136 and
  // the rest of the list's width, rows 10 units high under the heading.
  const ui::Window::Rect list = w.Position(kEmailTo);
  // Row 1 sits 10 units below the list's top, so row 3 of a list at y 7 puts the controls at y 37.
  const long row = std::max(1L, recipients_.Position());
  const long y = list.y + 10 + (row - 1) * 10;
  w.SetPosition(kEditName, list.x, y, 135, 10);
  w.SetPosition(kEditAddress, list.x + 135, y, 136, 10);
  // The type cell starts at 271 (135 + 136) and takes the rest of the width: 143 for the 414-wide
  // list.
  w.SetPosition(kEditType, list.x + 271, y, list.width - 271, 10);
  for (int e : {kEditName, kEditAddress, kEditType}) {
    w.Display(e);
    w.Unhide(e);
  }
  w.Select(column == 1 ? kEditName : column == 2 ? kEditAddress : kEditType);
}

void SendMessageWindow::EditFieldKey(int control, int key) {
  ui::Window& w = Win();
  // Keys are acted on only while a row is open.
  if (mode_ != kInserting && mode_ != kChanging) return;
  // Update stores the control's text in the buffer before it is checked.
  w.Update(control);
  const bool forward = key == ui::key::Enter || key == ui::key::Tab;
  const bool back = key == (ui::key::Shift | ui::key::Tab);
  if (key == ui::key::Esc) return CancelRow();
  // Ctrl+Enter finishes the row from any field, but only when an address is present; an empty name
  // then becomes the address.
  if (key == (ui::key::Ctrl | ui::key::Enter)) {
    w.Update();
    if (rt::Clip(recipients_->ADDR.View()).empty()) {
      ui::CurrentBackend().Beep();
      return;
    }
    if (rt::Clip(recipients_->NAME.View()).empty()) recipients_->NAME = recipients_->ADDR.View();
    return CompleteRow();
  }
  if (control == kEditName) {
    // From the name, Enter and Tab move on to the address, while Shift+Tab wraps back to the type.
    if (forward) w.Select(kEditAddress);
    else if (back) w.Select(kEditType);
  } else if (control == kEditAddress) {
    if (back) return w.Select(kEditName);
    if (!forward) return;
    // Moving forward from the address needs an address; the control beeps otherwise. An empty name
    // is filled from the address and redisplayed.
    if (rt::Clip(recipients_->ADDR.View()).empty()) {
      ui::CurrentBackend().Beep();
      return;
    }
    if (rt::Clip(recipients_->NAME.View()).empty()) {
      recipients_->NAME = recipients_->ADDR.View();
      w.Display(kEditName);
    }
    w.Select(kEditType);
  } else if (control == kEditType) {
    if (back) return w.Select(kEditAddress);
    // Enter or Tab on the type completes the row, but only when a type is chosen.
    if (rt::Clip(recipients_->TYPE.View()).empty()) {
      ui::CurrentBackend().Beep();
      return;
    }
    CompleteRow();
  }
}

void SendMessageWindow::CompleteRow() {
  ui::Window& w = Win();
  // All three controls are read, because the row may be completed from any of them or from a list
  // selection.
  w.Update(kEditName);
  w.Update(kEditAddress);
  w.Update(kEditType);
  // An inserted row left without a name is dropped; any other row is written back with Put.
  if (mode_ == kInserting && rt::Clip(recipients_->NAME.View()).empty()) recipients_.Delete();
  else recipients_.Put();
  CloseEdit();
}

void SendMessageWindow::CancelRow() {
  if (mode_ == kChanging) {
    // A changed row gets its saved contents back, and an inserted row is removed.
    recipients_.Buffer() = saved_;
    recipients_.Put();
  } else if (mode_ == kInserting) {
    recipients_.Delete();
  }
  CloseEdit();
}

void SendMessageWindow::CloseEdit() {
  ui::Window& w = Win();
  for (int e : {kEditName, kEditAddress, kEditType}) w.Hide(e);
  // mode_ returns to kNoEdit, so EditKey accepts list keys again.
  mode_ = kNoEdit;
  w.Display(kEmailTo);
  w.Select(kEmailTo);
}

void MailMessage::SendWindow(rt::Byte showDialog, rt::Byte receipt) {
  // The window is local and refers to *this only while RunWindow runs.
  SendMessageWindow window(*this, showDialog, receipt);
  window.RunWindow();
}

}  // namespace mail
