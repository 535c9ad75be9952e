/*
 * Passes each dialog to the matching callback of one shared Presenter. setPresenter has to run
 * before the first dialog is shown.
 */
#include "app/saledialogs.h"

#include "modules/lib.h"

namespace saledlg {

namespace {

Presenter& presenter()
{
    // Built on first use, so it is ready whatever the order in which globals are initialised.
    static Presenter p;
    return p;
}

template <typename Fn, typename... Args>
void present(const Fn& fn, const char* what, const Args&... args)
{
    // Without a callback the dialog is logged and dropped, not kept for later.
    if (fn) {
        fn(args...);
        return;
    }
    lib::print("dialog not shown:", what);
}

} // namespace

void setPresenter(Presenter p)
{
    // Replaces the whole set, so a callback left empty in the new one becomes unset.
    presenter() = std::move(p);
}

void presentNumber(const NumberDialog& dialog) { present(presenter().number, "number", dialog); }
void presentList(const ListDialog& dialog) { present(presenter().list, "list", dialog); }
void presentText(const TextDialog& dialog) { present(presenter().text, "text", dialog); }
void presentMessageReply(const MessageReplyDialog& dialog) { present(presenter().messageReply, "message reply", dialog); }
void presentEatInTakeOut(const returnDetails& details, const std::string& title)
{
    present(presenter().eatInTakeOut, "eat-in or take-out", details, title);
}

} // namespace saledlg
