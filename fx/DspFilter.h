#pragma once

#include <array>
#include <cmath>

// Butterworth designs run as cascades of second-order sections in direct
// form II, with a parameter set addressed by descriptor index or identifier.
namespace Dsp
{
    enum ParamId
    {
        idSampleRate = 0,
        idFrequency = 1,
        idQ = 2,
        idBandwidthHz = 4,
        idOrder = 7
    };

    struct ParamInfo
    {
        int id;
        const char* name;
        const char* slug;
        double minimum, maximum, defaultValue;
    };

    constexpr int maxParameters = 8;

    struct Params
    {
        std::array<double, maxParameters> value {};
        double& operator[] (int i) { return value[(size_t) i]; }
        double operator[] (int i) const { return value[(size_t) i]; }
    };

    // One biquad in direct form II: w[n] = x - a1 w1 - a2 w2; y = b0 w + b1 w1 + b2 w2.
    struct BiquadCoefficients
    {
        double b0 = 1, b1 = 0, b2 = 0, a1 = 0, a2 = 0;
    };

    struct DirectFormIIState
    {
        double w1 = 0, w2 = 0;

        float process (float x, const BiquadCoefficients& c) noexcept
        {
            const double w = x - c.a1 * w1 - c.a2 * w2;
            const double y = c.b0 * w + c.b1 * w1 + c.b2 * w2;
            w2 = w1;
            w1 = w;
            return (float) y;
        }

        void reset() noexcept { w1 = w2 = 0; }
    };

    namespace Butterworth::Design
    {
        // Low-pass of order 1..MaxOrder. Descriptors in index order:
        // "Sample Rate", "Order", "Cutoff Frequency", "Q".
        template <int MaxOrder>
        struct LowPass
        {
            static constexpr int maxOrder = MaxOrder;
            static constexpr int maxStages = (MaxOrder + 1) / 2;
            static constexpr int numParams = 4;

            static ParamInfo getParamInfo (int index)
            {
                static const ParamInfo infos[numParams] = {
                    { idSampleRate, "Sample Rate", "Fs", 11025.0, 192000.0, 44100.0 },
                    { idOrder, "Order", "Order", 1.0, (double) MaxOrder, 2.0 },
                    { idFrequency, "Cutoff Frequency", "Fc", 10.0, 22040.0, 2000.0 },
                    { idQ, "Q", "Resonance", -4.0, 4.0, 1.0 },
                };
                return infos[index];
            }

            // Fills the sections for the parameter set; returns the number of stages used.
            static int design (const Params& p, std::array<BiquadCoefficients, maxStages>& stages)
            {
                constexpr double pi = 3.14159265358979323846;
                const double fs = p[0];
                int order = (int) p[1];
                order = order < 1 ? 1 : (order > MaxOrder ? MaxOrder : order);
                double fc = p[2];
                if (fc >= fs * 0.499) fc = fs * 0.499;
                if (fc < 1.0) fc = 1.0;

                const double w0 = 2.0 * pi * fc / fs;
                const double cw = std::cos (w0), sw = std::sin (w0);
                int stage = 0;

                for (int k = 0; k < order / 2; ++k)
                {
                    const double q = 1.0 / (2.0 * std::sin ((2 * k + 1) * pi / (2.0 * order)));
                    const double alpha = sw / (2.0 * q);
                    const double a0 = 1.0 + alpha;
                    auto& c = stages[(size_t) stage++];
                    c.b0 = (1.0 - cw) / 2.0 / a0;
                    c.b1 = (1.0 - cw) / a0;
                    c.b2 = c.b0;
                    c.a1 = -2.0 * cw / a0;
                    c.a2 = (1.0 - alpha) / a0;
                }

                if (order % 2 == 1)
                {
                    // First-order section from the bilinear transform with prewarping.
                    const double t = std::tan (w0 / 2.0);
                    const double a0 = 1.0 + t;
                    auto& c = stages[(size_t) stage++];
                    c.b0 = t / a0;
                    c.b1 = t / a0;
                    c.b2 = 0.0;
                    c.a1 = (t - 1.0) / a0;
                    c.a2 = 0.0;
                }
                return stage;
            }
        };
    }

    template <class DesignType, int Channels>
    class FilterDesign
    {
    public:
        FilterDesign()
        {
            for (int i = 0; i < DesignType::numParams; ++i)
                params[i] = DesignType::getParamInfo (i).defaultValue;
            setParams (params);
        }

        int getNumParams() const { return DesignType::numParams; }
        ParamInfo getParamInfo (int index) const { return DesignType::getParamInfo (index); }

        // Index of the descriptor with this identifier, searching from the last; -1 when absent.
        int indexOfParam (int id) const
        {
            for (int i = DesignType::numParams; --i >= 0;)
                if (DesignType::getParamInfo (i).id == id)
                    return i;
            return -1;
        }

        const Params& getParams() const { return params; }

        void setParams (const Params& p)
        {
            params = p;
            numStages = DesignType::design (params, stages);
        }

        void setParam (int index, double value)
        {
            params[index] = value;
            numStages = DesignType::design (params, stages);
        }

        // In place over all channels.
        void process (int numSamples, float* const* channels)
        {
            for (int c = 0; c < Channels; ++c)
                process (numSamples, channels[c], c);
        }

        // In place with the first channel's state.
        void process (int numSamples, float* channel) { process (numSamples, channel, 0); }

        void reset()
        {
            for (auto& ch : state)
                for (auto& s : ch)
                    s.reset();
        }

    private:
        void process (int numSamples, float* data, int channel)
        {
            auto& st = state[(size_t) channel];
            for (int i = 0; i < numSamples; ++i)
            {
                float x = data[i];
                for (int s = 0; s < numStages; ++s)
                    x = st[(size_t) s].process (x, stages[(size_t) s]);
                data[i] = x;
            }
        }

        Params params;
        std::array<BiquadCoefficients, DesignType::maxStages> stages {};
        std::array<std::array<DirectFormIIState, DesignType::maxStages>, Channels> state {};
        int numStages = 0;
    };
}
