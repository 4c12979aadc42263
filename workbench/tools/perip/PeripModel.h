/*
 * PeripModel.h - the peripheral panel's rules without a window: the data
 * model the panel's controls are bound to, and the worker's steps on the
 * chip's GPIO, ADC, DAC and encoder.
 *
 * The window thread writes the model, the worker reads it and writes the
 * data of input pins and the run state back; every field is a single word
 * read and written atomically (the DAC text as a whole, under a lock).
 */
#ifndef KYT_PERIP_MODEL_H
#define KYT_PERIP_MODEL_H

#include <array>
#include <atomic>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

class CPeripModel {
public:
    static constexpr int kPinCount = 20;
    // Inputs are read back into the panel for pins 0 ... 13 only.
    static constexpr int kReadBackPins = 14;

    enum RunState : int32_t { kStopRequested = 0, kRunning = 1, kIdle = 2 };
    enum EncMode : int32_t { kEnc4X = 0, kEnc2X = 1 };

    CPeripModel();

    // 0 = input, 1 = output.
    int32_t Direction(int nPin) const { return m_anDir[Index(nPin)].load(); }
    void SetDirection(int nPin, int32_t nDir) { m_anDir[Index(nPin)].store(nDir); }
    // 1 = high.
    int32_t Data(int nPin) const { return m_anData[Index(nPin)].load(); }
    void SetData(int nPin, int32_t nData) { m_anData[Index(nPin)].store(nData); }

    int32_t Differential() const { return m_nDifferential.load(); }
    void SetDifferential(int32_t n) { m_nDifferential.store(n); }
    int32_t EncMode() const { return m_nEncMode.load(); }
    void SetEncMode(int32_t n) { m_nEncMode.store(n); }

    std::string DacText() const;
    void SetDacText(std::string str);

    int32_t RunState() const { return m_nRunState.load(); }
    void SetRunState(int32_t n) { m_nRunState.store(n); }

    // Bit i set when pin i's data is 1, for pins 0 ... 19.
    uint32_t OutputWord() const;
    // Bit i set when pin i is an output.
    uint32_t OutputMask() const;

    // The DAC value of a text: a decimal number that fills the whole text
    // and fits 32 bits; an empty text is 0. nullopt: nothing is sent.
    static std::optional<uint32_t> DacValue(std::string_view text);

private:
    static std::size_t Index(int nPin) { return static_cast<std::size_t>(nPin); }

    std::array<std::atomic<int32_t>, kPinCount> m_anDir;
    std::array<std::atomic<int32_t>, kPinCount> m_anData;
    std::atomic<int32_t> m_nDifferential{0};
    std::atomic<int32_t> m_nEncMode{kEnc4X};
    std::atomic<int32_t> m_nRunState{kIdle};
    mutable std::mutex m_dacMutex;
    std::string m_strDac = "0";
};

// What the worker shows; the panel forwards it to its widgets through queued
// signals.
class CPeripSink {
public:
    virtual ~CPeripSink() = default;
    virtual void ShowAdc(uint32_t u32Value) = 0;
    virtual void ShowEnc(uint32_t u32Count) = 0;
    virtual void ShowPinData(int nPin, bool bHigh) = 0;
};

// The worker's steps, on the worker thread.
class CPeripSteps {
public:
    CPeripSteps(CPeripModel &model, CPeripSink &sink) : m_model(model), m_sink(sink) {}

    // Opens ADC, DAC and encoder and sets every pin's direction; the
    // outputs are fixed for the run.
    void Open();
    // One cycle: start a conversion, the DAC value, the output word; wait;
    // read ADC, inputs and encoder into the panel.
    void Cycle(const std::function<void()> &wait);
    // Releases the peripherals, then reports the run idle.
    void Close();
    // Open, cycles while the run state is running, Close.
    void Run(const std::function<void()> &wait);

    uint32_t OutputMask() const { return m_u32OutMask; }

private:
    CPeripModel &m_model;
    CPeripSink &m_sink;
    uint32_t m_u32OutMask = 0;
};

#endif
