// Table and check locks (LOCKCHECK): the payment lock checked against the till's list of
// open tables, the unlock after a payment, the direct lock and the list of open tables.
#include "comms/communications.h"
#include "comms/sale.h"

#include "core/commstate.h"
#include "core/globaldata.h"
#include "core/lib.h"

namespace comms {

namespace {

constexpr const char* kTag = "COMMS";

std::string lockCheckXML(const char* action, const std::string& number, const std::string& kind)
{
    const std::string tag = kind == "CHECK" ? "CHECK" : "TABLE";
    return std::string("<LOCKCHECK>") + action + "<" + tag + ">" + esc(number) + "</" + tag + "></LOCKCHECK>\r\n";
}

void endLockNotRun(const char* what)
{
    lib::print(what, "not sent: table locks are being built");
    Globals.bDoingPayChain = false;
    SetCommState({ .inComms = false });
}

} // namespace

std::string unlockTableXML(const std::string& number, const std::string& kind)
{
    lib::ScopedTrace trace("unlockTableXML", kTag);
    return lockCheckXML("<UNLOCK/>", number, kind);
}

std::string lockTableXML(const std::string& number, const std::string& kind)
{
    lib::ScopedTrace trace("lockTableXML", kTag);
    return lockCheckXML("<LOCK/>", number, kind);
}

void ClearTableLockParam()
{
    lib::ScopedTrace trace("ClearTableLockParam", kTag);
    Globals.bDoingPayChain = false;
    lockTableForPaymentParam = {};
}

void lockTableForPayment(const std::string& tableNumber, std::function<void()> onLocked, bool isCheck)
{
    lib::ScopedTrace trace("lockTableForPayment", kTag);
    (void)tableNumber, (void)onLocked, (void)isCheck;
    ClearTableLockParam();
    endLockNotRun("payment lock");
}

void lockTableForPayment_PartTwoCheckTableAndLock(const std::string&, const SocketRef& socket,
                                                  const std::optional<std::string>&, const std::any&)
{
    lib::ScopedTrace trace("lockTableForPayment_PartTwoCheckTableAndLock", kTag);
    closeSocket(socket);
    ClearTableLockParam();
    endLockNotRun("payment lock");
}

void lockTableForPayment_HandleLockResponse(const std::string&, const SocketRef& socket,
                                            const std::optional<std::string>&, const std::any&)
{
    lib::ScopedTrace trace("lockTableForPayment_HandleLockResponse", kTag);
    closeSocket(socket);
    ClearTableLockParam();
    endLockNotRun("payment lock");
}

void unlockTableAfterPayment(std::function<void()> followUp)
{
    lib::ScopedTrace trace("unlockTableAfterPayment", kTag);
    (void)followUp;
    Globals.bDoingPayChain = false;
}

void unlockTableAfterPaymentCallback()
{
    lib::ScopedTrace trace("unlockTableAfterPaymentCallback", kTag);
    ClearTableLockParam();
}

void unlockTable(const std::string& number, std::optional<std::string> kind, std::function<void()> followUp)
{
    lib::ScopedTrace trace("unlockTable", kTag);
    (void)number, (void)kind, (void)followUp;
    endLockNotRun("unlock");
}

void unlockTableHandleReply(const std::string&, const SocketRef& socket, const std::optional<std::string>&, const std::any&)
{
    lib::ScopedTrace trace("unlockTableHandleReply", kTag);
    closeSocket(socket);
    endLockNotRun("unlock");
}

void lockTable(const std::string& number, std::optional<std::string> kind, std::function<void()> followUp)
{
    lib::ScopedTrace trace("lockTable", kTag);
    (void)number, (void)kind, (void)followUp;
    endLockNotRun("lock");
}

void lockTableHandleReply(const std::string&, const SocketRef& socket, const std::optional<std::string>&, const std::any&)
{
    lib::ScopedTrace trace("lockTableHandleReply", kTag);
    closeSocket(socket);
    endLockNotRun("lock");
}

void getOpenTablesList(OpenTablesCallback callback)
{
    lib::ScopedTrace trace("getOpenTablesList", kTag);
    if (callback)
        callback(nullptr);
}

void getOpenTablesListHandleReply(const std::string&, const SocketRef& socket, const std::optional<std::string>&,
                                  const std::any&)
{
    lib::ScopedTrace trace("getOpenTablesListHandleReply", kTag);
    closeSocket(socket);
    SetCommState({ .inComms = false });
}

void getOpenTablesListSocketError()
{
    lib::ScopedTrace trace("getOpenTablesListSocketError", kTag);
}

dev::Result<tLockTableForPaymentParam> lockStateFromJson(const dev::Json& data)
{
    lib::ScopedTrace trace("lockStateFromJson", kTag);
    if (!data.is_object())
        return dev::Result<tLockTableForPaymentParam>::failure("holds no lock record");
    tLockTableForPaymentParam lock;
    const std::pair<const char*, std::optional<std::string>*> fields[] = {
        { "szTable", &lock.szTable },
        { "lockedTable", &lock.lockedTable },
        { "lockedTableType", &lock.lockedTableType },
        { "serialNumber", &lock.serialNumber },
    };
    for (const auto& [name, field] : fields) {
        if (!data.contains(name))
            continue;
        if (!data[name].is_string())
            return dev::Result<tLockTableForPaymentParam>::failure(std::string("its ") + name + " is not a text");
        *field = data[name].get<std::string>();
    }
    if (lock.lockedTableType && *lock.lockedTableType != "TABLE" && *lock.lockedTableType != "CHECK")
        return dev::Result<tLockTableForPaymentParam>::failure("its lock type is neither TABLE nor CHECK");
    if (lock.lockedTable && lock.lockedTable->empty())
        return dev::Result<tLockTableForPaymentParam>::failure("its locked table has no number");
    return lock;
}

bool saveLockState()
{
    lib::ScopedTrace trace("saveLockState", kTag);
    const auto& lock = lockTableForPaymentParam;
    if (lock.lockedTable && !lock.lockedTable->empty())
        return lib::saveJsonFile(std::optional<dev::Json>(lock.toJson()), kLockStateFileName);
    return lib::saveJsonFile(std::nullopt, kLockStateFileName);
}

std::optional<tLockTableForPaymentParam> loadLockState()
{
    lib::ScopedTrace trace("loadLockState", kTag);
    if (!lib::doesFileExist(kLockStateFileName))
        return std::nullopt;
    auto data = lib::readJsonFile(kLockStateFileName);
    if (!data)
        return std::nullopt;
    auto lock = lockStateFromJson(*data);
    if (!lock) {
        lib::keepDamagedFile({ .folder = dev::Folder::Documents, .what = "payment lock record",
                               .fileName = kLockStateFileName, .suffix = ".damaged", .why = lock.error(),
                               .goesOn = "no table is counted as locked by this terminal", .how = dev::KeepBy::Moving });
        return std::nullopt;
    }
    return lock.value();
}

} // namespace comms
