#pragma once
// This system's side of the TWAIN session (CTwain_32): which manager library it loads, what
// DAT_PARENT gets, which window the source's events go to, and how the thread's messages reach
// the source. Linux (TwainHost.cpp): our own manager beside the executable, our window and a
// TW_HOSTBINDING with our poster and memory. Windows (win32/TwainHost.cpp): the machine's manager
// from the system's folders, a message-only window of the system's own, and the system's
// messages of the session's thread offered to the source while the thread waits.
#include "platform/ui/Window.h"
#include "twain/TwainTypes.h"

#include <functional>
#include <memory>
#include <string>
#include <vector>

class CTwainHost {
public:
    // Offers one message, in the form TW_EVENT.pEvent carries, to the enabled source; true when
    // it was the source's own (the message is then not dispatched).
    using MessageOffer = std::function<bool(TW_MEMREF pMessage)>;

    CTwainHost();
    ~CTwainHost();
    CTwainHost(const CTwainHost&) = delete;
    CTwainHost& operator=(const CTwainHost&) = delete;

    // The libraries to try, in order, for the manager; strSetting ([Scan] TwainManager) names
    // the one to use instead.
    static std::vector<std::string> ManagerCandidates(const std::string& strSetting);

    // On the session's thread, with its window: from now on messages go to the offer.
    bool Attach(HWND hWnd, MessageOffer offer);
    void Detach();

    // DAT_PARENT's data for MSG_OPENDSM and MSG_CLOSEDSM.
    TW_MEMREF GetParentData();
    // TW_USERINTERFACE.hParent.
    TW_HANDLE GetEventWindow() const;
    // A message of the thread's own queue, offered in the source's form.
    bool OfferMessage(const MSG& msg);

    struct State;  // what this system's form keeps

private:
    std::unique_ptr<State> m_pState;
};
