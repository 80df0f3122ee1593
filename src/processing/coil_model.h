// The low-frequency response of an induction coil: the three-parameter model fitted to a coil
// calibration's records below 35 Hz, and the fixed nominal response of the coil type whose
// calibrations carry no usable low-frequency records. Plain math, any thread.
#pragma once

#include <complex>
#include <vector>

// M(f) = A f / (RC f - i (1 - LC f^2)); LC is taken in single precision, as the fit evaluates it.
std::complex<double> ClxModelValue(double A, double LC, double RC, float f);

// N(f) = 0.64 (i f/32) / ((1 + i f/32)(1 + i f/40000)) x 1000 / hnom; hnom must be above 0.
std::complex<double> ClxNominalValue(double f, double hnom);

// Shrinking grid search for A, LC and RC over the points (f[k], v[k]); both vectors have the same
// length. Returns the root-mean-square distance of the best model, 0 without points (the model is
// then 0 everywhere).
double ClxFitModel(const std::vector<double> &f, const std::vector<std::complex<double>> &v, double *A,
                   double *LC, double *RC);

// The lowest frequency, searched from 0 Hz in steps of 0.002 Hz over at most 1000 steps, at which
// |M| reaches level; 0 when none does.
double ClxModelLevelFreq(double A, double LC, double RC, double level);
