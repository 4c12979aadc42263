// run: the network in OP with a cyclic process-data exchange; watched
// entries are printed once per period, set entries are written into the
// output image. Ctrl-C (or the end of --count periods) takes the network
// back to PREOP. --record writes every exchange to a file.
#include "Commands.h"
#include "Console.h"
#include "Dictionary.h"
#include "Parse.h"
#include "ProcessImage.h"
#include "RunRecord.h"
#include "kyt/services/States.h"

#include "EcatNetInfo.h"
#include "KytUsrDriver.h"

#include <CLI/CLI.hpp>

#include <QJsonObject>

#include <atomic>
#include <chrono>
#include <csignal>
#include <memory>
#include <thread>

namespace kyt::cli {

namespace {

std::atomic<bool> g_bStop{false};

extern "C" void onStopSignal(int) { g_bStop = true; }

struct RunOpts {
    int nPeriodMs = 50;
    int nCount = 0;
    std::vector<std::string> astrWatch, astrSet;
    std::string strRecord, strTrigger;
    double dPreS = 0, dPostS = 1;
    bool bRearm = false;
};

// What the recorder says at the end, and a failure when it could not
// record everything it was asked to.
void reportRecording(const services::RecordStatus &s, const std::string &path)
{
    Console::note(format("recorded %llu rows to %s (%llu bytes)%s", static_cast<unsigned long long>(s.u64RowsWritten),
                         path.c_str(), static_cast<unsigned long long>(s.u64Bytes),
                         s.nTriggers ? format(", %u trigger(s)", s.nTriggers).c_str() : ""));
    if (s.u64RowsDropped)
        Console::warn(format("%llu rows were dropped (the disk fell behind); the file says where",
                             static_cast<unsigned long long>(s.u64RowsDropped)));
    if (!s.strError.empty())
        throw Failure("the recording ended early: " + s.strError);
}

struct Watched {
    ObjectAddress address;
    ImagePlace place;
    bool bSigned = false;
    QString strKey;
};

struct Setting {
    ObjectAddress address;
    ImagePlace place;
    std::vector<uint64_t> au64Values; // one per period, the last one held
};

bool isSigned(const ObjectAddress &a)
{
    const EntryLookup l = lookupEntry(a.u8Slave, a.u16Index, a.u8SubIndex);
    if (!l.bEntryFound)
        return false;
    const uint16_t t = l.entry.u16DataType;
    return (t >= 0x0002 && t <= 0x0004) || t == 0x0010 || (t >= 0x0012 && t <= 0x0015);
}

ImagePlace place(const CEcatNetInfo &net, const ObjectAddress &a, bool bOutputsOnly)
{
    for (int nDir : {1, 0}) {
        if (bOutputsOnly && nDir == 1)
            continue;
        if (const auto p = findInImage(net, nDir, a.u8Slave, a.u16Index, a.u8SubIndex))
            return *p;
    }
    throw Failure(format("%s is not mapped into the %s process data", a.Text().c_str(),
                         bOutputsOnly ? "output" : "output or input"));
}

uint64_t parseBits(const std::string &text, uint32_t u32Bits, const ObjectAddress &a)
{
    const std::string what = "--set " + a.Text();
    const uint64_t u64Mask = u32Bits >= 64 ? ~uint64_t{0} : (uint64_t{1} << u32Bits) - 1;
    if (!text.empty() && text[0] == '-') {
        const int64_t n64Min = u32Bits >= 64 ? INT64_MIN : -(int64_t{1} << (u32Bits - 1));
        return static_cast<uint64_t>(parseSigned(text, n64Min, 0, what.c_str())) & u64Mask;
    }
    return parseUnsigned(text, u64Mask, what.c_str());
}

int64_t valueOf(const Watched &w, uint64_t u64Raw)
{
    const uint32_t n = w.place.u32BitLength;
    if (!w.bSigned || n >= 64 || n == 0)
        return static_cast<int64_t>(u64Raw);
    const uint64_t u64Sign = uint64_t{1} << (n - 1);
    return static_cast<int64_t>((u64Raw ^ u64Sign) - u64Sign);
}

class SignalGuard {
public:
    SignalGuard()
    {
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
    SignalGuard(const SignalGuard &) = delete;
    SignalGuard &operator=(const SignalGuard &) = delete;

private:
    struct sigaction m_oldInt {};
    struct sigaction m_oldTerm {};
};

int runCyclic(const Context &ctx, const RunOpts &o)
{
    std::vector<ObjectAddress> watchAddresses;
    for (const std::string &w : o.astrWatch)
        watchAddresses.push_back(parseObjectAddress(w));
    std::vector<ObjectSetting> settings;
    for (const std::string &s : o.astrSet)
        settings.push_back(parseObjectSetting(s));
    std::optional<services::TriggerText> trigger;
    try {
        if (!o.strTrigger.empty())
            trigger = services::parseTrigger(o.strTrigger);
    } catch (const services::RecordError &e) {
        throw UsageError(std::string("--trigger: ") + e.what());
    }
    if (trigger && o.strRecord.empty())
        throw UsageError("--trigger needs --record FILE");

    SignalGuard stopOnSignal;
    NetworkSession net(ctx);
    const std::unique_ptr<CEcatNetInfo> model = scanNetwork(net.session);
    for (const ObjectAddress &a : watchAddresses)
        requireSlave(net.session, a.u8Slave);
    for (const ObjectSetting &s : settings)
        requireSlave(net.session, s.address.u8Slave);

    std::vector<Watched> watched;
    for (const ObjectAddress &a : watchAddresses)
        watched.push_back(Watched{a, place(*model, a, false), isSigned(a), QString::fromStdString(a.Text())});
    std::vector<Setting> sets;
    for (const ObjectSetting &s : settings) {
        Setting set{s.address, place(*model, s.address, true), {}};
        for (const std::string &v : s.astrValues)
            set.au64Values.push_back(parseBits(v, set.place.u32BitLength, s.address));
        sets.push_back(std::move(set));
    }

    const uint16_t u16OutBytes = KYT_FifoRxPdoSizeGet();
    const uint16_t u16InBytes = KYT_FifoTxPdoSizeGet();
    if (u16OutBytes > g_u32SpiDataSize || u16InBytes > g_u32SpiDataSize)
        throw Failure("the process image is larger than one frame");
    if (imageBits(*model, 0) > 8u * u16OutBytes || imageBits(*model, 1) > 8u * u16InBytes)
        throw Failure(format("the slaves' mappings need more than the chip's %u output and %u input bytes",
                             u16OutBytes, u16InBytes));
    Console::note(format("process image: %u output bytes, %u input bytes", u16OutBytes, u16InBytes));

    std::unique_ptr<services::Recorder> recorder;
    if (!o.strRecord.empty()) {
        services::Recorder::Options ro;
        ro.path = o.strRecord;
        ro.columns = recordColumns(*model, watchAddresses);
        if (trigger)
            ro.trigger = recordTrigger(*model, ro.columns, *trigger, o.dPreS, o.dPostS, o.bRearm);
        ro.strSource = format("kyt run, period %d ms", o.nPeriodMs);
        try {
            recorder = std::make_unique<services::Recorder>(std::move(ro));
        } catch (const services::RecordError &e) {
            throw Failure(e.what());
        }
        Console::note(format("recording %zu entries to %s%s", recorder->columns().size(), o.strRecord.c_str(),
                             trigger ? format(" on %s", services::triggerText(*trigger).c_str()).c_str() : ""));
    }
    bool bRecordEndShown = false;

    std::vector<uint8_t> out(SPI_DATA_SIZE_MAX, 0), in(SPI_DATA_SIZE_MAX, 0);
    const auto applySets = [&](int nPeriod) {
        for (const Setting &s : sets) {
            const std::size_t k = std::min<std::size_t>(static_cast<std::size_t>(nPeriod), s.au64Values.size() - 1);
            setBits(out, s.place.u32BitOffset, s.place.u32BitLength, s.au64Values[k]);
        }
    };
    applySets(0);

    // Stopped while setting up: straight back to PREOP without visiting OP.
    if (!g_bStop && !requestState(net.session, -1, 0x08, kDefaultStateTimeoutMs) && !g_bStop)
        throw Failure("the network did not reach OP (kyt states OP shows the AL status codes)");

    // A frame's reply answers the frame before it, so the first exchange
    // after other commands brings no inputs: prime the exchange once.
    {
        uint16_t u16Size = u16OutBytes;
        KYT_EcatPdoDataExchange(0, out.data(), in.data(), &u16Size);
    }
    const auto start = std::chrono::steady_clock::now();
    auto next = start;
    int nExchanged = 0, nPeriod = 0;
    while (!g_bStop && (o.nCount == 0 || nPeriod < o.nCount)) {
        applySets(nPeriod);
        uint16_t u16Size = u16OutBytes;
        const uint8_t u8Result = KYT_EcatPdoDataExchange(0, out.data(), in.data(), &u16Size);
        const bool bExchanged = u8Result == 6;
        nExchanged += bExchanged;
        if (recorder) {
            const auto [u8Crc, u8Wkc] = services::lastReplyErrorCounters();
            recorder->record({static_cast<uint64_t>(nPeriod), std::chrono::steady_clock::now(), u8Result, u8Crc,
                              u8Wkc, std::span<const uint8_t>(out.data(), u16OutBytes),
                              std::span<const uint8_t>(in.data(), bExchanged ? u16Size : 0)});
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
            for (const Watched &w : watched) {
                const auto &image = w.place.nDir == 0 ? out : in;
                values[w.strKey] = static_cast<double>(valueOf(w, getBits(image, w.place.u32BitOffset,
                                                                          w.place.u32BitLength)));
            }
            Console::printJson(QJsonDocument(QJsonObject{
                {"period", nPeriod}, {"time_ms", dMs}, {"exchanged", bExchanged}, {"values", values}}), true);
        } else if (!watched.empty()) {
            std::string line = format("%5d %9.1f", nPeriod, dMs);
            for (const Watched &w : watched) {
                const auto &image = w.place.nDir == 0 ? out : in;
                line += format("  %s=%lld", w.address.Text().c_str(),
                               static_cast<long long>(
                                   valueOf(w, getBits(image, w.place.u32BitOffset, w.place.u32BitLength))));
            }
            Console::print(line + (bExchanged ? "\n" : "  (no exchange)\n"));
        }
        ++nPeriod;
        next += std::chrono::milliseconds(o.nPeriodMs);
        std::this_thread::sleep_until(next);
    }

    Console::note(format("%d of %d periods exchanged; back to PREOP", nExchanged, nPeriod));
    const std::optional<services::RecordStatus> recorded =
        recorder ? std::optional(recorder->stop(g_bStop ? "interrupted (Ctrl-C)" : format("%d periods done", nPeriod)))
                 : std::nullopt;
    if (!requestState(net.session, -1, 0x02, kDefaultStateTimeoutMs))
        throw Failure("the network did not go back to PREOP");
    if (recorded)
        reportRecording(*recorded, o.strRecord);
    if (nPeriod > 0 && nExchanged == 0)
        throw Failure("no process data were exchanged");
    return 0;
}

} // namespace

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
