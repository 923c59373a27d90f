#pragma once
// How wide and how correlated a band is, from its summed left, right and
// cross powers: shared by the live loudness meter and the offline song
// measurement, which must agree.
// [thread-safe] Pure functions.
namespace quelvor {

// Side-to-mid ratio in dB (-60 .. 20) and correlation (-1 .. 1) of a band.
double side_to_mid_db(double l, double r, double c);
double correlation_of(double l, double r, double c);

}  // namespace quelvor
