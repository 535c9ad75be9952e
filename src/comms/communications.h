#pragma once
// `comms`: the till link. Every exchange opens its own connection (connectToTill, with the
// DEVICEINFO and SETPASSWORD handshake), sends one request line, and arms the one receive
// loop, a 20 ms repeating timer that takes at most one reply line a tick and hands it to
// the exchange's reply handler. The handler then owns the socket: it closes it or arms the
// loop again on it.
//
// The programming sync runs its sixteen steps through the coroutine `syncThread`; each
// step reports its outcome once by resuming it. A till sync writes every good reply to its
// cache file; the sync from the cache rebuilds the same tables from those files.
#include "core/lib/dialogtypes.h"
#include "core/lib/libvalue.h"
#include "core/xml/xmlSimple.h"
#include "device/coroutine.h"
#include "device/eventloop.h"
#include "device/json.h"
#include "device/net.h"
#include "device/result.h"

#include <any>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace comms {

using SocketRef = std::shared_ptr<dev::net::TcpSocket>;

// Called with the reply text (what the receive buffer holds), the socket, the error text
// (absent when a whole line arrived) and the exchange's context.
using ReplyHandler = std::function<void(const std::string& reply, const SocketRef& socket,
                                        const std::optional<std::string>& error, const std::any& context)>;

// ---- module state ----

// The payment lock held on a table or check.
struct tLockTableForPaymentParam {
    std::optional<std::string> szTable;  // the number asked to be locked
    std::optional<std::string> lockedTable;
    std::optional<std::string> lockedTableType;  // "TABLE" or "CHECK"
    std::optional<std::string> serialNumber;

    dev::Json toJson() const;
};

extern tLockTableForPaymentParam lockTableForPaymentParam;
// The last print job for the local printer, kept so that it can be sent again.
extern std::string strPrinterData;
// Connections and reply lines counted while fault injection is on.
extern double nBrokenCommsSend;
extern double nBrokenCommsRecv;
// The one-shot timer of a deferred stock poll.
extern dev::TimerHandle retryOutOfStockTimer;

// Module creation: the state above from the settings just read.
void load();
// Every exchange, callback and remembered reply of the link forgotten, as at the start of
// the run; nothing is sent or read.
void resetState();

// ---- the link ----

// Told a connected socket on which the handshake succeeded, or the error text to show. The
// socket's time-out is still the short one (Globals.nShortTimeout).
using ConnectDone = std::function<void(dev::Result<SocketRef> connected)>;
// Opens a connection to the till without holding the loop while the till is awaited:
// `then` is called once, before this returns when the outcome is known at once (no till
// host, a refusal, a till on loopback), otherwise from the loop once the connect has ended
// or Globals.nShortTimeout has passed. The exchange carries on inside `then`.
void connectToTill(ConnectDone then);
// The socket of a connect that is still under way, if any.
SocketRef currentConnectingSocket();
// Sends one message line (CR LF is added). The error text of the socket when it fails.
dev::Status sendLine(const SocketRef& socket, std::string_view message);
// Sends a message that may already carry its own CR LF (the payment and lock messages do)
// with exactly one line end: only a queued message goes out with a second one.
dev::Status sendMessageLine(const SocketRef& socket, std::string_view message);
// Arms the receive loop: time-out 0 on the socket, an empty buffer, tick count 0 and a new
// repeating timer that calls getData every Globals.receiveTimerInterval ms.
// When the arming follows a request just written, the first look is made as soon as the
// arming dispatch ends rather than a whole tick later (it counts no tick); a loop armed again
// by a handler waits for the tick, so lines that came together are still taken one a tick.
enum class FirstLook { OnTick, AtOnce };
void armReceiveLoop(const SocketRef& socket, double timeoutSeconds, ReplyHandler handler, std::any context = {},
                    FirstLook firstLook = FirstLook::OnTick);
// The longest reply line the link takes: what the reply reader takes. A line that grows
// past it ends its exchange as it arrives. Tests set a smaller one; 0 puts the default back.
std::size_t maxReplyLineBytes();
void setMaxReplyLineBytes(std::size_t bytes);
// The error text of a reply line that grew past the limit.
std::string replyTooLargeText();
// A reply as the trace shows it: whole when short, else its start and its size, so a large
// reply is never copied into the trace and the debug log.
std::string replyForTrace(std::string_view reply);
// The largest reply line the link gives a handler with its buffer's memory kept for the
// next exchange; the memory of a larger one is given back once its handler is done.
inline constexpr std::size_t kKeptReplyBufferBytes = 1024 * 1024;

