// run: the network in OP with a cyclic process-data exchange; watched
// entries are printed once per period, set entries are written into the
// output image. Ctrl-C (or the end of --count periods) takes the network
// back to PREOP. --record writes every exchange to a file.
#include "Commands.h"
#include "Console.h"
#include "Parse.h"
#include "RunRecord.h"
#include "kyt/services/CoeTypes.h"
#include "kyt/services/ProcessImage.h"
#include "kyt/services/States.h"

#include "KytUsrDriver.h"

#include <CLI/CLI.hpp>

#include <QJsonObject>

#include <atomic>
#include <cctype>
#include <chrono>
#include <csignal>
#include <memory>
#include <thread>

namespace kyt::cli {

namespace {

// Set by the signal handler and polled by runCyclic(). It is global because a signal handler
// receives no context pointer of its own here.
std::atomic<bool> g_bStop{false};

// Does no more than store the flag, since printing or talking to the device is not allowed inside
// a signal handler. The way back to PREOP is left to the normal flow of runCyclic().
extern "C" void onStopSignal(int) { g_bStop = true; }

// The initial values are also the command's defaults, and the help text takes several of them from
// here.
struct RunOpts {
    int nPeriodMs = 50;
    // 0 means no limit: the run lasts until a signal arrives.
    int nCount = 0;
    std::vector<std::string> astrWatch, astrSet;
    std::string strRecord, strTrigger;
    // Seconds kept before and after the trigger; they are used only when a trigger is given.
    double dPreS = 0, dPostS = 1;
    bool bRearm = false;
};

// What the recorder says at the end, and a failure when it could not
// record everything it was asked to.
void reportRecording(const services::RecordStatus &s, const std::string &path)
{
    // The totals come first because the error check at the end throws. Dropped rows are just a
    // warning, but a recording that ended early makes the command fail.
    Console::note(format("recorded %llu rows to %s (%llu bytes)%s", static_cast<unsigned long long>(s.u64RowsWritten),
                         path.c_str(), static_cast<unsigned long long>(s.u64Bytes),
                         s.nTriggers ? format(", %u trigger(s)", s.nTriggers).c_str() : ""));
    if (s.u64RowsDropped)
        Console::warn(format("%llu rows were dropped (the disk fell behind); the file says where",
                             static_cast<unsigned long long>(s.u64RowsDropped)));
    if (!s.strError.empty())
        throw Failure("the recording ended early: " + s.strError);
}

// pEntry is borrowed from the ProcessImage in runCyclic(), which must stay alive while this is
// used. strKey keeps the text that labels the value in the output.
struct Watched {
    ObjectAddress address;
    const services::ImageEntry *pEntry = nullptr;
    QString strKey;
};

struct Setting {
    ObjectAddress address;
    const services::ImageEntry *pEntry = nullptr;
    // Holds at least one value, because parseEntrySetting() rejects an empty one; applySets()
    // relies on that.
    std::vector<uint64_t> au64Values; // one per period, the last one held
};

// An entry as --watch and --set name it: SLAVE:INDEX:SUB, or SLAVE:NAME
// with a name as kyt pdos shows it (one that begins with a letter).
struct EntryRef {
    // For a named entry only the slave number is set at first; resolve() fills in index and
    // subindex after the scan.
    ObjectAddress address;
    // Empty for an entry given by number, which is how resolve() knows there is nothing to look
    // up.
    std::string strName;
    std::string strText;
};

EntryRef parseEntryRef(std::string_view text)
{
    // The character after the first colon decides: "1:0x7000:01" has a digit there and is a
    // numeric address, while "1:Speed" is a name. Text without a colon, or with nothing behind it,
    // goes to parseObjectAddress().
    const auto colon = text.find(':');
    if (colon != std::string_view::npos && colon + 1 < text.size() &&
        !std::isdigit(static_cast<unsigned char>(text[colon + 1]))) {
        EntryRef r;
        r.address.u8Slave = static_cast<uint8_t>(parseUnsigned(text.substr(0, colon), 254, "SLAVE"));
        r.strName = std::string(text.substr(colon + 1));
        r.strText = std::string(text);
        return r;
    }
    const ObjectAddress a = parseObjectAddress(text);
    // The label is rebuilt from the parsed address, so numeric entries are labelled in one form
    // however they were typed.
    return EntryRef{a, {}, a.Text()};
}

// SLAVE:INDEX:SUB=VALUE[,VALUE...] or SLAVE:NAME=VALUE[,VALUE...].
std::pair<EntryRef, std::vector<std::string>> parseEntrySetting(std::string_view text)
{
    const auto eq = text.find('=');
    if (eq == std::string_view::npos)
        return {parseEntryRef(text), parseObjectSetting(text).astrValues}; // says what is missing
    const EntryRef ref = parseEntryRef(text.substr(0, eq));
    std::vector<std::string> values;
    // Takes one value per pass: "5,6,7" gives three. The last pass finds no comma, and substr(0,
    // npos) returns what is left. An empty piece throws, so "5,,6" and a trailing comma are both
    // refused.
    for (std::string_view rest = text.substr(eq + 1);;) {
        const auto comma = rest.find(',');
        if (rest.substr(0, comma).empty())
            throw UsageError(format("'%.*s': empty value", static_cast<int>(text.size()), text.data()));
        values.emplace_back(rest.substr(0, comma));
        if (comma == std::string_view::npos)
            break;
        rest.remove_prefix(comma + 1);
    }
    return {ref, values};
}

// A named entry's index and subindex from the scanned image.
void resolve(EntryRef &r, const services::ProcessImage &image, bool bOutputsOnly)
{
    if (r.strName.empty())
        return;
    // -1 searches both directions; a setting is limited to outputs.
    const int nDir = bOutputsOnly ? services::kDirOutputs : -1;
    const services::ImageEntry *pEntry = image.find(r.address.u8Slave, r.strName, nDir);
    if (!pEntry) {
        // Collects the names this slave does have in the permitted direction, so the message can
        // offer them.
        std::string known;
        for (const int d : {services::kDirOutputs, services::kDirInputs})
            if (nDir < 0 || d == nDir)
                for (const services::ImageEntry *e : image.slaveEntries(r.address.u8Slave, d))
                    if (!e->strKey.empty())
                        known += (known.empty() ? "" : ", ") + e->strKey;
        throw Failure(format("slave %u maps no %s entry named '%s'%s", r.address.u8Slave,
                             bOutputsOnly ? "output" : "output or input", r.strName.c_str(),
                             known.empty() ? "" : ("; it has " + known).c_str()));
    }
    // Copies just the numbers; runCyclic() then finds the entry through entryAt(), the same way as
    // one given by number.
    r.address.u16Index = pEntry->u16Index;
    r.address.u8SubIndex = pEntry->u8SubIndex;
}

// Returns a reference, so callers need no null check: an address that is not mapped in the
// permitted direction throws.
const services::ImageEntry &entryAt(const services::ProcessImage &image, const ObjectAddress &a, bool bOutputsOnly)
{
    const services::ImageEntry *pEntry =
        image.find(a.u8Slave, a.u16Index, a.u8SubIndex, bOutputsOnly ? services::kDirOutputs : -1);
    if (!pEntry)
        throw Failure(format("%s is not mapped into the %s process data", a.Text().c_str(),
                             bOutputsOnly ? "output" : "output or input"));
    return *pEntry;
}

// A --set value as the entry's type takes it: numbers in decimal or 0x hex,
// reals for a real, true/false for a bit.
uint64_t parseSetting(const std::string &text, const services::ImageEntry &entry, const ObjectAddress &a)
{
    const std::string what = "--set " + a.Text();
    services::EntryValue value = uint64_t{0};
    try {
        // A single bit is parsed as a boolean whatever its declared type, and an entry without a
        // type code as an unsigned 64-bit number. Other entries use their own type.
        const services::CoeType type = entry.u32BitLength == 1 ? services::CoeType{0x0001, services::CoeKind::boolean, 1}
                                       : entry.type.u16Code == 0 ? services::CoeType{0x0007, services::CoeKind::unsignedInt, 64}
                                                                 : entry.type;
        const services::CoeValue parsed = services::parseValue(type, text);
        std::visit(
            [&](const auto &v) {
                using V = std::decay_t<decltype(v)>;
                // CoE values can hold kinds that have no place in the output image as a number;
                // these end in a usage error.
                if constexpr (std::is_same_v<V, bool> || std::is_same_v<V, int64_t> || std::is_same_v<V, uint64_t> ||
                              std::is_same_v<V, double>)
                    value = v;
                else
                    throw UsageError(what + ": " + entry.label() + " takes a number");
            },
            parsed);
    } catch (const services::CoeValueError &e) {
        throw UsageError(what + ": " + e.what());
    }
    std::string strError;
    // Turns the number into the bits for this entry, or returns nothing with the reason in
    // strError. Since settings are converted before the cycle starts, a value that is refused
    // stops the run before OP is requested.
    const std::optional<uint64_t> raw = services::rawOf(entry, value, strError);
    if (!raw)
        throw UsageError(what + ": " + strError);
    return *raw;
}

// A watched value as a number, for the line and the JSON record.
double numberOf(const services::EntryValue &value)
{
    // JSON numbers are doubles, so integers are exact up to 2^53; textOf() prints larger ones in
    // full.
    return std::visit([](auto v) { return static_cast<double>(v); }, value);
}

std::string textOf(const services::EntryValue &value)
{
    // Reals get six significant digits, so 1234567.0 prints as 1.23457e+06. Integers are printed
    // whole and a boolean as 1 or 0.
    if (const auto *pd = std::get_if<double>(&value))
        return format("%g", *pd);
    if (const auto *pu = std::get_if<uint64_t>(&value))
        return format("%llu", static_cast<unsigned long long>(*pu));
    if (const auto *pi = std::get_if<int64_t>(&value))
        return format("%lld", static_cast<long long>(*pi));
    return std::get<bool>(value) ? "1" : "0";
}

// Redirects SIGINT and SIGTERM to the stop flag for as long as it lives, then restores the former
// handlers, also when an exception leaves runCyclic().
class SignalGuard {
public:
    SignalGuard()
    {
        // Cleared before the handlers are installed; done afterwards, it could wipe out a signal
        // that had just arrived.
        g_bStop = false;
        struct sigaction sa {};
        sa.sa_handler = onStopSignal;
        sigemptyset(&sa.sa_mask);
        sigaction(SIGINT, &sa, &m_oldInt);
        sigaction(SIGTERM, &sa, &m_oldTerm);
    }
    ~SignalGuard()
    {
        sigaction(SIGINT, &m_oldInt, nullptr);
        sigaction(SIGTERM, &m_oldTerm, nullptr);
    }
    // A copy would restore the old handlers a second time, possibly while the original is still in
    // use.
    SignalGuard(const SignalGuard &) = delete;
    SignalGuard &operator=(const SignalGuard &) = delete;

private:
    struct sigaction m_oldInt {};
    struct sigaction m_oldTerm {};
};

// Command-line texts are parsed first, so that mistakes show up before the device is opened. Names
// and values are resolved after the scan, which supplies the image. Only then does the network go
// to OP, and the cycle ends with the request for PREOP.
int runCyclic(const Context &ctx, const RunOpts &o)
{
    std::vector<EntryRef> watchRefs;
    for (const std::string &w : o.astrWatch)
        watchRefs.push_back(parseEntryRef(w));
    std::vector<std::pair<EntryRef, std::vector<std::string>>> settings;
    for (const std::string &s : o.astrSet)
        settings.push_back(parseEntrySetting(s));
    std::optional<services::TriggerText> trigger;
    try {
        if (!o.strTrigger.empty())
            trigger = services::parseTrigger(o.strTrigger);
    } catch (const services::RecordError &e) {
        throw UsageError(std::string("--trigger: ") + e.what());
    }
    // Checked here because the trigger is used solely to set up the recorder, and without a file
    // there is none.
    if (trigger && o.strRecord.empty())
        throw UsageError("--trigger needs --record FILE");

    // Declared before the session and so destroyed after it: Ctrl-C during setup, the return to
    // PREOP or the closing of the session sets the flag instead of killing the process.
    SignalGuard stopOnSignal;
    NetworkSession net(ctx);
    // Owns the entries that watched and sets point to, so it is declared ahead of them.
    const services::ProcessImage image(scanSlaves(net.session));
    std::vector<ObjectAddress> watchAddresses;
    for (EntryRef &r : watchRefs) {
        requireSlave(net.session, r.address.u8Slave);
        resolve(r, image, false);
        watchAddresses.push_back(r.address);
    }
    for (auto &[ref, values] : settings) {
        requireSlave(net.session, ref.address.u8Slave);
        // true limits the search to outputs: input bytes come from the slaves, so writing them
        // would have no effect.
        resolve(ref, image, true);
    }

    std::vector<Watched> watched;
    for (const EntryRef &r : watchRefs)
        watched.push_back(Watched{r.address, &entryAt(image, r.address, false), QString::fromStdString(r.strText)});
    std::vector<Setting> sets;
    for (const auto &[ref, values] : settings) {
        Setting set{ref.address, &entryAt(image, ref.address, true), {}};
        for (const std::string &v : values)
            set.au64Values.push_back(parseSetting(v, *set.pEntry, ref.address));
        sets.push_back(std::move(set));
    }

    // The sizes the driver reports are checked against the frame limit and then against the
    // scanned layout, before bits are written at offsets taken from that layout.
    const uint16_t u16OutBytes = KYT_FifoRxPdoSizeGet();
    const uint16_t u16InBytes = KYT_FifoTxPdoSizeGet();
    if (u16OutBytes > g_u32SpiDataSize || u16InBytes > g_u32SpiDataSize)
        throw Failure("the process image is larger than one frame");
    if (const std::string strFit = image.checkFits(u16OutBytes, u16InBytes); !strFit.empty())
        throw Failure(strFit);
    Console::note(format("process image: %u output bytes, %u input bytes", u16OutBytes, u16InBytes));

    std::unique_ptr<services::Recorder> recorder;
    // Created before OP is requested, so a file that cannot be opened ends the run without
    // starting the cycle.
    if (!o.strRecord.empty()) {
        services::Recorder::Options ro;
        ro.path = o.strRecord;
        ro.columns = recordColumns(image, watchAddresses);
        if (trigger)
            ro.trigger = recordTrigger(image, ro.columns, *trigger, o.dPreS, o.dPostS, o.bRearm);
        ro.strSource = format("kyt run, period %d ms", o.nPeriodMs);
        try {
            recorder = std::make_unique<services::Recorder>(std::move(ro));
        } catch (const services::RecordError &e) {
            throw Failure(e.what());
        }
        Console::note(format("recording %zu entries to %s%s", recorder->columns().size(), o.strRecord.c_str(),
                             trigger ? format(" on %s", services::triggerText(*trigger).c_str()).c_str() : ""));
    }
    // Makes the notice about the end of the recording appear once, although the loop goes on and
    // the recorder stays ended.
    bool bRecordEndShown = false;

    // Zeroed, so output bits not covered by a --set are sent as 0. Both buffers have the full
    // frame size, whatever the size of the process image.
    std::vector<uint8_t> out(SPI_DATA_SIZE_MAX, 0), in(SPI_DATA_SIZE_MAX, 0);
    const auto applySets = [&](int nPeriod) {
        for (const Setting &s : sets) {
            // Picks one value per period and stays on the last: with 5,6,7 the periods 0, 1, 2, 3
            // send 5, 6, 7, 7.
            const std::size_t k = std::min<std::size_t>(static_cast<std::size_t>(nPeriod), s.au64Values.size() - 1);
            services::setBits(out, s.pEntry->u32BitOffset, s.pEntry->u32BitLength, s.au64Values[k]);
        }
    };
    // Puts the first values into the image before OP is requested, so the priming exchange already
    // sends them.
    applySets(0);

    // Stopped while setting up: straight back to PREOP without visiting OP.
    if (!g_bStop && !requestState(net.session, -1, 0x08, kDefaultStateTimeoutMs) && !g_bStop)
        throw Failure("the network did not reach OP (kyt states OP shows the AL status codes)");

    // A frame's reply answers the frame before it, so the first exchange
    // after other commands brings no inputs: prime the exchange once.
    {
        // The priming exchange is not counted, recorded or checked. It sends the values of period
        // 0, which the first pass of the loop then sends again.
        uint16_t u16Size = u16OutBytes;
        KYT_EcatPdoDataExchange(0, out.data(), in.data(), &u16Size);
    }
    // The steady clock is used because setting the system time would shift the periods.
    const auto start = std::chrono::steady_clock::now();
    auto next = start;
    int nExchanged = 0, nPeriod = 0;
    // The flag is tested once per period, so a signal that arrives during the sleep takes effect
    // when that period is over.
    while (!g_bStop && (o.nCount == 0 || nPeriod < o.nCount)) {
        applySets(nPeriod);
        // Set again in each period because the call gets a pointer to it; after an exchange the
        // recorder takes it as the number of input bytes.
        uint16_t u16Size = u16OutBytes;
        const uint8_t u8Result = KYT_EcatPdoDataExchange(0, out.data(), in.data(), &u16Size);
        // Any result other than 6 counts as a period without exchange. It is marked in the output
        // and the loop goes on; a run fails for this reason only if no period succeeded.
        const bool bExchanged = u8Result == 6;
        nExchanged += bExchanged;
        if (recorder) {
            const auto [u8Crc, u8Wkc] = services::lastReplyErrorCounters();
            // Without an exchange the input span is empty, so bytes left in the buffer are not
            // recorded as new. The outputs are recorded either way.
            recorder->record({static_cast<uint64_t>(nPeriod), std::chrono::steady_clock::now(), u8Result, u8Crc,
                              u8Wkc, std::span<const uint8_t>(out.data(), u16OutBytes),
                              std::span<const uint8_t>(in.data(), bExchanged ? u16Size : 0)});
            // A recording can end before the run does, after its trigger window or on an error.
            // The cycle continues regardless, since the slaves still need their process data.
            if (!bRecordEndShown && recorder->ended()) {
                bRecordEndShown = true;
                const services::RecordStatus s = recorder->status();
                if (!s.strError.empty())
                    Console::warn("recording stopped: " + s.strError + "; the run goes on");
                else
                    Console::note("recording complete: " + s.strEnd);
            }
        }
        const double dMs =
            std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
        if (ctx.bJson) {
            QJsonObject values;
            // A watched output is read from the image being sent, an input from the image
            // received.
            for (const Watched &w : watched)
                values[w.strKey] = numberOf(image.read(w.pEntry->nDir == 0 ? out : in, *w.pEntry));
            Console::printJson(QJsonDocument(QJsonObject{
                {"period", nPeriod}, {"time_ms", dMs}, {"exchanged", bExchanged}, {"values", values}}), true);
        } else if (!watched.empty()) {
            std::string line = format("%5d %9.1f", nPeriod, dMs);
            for (const Watched &w : watched)
                line += "  " + w.strKey.toStdString() + "=" +
                        textOf(image.read(w.pEntry->nDir == 0 ? out : in, *w.pEntry));
            Console::print(line + (bExchanged ? "\n" : "  (no exchange)\n"));
        }
        ++nPeriod;
        // Advances from the previous deadline, not from the current time, so small delays do not
        // add up: with 50 ms the deadlines are start + 50, + 100, + 150. After an overrun
        // sleep_until() returns at once until the loop has caught up.
        next += std::chrono::milliseconds(o.nPeriodMs);
        std::this_thread::sleep_until(next);
    }

    Console::note(format("%d of %d periods exchanged; back to PREOP", nExchanged, nPeriod));
    // Stopped before the return to PREOP, but the result is only reported after it:
    // reportRecording() can throw, and that must not skip the state request.
    const std::optional<services::RecordStatus> recorded =
        recorder ? std::optional(recorder->stop(g_bStop ? "interrupted (Ctrl-C)" : format("%d periods done", nPeriod)))
                 : std::nullopt;
    if (!requestState(net.session, -1, 0x02, kDefaultStateTimeoutMs))
        throw Failure("the network did not go back to PREOP");
    if (recorded)
        reportRecording(*recorded, o.strRecord);
    // A run stopped before its first period is not a failure; one whose periods all went without
    // exchange is.
    if (nPeriod > 0 && nExchanged == 0)
        throw Failure("no process data were exchanged");
    return 0;
}

} // namespace

// The callback stores the call in run for after parsing, and the shared RunOpts keeps the values
// alive until then. The ranges given here are what runCyclic() relies on: a period of at least 1
// ms and a count that is not negative.
void addRunCommand(CLI::App &app, Context &ctx, Runner &run)
{
    auto o = std::make_shared<RunOpts>();
    auto *cmd = app.add_subcommand("run", "Take the network to OP and exchange process data cyclically; print "
                                          "watched values once per period; Ctrl-C goes back to PREOP");
    cmd->add_option("-t,--period", o->nPeriodMs, "Milliseconds per period")->capture_default_str()->check(CLI::Range(1, 60000));
    cmd->add_option("-n,--count", o->nCount, "Stop after this many periods (0: until Ctrl-C)")->capture_default_str()
        ->check(CLI::Range(0, 100000000));
    cmd->add_option("--watch", o->astrWatch, "SLAVE:INDEX:SUB to print each period (repeatable)");
    cmd->add_option("--set", o->astrSet,
                    "SLAVE:INDEX:SUB=VALUE[,VALUE...] into the outputs: one value per period, the last one "
                    "held (repeatable)");
    cmd->add_option("--record", o->strRecord,
                    "Write every exchange to FILE (CSV; .csv.gz compressed): the watched entries, all "
                    "entries without --watch")->type_name("FILE");
    cmd->add_option("--trigger", o->strTrigger,
                    "Record only around an event: 'SLAVE:INDEX:SUB>VALUE', '<VALUE', ' rises', ' falls' or "
                    "' changes'")->type_name("CONDITION");
    cmd->add_option("--pre", o->dPreS, "Seconds recorded before the trigger")->capture_default_str()
        ->check(CLI::Range(0.0, 3600.0));
    cmd->add_option("--post", o->dPostS, "Seconds recorded after the trigger")->capture_default_str()
        ->check(CLI::Range(0.0, 86400.0));
    cmd->add_flag("--rearm", o->bRearm, "Arm the trigger again after each capture (else the recording ends)");
    cmd->callback([&ctx, &run, o] { run = [&ctx, o] { return runCyclic(ctx, *o); }; });
}

} // namespace kyt::cli
