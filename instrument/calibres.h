// The instrument's time and voltage calibres, as the board and the display both read them.
// Indexed by the item index of the TmpDiv and VDiv combo boxes.
#pragma once

#include <array>
#include <cstdint>

struct TTimeCalibre {
    char Letter;              // board command letter: 'm', 'f', 'v' or 'l'
    int32_t Argument;         // count byte sent after the letter; -1: none
    int32_t BlockLength;      // samples per request: 1024, or 1 for the rolling 'l' family
    double HalfPixelPeriod;   // seconds; one column lasts twice this

    // Seconds from one sample to the next: one column of the screen.
    constexpr double SecondsPerSample() const { return 2 * HalfPixelPeriod; }
};

struct TVoltCalibre {
    char Letter;              // board command letter of the input range
    double VoltsPerCount;     // a sample s stands for (s - 128) * VoltsPerCount volts
};

inline constexpr int kTimeCalibreCount = 17;
inline constexpr int kVoltCalibreCount = 6;

inline constexpr std::array<TTimeCalibre, kTimeCalibreCount> kTimeCalibres{{
    {'m', -1, 1024, 0.0000015},
    {'f', -1, 1024, 0.0000025},
    {'v', 1, 1024, 0.000005},
    {'v', 3, 1024, 0.00001},
    {'v', 9, 1024, 0.000025},
    {'v', 19, 1024, 0.00005},
    {'v', 39, 1024, 0.0001},
    {'v', 99, 1024, 0.00025},
    {'v', 199, 1024, 0.0005},
    {'l', 1, 1, 0.001},
    {'l', 4, 1, 0.0025},
    {'l', 9, 1, 0.005},
    {'l', 19, 1, 0.01},
    {'l', 49, 1, 0.025},
    {'l', 99, 1, 0.05},
    {'l', 149, 1, 0.075},
    {'l', 199, 1, 0.1},
}};

inline constexpr std::array<TVoltCalibre, kVoltCalibreCount> kVoltCalibres{{
    {'c', 0.1562},
    {'B', 0.0781},
    {'a', 0.039},
    {'D', 0.0195},
    {'g', 0.0097},
    {'H', 0.0049},
}};

// Texts of the combo box items, in table order.
inline constexpr std::array<const char*, kTimeCalibreCount> kTimeCalibreItems{
    "0.15 ms", "0.25 ms", "0.5 ms", "1 ms", "2.5 ms", "5 ms", "10 ms", "25 ms", "50 ms",
    "100 ms",  "250 ms",  "0.5 s",  "1s",   "2.5 s",  "5 s",  "7.5 s", "10 s"};

inline constexpr std::array<const char*, kVoltCalibreCount> kVoltCalibreItems{
    "5 V", "2.5 V", "1.25 V", "625 mV", "312 mV", "156 mV"};

inline constexpr int kInitialTimeIndex = 12;  // "1s"
inline constexpr int kInitialVoltIndex = 0;   // "5 V"
