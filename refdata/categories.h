#pragma once

#include "foundation/value_types.h"

#include <array>
#include <cstdint>
#include <stdexcept>
#include <string>
#include <string_view>

namespace ovd {

// Size category of an aircraft model; a model in none of the dbase's size lists is Light.
enum class AircraftCategory : uint32_t {
    Light = 0,
    Buzjets = 1,
    Large = 2,
    Heavy = 3,
    HighPerf = 4,
    Rotorcraft = 5
};

inline constexpr size_t categoryCount = 6;
// The error of a look-up with a category (or phase, or state) that has no entry.
inline constexpr const char* invalidKeyText = "invalid unordered_map<K, T> key";

// One constant value per category, looked up with a range check.
template <typename T> struct CategoryTable {
    std::array<T, categoryCount> values;

    constexpr const T& at(uint32_t category) const {
        if (category >= categoryCount)
            throw std::out_of_range(invalidKeyText);
        return values[category];
    }
    constexpr const T& at(AircraftCategory category) const { return at(static_cast<uint32_t>(category)); }
};

// Turn per engine tick, radians.
inline constexpr CategoryTable<double> categoryTurnRate{{0.15 * radiansPerDegree, 0.10 * radiansPerDegree,
                                                         0.07 * radiansPerDegree, 0.05 * radiansPerDegree,
                                                         0.10 * radiansPerDegree, 0.20 * radiansPerDegree}};
// Engine ticks.
inline constexpr CategoryTable<int32_t> categoryFlareSlots{{250, 300, 400, 450, 150, 100}};
inline constexpr CategoryTable<int32_t> categoryOnGroundSlots{{250, 300, 350, 450, 150, 100}};
inline constexpr CategoryTable<int32_t> categoryRotateSlots{{100, 200, 200, 250, 100, 100}};
inline constexpr CategoryTable<int32_t> categoryClimbSlots{{200, 250, 300, 400, 200, 100}};
// Degrees, negative is nose up.
inline constexpr CategoryTable<double> categoryRotatePitch{{-9.0, -8.0, -6.0, -5.0, -6.0, -20.0}};
inline constexpr CategoryTable<double> categoryClimbPitch{{-15.0, -18.0, -16.5, -12.5, -20.0, -30.0}};

// The category of a model index: the first of the size lists large, heavy, buzjet,
// rotorcraft, high_performance that holds it, else Light.
AircraftCategory typeCategory(uint16_t modelIndex);
// typeCategory of the code's index (an unseen code is interned).
AircraftCategory modelCodeCategory(std::string_view modelCode);
// "Light", "Buzjets", "Large", "Heavy", "HighPerf", "Rotorcraft"; std::out_of_range
// with invalidKeyText for any other value.
const std::string& categoryName(AircraftCategory category);

} // namespace ovd
