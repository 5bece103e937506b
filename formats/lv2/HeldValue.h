#pragma once

#include <cmath>

// A control port's value as tesk-render's parameters hold the same value: snapped to the
// parameter's steps, then through its normalised range and snapped again, in float, as the
// framework's parameters do. The audio binary applies it to every port value, so a value given
// to a host's port and the same value given to tesk-render (or a preset) reach the signal chain
// as the same float: a 15 ms attack is 15.000001 in both.
namespace lv2values
{
struct Range
{
    float minimum;
    float maximum;
    float step;
};

namespace detail
{
inline float snapped (const Range& range, float value) noexcept
{
    if (range.step > 0.0f)
        value = range.minimum + range.step * std::floor ((value - range.minimum) / range.step + 0.5f);
    return (value <= range.minimum || range.maximum <= range.minimum) ? range.minimum
           : value >= range.maximum                                   ? range.maximum
                                                                      : value;
}

inline float clampedProportion (float value) noexcept
{
    return value < 0.0f ? 0.0f : (1.0f < value ? 1.0f : value);
}
} // namespace detail

// A port value a host may send anything on: one that is not a number reads as the minimum.
inline float heldValue (const Range& range, float value) noexcept
{
    if (std::isnan (value))
        return range.minimum;
    const auto span = range.maximum - range.minimum;
    const auto proportion = detail::clampedProportion ((detail::snapped (range, value) - range.minimum) / span);
    return detail::snapped (range, range.minimum + span * detail::clampedProportion (proportion));
}
} // namespace lv2values