// One tick of the receive loop; readBytes absent reads a line.
void getData(const SocketRef& socket, double timeoutSeconds, const ReplyHandler& handler,
             std::optional<std::size_t> readBytes, const std::any& context);
// True while the receive loop's timer runs.
bool isReceiving();
// Stops a waiting receive loop without calling its handler (the app is closing an exchange).
void cancelReceive();
void closeSocket(const SocketRef& socket);

// The abort flag (absent argument: true); only the check-list read honours it.
void Abort(bool abort = true);
bool isAbortRequested();

// Opens a connection to the till and closes it at once; true whatever happens.
bool pokeTill();

// Ends an exchange on a link error: clears inComms, closes the socket, shows the error.
void handleErrorMessage(const SocketRef& socket, const std::string& error);

// The reader that parses every reply line and cached reply.
const XmlParser& replyReader();
// The reply's own element and what the link makes of it.
enum class ReplyKind { Data, Failed, KeepAlive, Question, Malformed };
struct tParsedReply {
    ReplyKind kind = ReplyKind::Malformed;
    XmlNodePtr tree;              // the document node when it parsed
    const XmlNode* top = nullptr; // its first element, if any
    std::string error;            // FAILEDERROR's text, or why it did not parse
};
tParsedReply parseReply(std::string_view reply);
// What the link makes of a reply whose first element has this tag.
ReplyKind replyKindOf(std::string_view tag);

// ---- the programming sync ----

// What one step reports: a result (a table, a tree or a flag, held in `result`), an error
// text, or nothing.
struct tStepOutcome {
    enum class Kind { Nothing, Result, Error };
    Kind kind = Kind::Nothing;
    std::any result;
    std::string error;

    static tStepOutcome nothing() { return {}; }
    static tStepOutcome ofResult(std::any value) { return { Kind::Result, std::move(value), {} }; }
    static tStepOutcome ofError(std::string text) { return { Kind::Error, {}, std::move(text) }; }
};

// Handed from a step to the common completion.
struct tSyncContext {
    std::function<void(const XmlNodePtr& tree)> dataHandler;
    std::string fileName;
    XmlNodePtr fileData;  // the parsed cache file, in the cache mode only
};

// Resumes the sync with a step's outcome, later by the given delay (0: at once).
void reportStep(tStepOutcome outcome, int delayMs = 0);
// True while a sync waits for one of its steps.
bool isSyncInProgress();

// A request of the sync and the cache file that keeps its reply; the UI-text request has
// none, its reply becomes kLanguageFile.
struct tSyncRequest {
    std::string request;
    std::string cacheFile;
};
// The place of each request in syncRequests().
enum class SyncRequest {
    Settings, ProductGroups, ProductsInGroups, ProductsInLists, Clerks, ListPLUs, FixedCharacters, ProgramFile32,
    Tables, PresetMessages, SetMenus, Schedule, KPCategories, Language, ProgramFile50, ProgramFile53,
};
// Every request of a till sync, in the order the sync sends them.
const std::vector<tSyncRequest>& syncRequests();
const tSyncRequest& syncRequest(SyncRequest which);

// The procedure of every step that asks the till for one reply line: connect, send the
// request, wait with checkSyncData; in the cache mode read the step's cache file instead (a
// missing or damaged file reports nothing).
void runSyncStep(bool fromFile, SyncRequest which, std::function<void(const XmlNodePtr&)> handler,
                 std::optional<double> sendTimeout = std::nullopt);

// The cache mode of a step whose cache file is read record by record rather than as a
// tree: `read` builds the step's table from the file's text and gives the name of its first
// element (or the fault of a damaged file); `then` runs after a good read. A missing or
// damaged file, or one that holds no data reply, reports nothing, as runSyncStep does.
using CachedTextReader = std::function<dev::Result<std::optional<std::string>>(std::string_view text)>;
void readCachedRecords(SyncRequest which, CachedTextReader read, std::function<void()> then);

