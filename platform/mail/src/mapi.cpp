// The five Simple MAPI calls: buffers and the switch between providers.
#include "velmora/mapi/mapi.h"
#include "outgoing.h"

#include <cstdlib>
#include <mutex>
#include <unordered_set>

namespace mapi {
// The provider behind the calls while none is installed.
Provider& DesktopProvider();

namespace {

// Function-local statics are built on first use, so the lock, the installed provider and the
// buffer set all exist whichever call comes first.
std::mutex& Lock() {
  static std::mutex mu;
  return mu;
}
Provider*& Installed() {
  static Provider* provider = nullptr;
  return provider;
}
std::unordered_set<void*>& Buffers() {
  static std::unordered_set<void*> buffers;
  return buffers;
}

// The lock covers only the choice of provider. The call then runs unlocked on the returned
// reference, so an installed provider must stay alive while calls already begun are still running.
Provider& Current() {
  std::lock_guard l(Lock());
  return Installed() ? *Installed() : DesktopProvider();
}

}  // namespace

void SetProvider(Provider* provider) {
  std::lock_guard l(Lock());
  Installed() = provider;
}

void* AllocateBuffer(size_t size) {
  // A size of 0 still allocates one byte, so each buffer handed out is a distinct non-null pointer
  // that the set can track. calloc hands the bytes out zeroed.
  void* p = std::calloc(1, size ? size : 1);
  if (!p) return nullptr;
  std::lock_guard l(Lock());
  Buffers().insert(p);
  return p;
}

size_t OutstandingBuffers() {
  std::lock_guard l(Lock());
  return Buffers().size();
}

ULONG MAPIFreeBuffer(void* pv) {
  {
    std::lock_guard l(Lock());
    // A null pointer, a pointer already freed or one never handed out is not in the set, so erase
    // returns 0 and nothing is freed. free itself runs after the lock is released.
    if (!pv || Buffers().erase(pv) == 0) return MAPI_E_FAILURE;
  }
  std::free(pv);
  return SUCCESS_SUCCESS;
}

ULONG MAPILogon(ULONG_PTR ulUIParam, const char* lpszProfileName, const char* lpszPassword, FLAGS flFlags,
                ULONG ulReserved, LHANDLE* lplhSession) {
  return Current().Logon(ulUIParam, lpszProfileName, lpszPassword, flFlags, ulReserved, lplhSession);
}

ULONG MAPILogoff(LHANDLE lhSession, ULONG_PTR ulUIParam, FLAGS flFlags, ULONG ulReserved) {
  return Current().Logoff(lhSession, ulUIParam, flFlags, ulReserved);
}

ULONG MAPISendMail(LHANDLE lhSession, ULONG_PTR ulUIParam, const MapiMessage* lpMessage, FLAGS flFlags,
                   ULONG ulReserved) {
  // The advice is cleared first, so FailureAdvice speaks only of this send, even when the send
  // succeeds or is refused before the hand-over.
  detail::SetFailureAdvice({});
  return Current().SendMail(lhSession, ulUIParam, lpMessage, flFlags, ulReserved);
}

ULONG MAPIAddress(LHANDLE lhSession, ULONG_PTR ulUIParam, const char* lpszCaption, ULONG nEditFields,
                  const char* lpszLabels, ULONG nRecips, MapiRecipDesc* lpRecips, FLAGS flFlags,
                  ULONG ulReserved, ULONG* lpnNewRecips, MapiRecipDesc** lppNewRecips) {
  return Current().Address(lhSession, ulUIParam, lpszCaption, nEditFields, lpszLabels, nRecips, lpRecips,
                           flFlags, ulReserved, lpnNewRecips, lppNewRecips);
}

namespace {
std::string& Advice() {
  // Kept per thread, so a send on one thread never changes the advice another thread reads.
  thread_local std::string advice;
  return advice;
}
}  // namespace

void detail::SetFailureAdvice(std::string advice) { Advice() = std::move(advice); }

std::string FailureAdvice() { return Advice(); }

}  // namespace mapi
