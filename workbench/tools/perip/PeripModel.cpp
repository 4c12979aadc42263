/*
 * Keeps the panel's settings as state shared between threads and turns them into driver calls in
 * the worker. A run opens the peripherals, repeats cycles while the run state stays kRunning, then
 * releases them and sets kIdle. Directions are latched in a mask at opening, while output levels
 * and the DAC text are fetched anew in each cycle. Input levels flow back into the model and on to
 * the sink.
 */
#include "PeripModel.h"

#include "KytUsrDriver.h"

#include <charconv>

CPeripModel::CPeripModel()
{
    for (auto &n : m_anDir)
        n.store(0);
    for (auto &n : m_anData)
        n.store(0);
}

std::string CPeripModel::DacText() const
{
    std::lock_guard lock(m_dacMutex);
    return m_strDac;
}

void CPeripModel::SetDacText(std::string str)
{
    std::lock_guard lock(m_dacMutex);
    m_strDac = std::move(str);
}

uint32_t CPeripModel::OutputWord() const
{
    uint32_t u32Word = 0;
    // Direction plays no part here: with data 1 on pins 0 and 3 the word is 0x9 even if pin 3 is
    // an input.
    for (int i = 0; i < kPinCount; ++i)
        if (Data(i) == 1)
            u32Word |= 1u << i;
    return u32Word;
}

uint32_t CPeripModel::OutputMask() const
{
    uint32_t u32Mask = 0;
    for (int i = 0; i < kPinCount; ++i)
        if (Direction(i) == 1)
            u32Mask |= 1u << i;
    return u32Mask;
}

std::optional<uint32_t> CPeripModel::DacValue(std::string_view text)
{
    if (text.empty())
        return 0u;
    uint32_t u32Value = 0;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), u32Value, 10);
    // Parsing stops at the first foreign character, so "12a" fails on the end check, while
    // "4294967296" fails with an error code.
    if (ec != std::errc() || end != text.data() + text.size())
        return std::nullopt;
    return u32Value;
}

void CPeripSteps::Open()
{
    KYT_AdcOpen(static_cast<uint32_t>(m_model.Differential()));
    KYT_AdcConfigSampleModule(0);
    KYT_DacOpen(16);
    KYT_DacSetDelayTime(0);
    KYT_EncOpen(static_cast<uint8_t>(m_model.EncMode()));
    KYT_EncStart();
    m_u32OutMask = 0;
    for (int i = 0; i < CPeripModel::kPinCount; ++i) {
        const int32_t nDir = m_model.Direction(i);
        KYT_GpioSetMode(static_cast<uint8_t>(i), static_cast<uint8_t>(nDir), 0);
        if (nDir == 1)
            m_u32OutMask |= 1u << i;
    }
}

void CPeripSteps::Cycle(const std::function<void()> &wait)
{
    KYT_AdcStartConv();
    if (const auto dac = CPeripModel::DacValue(m_model.DacText())) {
        KYT_DacSetData(*dac);
        KYT_DacStartConv();
    }
    KYT_GpioExtSetValue(m_model.OutputWord());
    wait();

    uint32_t u32Flag = 0;
    uint32_t u32Adc = 0;
    // The conversion result is fetched only after the flag reports it valid; otherwise nothing new
    // is shown in this cycle.
    if (KYT_AdcGetDataValidFlag(&u32Flag) == 1 && u32Flag != 0 && KYT_AdcGetConvData(&u32Adc) == 1)
        m_sink.ShowAdc(u32Adc);

    uint32_t u32In = 0;
    if (KYT_GpioExtGetValue(&u32In) == 1) {
        for (int i = 0; i < CPeripModel::kReadBackPins; ++i) {
            // Skipping outputs keeps the read-back from overwriting levels set in the panel.
            if (m_u32OutMask & (1u << i))
                continue;
            const bool bHigh = (u32In >> i) & 1u;
            m_model.SetData(i, bHigh ? 1 : 0);
            m_sink.ShowPinData(i, bHigh);
        }
    }

    uint32_t u32Count = 0;
    if (KYT_EncGetCount(&u32Count) == 1)
        m_sink.ShowEnc(u32Count);
}

void CPeripSteps::Close()
{
    KYT_EncStop();
    KYT_EncClose();
    KYT_AdcClose();
    KYT_DacClose();
    // Idle only once the peripherals are released: a new run may open them
    // from then on without this one closing them under it.
    m_model.SetRunState(CPeripModel::kIdle);
}

void CPeripSteps::Run(const std::function<void()> &wait)
{
    Open();
    // A stop request takes effect between cycles, so the current one still finishes, its wait
    // included.
    while (m_model.RunState() == CPeripModel::kRunning)
        Cycle(wait);
    Close();
}