// The same in two halves, so the reading can be done on another thread: what reading the
// file came to (it prints nothing itself), and its settling on the loop's thread, which
// prints and reports as readCachedRecords does.
struct tCachedRead {
    bool missing = false;
    std::optional<std::string> fault;  // the file could not be read
    std::optional<dev::Result<std::optional<std::string>>> result;
    std::optional<std::string> thrown;  // what the reader threw

    // Read, and holding a data reply: the next file may be read.
    bool good() const;
};
tCachedRead readCachedText(const dev::Files& files, SyncRequest which, const CachedTextReader& read);
void settleCachedRead(SyncRequest which, const tCachedRead& done, const std::function<void()>& then);

void checkSyncData(const std::string& reply, const SocketRef& socket, const std::optional<std::string>& error,
                   const std::any& context);

// Step operations; each reports its outcome to syncThread exactly once.
void GetSettingsFromTill(bool fromFile);
void DoQRXSync(bool fromFile);
void DidQRXSync(const dev::net::HttpResponse& response);
void GetGroupsFromTill(bool fromFile);
// Starts reading the cached product files on a thread of their own, for the product step
// of the running sync from the cache to take.
void prefetchCachedProducts();
// Waits for a prefetch the sync has not taken (one that stopped early) and drops it.
void dropProductPrefetch();
void GetProductsFromTill(bool fromFile);
void GetClerksFromTill(bool fromFile);
void GetListsFromTill(bool fromFile);
void GetFixedCharFromTill(bool fromFile);
void GetPGMDataFromTill(bool fromFile, SyncRequest programFile);
void GetTablesFromTill(bool fromFile);
void GetPresetMessagesFromTill(bool fromFile);
void GetSetMenusFromTill(bool fromFile);
void GetScheduleFromTill(bool fromFile);
void GetKPCatFromTill(bool fromFile);
void importLanguage(bool fromFile);

// Reply handlers of the steps (each builds its outcome from the parsed reply and reports it).
void processGetSettingsReply(const XmlNodePtr& tree);
void processGetGroupsReply(const XmlNodePtr& tree);
void ProcessGetProductsReply(const XmlNodePtr& tree);
void processGetMoreProductsReply(const XmlNodePtr& tree);
void processGetClerksReply(const XmlNodePtr& tree);
void processGetListsReply(const XmlNodePtr& tree);
void processGetFixedReply(const XmlNodePtr& tree);
void processGetTablesReply(const XmlNodePtr& tree);
void processGetScheduleReply(const XmlNodePtr& tree);
void processPresetMessageReply(const XmlNodePtr& tree);
void processSetMenuReply(const XmlNodePtr& tree);
void processKPCatReply(const XmlNodePtr& tree);
void processPGMDataReply(const XmlNodePtr& tree);
void processImportLanguageReply(const std::string& reply, const SocketRef& socket,
                                const std::optional<std::string>& error);

// The till settings of a GLOBALSETTINGS reply into Globals; false without GLOBALSETTINGS.
bool applyTillSettings(const XmlNode& tree);
// The lower of the till's version and the app's own, as a number.
double protocolInUseFor(const std::string& tillProtocol, const std::string& ownProtocol);
// The currency symbol for the protocol in use and the fixed characters now held.
std::string currencySymbol();

// ---- stock ----

void GetOutOfStockFromTill();
void processOutOfStockReply(const std::string& reply, const SocketRef& socket, const std::optional<std::string>& error);

// ---- the check list ----

// useCache false fetches the list from the till into "GetCheckList.xml"; anything else
// reuses the stored file. Resumes tableStatusThread once. False when nothing started.
bool GetCheckList(std::optional<bool> useCache);
void checkListGetData(const SocketRef& socket, double timeoutSeconds, const ReplyHandler& handler);
void processGetCheckListReply(const std::string& reply, const SocketRef& socket,
                              const std::optional<std::string>& error);

// ---- printing on the terminal's own receipt printer ----

// What a print job holds: the till's receipt data as hexadecimal text, or receipt text
// (card receipts and their reprints) in UTF-8. A network printer is sent the bytes either
// stands for, text in code page 858; the print service on the device gets it unchanged.
enum class tPrintForm { Hex, Text };
// The form of strPrinterData.
extern tPrintForm strPrinterForm;

