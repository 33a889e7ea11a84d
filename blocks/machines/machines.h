// The machine elements: synchronous (wound-field and permanent-magnet),
// separately excited DC, wound-rotor and cage induction machines, each built
// from resistors, inductors, sources, controlled sources and state nodes.
// Currents flow from the terminals into the machine; speeds are mechanical
// rad/s; the electrical angle is the mechanical angle times pole_count/2.
#pragma once

#include "elements/elements.h"

struct EngineState;

// Rotor-frame model with a field winding (d axis) and one damper per axis.
// Slots: 8 ia, 9 ib, 10 ic, 11 field current, 12 Te, 13 speed.
ElementResult add_wound_field_sync_machine(int a, int b, int c, int field_plus, int field_minus,
                                           double stator_resistance, double stator_leakage_inductance,
                                           double damper_resistance, double q_damper_leakage_inductance,
                                           double d_damper_leakage_inductance, double q_magnetizing_inductance,
                                           double d_magnetizing_inductance, double field_resistance,
                                           double field_leakage_inductance, double pole_count, double load_torque,
                                           double inertia, double friction_coefficient, double initial_state);

// Rotor-frame model with the magnet flux on the d axis and no dampers.
// Slots: 8 ia, 9 ib, 10 ic, 11 Te, 12 speed.
ElementResult add_magnet_sync_machine(int a, int b, int c, double stator_resistance, double q_axis_inductance,
                                      double d_axis_inductance, double magnet_flux_linkage, double pole_count,
                                      double load_torque, double inertia, double friction_coefficient,
                                      double initial_state);

// Separately excited DC machine.  Slots: 8 ia, 9 if, 10 back EMF, 11 Te, 12 speed.
ElementResult add_separately_excited_dc_machine(int armature_plus, int armature_minus, int field_plus,
                                                int field_minus, double armature_resistance,
                                                double armature_inductance, double initial_armature_current,
                                                double field_resistance, double field_inductance,
                                                double initial_field_current, double field_armature_inductance,
                                                double load_torque, double inertia, double friction_coefficient,
                                                double initial_state);
ElementResult stamp_dc_machine(int armature_plus, int armature_minus, int field_plus, int field_minus,
                               double armature_resistance, double armature_inductance,
                               double initial_armature_current, double field_resistance, double field_inductance,
                               double initial_field_current, double field_armature_inductance, double load_torque,
                               double inertia, double friction_coefficient, double initial_state,
                               EngineState& state);

// Stationary two-axis model with accessible rotor terminals (rotor data on
// the rotor side, referred through rotor_turns_ratio).  Slots: 8-10 stator
// currents a, b, c; 11-13 rotor currents a, b, c; 14 Te; 15 speed.
ElementResult add_wound_rotor_induction_machine(int a1, int b1, int c1, int a2, int b2, int c2,
                                                double stator_resistance, double stator_leakage_inductance,
                                                double rotor_resistance, double rotor_leakage_inductance,
                                                double magnetizing_inductance, double rotor_turns_ratio,
                                                double pole_count, double load_torque, double inertia,
                                                double friction_coefficient, double initial_state);
ElementResult stamp_wound_rotor_induction_machine(int a1, int b1, int c1, int a2, int b2, int c2,
                                                  double stator_resistance, double stator_leakage_inductance,
                                                  double rotor_resistance, double rotor_leakage_inductance,
                                                  double magnetizing_inductance, double rotor_turns_ratio,
                                                  double pole_count, double load_torque, double inertia,
                                                  double friction_coefficient, double initial_state,
                                                  EngineState& state);

// Stationary two-axis model with the rotor shorted inside (referred rotor
// data).  Slots: 8-10 phase currents a, b, c; 11 Te; 12 speed.
ElementResult add_cage_induction_machine(int a, int b, int c, double stator_resistance,
                                         double stator_leakage_inductance, double rotor_resistance,
                                         double rotor_leakage_inductance, double magnetizing_inductance,
                                         double pole_count, double load_torque, double inertia,
                                         double friction_coefficient, double initial_state);
ElementResult stamp_cage_induction_machine(int a, int b, int c, double stator_resistance,
                                           double stator_leakage_inductance, double rotor_resistance,
                                           double rotor_leakage_inductance, double magnetizing_inductance,
                                           double pole_count, double load_torque, double inertia,
                                           double friction_coefficient, double initial_state, EngineState& state);
