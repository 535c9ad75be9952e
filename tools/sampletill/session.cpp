// One connection of the till: the handshake, then requests, each answered as the fault
// script says or as the till would.
#include "sampletill.h"

#include "wire.h"

#include <algorithm>

namespace sampletill {

using dev::net::TcpSocket;

// What serve and its helpers share about one connection. The two flags last as long as the
// connection, while line, tag, uploadData and reply belong to the current request and are set anew
// for each. It lives on the stack of serve and is used only by that thread, so it needs no lock.
struct SampleTill::Exchange {
    Exchange(TcpSocket& s, int i) : socket(s), id(i) {}
    TcpSocket& socket;
    int id;
    bool authenticated = false;
    // Set by realReply when it refuses a login or a request without one; serve acts on it after
    // sending the refusal.
    bool closeAfterReply = false;
    std::string line;
    std::string tag;
    std::optional<std::string> uploadData;  // the bytes behind an upload header
    std::optional<std::string> reply;       // the real reply, once worked out
};

namespace {

// Compared without an early exit, so the time taken tells nothing of the password.
bool sameSecret(const std::string& given, const std::string& expected)
{
    const std::size_t n = std::max(given.size(), expected.size());
    // Unequal lengths count as a difference from the start. Padding with zeros alone would make a
    // string equal to the same string with a zero byte added.
    unsigned char diff = given.size() == expected.size() ? 0 : 1;
    for (std::size_t i = 0; i < n; ++i) {
        const unsigned char a = i < given.size() ? static_cast<unsigned char>(given[i]) : 0;
        const unsigned char b = i < expected.size() ? static_cast<unsigned char>(expected[i]) : 0;
        diff |= static_cast<unsigned char>(a ^ b);
    }
    return diff == 0;
}

// A reply with its last end tag cut off: no longer balanced, so a strict reader rejects it.
std::string malformedFrom(std::string reply)
{
    // Everything from the last end tag on is dropped, so an outer element that holds a complete
    // inner one loses only its own end. A reply without an end tag gets a stray opening bracket
    // instead.
    const std::size_t cut = reply.rfind("</");
    if (cut != std::string::npos && cut > 0)
        return reply.substr(0, cut);
    return reply + "<";
}

} // namespace

// Each pass reads a line, reads the file data behind an upload header, lets a matching rule act,
// and sends the real reply unless the rule has already settled the exchange. The loop is left by
// break, so the clean-up at the end runs in each case.
void SampleTill::serve(TcpSocket socket, int id)
{
    {
        std::lock_guard lock(m_workersMutex);
        // The map holds a bare pointer to this function's own parameter, so the entry must be gone
        // before the function returns.
        m_live[id] = &socket;
    }
    Exchange ex(socket, id);
    while (!m_stopping && socket.isOpen()) {
        auto line = readLine(ex, m_options.idleSeconds);
        if (!line)
            break;
        if (trim(*line).empty())
            continue;  // queued messages arrive with an extra line end
        ex.line = std::move(*line);
        ex.tag = rootTag(ex.line);
        // Without this reset realReply would give the previous request's reply again instead of
        // carrying out the new one.
        ex.reply.reset();
        ex.uploadData.reset();

        if (ex.tag == "SENDFILE" && ex.authenticated) {
            // The data follows at once; it must be read whatever the answer will be.
            auto size = m_service.uploadSize(ex.line);
            // After a refusal the connection ends, since file data already on its way would
            // otherwise be read as request lines.
            if (auto* refusal = std::get_if<std::string>(&size)) {
                sendLine(ex, *refusal);
                break;
            }
            const std::size_t want = std::get<std::size_t>(size);
            std::string data;
            // Short waits let the loop notice m_stopping soon. Only waits that bring nothing add
            // up, so a slow upload that keeps moving is not cut off; with idleSeconds at 60, about
            // 300 empty waits in a row end it.
            socket.setTimeout(0.2);
            double waited = 0;
            while (data.size() < want && !m_stopping && waited < m_options.idleSeconds) {
                auto r = socket.receiveBytes(want - data.size());
                data += r.data;
                if (r.complete)
                    break;
                if (r.error != dev::net::kTimeout)
                    break;
                if (r.data.empty())
                    waited += 0.2;
                else
                    waited = 0;
            }
            // An incomplete file is never passed on to the service, and no reply is sent for it.
            if (data.size() < want) {
                logNote(id, "upload ended after " + std::to_string(data.size()) + " of " + std::to_string(want) + " bytes");
                break;
            }
            log(id, ">>", "(" + std::to_string(want) + " bytes of file data)");
            ex.uploadData = std::move(data);
        }

        Outcome outcome = Outcome::Continue;
        // A line without a tag uses up no rule and goes straight to realReply.
        if (!ex.tag.empty()) {
            if (auto rule = m_script.take(ex.tag)) {
                logNote(id, "rule: " + rule->source);
                outcome = runSteps(*rule, ex);
            }
        }
        // Closed stands for a step that ends the connection on purpose as well as for a failed
        // send or a missing answer.
        if (outcome == Outcome::Closed)
            break;
        if (outcome == Outcome::Done)
            continue;
        // The request has not been carried out at this point: the steps that can cancel do not
        // call realReply.
        if (outcome == Outcome::Cancelled) {
            if (!sendLine(ex, m_service.cancelReply(ex.tag)))
                break;
            continue;
        }
        const std::string reply = realReply(ex);
        // An empty reply means there is nothing to send, and the loop goes on to the next line.
        if (!reply.empty() && !sendLine(ex, reply))
            break;
        if (ex.closeAfterReply)
            break;
    }
    {
        // Taken out before the socket is closed, so that code walking m_live under the lock does
        // not meet a closed one.
        std::lock_guard lock(m_workersMutex);
        m_live.erase(id);
    }
    socket.close();
    logNote(id, "connection closed");
}

// Carries out the request on the first call and returns the stored reply on later ones, so asking
// twice does not carry it out twice. The order of the branches matters: DEVICEINFO and SETPASSWORD
// come before the login check because they must work without a login.
std::string SampleTill::realReply(Exchange& ex)
{
    if (ex.reply)
        return *ex.reply;
    std::string reply;
    if (ex.tag == "DEVICEINFO") {
        // The reply stays empty here, so serve sends nothing back for DEVICEINFO.
        const std::string version = trim(rawElementText(ex.line, "PROTOCOLVERSION").value_or("?"));
        logNote(ex.id, "terminal speaks protocol " + version);
    } else if (ex.tag == "SETPASSWORD") {
        const std::string raw = rawElementText(ex.line, "SETPASSWORD").value_or("");
        std::string expected;
        {
            // Copied under the lock so that the comparison runs without holding it.
            std::lock_guard lock(m_passwordMutex);
            expected = m_password;
        }
        // The terminal sends the password escaped as XML text; one sent as stored is taken too.
        ex.authenticated = sameSecret(raw, expected) || sameSecret(unescapeXml(raw), expected);
        // The flag is set anew by each SETPASSWORD, so a wrong password after a right one takes
        // the login back.
        if (ex.authenticated) {
            reply = "<RESPONSE>OK</RESPONSE>";
        } else {
            reply = failedReply("Invalid password");
            ex.closeAfterReply = true;
            logNote(ex.id, "wrong socket password");
        }
    } else if (!ex.authenticated) {
        reply = failedReply("Password required");
        ex.closeAfterReply = true;
    } else if (ex.tag == "SENDFILE") {
        reply = m_service.handleUpload(ex.line, ex.uploadData.value_or(""));
    } else {
        // A terminal is known by its address: each of its exchanges is a new connection.
        reply = m_service.handle(ex.line, ex.socket.peerAddress());
    }
    ex.reply = reply;
    return reply;
}

// Runs the steps in order until one settles the exchange. Continue means that serve still owes the
// real reply, Done that a final line has gone out, Cancelled that the answer to a question
// declined the request. A delay followed by a displaymessage waits, sends the message and returns
// Continue, and the real reply comes after it.
SampleTill::Outcome SampleTill::runSteps(const Rule& rule, Exchange& ex)
{
    for (const Step& step : rule.steps) {
        switch (step.kind) {
        case StepKind::Delay:
            if (!pause(step.seconds))
                return Outcome::Closed;
            break;
        case StepKind::KeepAlive:
            // The pause comes before each line: a count of 3 at 2 seconds sends after about 2, 4
            // and 6 seconds.
            for (int i = 0; i < step.count; ++i) {
                if (!pause(step.seconds) || !sendLine(ex, "<KEEPALIVE>Working</KEEPALIVE>"))
                    return Outcome::Closed;
            }
            break;
        case StepKind::DisplayMessage:
            if (!sendLine(ex, "<DISPLAYMESSAGE>" + escapeXml(step.text) + "</DISPLAYMESSAGE>"))
                return Outcome::Closed;
            break;
        case StepKind::GetNumber:
        case StepKind::GetText: {
            const bool isNumber = step.kind == StepKind::GetNumber;
            const std::string tag = isNumber ? "GETNUMBER" : "GETTEXT";
            const std::string length = step.maxLength ? " maxlength=\"" + std::to_string(*step.maxLength) + "\"" : "";
            if (!sendLine(ex, "<" + tag + length + ">" + escapeXml(step.text) + "</" + tag + ">"))
                return Outcome::Closed;
            // The answer's value is not used. Even a line with the wrong tag lets the rule go on;
            // only a missing line ends it.
            if (!awaitAnswer(ex, isNumber ? "NUMBER" : "TEXT"))
                return Outcome::Closed;
            break;
        }
        case StepKind::ItemList: {
            std::string line = "<ITEMLIST>" + escapeXml(step.text);
            for (const auto& item : step.items)
                line += "<ITEM>" + escapeXml(item) + "</ITEM>";
            if (!sendLine(ex, line + "</ITEMLIST>"))
                return Outcome::Closed;
            auto answer = awaitAnswer(ex, "REPLY");
            if (!answer)
                return Outcome::Closed;
            // A wrongly tagged answer arrives here as an empty string, which is not "0", so the
            // rule goes on.
            if (trim(*answer) == "0")
                return Outcome::Cancelled;
            break;
        }
        case StepKind::MessageDialog: {
            if (!sendLine(ex, "<MESSAGEDIALOG kind=\"" + step.code + "\">" + escapeXml(step.text) + "</MESSAGEDIALOG>"))
                return Outcome::Closed;
            auto answer = awaitAnswer(ex, "REPLY");
            if (!answer)
                return Outcome::Closed;
            // Only NO, in either case, cancels; other answers count as consent.
            if (upper(trim(*answer)) == "NO")
                return Outcome::Cancelled;
            break;
        }
        case StepKind::RetryError: {
            if (!sendLine(ex, "<RETRYERROR>" + escapeXml(step.text) + "</RETRYERROR>"))
                return Outcome::Closed;
            auto answer = awaitAnswer(ex, "RETRY");
            if (!answer)
                return Outcome::Closed;
            // The test is the other way round from the dialog's: anything but YES cancels, and so
            // does a wrongly tagged answer.
            if (upper(trim(*answer)) != "YES")
                return Outcome::Cancelled;
            break;
        }
        case StepKind::FailedError:
            return sendLine(ex, failedReply(step.text, step.code)) ? Outcome::Done : Outcome::Closed;
        case StepKind::Reply:
            // Like failederror, this does not call realReply, so the request is answered but not
            // carried out.
            return sendLine(ex, step.text) ? Outcome::Done : Outcome::Closed;
        case StepKind::Drop:
            logNote(ex.id, "dropping the connection");
            return Outcome::Closed;
        case StepKind::Malformed: {
            // The request is carried out even though its reply arrives broken. Where the real
            // reply is empty, an OK reply stands in, so that there is something to cut.
            std::string real = realReply(ex);
            if (real.empty())
                real = "<RESPONSE>OK</RESPONSE>";
            return sendLine(ex, malformedFrom(real)) ? Outcome::Done : Outcome::Closed;
        }
        case StepKind::Half: {
            std::string real = realReply(ex);
            if (real.empty())
                real = "<RESPONSE>OK</RESPONSE>";
            // At least one byte is kept. The OK reply has 23 characters, so its half is the first
            // 11.
            const std::string half = real.substr(0, std::max<std::size_t>(1, real.size() / 2));
            // sendRaw rather than sendLine, which would add the line end that must be missing.
            if (!sendRaw(ex, half))
                return Outcome::Closed;
            // Without close, the connection stays open, so the terminal is left waiting for the
            // rest of the line.
            if (!step.close)
                holdUntilPeerCloses(ex);
            return Outcome::Closed;
        }
        case StepKind::Silent:
            // The request is not carried out, unlike with the lost step, which calls realReply and
            // then withholds the result.
            holdUntilPeerCloses(ex);
            return Outcome::Closed;
        case StepKind::Endless:
            sendWithoutEnd(ex, 0);
            return Outcome::Closed;
        case StepKind::Trickle:
            sendWithoutEnd(ex, step.seconds);
            return Outcome::Closed;
        case StepKind::Lost:
            realReply(ex);
            logNote(ex.id, "request carried out; its reply is lost and the connection closed");
            return Outcome::Closed;
        }
    }
    return Outcome::Continue;
}

// Waits in slices of 0.2 seconds so that m_stopping is noticed soon. The limit is on silence, not
// on the whole line: each piece that arrives sets quiet back to 0. A stop, an ended connection and
// too long a silence all give nothing.
std::optional<std::string> SampleTill::readLine(Exchange& ex, double seconds)
{
    std::string line;
    ex.socket.setTimeout(0.2);
    double quiet = 0;
    while (!m_stopping) {
        auto r = ex.socket.receiveLine();
        // A receive that times out may still bring part of a line, so the pieces are added up.
        line += r.data;
        if (r.complete) {
            log(ex.id, ">>", line);
            return line;
        }
        // A line cut short is logged but not returned, so half a request is never acted on.
        if (r.error != dev::net::kTimeout) {
            if (!line.empty())
                log(ex.id, ">>", line + " (no line end before the connection ended)");
            return std::nullopt;
        }
        quiet = r.data.empty() ? quiet + 0.2 : 0;
        if (quiet >= seconds) {
            logNote(ex.id, "nothing received for " + std::to_string(static_cast<int>(seconds)) + " s");
            return std::nullopt;
        }
    }
    return std::nullopt;
}

// Callers must tell two results apart: nothing means no line came and the connection should end,
// while an empty string may also mean that a line with another tag came.
std::optional<std::string> SampleTill::awaitAnswer(Exchange& ex, const std::string& tag)
{
    auto line = readLine(ex, m_options.answerSeconds);
    if (!line)
        return std::nullopt;
    if (rootTag(*line) != tag) {
        logNote(ex.id, "expected a " + tag + " answer");
        return std::string();
    }
    return unescapeXml(rawElementText(*line, tag).value_or(""));
}

// The timeout set here stays on the socket, which is why the reading methods set their own before
// they receive.
bool SampleTill::sendRaw(Exchange& ex, const std::string& bytes)
{
    ex.socket.setTimeout(10.0);
    const bool ok = ex.socket.send(bytes).ok();
    // The text is logged even if the send failed. A closing line end is stripped, and a missing
    // one is noted.
    log(ex.id, "<<", bytes.size() >= 2 && bytes.compare(bytes.size() - 2, 2, "\r\n") == 0 ? bytes.substr(0, bytes.size() - 2) : bytes + " (no line end)");
    return ok;
}

bool SampleTill::sendLine(Exchange& ex, const std::string& line)
{
    return sendRaw(ex, line + "\r\n");
}

void SampleTill::sendWithoutEnd(Exchange& ex, double seconds)
{
    // The start of a reply, then filler that never reaches a line end: as fast as the
    // connection takes it, or one byte every `seconds`.
    const std::string start = "<RESPONSE>";
    const std::string filler = seconds > 0 ? std::string("x") : std::string(64 * 1024, 'x');
    logNote(ex.id, seconds > 0 ? "trickling a line without end, one byte every " + std::to_string(seconds) + " s"
                               : std::string("sending a line without end"));
    std::size_t sent = 0;
    // A limit of one second brings the loop back to its m_stopping check even while the terminal
    // reads nothing.
    ex.socket.setTimeout(1.0);
    bool first = true;
    while (!m_stopping) {
        // The start goes out at once; pauses come only before the filler bytes.
        if (!first && seconds > 0 && !pause(seconds))
            break;
        const std::string& bytes = first ? start : filler;
        first = false;
        auto r = ex.socket.send(bytes);
        // Counted before the error check, so bytes taken by a send that then failed or timed out
        // are included.
        sent += r.sent;
        // A terminal that stops reading but keeps the connection is waited for.
        if (!r.ok() && r.error != dev::net::kTimeout)
            break;
    }
    m_bytesWithoutEnd += sent;
    logNote(ex.id, "line without end: " + std::to_string(sent) + " bytes sent before the connection ended");
}

// Reads on without answering, because an error other than a timeout is how the end of the
// connection shows. It also gives up on m_stopping or once the idle limit is reached.
void SampleTill::holdUntilPeerCloses(Exchange& ex)
{
    ex.socket.setTimeout(0.2);
    double quiet = 0;
    while (!m_stopping && quiet < m_options.idleSeconds) {
        auto r = ex.socket.receiveLine();
        if (r.complete)
            log(ex.id, ">>", r.data + " (ignored)");
        else if (r.error != dev::net::kTimeout)
            return;
        quiet += 0.2;
    }
}

} // namespace sampletill