// Prints on the receipt printer of PRINTERIP and PRINTERPORT in ESC/POS, or on the print
// service on the device when PRINTERIP is "127.0.0.1", once the printer reports itself
// online; absent data prints the last job again. Sets inPrinterComms until the job is sent
// or the clerk gives it up at the offline alert. A job asked for while one runs waits.
void DoPrinting(std::optional<std::string> data = std::nullopt, tPrintForm form = tPrintForm::Hex);
// The offline alert's answer: button 1 prints the same job again 10 ms later, any other
// gives it up and clears inPrinterComms.
bool printerOfflineAnswer(const tAlertEvent& event);
// One status request of the running job: sent, and its one-byte answer awaited through the
// printer's own receive loop, whose ticks call printerGetData.
void GetPrinterStatus(const SocketRef& socket, const std::string& request);
void printerGetData(const SocketRef& socket, double timeoutSeconds, const ReplyHandler& handler, std::size_t readBytes);
// Resumes the job with the answer ("" after a time-out or an error).
void ProcessPrinterStatus(const std::string& reply, const SocketRef& socket, const std::optional<std::string>& error,
                          const std::any& context = {});
// The connection the running print job waits on (tests wait on it).
SocketRef currentPrinterSocket();
// Where the print service listens: 127.0.0.1 port 9101. Only tests move it, to a port of
// their own.
void setPrintServiceAddressForTests(std::string host, int port);

// ---- printing on the till ----

// The last job sent with PrintOnAmbrel, for its retry.
struct tLastPrintOnAmbrel {
    std::string deviceNumber;
    std::string szReceiptData;
};
extern tLastPrintOnAmbrel lastPrintOnAmbrel;

// Sends receipt text to a printer of the till ("1", which becomes "11" with the second
// receipt printer set); false when no connection to the till was made.
bool PrintOnAmbrel(const std::string& receiptText, const std::string& printerDevice = "1");
void processPrintReceiptOnAmbrelReply(const std::string& reply, const SocketRef& socket,
                                      const std::optional<std::string>& error, const std::any& context = {});
// The PRINTING line (without CR LF); the text escaped once, its line ends as references.
std::string PrintJobXML(const std::string& receiptText, const std::string& device);

// What getReceiptData answers: exactly one of the two.
struct tReceiptDataResult {
    std::optional<std::string> szError;
    std::optional<std::string> szReceiptData;  // hexadecimal text
};
using ReceiptDataCallback = std::function<void(const tReceiptDataResult&)>;
// Fetches the bill of a table or check as receipt data. The callback is always called once:
// with the data, or with the error (no connection, a refusal, a reply without data, the
// offline demonstration). Nothing is done without a callback.
void getReceiptData(const std::string& tableNumber, bool isCheck, const std::string& deviceType, ReceiptDataCallback callback);
void processGetReceiptDataResponse(const std::string& reply, const SocketRef& socket, const std::optional<std::string>& error,
                                   const std::any& context = {});

// ---- sales: sending, the till's questions, the clean-up, mix-and-match ----

// The one follow-up of the running sale, table send, payment, mix-and-match or check
// opening: run at most once, and only when that exchange succeeds.
extern std::function<void()> followUpSlot;
// Runs at most once when the running sale exchange ends without the till taking the sale
// (a link error, a refusal, a cancel at the till), and is forgotten when the till takes it:
// a send to a table chosen by number puts the sale's table back as it was.
extern std::function<void()> notTakenSlot;
// The check the till opened for the last sale sent with AUTONEWCHECK.
extern std::optional<std::string> LastAutoCheck;

// Sends g_tCurrentSale: with a payment (minor units), as a direct sale; without one, to its
// table or check, or for a new check. The follow-up runs once the sale (and any
// mix-and-match after it) succeeded.
void SendSaleToTill(std::optional<std::int64_t> payment = std::nullopt, std::optional<std::int64_t> change = std::nullopt,
                    std::optional<int> finaliseKey = std::nullopt, std::function<void()> followUp = {});
// The sale to its own table or check, without payment.
void SendTableToTill(std::optional<int> finaliseKey = std::nullopt, std::function<void()> followUp = {});
// The SENDSALE line (without CR LF), after counting the sale's items and total again.
std::string GenerateSendSaleXML(std::optional<std::int64_t> payment, std::optional<std::int64_t> change,
                                std::optional<int> finaliseKey);

