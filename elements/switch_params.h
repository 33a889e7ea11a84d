// The device record handed by value to the switching elements.
#pragma once

struct SwitchParams {
    double forward_voltage;      // V: conduction threshold and offset
    double on_resistance;        // Ohm: slope when conducting; below 1e-6 taken as 1e-6
    double off_resistance;       // Ohm: resistance when blocking; must be > 0
    double hold_time;            // s: how long a thyristor stays latched after conducting
    double snubber_resistance;   // Ohm: series R-C snubber of thyristor and diode
    double snubber_capacitance;  // F
    int has_snubber;             // the snubber exists exactly when this is 1
};

constexpr SwitchParams switch_param_defaults = {1.0, 0.001, 1e6, 0.0, 10.0, 1e-7, 0};