// The reply handler of a sale; it understands every reply and question of the till.
void processReply(const std::string& reply, const SocketRef& socket, const std::optional<std::string>& error,
                  const std::any& context = {});
// The answers to the till's questions, sent on the connection that asked; each waits again.
void SendNumberReplyToTill(const lib::Value& number, const SocketRef& socket);
void SendTextReplyToTill(const lib::Value& text, const SocketRef& socket);
void SendMessageReplyToTill(const lib::Value& reply, const SocketRef& socket);
// The connection of the exchange waiting in the receive loop (tests wait on it).
SocketRef currentExchangeSocket();
// The connection of the check-list fetch last armed (tests wait on it).
SocketRef currentCheckListSocket();

// Empties the sale after the till accepted it and gets ready for the next one.
void CleanUpSentSale();

// A sale whose request reached the till but whose final reply never came (the connection
// dropped or was cut, or the reply came after the time-out): the till may have booked it.
// It is remembered, across a restart too, until the till accepts that sale, and the clerk
// is asked before that sale is sent again. A sale that failed before its request went out
// is not remembered.
struct tUnknownSaleOutcome {
    std::string content;  // the request's CONTENT: the sale's lines
    std::string table;
    bool isCheck = false;
    double items = 0;
    std::string total;
    int consecutiveNumber = 0;
    std::string time;      // HH:MM of the attempt
    std::string reason;    // what the link said
    bool thisRun = false;  // made in this run: the consecutive number still names the sale
};
const std::optional<tUnknownSaleOutcome>& unknownSaleOutcome();
// Reads the remembered outcome from its file (module creation).
void loadSaleOutcome();
// The record a file's text holds; none for a text that is no such record.
std::optional<tUnknownSaleOutcome> saleOutcomeFromText(std::string_view text);

struct tMixMatchRequest {
    std::optional<std::string> tableNumber;  // absent: the sale's
    std::optional<int> clerkNumber;          // absent: the signed-on clerk
    std::optional<bool> isCheck;
    std::optional<bool> suppressErrors;
};
void RequestMixMatchProcessing(const tMixMatchRequest& request, std::function<void()> followUp = {});
void processMixMatchRequestReply(const std::string& reply, const SocketRef& socket,
                                 const std::optional<std::string>& error, const std::any& context = {});
std::string GenerateMixMatchXML(const std::string& tableNumber, int clerkNumber, bool isCheck);

// ---- tables and checks ----

// True while any exchange runs or holds a receive loop (a sync sets no flag): a new
// exchange must wait for it, since the receive state is shared.
bool isLinkBusy();

// The OPENCHECK line (without CR LF) for a table or a check.
std::string OpenCheckXML(const std::string& tableNumber, bool isCheck);
// Asks the till for what is stored on a table or check and loads it into
// g_tOldCheckItems and the sale's header. The caller has set inComms; every ending clears
// it. The sale takes the number only when the till answers with the table, or says it does
// not know it (a new table); every failure leaves the sale's table as it was and drops the
// follow-up. False when it ended at once (no number, offline demonstration, no
// connection).
bool GetTableContentFromTill(const std::string& tableNumber, std::function<void()> followUp = {}, bool isCheck = false);
void processGetTableReply(const std::string& reply, const SocketRef& socket, const std::optional<std::string>& error,
                          const std::any& context = {});

// Has the till print the bill of a table or check on its printer, or send it back as
// receipt data for this terminal's printer when the settings ask for the local printer.
void PrintBill(const std::string& tableNumber, bool isCheck);
void processBillResponse(const std::string& reply, const SocketRef& socket, const std::optional<std::string>& error,
                         const std::any& context = {});
// The PRINTBILL line (without CR LF) with the printer choice of the settings.
std::string PrintBillXML(const std::string& tableNumber, bool isCheck);

// ---- payments on open tables and checks, and the pending-message queue ----

// The follow-up of a cash payment: the till's change text after a payment in full, nothing
// after a part payment.
using PaymentFollowUp = std::function<void(const std::optional<std::string>& changeText)>;

// The CHECKPAYMENT line, CR LF included. Amounts are whole minor units; an absent table
// number is the sale's, an absent check flag the sale's. Texts are escaped once.
std::string GenerateCheckPaymentXML(std::int64_t amount, int keyNumber, std::optional<std::int64_t> cashback,
                                    std::optional<std::int64_t> gratuity, std::optional<bool> isCheck,
                                    std::optional<std::string> serialNumber, std::optional<std::string> tableNumber,
                                    std::optional<std::string> reference = std::nullopt,
                                    std::optional<std::int64_t> refundableAmount = std::nullopt);
// The cash payment of the sale's table or check (its number, check flag and serial number).
// The change is not sent. The follow-up runs once, only when the till accepts the payment.
void CheckPayment(std::int64_t amount, std::optional<std::int64_t> change, int keyNumber,
                  std::optional<std::int64_t> cashback, std::optional<std::int64_t> gratuity, PaymentFollowUp followUp);
void processPaymentReply(const std::string& reply, const SocketRef& socket, const std::optional<std::string>& error,
                         const std::any& context = {});

// The values of the last card booking, kept for its retry; the check flag, table and
// serial number as the caller passed them.
struct tLastPayment {
    int nDrawer = 0;
    std::int64_t paymentAmount = 0;
    std::optional<std::int64_t> cashback;
    std::optional<std::int64_t> gratuity;
    std::optional<bool> bIsCheck;
    std::optional<std::string> tableNumber;
    std::optional<std::string> serialNumber;
    std::optional<std::string> szReference;
    std::function<void()> callback;
    std::optional<std::int64_t> refundableAmount;
};
extern tLastPayment lastPayment;
// The text of the last card booking or queued message sent.
extern std::string LastEFTPayment;
// Consecutive failures of the card booking.
extern int retrycount;
// The completion of a queue send, run once when the queue has been emptied.
extern std::function<void()> sentAllPaymentsCallback;

// The booking of an authorised card payment on a table or check. An absent check flag,
// table or serial number comes from the sale's finaliseSaleData, else from the sale. A
// link failure offers a retry; from the third failure on the booking and the table's
// unlock can go to the pending-message queue instead. The follow-up runs only when the
// till accepts the booking.
void CheckEFTPayment(int keyNumber, std::int64_t amount, std::optional<std::int64_t> cashback,
                     std::optional<std::int64_t> gratuity, std::function<void()> followUp,
                     std::optional<bool> isCheck = std::nullopt, std::optional<std::string> tableNumber = std::nullopt,
                     std::optional<std::string> serialNumber = std::nullopt,
                     std::optional<std::string> reference = std::nullopt,
                     std::optional<std::int64_t> refundableAmount = std::nullopt);
void processEFTPaymentReply(const std::string& reply, const SocketRef& socket, const std::optional<std::string>& error,
                            const std::any& context = {});

// Puts a complete message (CR LF included) on the pending-message queue, at its back or
// front, writes the queue file and rebuilds the pending banner.
void queuePendingMessage(const std::string& message, bool atFront = false);
// Sends the messages of the pending-message queue in order, one at a time; each leaves the
// queue only when the till confirms it. A completion given is held until the queue is
// empty and then run once; a sale with new, unsent lines is never cleared by it.
void sendPendingEftPayments(std::function<void()> completion);
// Sends one queued message (the front one).
void doPendingRetry(const std::string& text);
void processPendingReply(const std::string& reply, const SocketRef& socket, const std::optional<std::string>& error,
                         const std::any& context = {});
// What the journal calls a queued message: "PENDING PAY TABLE 12 RETRY ", "PENDING UNLOCK
// CHECK7 RETRY " or "PENDING COMM RETRY".
std::string pendingItemName(const std::string& message);
// The waiting messages by what they do: bookings of payments, releases of tables and of
// checks, and anything else.
struct tPendingCounts {
    int payments = 0;
    int tableReleases = 0;
    int checkReleases = 0;
    int others = 0;
};
tPendingCounts countPendingMessages();
// What waits, in words: "1 payment and 1 table release waiting to be sent"; "" when nothing.
std::string pendingBannerText();

// ---- payments whose outcome is unknown ----

// What the till's list of open tables and checks says of one table or check.
struct tTableOnTill {
    bool open = false;
    double balance = 0;  // what it owes, in currency units
    std::optional<std::string> serialNumber;
};

// A CHECKPAYMENT that may reach the till, kept on disk ("paymentoutcome.json") from
// before its request goes out until the till's answer, or its own record of the table,
// settles it. Only one is ever open: no payment goes out while one is.
struct tPaymentInFlight {
    std::string message;  // the line as sent, CR LF included
    bool card = false;
    bool queued = false;  // the same message waits in the pending queue
    bool sent = false;    // the request may have gone out
    std::string table;
    bool isCheck = false;
    std::int64_t amount = 0;            // minor units
    std::optional<tTableOnTill> before; // the table as the till last reported it
    std::int64_t change = 0;            // a cash payment's change, minor units
    std::string time;                   // HH:MM of the attempt
    std::string reason;                 // why the outcome is unknown, once it is

    dev::Json toJson() const;
};
// The record a file's JSON holds, or none for anything else.
std::optional<tPaymentInFlight> paymentInFlightFromJson(const dev::Json& data);
inline constexpr const char* kPaymentOutcomeFile = "paymentoutcome.json";

const std::optional<tPaymentInFlight>& paymentInFlight();
// Reads the record from its file (module creation); a record of the older card booking
// file is taken over, with nothing known of the table before it.
void loadPaymentInFlight();
// Writes the record (a new one, or the one held, changed).
void keepPaymentInFlight(tPaymentInFlight record);
// The request is about to go out: from here only the till can say what became of it.
void notePaymentSent();
// The till answered it, or it never went out.
void forgetPaymentInFlight();

// True when two CHECKPAYMENT lines book the same payment: the same but for their HEADER,
// whose consecutive number a retry built later may carry anew.
bool samePayment(const std::string& a, const std::string& b);

// What the till's record says of the payment: booked, not booked, or it cannot tell.
enum class tPaymentFinding { Booked, NotBooked, CannotTell };
tPaymentFinding judgePayment(const tPaymentInFlight& payment, const tTableOnTill& now);
// A table or check as a GETCHECKLIST reply lists it; none when the reply is no list.
std::optional<tTableOnTill> tableInList(const XmlNode& response, const std::string& number, bool isCheck);

// How the open payment was settled.
struct tPaymentSettled {
    bool known = false;   // false: the till could not be asked (error says why)
    bool booked = false;
    bool byClerk = false; // the till could not tell, and the clerk said
    std::optional<tTableOnTill> now;
    std::string error;
};
// Reads the table back from the till and settles the open payment: booked or not, or,
// when the till's figures cannot tell, what the clerk answers. Each finding is journalled.
// The record stays until the caller forgets it. inComms is held while the till is asked.
void settlePaymentInFlight(std::function<void(const tPaymentSettled&)> done);
// Reads one table or check from the till's list (inComms held meanwhile); none and the
// error when it could not be read.
void readTableFromTill(const std::string& number, bool isCheck,
                       std::function<void(std::optional<tTableOnTill>, const std::string& error)> done);
// Settles a payment left open by an earlier run (or one whose exchange is over), and does
// what its outcome asks: a booked one is cleaned up (a queued copy leaves the queue), a
// card payment the till did not book goes to the queue with its table's unlock, a cash
// one is reported for the clerk to pay again. `then` runs once it is settled; while the
// till cannot be asked the clerk may ask again or leave it for later (then does not run).
void settleLeftOverPayment(std::function<void()> then);

// ---- table and check locks ----

// Locks a table or check for a payment after checking it against the till's list (same
// opening, items held, the total the clerk was shown, not busy). The follow-up runs 10 ms
// after the lock is held, never on failure. Nothing below the locking protocol.
void lockTableForPayment(const std::string& tableNumber, std::function<void()> onLocked, bool isCheck);
void lockTableForPayment_PartTwoCheckTableAndLock(const std::string& reply, const SocketRef& socket,
                                                  const std::optional<std::string>& error, const std::any& context = {});
void lockTableForPayment_HandleLockResponse(const std::string& reply, const SocketRef& socket,
                                            const std::optional<std::string>& error, const std::any& context = {});
// Ends the pay chain and releases the payment lock held on a table or check; the follow-up
// runs once it is released (or waits for the next release when none is held).
void unlockTableAfterPayment(std::function<void()> followUp);
// Empties the lock record, then runs and forgets the follow-up of unlockTableAfterPayment.
void unlockTableAfterPaymentCallback();
// Ends the pay chain and empties the lock record.
void ClearTableLockParam();
// The LOCKCHECK lines (CR LF included); kind is "TABLE" or "CHECK", the number escaped.
std::string unlockTableXML(const std::string& number, const std::string& kind);
std::string lockTableXML(const std::string& number, const std::string& kind);
// Sends the unlock; the follow-up runs 10 ms after the till unlocked it (or knows no such
// table). An unlock that cannot be delivered goes to the pending-message queue. While
// another exchange runs it waits in 500 ms steps. Kind absent: "TABLE".
void unlockTable(const std::string& number, std::optional<std::string> kind, std::function<void()> followUp);
void unlockTableHandleReply(const std::string& reply, const SocketRef& socket, const std::optional<std::string>& error,
                            const std::any& context = {});
// Sends the lock without the checks; the follow-up runs 10 ms after any reply line.
void lockTable(const std::string& number, std::optional<std::string> kind, std::function<void()> followUp);
void lockTableHandleReply(const std::string& reply, const SocketRef& socket, const std::optional<std::string>& error,
                          const std::any& context = {});
// Fetches the list of all open tables and checks; the callback gets the parsed reply (the
// document node holding RESPONSE), or none when it failed.
using OpenTablesCallback = std::function<void(const XmlNodePtr& list)>;
void getOpenTablesList(OpenTablesCallback callback);
void getOpenTablesListHandleReply(const std::string& reply, const SocketRef& socket,
                                  const std::optional<std::string>& error, const std::any& context = {});
void getOpenTablesListSocketError();

// The lock record of "lockstate.json": written atomically and owner-only whenever a lock is
// held, removed when none is. Reading validates it: a damaged file (not the record, a kind
// other than TABLE or CHECK) is kept aside and reported, and none is returned.
bool saveLockState();
std::optional<tLockTableForPaymentParam> loadLockState();
// The record a JSON value holds, or the fault that makes it none.
dev::Result<tLockTableForPaymentParam> lockStateFromJson(const dev::Json& data);

// ---- whole files ----

// The upload's header line: the path and the byte count of the data that follows it.
std::string sendFileHeader(const std::string& path, std::size_t size);
// Uploads the bytes to a path on the till. A given callback replaces the one waiting; it
// runs once, 20 ms after the till's "OK", and with callOnFailure also after a failure.
// Silent shows no alert.
void sendfile(const std::string& path, const std::string& data, std::function<void()> callback, bool silent,
              bool callOnFailure = false);
// Creates a folder on the till; with ignoreErrors the callback runs however it ends.
void newFolder(const std::string& path, std::function<void()> callback, bool ignoreErrors);
// Gives the journal and the debug log their path to the till.
void bindUploaders();
// Stores a file on the till (SAVECONFIG). The outcome comes later: none when stored, else
// why not (also a refusal by the till). False in the offline demonstration.
using ExportDone = std::function<void(const std::optional<std::string>& error)>;
bool exportSettings(const std::string& name, const std::string& base64Data, ExportDone done);
// Fetches a file from the till (LOADCONFIG). The outcome comes later: the error, or the
// file's bytes (none when the till holds no such file). Nothing is written here.
using ImportDone = std::function<void(const std::optional<std::string>& error, const std::optional<std::string>& data)>;
bool importSettings(const std::string& name, ImportDone done);

// File names.
inline constexpr const char* kCheckListFile = "GetCheckList.xml";
inline constexpr const char* kLanguageFile = "VYLanguage.def";
inline constexpr const char* kSaleOutcomeFile = "saleoutcome.json";
inline constexpr const char* kLockStateFileName = "lockstate.json";

} // namespace comms

// Starts a programming sync: fromFile true rebuilds the tables from the cache files. True
// when the sync was started; false when refused (busy link, a sync already running, no till
// host, offline demonstration). Only the missing till host is shown, with what to set.
bool SyncWithTill(bool fromFile);
// A sync started by a timer: a till sync.
bool SyncWithTill();

using SyncThreadRef = std::shared_ptr<dev::Coroutine<comms::tStepOutcome>>;
// The coroutine of the sync last started; none before the first.
extern SyncThreadRef syncThread;
